/*
 * Keeps the plot options in the dialog's own controls: limits, labels and switches have no second
 * copy and are found by the "Tag" property of their edit or check box. TAxesProps gives the same
 * entries names and forwards each access to the dialog by tag; saving and loading go through it.
 * Font and axis pen are members of the dialog that the property object points to. The constructor
 * builds and tags the controls before it sets the defaults, and Axes::AxesDlg hands out the one
 * shared dialog.
 */
#include "lforms/Axes.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "lforms/StyleProps.h"
#include "utils/RunTime.h"
#include "wutils/PropStrm.h"
#include "wutils/gui/AlignEdit.h"
#include "wutils/gui/GraphB.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NewSpin.h"
#include "wutils/gui/PenChoose.h"
#include "wutils/gui/WCompat.h"

// The dialog's published properties, read and written by tag.
class TAxesProps : public TPersistentObject, public TPropComponentOwner {
  ORV_CLASS(TAxesProps, TPersistentObject)
public:
  // The accessors below use Dlg without a test, so an instance made with the default null must not
  // have its tagged properties read or written.
  explicit TAxesProps(TAxesDlg* dlg = nullptr) : Dlg(dlg), Font(nullptr), Axis(nullptr) {}
  std::string GetString(int32_t t) const { return Dlg->GetString(t); }
  void SetString(int32_t t, const std::string& s) { Dlg->SetString(t, s); }
  double GetDouble(int32_t t) const { return Dlg->GetDouble(t); }
  void SetDouble(int32_t t, double v) { Dlg->SetDouble(t, v); }
  bool GetAuto(int32_t t) const { return Dlg->GetAuto(t); }
  void SetAuto(int32_t t, bool v) { Dlg->SetAuto(t, v); }
  int32_t GetNCurvePoints() const { return Dlg->GetNCurvePoints(); }
  void SetNCurvePoints(int32_t n) { Dlg->SetNCurvePoints(n); }
  // The getter is const, but callers get a pointer they can write through: PlotFont and AxisStyle
  // have no setter in the property table and are changed in place.
  TFontProps* GetPlotFont() const { return const_cast<TFontProps*>(&Font); }
  TLineStyleProps* GetAxisStyle() const { return const_cast<TLineStyleProps*>(&Axis); }
  TPersistentObject* FindPropComponent(const std::string&) override { return nullptr; }
  TAxesDlg* Dlg;
  TFontProps Font;
  TLineStyleProps Axis;
};

namespace {
using P = TAxesProps;
// Ties a property name to a tag, so one getter and setter pair serves all eight limits: "yu"
// carries tag 4 and ends in Dlg->GetDouble(4).
TPropInfo Limit(const char* name, int32_t tag) {
  return Props::Float<&P::GetDouble, &P::SetDouble>(name, tag);
}
// Serves the eight Auto boxes and also the two plain switches, 150 and 151, which have no edit.
TPropInfo AutoBox(const char* name, int32_t tag) {
  return Props::Boolean<&P::GetAuto, &P::SetAuto>(name, tag);
}
TPropInfo Label(const char* name, int32_t tag) {
  return Props::Text<&P::GetString, &P::SetString>(name, tag);
}

// Set only by Axes::AxesDlg. A dialog constructed directly is not recorded here, and its
// destructor leaves this pointer alone.
TAxesDlg* g_axesDlg = nullptr;
} // namespace

ORV_CLASS_INFO(TAxesProps, "", Label("XLabel", 101), Label("YLabel", 102), Label("OCLabel", 103),
               Label("ExLabel", 104), Label("Title", 105), Limit("xl", 1), Limit("xu", 2),
               Limit("yl", 3), Limit("yu", 4), Limit("ocl", 5), Limit("ocu", 6), Limit("exl", 7),
               Limit("exu", 8), AutoBox("xlAuto", 1), AutoBox("xuAuto", 2), AutoBox("ylAuto", 3),
               AutoBox("yuAuto", 4), AutoBox("oclAuto", 5), AutoBox("ocuAuto", 6),
               AutoBox("exlAuto", 7), AutoBox("exuAuto", 8), AutoBox("ScaleOnCurve", 150),
               AutoBox("PrintFitDetails", 151),
               (Props::Object<&P::GetPlotFont, nullptr>("PlotFont")),
               (Props::Object<&P::GetAxisStyle, nullptr>("AxisStyle")),
               (Props::Integer<&P::GetNCurvePoints, &P::SetNCurvePoints>("nCurvePoints")))

namespace {

QLineEdit* TaggedEdit(QWidget* parent, int32_t tag, bool limit) {
  QLineEdit* e = limit ? new TAlignedEdit(parent) : new QLineEdit(parent);
  if (auto* a = qobject_cast<TAlignedEdit*>(e)) {
    a->SetAlignment(TAlignment::taRightJustify);
    a->setAlignment(Qt::AlignRight);
  }
  // Edit finds the control by this property; without it the Get and Set methods could not reach
  // the entry.
  e->setProperty("Tag", tag);
  return e;
}

QCheckBox* TaggedBox(QWidget* parent, const QString& caption, int32_t tag) {
  auto* b = new QCheckBox(caption, parent);
  b->setProperty("Tag", tag);
  return b;
}

} // namespace

TAxesDlg::TAxesDlg(QWidget* parent)
    : THelpForm(parent), m_props(std::make_unique<TAxesProps>(this)) {
  setObjectName(QStringLiteral("AxesDlg"));
  setWindowTitle(QStringLiteral("Axes Options"));
  // The property objects work directly on m_font and m_axisStyle. m_props is declared after both
  // in the class, so it is destroyed before the members it points to. OnChange must not fire until
  // FontSample exists, because ShowFont uses it.
  m_props->Font.Font = &m_font;
  m_props->Font.OnChange = [this] { ShowFont(); };
  m_props->Axis.Style = &m_axisStyle;
  auto* top = new QVBoxLayout(this);
  auto* axes = new QGridLayout;
  top->addLayout(axes);

  struct TGroup {
    const char* Title;
    int32_t LabelTag, Lower;
    const char *LowerCaption, *UpperCaption, *LowerAuto, *UpperAuto;
  };
  // The third field is the tag of the lower end, and the upper end has the next one: the Y axis
  // uses 3 for the bottom and 4 for the top. SetLimits counts on this pairing.
  const TGroup groups[] = {
      {"&X Axis", 101, 1, "&Left", "&Right", "&Auto", "A&uto"},
      {"&Y Axis", 102, 3, "&Bottom", "To&p", "Aut&o", "Au&to"},
      {"Obs-Calc", 103, 5, "Bottom", "Top", "Auto", "Auto"},
      {"Second Axis", 104, 7, "Bottom", "Top", "Auto", "Auto"},
  };
  int k = 0;
  for (const TGroup& g : groups) {
    auto* box = new QGroupBox(QString::fromUtf8(g.Title), this);
    auto* grid = new QGridLayout(box);
    grid->addWidget(new QLabel(QStringLiteral("Label"), box), 0, 0);
    grid->addWidget(TaggedEdit(box, g.LabelTag, false), 0, 1, 1, 2);
    const char* captions[2] = {g.LowerCaption, g.UpperCaption};
    const char* autos[2] = {g.LowerAuto, g.UpperAuto};
    for (int end = 0; end < 2; ++end) {
      auto* label = new QLabel(QString::fromUtf8(captions[end]), box);
      QLineEdit* e = TaggedEdit(box, g.Lower + end, true);
      label->setBuddy(e);
      // The box gets the same tag as its edit. LimitState uses that to get from the box to the
      // edit it controls.
      QCheckBox* a = TaggedBox(box, QString::fromUtf8(autos[end]), g.Lower + end);
      connect(a, &QCheckBox::toggled, this, [this, a] { LimitState(a); });
      grid->addWidget(label, 1 + end, 0);
      grid->addWidget(e, 1 + end, 1);
      grid->addWidget(a, 1 + end, 2);
    }
    // Fills two columns row by row: Obs-Calc, with k = 2, lands in row 1, column 0.
    axes->addWidget(box, k / 2, k % 2);
    ++k;
  }

  auto* titleRow = new QHBoxLayout;
  auto* titleLabel = new QLabel(QStringLiteral("T&itle"), this);
  QLineEdit* title = TaggedEdit(this, 105, false);
  title->setToolTip(QStringLiteral("Title of Graph"));
  titleLabel->setBuddy(title);
  titleRow->addWidget(titleLabel);
  titleRow->addWidget(title);
  top->addLayout(titleRow);

  auto* lower = new QHBoxLayout;
  auto* fontBox = new QGroupBox(QStringLiteral("&Font"), this);
  auto* fontLayout = new QHBoxLayout(fontBox);
  FontSample = new QLabel(QStringLiteral("Sample AaBb 012 34 678 9"), fontBox);
  FontSample->setObjectName(QStringLiteral("FontSample"));
  FontButton = new QPushButton(QStringLiteral("&Set"), fontBox);
  FontButton->setToolTip(QStringLiteral("Change font used on graph"));
  connect(FontButton, &QPushButton::clicked, this, [this] { SetFontClick(); });
  fontLayout->addWidget(FontSample, 1);
  fontLayout->addWidget(FontButton);
  lower->addWidget(fontBox, 1);
  AxisStyleChooser = new TPenChoose(this);
  AxisStyleChooser->setTitle(QStringLiteral("Axis &Style"));
  AxisStyleChooser->SetVisibleItems({TPenChooseItem::pcColour, TPenChooseItem::pcWidth});
  AxisStyleChooser->SetEnabledItems(
      {TPenChooseItem::pcColour, TPenChooseItem::pcWidth, TPenChooseItem::pcStyle});
  AxisStyleChooser->SetLineStyle(m_axisStyle);
  lower->addWidget(AxisStyleChooser);
  top->addLayout(lower);

  auto* misc = new QGroupBox(QStringLiteral("Misc"), this);
  auto* miscLayout = new QGridLayout(misc);
  auto* pointsLabel = new QLabel(QStringLiteral("&Points to plot on fitted curves:"), misc);
  CurvePointsEdit = new TSpinBox(misc);
  CurvePointsEdit->MinValue = 2;
  CurvePointsEdit->MaxValue = 1000000;
  CurvePointsEdit->Increment = 10;
  CurvePointsEdit->setToolTip(QStringLiteral("Number of points to plot on fitted curve"));
  pointsLabel->setBuddy(CurvePointsEdit);
  miscLayout->addWidget(pointsLabel, 0, 0);
  miscLayout->addWidget(CurvePointsEdit, 0, 1);
  QCheckBox* scale = TaggedBox(misc, QStringLiteral("Scale on Fitted &Curve"), 150);
  scale->setToolTip(QStringLiteral("Scale on curve as well as data"));
  miscLayout->addWidget(scale, 1, 0);
  miscLayout->addWidget(TaggedBox(misc, QStringLiteral("&Show fit details on print-out"), 151), 1,
                        1);
  top->addWidget(misc);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  ApplyBtn = new QPushButton(QStringLiteral("&Apply"), this);
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  connect(ApplyBtn, &QPushButton::clicked, this, [this] { GuiApply(); });
  connect(OKBtn, &QPushButton::clicked, this, [this] {
    // The dialog closes only when the entries pass. After a bad limit it stays open with the focus
    // on that edit.
    if (GuiApply()) accept();
  });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(ApplyBtn);
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  top->addLayout(buttons);
  // Runs last because it writes to the tagged controls and to CurvePointsEdit, which must all
  // exist.
  SetDefaults();
}

TAxesDlg::~TAxesDlg() {
  // The main window may delete the dialog as its child. Clearing the pointer here makes the next
  // AxesDlg call build a new one instead of returning a dead one.
  if (g_axesDlg == this) g_axesDlg = nullptr;
}

QLineEdit* TAxesDlg::Edit(int32_t tag) const {
  // Searches all descendants, so edits inside the group boxes are found too. The isValid test
  // matters because a missing property converts to 0, and an untagged edit would then match tag 0.
  // The first match wins, so a tag may be used for only one edit.
  for (QLineEdit* e : findChildren<QLineEdit*>())
    if (e->property("Tag").isValid() && e->property("Tag").toInt() == tag) return e;
  return nullptr;
}

// Boxes are searched apart from edits, which is why a limit's edit and its Auto box can share a
// tag.
QCheckBox* TAxesDlg::Check(int32_t tag) const {
  for (QCheckBox* b : findChildren<QCheckBox*>())
    if (b->property("Tag").isValid() && b->property("Tag").toInt() == tag) return b;
  return nullptr;
}

std::string TAxesDlg::GetString(int32_t tag) const {
  QLineEdit* e = Edit(tag);
  // Reading has no value to give for an unknown tag, so it raises; SetString passes over such a
  // tag silently.
  if (!e) throw Exception("GetString");
  return e->text().toStdString();
}

void TAxesDlg::SetString(int32_t tag, const std::string& s) {
  if (QLineEdit* e = Edit(tag)) e->setText(QString::fromStdString(s));
}

double TAxesDlg::GetDouble(int32_t tag) const {
  const std::string s = GetString(tag);
  if (s.empty()) return 0;
  return StrToFloat(Trim(s));
}

// The number is kept only as text, so a later GetDouble returns what FloatToStr wrote, at that
// precision.
void TAxesDlg::SetDouble(int32_t tag, double v) {
  SetString(tag, FloatToStr(v));
}

bool TAxesDlg::GetAuto(int32_t tag) const {
  QCheckBox* b = Check(tag);
  if (!b) throw Exception("GetAuto");
  return b->isChecked();
}

void TAxesDlg::SetAuto(int32_t tag, bool v) {
  QCheckBox* b = Check(tag);
  if (!b) return;
  b->setChecked(v);
  // Qt sends toggled only when the state changes. The direct call also brings the edit into line
  // when the box already had the value v.
  LimitState(b);
}

void TAxesDlg::LimitState(QCheckBox* box) {
  if (!box) return;
  QLineEdit* e = Edit(box->property("Tag").toInt());
  // The switches 150 and 151 have no edit, so nothing follows from their state.
  if (!e) return;
  const bool enabled = !box->isChecked();
  e->setEnabled(enabled);
  QPalette p = e->palette();
  // The colours come from the dialog's palette, not the edit's own, which earlier calls have
  // already changed. Writing the choice to all three colour groups makes it hold whether the
  // window is active or not and whether the edit is enabled or not.
  const QColor c = enabled ? palette().color(QPalette::Active, QPalette::WindowText)
                           : palette().color(QPalette::Disabled, QPalette::Text);
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    p.setColor(g, QPalette::Text, c);
  e->setPalette(p);
}

void TAxesDlg::SetPlotFont(const TGraphFont& f) {
  m_font = f;
  ShowFont();
}

void TAxesDlg::ShowFont() {
  QFont f(QString::fromStdString(m_font.Name));
  // The size must be above 0; otherwise Qt prints a warning and keeps the font's default size.
  f.setPointSizeF(m_font.Size);
  f.setBold(m_font.Bold);
  f.setItalic(m_font.Italic);
  FontSample->setFont(f);
}

void TAxesDlg::SetFontClick() {
  // The hook works on a copy, which is taken over only if it returns true. With no hook installed
  // the button does nothing.
  TGraphFont f = m_font;
  if (TGraphB::FontHook && TGraphB::FontHook(f, this)) SetPlotFont(f);
}

int32_t TAxesDlg::GetNCurvePoints() const {
  return CurvePointsEdit->CurrentValue();
}

void TAxesDlg::SetNCurvePoints(int32_t n) {
  CurvePointsEdit->SetValue(n);
}

void TAxesDlg::SetLimits(int32_t tag, TDPoint& limits) {
  double* ends[2] = {&limits.X, &limits.Y};
  for (int i = 0; i < 2; ++i) {
    // For tag 3 and limits (2, 9), with the bottom automatic and the top manual at 5, the bottom
    // edit shows 2 and limits becomes (2, 5). Manual text that is no number raises from GetDouble;
    // if that happens at the second end, the first has already been handled.
    if (GetAuto(tag + i))
      SetDouble(tag + i, *ends[i]);
    else
      *ends[i] = GetDouble(tag + i);
  }
}

void TAxesDlg::SetDefaults() {
  for (int32_t t = 1; t <= 8; ++t)
    SetAuto(t, true);
  // Covers tags 1 to 6 only. The second axis, 7 and 8, gets no number: its edits keep their text,
  // which is empty in a new dialog and reads as 0.
  const double limits[6] = {0, 1, 0, 1, -1, 1};
  for (int32_t t = 1; t <= 6; ++t)
    SetDouble(t, limits[t - 1]);
  SetString(101, "x");
  SetString(102, "y");
  SetString(103, "Obs-Calc");
  SetString(104, "x");
  SetString(105, "Title");
  SetAuto(150, true);
  SetNCurvePoints(200);
  SetAuto(151, true);
}

void TAxesDlg::CheckEntries() {
  for (int32_t t = 1; t <= 8; ++t) {
    QLineEdit* e = Edit(t);
    // A disabled edit belongs to an automatic end, whose text SetLimits overwrites without reading
    // it, so bad text there does no harm. Empty text is accepted because GetDouble reads it as 0.
    if (!e || !e->isEnabled() || e->text().isEmpty()) continue;
    double v;
    // Tries the conversion without raising first, so that the focus can be moved before the error
    // leaves the method. The check stops at the first bad entry; later ones are reported only on
    // another try.
    if (!TryStrToFloat(Trim(e->text().toStdString()), v)) {
      e->setFocus();
      StrToFloat(Trim(e->text().toStdString())); // raises the conversion error
    }
  }
}

bool TAxesDlg::GuiApply() {
  return GuiCommand::Run([this] { Apply(); });
}

void TAxesDlg::Apply() {
  CheckEntries();
}

// Saving and loading both use this list, and its names must match those in ORV_CLASS_INFO. A new
// option needs an entry in both places, or it is not kept.
const char* TAxesDlg::PropertyList() {
  return "nCurvePoints,ScaleOnCurve,xl,xlAuto,xu,xuAuto,yl,ylAuto,yu,yuAuto,ocl,oclAuto,ocu,"
         "ocuAuto,PlotFont,AxisStyle,exl,exlAuto,exu,exuAuto,XLabel,YLabel,OCLabel,ExLabel,Title,"
         "PrintFitDetails";
}

void TAxesDlg::SaveOptionsToStream(std::string& stream, const std::string& section) {
  PropStrm::SavePropertiesToStream(m_props.get(), stream, section, PropertyList());
}

void TAxesDlg::LoadOptionsFromPropStream(TPropReader& reader, const std::string& section) {
  reader.ReadProperties(m_props.get(), section, PropertyList());
  // Reading changes m_axisStyle in place, without going through the chooser, so the chooser is
  // given the pen again to show it. The font needs no such step, since its OnChange calls
  // ShowFont.
  AxisStyleChooser->SetLineStyle(m_axisStyle);
}

namespace Axes {

// Once the dialog has been freed or has gone with the main window, the next call makes a new one
// with default entries. Callers should ask again each time and not keep the pointer.
TAxesDlg* AxesDlg() {
  // Owned by the main window when there is one, so it goes before the
  // application does; its destructor forgets it here.
  if (!g_axesDlg) g_axesDlg = new TAxesDlg(WCompat::MainForm());
  return g_axesDlg;
}

void FreeAxesDlg() {
  // Deleting null does nothing, so this may be called twice or when no dialog was ever made.
  delete g_axesDlg;
  g_axesDlg = nullptr;
}

} // namespace Axes
