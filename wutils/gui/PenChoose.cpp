/*
 * Lets the user edit a line or mark style through a colour list, a number field and a list of
 * patterns or mark types, beside a live sample. An edit runs from the field's signal to a handler
 * that compares it with the bound style, writes it there and calls StyleEdited, which repaints the
 * sample and emits Changed. In the other direction, binding a style runs ShowStyle, which fills
 * the fields while m_showing is set so that their text signals are not taken for edits. List icons
 * and samples are drawn through TGraphI on a TPainterCanvas.
 */
#include "wutils/gui/PenChoose.h"

#include <cmath>

#include <QColorDialog>
#include <QGridLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QStandardItemModel>

#include "wutils/ExCanvas.h"
#include "wutils/GraphI.h"
#include "wutils/gui/NewSpin.h"
#include "wutils/gui/QtCanvas.h"

namespace {

// The reciprocal of PixelMM, so a length multiplied by PixelMM, as for the mark icons, comes back
// to its pixel count at this scale.
constexpr double kUnitsPerMM = 1 / CanvasPens::PixelMM;
// Rows 0 to 15 hold the default colours, so this row follows them and OtherIndex (17) comes next.
// The TColourCombo constructor must add its rows in that order.
constexpr int kCustomIndex = 16;
constexpr double kMaxWidth = 50;
constexpr double kMaxMarkSize = 20;

// Paired by position with DefaultPenColour, so a change of order there needs the same change here.
constexpr const char* kColourNames[16] = {
    "Black", "Maroon", "Green",   "Orange", "Navy",   "Purple", "Teal", "Red",
    "Lime",  "Blue",   "Fuchsia", "Grey",   "Sienna", "Olive",  "Aqua", "White"};
// The position is the pattern number handed to LineStyleP and SetPattern.
constexpr const char* kPatternNames[GStyles::NPatterns] = {
    "Solid",     "Dash",          "Dot",        "Dash Dot", "Dash Dot Dot",
    "Long Dash", "Long Dash Dot", "Sparse Dot", "Dense Dot"};
// Entry i names the mark that CycledMark(i) returns.
constexpr const char* kMarkNames[Gmarks::NCycledMarks] = {"Diamond",
                                                          "Plus",
                                                          "Box",
                                                          "Cross",
                                                          "Triangle",
                                                          "Star",
                                                          "Inverted Triangle",
                                                          "Circle",
                                                          "Filled Diamond",
                                                          "Filled Box",
                                                          "Filled Triangle",
                                                          "Filled Inverted Triangle",
                                                          "Filled Circle",
                                                          "White Circle",
                                                          "Plus Circle",
                                                          "Minus Circle"};

bool QtColourDialog(TGraphicsColor& Colour, QWidget* Parent) {
  const QColor c = QColorDialog::getColor(TPainterCanvas::ToQColor(Colour), Parent);
  // A cancelled dialog returns an invalid colour; Colour then stays as it was.
  if (!c.isValid()) return false;
  // Red goes into the low byte, green into the next, blue into the third: red 255, green 128, blue
  // 0 gives 255 + 128 * 256 = 33023.
  Colour = TGraphicsColor(c.red() | c.green() << 8 | c.blue() << 16);
  return true;
}

// A picture of Size drawn on a painter canvas, on white.
QPixmap Drawn(QSize Size, const std::function<void(TGraphI&)>& Draw) {
  QImage image(Size, QImage::Format_RGB32);
  // A new QImage has undefined contents, so it is filled before anything is drawn.
  image.fill(Qt::white);
  {
    // The inner block ends the painter before the image is converted to a pixmap.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    TPainterCanvas canvas(p, TCanvasKind::ckScreen, Size.width(), Size.height(), kUnitsPerMM);
    TGraphI g;
    g.SetCurrentCanvas(&canvas);
    Draw(g);
    g.SetCurrentCanvas(nullptr);
  }
  return QPixmap::fromImage(image);
}

QIcon Swatch(TGraphicsColor Colour, int Side) {
  QPixmap pm(Side, Side);
  pm.fill(TPainterCanvas::ToQColor(Colour));
  QPainter p(&pm);
  p.setPen(Qt::darkGray);
  // A one-pixel outline covers one pixel more than the size given, so Side - 1 keeps the right and
  // bottom edges inside: for 14, pixels 0 to 13.
  p.drawRect(0, 0, Side - 1, Side - 1);
  return QIcon(pm);
}

TFixedSpin* NewField(QWidget* parent, double Min, double Max) {
  auto* f = new TFixedSpin(parent);
  f->SetPlaces(1);
  // Set after SetPlaces, which makes a step one unit of the last decimal; in the reverse order the
  // arrows would step by 0.1.
  f->Increment = 0.5;
  f->MinValue = Min;
  f->MaxValue = Max;
  f->SetExtraWidth(15);
  return f;
}

// The field's value when its text is a valid entry.
bool ValidValue(TFixedSpin* f, double& v) {
  // CurrentValue is the result of the CheckText call just before it, so the order matters. An
  // empty or barely begun entry fails, and v is written on success only.
  if (!f->CheckText(f->Text(), false) || !std::isfinite(f->CurrentValue())) return false;
  v = f->CurrentValue();
  return true;
}

} // namespace

std::function<bool(TGraphicsColor&, QWidget*)> PenChoose::ColourHook = QtColourDialog;

// ---- TColourCombo

TColourCombo::TColourCombo(QWidget* parent) : QComboBox(parent) {
  const int side = fontMetrics().height() - 2;
  setIconSize(QSize(side, side));
  for (size_t i = 0; i < DefaultPenColour.size(); ++i)
    addItem(Swatch(DefaultPenColour[i], side),
            QStringLiteral("%1 %2").arg(i).arg(QString::fromLatin1(kColourNames[i])));
  addItem(QString()); // a chosen colour that is none of the defaults
  addItem(QStringLiteral("Other..."));
  // The row stays in the list even while hidden, which keeps the index of "Other..." fixed.
  ShowCustom(false);
  setCurrentIndex(0);
  // QComboBox emits activated for the user's choices only, so the setCurrentIndex calls in
  // SetColour do not come back here.
  connect(this, &QComboBox::activated, this, &TColourCombo::Activated);
}

// Selects the matching default row, or else rewrites the custom row and selects that. It emits no
// ColourChosen, so ShowStyle can call it without causing an edit.
void TColourCombo::SetColour(TGraphicsColor Colour) {
  m_colour = Colour;
  for (size_t i = 0; i < DefaultPenColour.size(); ++i)
    if (DefaultPenColour[i] == Colour) {
      setCurrentIndex(int(i));
      return;
    }
  const int side = iconSize().height();
  setItemIcon(kCustomIndex, Swatch(Colour, side));
  setItemText(kCustomIndex, TPainterCanvas::ToQColor(Colour).name());
  ShowCustom(true);
  setCurrentIndex(kCustomIndex);
}

void TColourCombo::ShowCustom(bool Shown) {
  // Hidden in the list and disabled, so that the arrow keys step over it.
  if (auto* list = qobject_cast<QListView*>(view())) list->setRowHidden(kCustomIndex, !Shown);
  // Row and item are reached through QComboBox's standard view and model; with another view or
  // model the casts give null and that step is skipped.
  if (auto* items = qobject_cast<QStandardItemModel*>(model()))
    if (QStandardItem* item = items->item(kCustomIndex)) item->setEnabled(Shown);
}

void TColourCombo::Activated(int Index) {
  // Starts as the colour in force, so the dialog opens on it.
  TGraphicsColor c = m_colour;
  if (Index == OtherIndex) {
    // By now the box already shows "Other...", so after a cancel the row of the old colour has to
    // be selected again.
    if (!PenChoose::ColourHook || !PenChoose::ColourHook(c, this)) {
      SetColour(m_colour); // back to the colour in force
      return;
    }
  } else if (Index >= 0 && Index < int(DefaultPenColour.size())) {
    c = DefaultPenColour[size_t(Index)];
  } else {
    return;
  }
  // Comes before the signal, so a listener that asks for Colour() gets the new one.
  SetColour(c);
  emit ColourChosen(c);
}

// ---- TStyleSample

TStyleSample::TStyleSample(std::function<void(TPainterCanvas&)> Draw, QWidget* parent)
    : QWidget(parent), m_draw(std::move(Draw)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize TStyleSample::sizeHint() const {
  const int h = fontMetrics().height();
  // With a text height of 16 this asks for 96 by 32 pixels; the size policy keeps the height and
  // lets the width grow.
  return {6 * h, 2 * h};
}

void TStyleSample::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  p.setPen(palette().color(QPalette::Mid));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  // Switched on after the border is drawn, which leaves its one-pixel lines sharp.
  p.setRenderHint(QPainter::Antialiasing);
  TPainterCanvas canvas(p, TCanvasKind::ckScreen, width(), height(), kUnitsPerMM);
  if (m_draw) m_draw(canvas);
}

// ---- TChooserFrame

TChooserFrame::TChooserFrame(QWidget* parent) : QGroupBox(parent) {
  auto* grid = new QGridLayout(this);
  grid->setColumnStretch(1, 1);
  // Created here but placed by the derived constructors through AddRow, as they decide the order
  // of the rows.
  m_colour = new TColourCombo(this);
  m_colour->setObjectName(QStringLiteral("Colour"));
}

void TChooserFrame::AddRow(const QString& Caption, QWidget* Field) {
  // The cast relies on the grid installed by the constructor; replacing the layout would break it.
  auto* grid = static_cast<QGridLayout*>(layout());
  const int row = grid->rowCount();
  if (!Caption.isEmpty()) {
    auto* label = new QLabel(Caption, this);
    label->setBuddy(Field);
    grid->addWidget(label, row, 0);
    // Remembers the label on the field itself, so that UpdateItems can hide and disable the two
    // together.
    Field->setProperty("orvanteLabel", QVariant::fromValue<QObject*>(label));
  }
  // A field without a caption, such as the sample, spans both columns.
  grid->addWidget(Field, row, Caption.isEmpty() ? 0 : 1, 1, Caption.isEmpty() ? 2 : 1);
}

void TChooserFrame::SetVisibleItems(TPenChooseItems Items) {
  m_visible = Items;
  UpdateItems();
}

void TChooserFrame::SetEnabledItems(TPenChooseItems Items) {
  m_enabled = Items;
  UpdateItems();
}

void TChooserFrame::UpdateItems() {
  for (auto item : {TPenChooseItem::pcColour, TPenChooseItem::pcWidth, TPenChooseItem::pcStyle,
                    TPenChooseItem::pcSize, TPenChooseItem::pcType}) {
    QWidget* f = ItemField(item);
    // A frame lacks some items: TPenChoose has no field for pcSize or pcType.
    if (!f) continue;
    const bool shown = m_visible.Contains(item);
    f->setVisible(shown);
    f->setEnabled(m_enabled.Contains(item));
    if (auto* label = qobject_cast<QWidget*>(f->property("orvanteLabel").value<QObject*>())) {
      label->setVisible(shown);
      label->setEnabled(f->isEnabled());
    }
  }
}

// Called once the style has been written, so both the repaint and the listeners of Changed see the
// new values.
void TChooserFrame::StyleEdited() {
  if (m_showing) return;
  if (m_sample) m_sample->update();
  emit Changed();
}

// ---- TPenChoose

TPenChoose::TPenChoose(QWidget* parent) : TChooserFrame(parent) {
  setObjectName(QStringLiteral("PenChoose"));
  AddRow(QStringLiteral("&Colour"), m_colour);
  m_width = NewField(this, 0, kMaxWidth);
  m_width->setObjectName(QStringLiteral("Width"));
  AddRow(QStringLiteral("&Width"), m_width);
  m_pattern = new QComboBox(this);
  m_pattern->setObjectName(QStringLiteral("Pattern"));
  const int h = fontMetrics().height();
  const QSize icon(5 * h, h);
  m_pattern->setIconSize(icon);
  // Each icon is a real line in pattern i: with a text height of 16 the icon is 80 by 16 and the
  // line runs from (2, 8) to (78, 8). Drawn calls the lambda before it returns, so capturing i by
  // reference works.
  for (int i = 0; i < GStyles::NPatterns; ++i)
    m_pattern->addItem(Drawn(icon,
                             [&](TGraphI& g) {
                               g.LineStyleP(GStyles::gcBlack, 1, i);
                               g.Move(2, icon.height() / 2.0);
                               g.Vector(icon.width() - 2, icon.height() / 2.0);
                             }),
                       QString::fromLatin1(kPatternNames[i]));
  AddRow(QStringLiteral("&Pattern"), m_pattern);
  // The callback follows m_style at each paint, so after a rebinding the sample needs no more than
  // an update.
  m_sample = new TStyleSample(
      [this](TPainterCanvas& c) {
        TGraphI g;
        g.SetCurrentCanvas(&c);
        g.SetLineStyle(*m_style);
        const double y = c.DeviceHeight() / 2;
        g.Move(4, y);
        g.Vector(c.DeviceWidth() - 4, y);
        g.SetCurrentCanvas(nullptr);
      },
      this);
  m_sample->setObjectName(QStringLiteral("Sample"));
  AddRow({}, m_sample);
  // Runs at each change of the text. Entries that are not yet valid leave the style alone, and
  // retyping 3 as 3.0 notifies nobody.
  connect(m_width->Edit(), &QLineEdit::textChanged, this, [this] {
    double w = 0;
    if (m_showing || !ValidValue(m_width, w) || w == m_style->Width()) return;
    m_style->SetWidth(w);
    StyleEdited();
  });
  connect(m_pattern, &QComboBox::activated, this, [this](int i) {
    if (i == m_style->Pattern()) return;
    m_style->SetPattern(i);
    StyleEdited();
  });
  connect(m_colour, &TColourCombo::ColourChosen, this, [this](TGraphicsColor c) {
    if (c == m_style->Colour()) return;
    m_style->SetColour(c);
    StyleEdited();
  });
  const TPenChooseItems all{TPenChooseItem::pcColour, TPenChooseItem::pcWidth,
                            TPenChooseItem::pcStyle};
  // Called here and not in the base constructor, where ItemField is still pure virtual.
  SetVisibleItems(all);
  SetEnabledItems(all);
  ShowStyle();
}

void TPenChoose::SetLineStyle(TLineStyle& Style) {
  m_style = &Style;
  ShowStyle();
}

QWidget* TPenChoose::ItemField(TPenChooseItem Item) const {
  switch (Item) {
  case TPenChooseItem::pcColour:
    return m_colour;
  case TPenChooseItem::pcWidth:
    return m_width;
  case TPenChooseItem::pcStyle:
    return m_pattern;
  default:
    return nullptr;
  }
}

void TPenChoose::ShowStyle() {
  // SetValue changes the text and so fires textChanged. Without the flag, a width of 0.25 shown
  // with one decimal would be written back rounded.
  m_showing = true;
  m_colour->SetColour(m_style->Colour());
  m_width->SetValue(m_style->Width());
  m_pattern->setCurrentIndex(m_style->Pattern());
  m_showing = false;
  m_sample->update();
}

// ---- TMarkChoose

TMarkChoose::TMarkChoose(QWidget* parent) : TChooserFrame(parent) {
  setObjectName(QStringLiteral("MarkChoose"));
  AddRow(QStringLiteral("&Colour"), m_colour);
  m_size = NewField(this, 0.1, kMaxMarkSize);
  m_size->setObjectName(QStringLiteral("Size"));
  AddRow(QStringLiteral("&Size"), m_size);
  m_type = new QComboBox(this);
  m_type->setObjectName(QStringLiteral("Type"));
  const int h = fontMetrics().height();
  const QSize icon(h, h);
  m_type->setIconSize(icon);
  for (int i = 0; i < Gmarks::NCycledMarks; ++i) {
    // The size is 0.4 of the text height, turned from pixels into the unit of mark sizes: a height
    // of 20 gives 8 * PixelMM.
    const TMarkStyle s(GStyles::gcBlack, Gmarks::CycledMark(i),
                       float(0.4 * h * CanvasPens::PixelMM));
    m_type->addItem(Drawn(icon, [&](TGraphI& g) { g.MarkT(h / 2.0, h / 2.0, s); }),
                    QString::fromLatin1(kMarkNames[i]));
  }
  AddRow(QStringLiteral("&Type"), m_type);
  m_sample = new TStyleSample(
      [this](TPainterCanvas& c) {
        TGraphI g;
        g.SetCurrentCanvas(&c);
        g.MarkT(c.DeviceWidth() / 2, c.DeviceHeight() / 2, *m_style);
        g.SetCurrentCanvas(nullptr);
      },
      this);
  m_sample->setObjectName(QStringLiteral("Sample"));
  AddRow({}, m_sample);
  connect(m_colour, &TColourCombo::ColourChosen, this, [this](TGraphicsColor c) {
    if (c == m_style->Colour()) return;
    m_style->SetColour(c);
    StyleEdited();
  });
  connect(m_size->Edit(), &QLineEdit::textChanged, this, [this] {
    double v = 0;
    // Compared as float because the style stores one: 0.3 as a double differs from 0.3 as a float
    // and would count as a change each time.
    if (m_showing || !ValidValue(m_size, v) || float(v) == m_style->Size()) return;
    m_style->SetSize(float(v));
    StyleEdited();
  });
  connect(m_type, &QComboBox::activated, this, [this](int i) {
    const TMarkType t = Gmarks::CycledMark(i);
    if (t == m_style->MarkType()) return;
    m_style->SetMarkType(t);
    StyleEdited();
  });
  const TPenChooseItems all{TPenChooseItem::pcColour, TPenChooseItem::pcSize,
                            TPenChooseItem::pcType};
  SetVisibleItems(all);
  SetEnabledItems(all);
  ShowStyle();
}

// Keeps the address only, so Style must outlive the frame or its next binding.
void TMarkChoose::SetMarkStyle(TMarkStyle& Style) {
  m_style = &Style;
  ShowStyle();
}

QWidget* TMarkChoose::ItemField(TPenChooseItem Item) const {
  switch (Item) {
  case TPenChooseItem::pcColour:
    return m_colour;
  case TPenChooseItem::pcSize:
    return m_size;
  case TPenChooseItem::pcType:
    return m_type;
  default:
    return nullptr;
  }
}

void TMarkChoose::ShowStyle() {
  m_showing = true;
  m_colour->SetColour(m_style->Colour());
  m_size->SetValue(m_style->Size());
  // The inverse of CycledMark, which relies on the cycled marks following FirstMark without gaps:
  // FirstMark + 3 selects row 3.
  const int t = int(m_style->MarkType()) - int(Gmarks::FirstMark);
  // Marks beyond the cycle (bars, dots, ticks) show no entry.
  m_type->setCurrentIndex(t >= 0 && t < Gmarks::NCycledMarks ? t : -1);
  m_showing = false;
  m_sample->update();
}

void TMarkChoose::showEvent(QShowEvent* event) {
  TChooserFrame::showEvent(event);
  // Brings the geometry up to date before the width of the size field is read.
  if (layout()) layout()->activate();
  const int w = m_size->FullWidth();
  if (w > 0 && m_sample->minimumWidth() != w) m_sample->setMinimumWidth(w);
}
