/*
 * Shows the picture of a bitmap plot in a scroll area, where the user can zoom it, select a
 * region, set calibration points by clicking and run operations such as crop, compact and plate
 * digitizing. ShowPicture copies the plot's raster into m_image, and painting stretches that into
 * m_scaled, a cache the size of PaintBox. Mouse and paint events of PaintBox arrive through
 * eventFilter. View does the coordinate arithmetic but holds only copies of the widget sizes and
 * scroll positions, so SyncView has to run before a conversion and ApplyView after a zoom.
 * MouseSetting, the number of the setting awaiting a click, is shared by the buttons, the mouse
 * handlers and the delegate that marks the settings grid.
 */
#include "orvante/gui/PicturePane.h"

#include <cmath>

#include <QAction>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include "lutils/Plate.h"
#include "orvante/gui/LogUnit.h"
#include "orvante/gui/OverlayForm.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpBitmap.h"
#include "orvante/spectrum/ExpPlot.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "wutils/GraphI.h"
#include "wutils/Prompts.h"
#include "wutils/gui/Graphs.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/StringGridEx.h"

namespace {

// The half-length of a corner's plus mark.
constexpr int32_t MarkHalf = 4;
// The system's BGR red and aqua as Qt colours.
const QColor MarkRed(255, 0, 0);
const QColor MarkAqua(0, 255, 255);
const char* const AwaitedCaption = "Click to set";

// The settings grid's value column: "Click to set" in red in the rows of
// the setting a click on the picture will set; everything else as before.
class TAwaitedDelegate : public QStyledItemDelegate {
public:
  // The base delegate is borrowed, not owned: it has to outlive this one, because everything
  // except the painting of awaited rows is handed on to it.
  TAwaitedDelegate(QAbstractItemDelegate* base, TPicturePane* pane, QObject* parent)
      : QStyledItemDelegate(parent), m_base(base), m_pane(pane) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // Grid rows count from 0 and settings from 1, so row 4 asks about setting 5.
    const std::string text = m_pane->AwaitedText(index.row() + 1);
    if (text.empty()) {
      m_base->paint(p, option, index);
      return;
    }
    // The painter is shared with the other cells, so the red pen has to be undone before
    // returning.
    p->save();
    p->fillRect(option.rect, option.palette.base());
    p->setPen(MarkRed);
    p->drawText(option.rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                QString::fromLatin1(AwaitedCaption));
    p->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    return m_base->sizeHint(o, i);
  }
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& o,
                        const QModelIndex& i) const override {
    return m_base->createEditor(parent, o, i);
  }
  void setEditorData(QWidget* e, const QModelIndex& i) const override {
    m_base->setEditorData(e, i);
  }
  void setModelData(QWidget* e, QAbstractItemModel* m, const QModelIndex& i) const override {
    m_base->setModelData(e, m, i);
  }
  void updateEditorGeometry(QWidget* e, const QStyleOptionViewItem& o,
                            const QModelIndex& i) const override {
    m_base->updateEditorGeometry(e, o, i);
  }
  // The editor came from the base delegate's createEditor, so the base also disposes of it.
  void destroyEditor(QWidget* e, const QModelIndex& i) const override {
    m_base->destroyEditor(e, i);
  }
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& o,
                   const QModelIndex& i) override {
    return m_base->editorEvent(event, model, o, i);
  }

private:
  QAbstractItemDelegate* m_base;
  TPicturePane* m_pane;
};

// The parent owns the button. A checkable one stays pressed while its point is awaited;
// SetMouseSetting keeps that state right.
QToolButton* PaneButton(QWidget* parent, const char* name, const char* text, const char* hint,
                        bool checkable = false) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setText(QString::fromUtf8(text));
  b->setToolTip(QString::fromUtf8(hint));
  b->setStatusTip(QString::fromUtf8(hint));
  b->setCheckable(checkable);
  return b;
}

QPushButton* PanePush(QWidget* parent, const char* name, const char* text, const char* hint) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setToolTip(QString::fromUtf8(hint));
  b->setStatusTip(QString::fromUtf8(hint));
  // In a QDialog an auto-default push button can be pressed by Enter typed in another field, which
  // would start a point setting by accident.
  b->setAutoDefault(false);
  return b;
}

QAction* MenuItem(QMenu* menu, const char* name, const char* text, const char* hint) {
  QAction* a = menu->addAction(QString::fromUtf8(text));
  a->setObjectName(QString::fromLatin1(name));
  a->setToolTip(QString::fromUtf8(hint));
  a->setStatusTip(QString::fromUtf8(hint));
  return a;
}

} // namespace

// The static lives for the whole run and is shared by every pane. It is returned by reference so
// that CompactButtonClick can store the last percentage entered, which then becomes the next
// prompt's default.
double& TPicturePane::Threshold() {
  static double threshold = 50;
  return threshold;
}

// The form's OptGrid must already exist, because the last step wraps its delegate. Widgets are
// created before the connections that capture them.
TPicturePane::TPicturePane(TOverlayForm* form) : QWidget(form), m_form(form) {
  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(0);
  BitmapToolbar = new QWidget(this);
  BitmapToolbar->setObjectName(QStringLiteral("BitmapToolbar"));
  auto* bar = new QVBoxLayout(BitmapToolbar);
  bar->setSpacing(2);
  // Margins follow the font: a digit 8 pixels wide gives 8 / 2 + 1 = 5 pixels.
  const int margin = fontMetrics().horizontalAdvance(QLatin1Char('0')) / 2 + 1;
  bar->setContentsMargins(margin, margin, margin, margin);
  AddOpenButton = PaneButton(BitmapToolbar, "AddOpenButton", "A&dd", "Add overlay from file");
  ExportCurrentButton =
      PaneButton(BitmapToolbar, "ExportCurrentButton", "&Export", "Export current overlay to file");
  ZoomButton = PaneButton(BitmapToolbar, "ZoomButton", "Zoom", "Show selected region only ");
  ZoomOutButton = PaneButton(BitmapToolbar, "ZoomOutButton", "Zoom Out", "Shrink plot ");
  OneToOneButton = PaneButton(BitmapToolbar, "OneToOneButton", "1:1",
                              "Toggle display between fit to window and actual size");
  ResetZoomButton =
      PaneButton(BitmapToolbar, "ResetZoomButton", "Reset zoom", "Reset plot zoom to fill window ");
  auto* setLabel = new QLabel(QStringLiteral("&Set:"), BitmapToolbar);
  setLabel->setObjectName(QStringLiteral("Label2"));
  TopLeftButton =
      PaneButton(BitmapToolbar, "TopLeftButton", "TL", "Set top left of region to trace", true);
  TopRightButton =
      PaneButton(BitmapToolbar, "TopRightButton", "TR", "Set top right of region to trace", true);
  BottomLeftButton = PaneButton(BitmapToolbar, "BottomLeftButton", "BL",
                                "Set bottom left of region to trace", true);
  BottomRightButton = PaneButton(BitmapToolbar, "BottomRightButton", "BR",
                                 "Set bottom right of region to trace", true);
  AllCornersButton = PaneButton(BitmapToolbar, "AllCornersButton", "All corners",
                                "Set all four corners of region to trace");
  // A label cannot act on its own mnemonic, so Alt+S is passed to the TL button.
  setLabel->setBuddy(TopLeftButton);
  Xpixel1Button = PanePush(BitmapToolbar, "Xpixel1Button", "XPixel &1",
                           "Set point for Frequency 1 with the mouse");
  Xpixel2Button = PanePush(BitmapToolbar, "Xpixel2Button", "XPixel &2",
                           "Set point for Frequency 2 with the mouse");
  BaselineButton =
      PanePush(BitmapToolbar, "BaselineButton", "&Baseline", "Set baseline point with the mouse");
  MaximumButton = PanePush(BitmapToolbar, "MaximumButton", "&Maximum",
                           "SetmMaximum intensity point with the mouse");
  CancelButton =
      PanePush(BitmapToolbar, "CancelButton", "Cancel", "Cancel setting points by mouse");
  // Nothing is awaited yet; SetMouseSetting enables the button while a click is expected.
  CancelButton->setEnabled(false);
  OperateButton = PanePush(BitmapToolbar, "OperateButton", "&Operate",
                           "Perform various operations on the picture");
  // Two rows, so that the pane fits a narrow window: the view commands,
  // then the points set by clicking.
  const QWidget* const rows[2][10] = {
      {AddOpenButton, ExportCurrentButton, ZoomButton, ZoomOutButton, OneToOneButton,
       ResetZoomButton, CancelButton, OperateButton, nullptr, nullptr},
      {setLabel, TopLeftButton, TopRightButton, BottomLeftButton, BottomRightButton,
       AllCornersButton, Xpixel1Button, Xpixel2Button, BaselineButton, MaximumButton}};
  // The null entries only pad the shorter row and are skipped; the stretch keeps the buttons at
  // the left.
  for (int r = 0; r < 2; ++r) {
    auto* line = new QHBoxLayout;
    line->setSpacing(margin);
    for (int c = 0; c < 10; ++c)
      if (rows[r][c]) line->addWidget(const_cast<QWidget*>(rows[r][c]));
    line->addStretch(1);
    bar->addLayout(line);
  }
  top->addWidget(BitmapToolbar);

  ScrollBox = new QScrollArea(this);
  ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
  ScrollBox->setBackgroundRole(QPalette::Dark);
  ScrollBox->setStyleSheet(QStringLiteral("QScrollArea#ScrollBox { background: silver; }"));
  // ApplyView sets the size of PaintBox from the zoom. A resizable widget would be forced to the
  // viewport size and could not be zoomed.
  ScrollBox->setWidgetResizable(false);
  ScrollBox->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  PaintBox = new QWidget;
  PaintBox->setObjectName(QStringLiteral("PaintBox"));
  PaintBox->setCursor(Qt::CrossCursor);
  PaintBox->setAutoFillBackground(false);
  // Without tracking, moves would arrive only while a button is held, and the coordinate panels
  // would not follow the pointer.
  PaintBox->setMouseTracking(true);
  PaintBox->installEventFilter(this);
  // The scroll area takes ownership of PaintBox here, which is why it was created without a
  // parent.
  ScrollBox->setWidget(PaintBox);
  top->addWidget(ScrollBox, 1);

  OperatePopupMenu = new QMenu(this);
  OperatePopupMenu->setObjectName(QStringLiteral("OperatePopupMenu"));
  OperatePopupMenu->setToolTipsVisible(true);
  CompactItem = MenuItem(OperatePopupMenu, "CompactItem", "Co&mpact",
                         "Compact bitmap by reducing to a single colour");
  ClearPeaksItem = MenuItem(OperatePopupMenu, "ClearPeaksItem", "&Clear Peaks",
                            "Delete peaks from this overlay");
  CropItem =
      MenuItem(OperatePopupMenu, "CropItem", "C&rop", "Discard bitmap outside selected area");
  PlateItem = MenuItem(OperatePopupMenu, "PlateItem", "Plate", "Digitize Plate Specrum");
  PlateAngleItem = MenuItem(OperatePopupMenu, "PlateAngleItem", "Plate Angle",
                            "Measure angle of selected line on plate");
  CropItem->setEnabled(false);

  // Each command goes through GuiCommand::Run, so whatever it throws, such as the EReportException
  // of PlateButtonClick, reaches Run before Qt's signal code. Using the pane as context drops the
  // connections when it is destroyed.
  const auto on = [this](auto* sender, auto signal, std::function<void()> call) {
    connect(sender, signal, this, [call = std::move(call)] { GuiCommand::Run(call); });
  };
  on(AddOpenButton, &QToolButton::clicked, [this] { m_form->AddOpenButtonClick(); });
  on(ExportCurrentButton, &QToolButton::clicked, [this] { m_form->ExportCurrentButtonClick(); });
  on(ZoomButton, &QToolButton::clicked, [this] { ZoomButtonClick(); });
  on(ZoomOutButton, &QToolButton::clicked, [this] { ZoomOutButtonClick(); });
  on(OneToOneButton, &QToolButton::clicked, [this] { OneToOneButtonClick(); });
  on(ResetZoomButton, &QToolButton::clicked, [this] { ResetZoomButtonClick(); });
  for (QAbstractButton* b :
       {static_cast<QAbstractButton*>(TopLeftButton), static_cast<QAbstractButton*>(TopRightButton),
        static_cast<QAbstractButton*>(BottomLeftButton),
        static_cast<QAbstractButton*>(BottomRightButton),
        static_cast<QAbstractButton*>(Xpixel1Button), static_cast<QAbstractButton*>(Xpixel2Button),
        static_cast<QAbstractButton*>(BaselineButton),
        static_cast<QAbstractButton*>(MaximumButton)})
    on(b, &QAbstractButton::clicked, [this, b] { SettingButtonClick(b); });
  on(AllCornersButton, &QToolButton::clicked, [this] { AllCornersButtonClick(); });
  on(CancelButton, &QPushButton::clicked, [this] { SetMouseSetting(-1); });
  on(OperateButton, &QPushButton::clicked, [this] { OperateButtonClick(); });
  on(CompactItem, &QAction::triggered, [this] { CompactButtonClick(); });
  on(ClearPeaksItem, &QAction::triggered, [this] { m_form->ClearPlotPeaksButtonClick(); });
  on(CropItem, &QAction::triggered, [this] { CropButtonClick(); });
  on(PlateItem, &QAction::triggered, [this] { PlateButtonClick(); });
  on(PlateAngleItem, &QAction::triggered, [this] { PlateAngleItemClick(); });

  // The settings grid's names are its row header: the values are its first
  // model column.
  QAbstractItemDelegate* base = m_form->OptGrid->itemDelegateForColumn(0);
  if (!base) base = m_form->OptGrid->itemDelegate();
  // The view does not take ownership of a delegate, so the pane is its parent.
  m_form->OptGrid->setItemDelegateForColumn(0, new TAwaitedDelegate(base, this, this));
}

TPicturePane::~TPicturePane() {
  // PaintBox is deleted later, by the base class destructors, and its last events must not reach a
  // pane that is already partly destroyed.
  PaintBox->removeEventFilter(this);
}

// A plot that is being destroyed counts as no picture. Code that reads the plot should ask here
// and treat null as normal, not use m_picture unchecked.
TBitmapPlot* TPicturePane::Picture() const {
  return m_picture && !m_picture->Destroying() ? m_picture : nullptr;
}

QImage TPicturePane::PictureImage(const TPicture& picture) {
  if (!picture.HasGraphic()) return {};
  const TRaster& r = picture.Raster;
  // This image only wraps the raster's memory, four bytes a pixel. The conversion to another
  // format below makes a real copy, so the result stays valid when the plot's picture changes or
  // goes.
  QImage image(r.Pixels.data(), r.Width, r.Height, r.Width * 4, QImage::Format_RGBA8888);
  QImage own = image.convertToFormat(QImage::Format_RGB32);
  // One-bit pictures end as Format_Mono, which is also how CompactAllowed recognises them.
  if (picture.PixelBits == 1) own = own.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
  return own;
}

void TPicturePane::NodeGoing(TMNode* node) {
  // Tests m_picture and not Picture(), which is already null for a node marked as destroying and
  // would leave the stale pointer in place. Removing an ancestor takes the picture with it, so
  // that counts too.
  if (m_picture && node && (node == m_picture || node->IsAncestorOf(m_picture))) {
    SetMouseSetting(-1);
    ShowPicture(nullptr);
    PaintBox->update();
  }
}

bool TPicturePane::CompactAllowed() const {
  return !m_image.isNull() && m_image.format() != QImage::Format_Mono;
}

// Null empties the pane's images and leaves the zoom state alone. Otherwise the button tags are
// looked up again for this plot and the view is fitted to the window, dropping any selection and
// angle marks.
void TPicturePane::ShowPicture(TBitmapPlot* picture) {
  m_picture = picture;
  AngleMarks.clear();
  if (!picture) {
    m_image = QImage();
    m_scaled = QImage();
    return;
  }
  // This is the first of eight consecutive corner settings, an x and a y for each corner. A
  // MouseSetting at or above it is therefore taken as a corner's x, with the y in the next
  // setting.
  CornerSetting = picture->IndexOfSetting("TopLeftX");
  const std::pair<QWidget*, const char*> tags[] = {
      {TopLeftButton, "TopLeftX"},       {TopRightButton, "TopRightX"},
      {BottomLeftButton, "BottomLeftX"}, {BottomRightButton, "BottomRightX"},
      {Xpixel1Button, "Xpixel1"},        {Xpixel2Button, "Xpixel2"},
      {BaselineButton, "BaselinePixel"}, {MaximumButton, "MaximumPixel"}};
  for (const auto& [button, name] : tags)
    button->setProperty("settingTag", picture->IndexOfSetting(name));
  AllCornersButton->setProperty("settingTag", TopLeftButton->property("settingTag"));
  m_image = PictureImage(picture->GetPicture());
  m_scaled = QImage();
  CancelSelection();
  CompactItem->setEnabled(CompactAllowed());
  ResetZoomButtonClick();
}

void TPicturePane::PictureChanged() {
  if (!Picture()) return;
  m_image = PictureImage(m_picture->GetPicture());
  // Painting compares only sizes, so a changed picture at the same zoom would keep showing its old
  // pixels unless the cache is emptied.
  m_scaled = QImage();
  CompactItem->setEnabled(CompactAllowed());
  SyncView();
  // A fitted picture is fitted again, as its size may have changed; a zoomed one keeps the user's
  // zoom and is only repainted.
  if (View.FitToWindow)
    ResetZoomButtonClick();
  else
    PaintBox->update();
}

// ---------------------------------------------------------------------------
// Setting points with the mouse

void TPicturePane::SetMouseSetting(int32_t setting) {
  // Positive numbers await a click for that setting; -1 ends the waiting.
  MouseSetting = setting;
  // The delegate reads MouseSetting only while painting, so the grid must be redrawn for the
  // prompt to appear or vanish.
  m_form->OptGrid->viewport()->update();
  CancelButton->setEnabled(setting > 0);
  if (setting > 0) {
    if (setting - 1 < m_form->OptGrid->rowCount()) m_form->OptGrid->setCurrentCell(setting - 1, 0);
  } else {
    // Ending the waiting also ends a run through the four corners, so AllCornersButtonClick raises
    // the flag only after its call here.
    AllCorners = false;
  }
  // A click toggles a checkable button by itself; this loop puts the four back in line with the
  // awaited setting. The test for a positive setting keeps a missing tag, which reads as 0, from
  // matching.
  for (QToolButton* b : {TopLeftButton, TopRightButton, BottomLeftButton, BottomRightButton})
    b->setChecked(b->property("settingTag").toInt() == setting && setting > 0);
}

void TPicturePane::SettingButtonClick(QWidget* button) {
  SetMouseSetting(button->property("settingTag").toInt());
}

void TPicturePane::AllCornersButtonClick() {
  SetMouseSetting(TopLeftButton->property("settingTag").toInt());
  AllCorners = true;
}

std::string TPicturePane::AwaitedText(int32_t setting) const {
  // Setting 1 is never taken from the mouse, matching the test in PaintBoxMouseDown.
  if (MouseSetting <= 1 || !Picture()) return {};
  // One click on a corner fills two settings, so both rows are marked: with corners starting at 20
  // and 22 awaited, rows for 22 and 23 show the prompt.
  if (setting == MouseSetting || (MouseSetting >= CornerSetting && setting == MouseSetting + 1))
    return AwaitedCaption;
  return {};
}

void TPicturePane::PaintBoxMouseDown(QPoint p, Qt::MouseButton button) {
  // While a setting is awaited, any mouse button sets it and no selection starts.
  if (MouseSetting > 1) {
    TBitmapPlot* picture = Picture();
    if (!picture) {
      SetMouseSetting(-1);
      return;
    }
    SyncView();
    int32_t x = p.x(), y = p.y();
    // From PaintBox pixels to picture pixels: with a picture 400 wide stretched over 800, a click
    // at 200 lies on picture column 100.
    View.ScaleCoords(x, y);
    const int32_t s = MouseSetting;
    if (s >= CornerSetting) {
      TPictureView::CornerToStore(x, y);
      picture->SetSetting(s + 1, y);
      // Baseline and maximum are heights and take only y; the remaining settings, the two
      // frequency points, take only x.
      picture->SetSetting(s, x);
    } else if (s == TBitmapPlot::sBaselinePixel || s == TBitmapPlot::sMaximumPixel) {
      picture->SetSetting(s, y);
    } else {
      picture->SetSetting(s, x);
    }
    PaintBox->update();
    // Each corner occupies two settings, so s + 2 is the x of the next one: 20, 22, 24, then 26.
    // Bottom right is absent from the test, so its click ends the run.
    if (AllCorners && (s == TBitmapPlot::sTopLeftX || s == TBitmapPlot::sTopRightX ||
                       s == TBitmapPlot::sBottomLeftX)) {
      SetMouseSetting(s + 2);
      AllCorners = true;
      return;
    }
    SetMouseSetting(-1);
    return;
  }
  if (button != Qt::LeftButton) return;
  CancelSelection();
  Selecting = true;
  Selection = {p.x(), p.y(), p.x(), p.y()};
}

void TPicturePane::UpdateSelection(QPoint p) {
  Selection.Right = p.x();
  Selection.Bottom = p.y();
  // Right and Bottom are exclusive when dragging right or down, so that the pixel under the
  // pointer is included. A drag from 10 to 30 stores 10 and 31, and SelectionRect then covers 10
  // to 30.
  if (Selection.Right > Selection.Left) ++Selection.Right;
  if (Selection.Bottom > Selection.Top) ++Selection.Bottom;
  // One side longer than the threshold is enough, so a thin strip counts as a selection while a
  // mere click does not.
  HaveSelection = std::abs(Selection.Right - Selection.Left) > GraphI::SmallX ||
                  std::abs(Selection.Bottom - Selection.Top) > GraphI::SmallY;
  PaintBox->update();
}

void TPicturePane::PaintBoxMouseMove(QPoint p) {
  if (Selecting) UpdateSelection(p);
  SyncView();
  int32_t x = p.x(), y = p.y();
  TBitmapPlot* picture = Picture();
  // Without a picture the panels show plain PaintBox coordinates.
  if (picture) View.ScaleCoords(x, y);
  m_form->SetPanel(0, "Pixels");
  m_form->SetPanel(2, IntToStr(x));
  m_form->SetPanel(4, IntToStr(y));
  if (!picture) return;
  if (View.W > 0 && View.H > 0) {
    const double h0 = picture->GetHMin(), h1 = picture->GetHMax();
    const double i0 = picture->GetIMin(), i1 = picture->GetIMax();
    // The horizontal step comes from the plot's point count, at least 1 to avoid dividing by zero,
    // and the vertical step from the picture height, checked above. Intensities 0 to 100 over 200
    // rows give 0.5 a row, so y = 50 reads 25.
    const double dx = (h1 - h0) / std::max(picture->NDF(), 1), dy = (i1 - i0) / View.H;
    m_form->SetPanel(6, MathSup::RoundedStr(h0 + x * dx, dx));
    m_form->SetPanel(8, MathSup::RoundedStr(i0 + y * dy, dy));
    m_form->SetPanel(9, "");
  } else {
    m_form->SetPanel(6, "");
    m_form->SetPanel(8, "");
  }
}

void TPicturePane::PaintBoxMouseUp(QPoint p, Qt::MouseButton button) {
  if (Selecting && button == Qt::LeftButton) {
    UpdateSelection(p);
    Selecting = false;
  }
  m_form->UpdateAlwaysVisible(false);
}

void TPicturePane::CancelSelection() {
  Selecting = false;
  HaveSelection = false;
  PaintBox->update();
}

// A drag may run in either direction, so the edges are sorted first. QRect's two corner points are
// inclusive, hence the minus 1.
QRect TPicturePane::SelectionRect() const {
  return QRect(
      QPoint(std::min(Selection.Left, Selection.Right), std::min(Selection.Top, Selection.Bottom)),
      QPoint(std::max(Selection.Left, Selection.Right) - 1,
             std::max(Selection.Top, Selection.Bottom) - 1));
}

// ---------------------------------------------------------------------------
// Painting

void TPicturePane::PaintBoxPaint(QPainter& painter) {
  // Layers go from back to front: white, picture, corner marks and outline, selection frame, angle
  // marks.
  ++Paints;
  const QRect client = PaintBox->rect();
  painter.fillRect(client, Qt::white);
  TBitmapPlot* picture = Picture();
  if (picture && !m_image.isNull()) {
    // The cache is valid while its size equals that of PaintBox; ShowPicture and PictureChanged
    // empty it when the pixels change.
    if (m_scaled.size() != client.size()) {
      // Once per zoom or change, never per paint.
      m_scaled = m_image.convertToFormat(QImage::Format_RGB32)
                     .scaled(client.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
      ++ScaledMakes;
    }
    painter.drawImage(0, 0, m_scaled);
  }
  if (picture) {
    int32_t corners[8];
    for (int32_t k = 0; k < 8; ++k)
      corners[k] = picture->GetSetting(TBitmapPlot::sTopLeftX + k);
    SyncView();
    QPoint at[4];
    bool set[4];
    painter.setPen(Qt::black);
    for (int32_t i = 0; i < 4; ++i) {
      int32_t x = 0, y = 0;
      // Point returns true for a corner that is not set; such a corner gets no mark, and the sides
      // that touch it are left out.
      set[i] = !View.Point(i, corners, x, y, true);
      at[i] = QPoint(x, y);
      if (!set[i]) continue;
      // A plus three pixels thick, MarkHalf pixels each way.
      painter.fillRect(QRect(QPoint(x - 1, y - MarkHalf), QPoint(x + 1, y + MarkHalf)), MarkRed);
      painter.fillRect(QRect(QPoint(x - MarkHalf, y - 1), QPoint(x + MarkHalf, y + 1)), MarkRed);
    }
    painter.setPen(MarkRed);
    // Corners are stored as top left, top right, bottom left, bottom right, so the outline must go
    // 0, 1, 3, 2; plain numeric order would draw diagonals.
    for (auto [a, b] : {std::pair{0, 1}, {1, 3}, {3, 2}, {2, 0}})
      if (set[a] && set[b]) painter.drawLine(at[a], at[b]);
  }
  if (HaveSelection) Graphs::DrawFocusRectHelper(painter, SelectionRect(), false);
  // The angle marks stand on the screen until the next repaint.
  if (!m_markPending) AngleMarks.clear();
  // The flag protects the marks for one paint only. PlateAngleItemClick raises it, and the next
  // repaint after that, even one caused by a selection drag, removes them.
  m_markPending = false;
  painter.setPen(MarkAqua);
  for (const QPoint& m : AngleMarks)
    painter.drawPoint(m);
}

// PaintBox is a plain QWidget, so its painting and mouse handling live here. Returning true keeps
// the event from its own handlers, which would pass unused mouse events on to the parent.
bool TPicturePane::eventFilter(QObject* watched, QEvent* event) {
  if (watched != PaintBox) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
  case QEvent::Paint: {
    QPainter painter(PaintBox);
    PaintBoxPaint(painter);
    return true;
  }
  case QEvent::MouseButtonPress: {
    auto* e = static_cast<QMouseEvent*>(event);
    GuiCommand::Run([&] { PaintBoxMouseDown(e->position().toPoint(), e->button()); });
    return true;
  }
  case QEvent::MouseMove: {
    auto* e = static_cast<QMouseEvent*>(event);
    GuiCommand::Run([&] { PaintBoxMouseMove(e->position().toPoint()); });
    return true;
  }
  case QEvent::MouseButtonRelease: {
    auto* e = static_cast<QMouseEvent*>(event);
    GuiCommand::Run([&] { PaintBoxMouseUp(e->position().toPoint(), e->button()); });
    return true;
  }
  default:
    return QWidget::eventFilter(watched, event);
  }
}

// ---------------------------------------------------------------------------
// Zoom

void TPicturePane::SyncView() {
  // Copies the present geometry into View without touching its zoom. With no picture W and H
  // become 0, which PaintBoxMouseMove checks before dividing.
  TBitmapPlot* picture = Picture();
  View.W = picture ? picture->GetPicture().Width() : 0;
  View.H = picture ? picture->GetPicture().Height() : 0;
  View.CW = PaintBox->width();
  View.CH = PaintBox->height();
  View.ClientW = ScrollBox->viewport()->width();
  View.ClientH = ScrollBox->viewport()->height();
  View.ScrollX = ScrollBox->horizontalScrollBar()->value();
  View.ScrollY = ScrollBox->verticalScrollBar()->value();
}

void TPicturePane::ApplyView() {
  // Size first, then scroll positions: the bars clamp a value to their range, and the range
  // follows the size of PaintBox.
  PaintBox->resize(std::max(View.CW, 1), std::max(View.CH, 1));
  ScrollBox->horizontalScrollBar()->setValue(View.ScrollX);
  ScrollBox->verticalScrollBar()->setValue(View.ScrollY);
  PaintBox->update();
}

void TPicturePane::ZoomTo(TPictureRect r, bool screen) {
  if (!Picture()) return;
  // Permanent bars take room from the viewport, so they are switched on before SyncView measures
  // it.
  ScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  SyncView();
  CancelSelection();
  View.ZoomTo(r, screen);
  ApplyView();
}

void TPicturePane::SetZoom(double z) {
  if (!Picture()) return;
  SyncView();
  CancelSelection();
  ScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  View.SetZoom(z);
  ApplyView();
}

void TPicturePane::ZoomButtonClick() {
  // Selection is kept in PaintBox pixels, hence the screen flag.
  if (HaveSelection)
    ZoomTo(Selection, true);
  else
    SetZoom(-2);
}

void TPicturePane::ResetZoomButtonClick() {
  if (!Picture()) return;
  // Without bars the whole view counts.
  ScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SyncView();
  CancelSelection();
  View.Reset();
  ApplyView();
}

void TPicturePane::Refit() {
  // Only a fitted picture follows a change of window size; a zoom chosen by the user stays.
  if (View.FitToWindow && Picture()) ResetZoomButtonClick();
}

void TPicturePane::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Refit();
}

// ---------------------------------------------------------------------------
// The Operate menu

void TPicturePane::OperateButtonClick() {
  // popup returns at once; the chosen item is handled later through its triggered signal.
  OperatePopupMenu->popup(QCursor::pos());
}

void TPicturePane::CompactButtonClick() {
  std::string text = FloatToStr(Threshold());
  if (TBitmapPlot* picture = Picture()) {
    // A cancelled prompt leaves both the picture and the remembered threshold unchanged.
    if (Prompts::Current().AskText("Threshold", "Input Threshold as a %age of the white level",
                                   text)) {
      const double t = StrToFloat(text);
      Threshold() = t;
      picture->Compact(t);
      // m_image is a separate copy, so it has to be made again from the compacted picture.
      PictureChanged();
    }
  }
  m_form->ShowItem(m_form->CurrentMNode);
  Global::ConsiderReplot(false, true);
}

void TPicturePane::CropButtonClick() {
  TBitmapPlot* picture = Picture();
  if (!picture || !HaveSelection) return;
  SyncView();
  const TPictureRect r = View.ScaleRect(Selection, true);
  picture->Crop(r.Left, r.Top, r.Right, r.Bottom);
  m_form->ShowItem(m_form->CurrentMNode);
}

void TPicturePane::PlateButtonClick() {
  TBitmapPlot* picture = Picture();
  if (!picture) return;
  // A local copy in x, y pairs. The y values are turned over below for the scan, for example 120
  // in a picture 500 high becomes 380, while the stored settings keep their values.
  int32_t corners[8];
  for (int32_t k = 0; k < 8; ++k)
    corners[k] = picture->GetSetting(TBitmapPlot::sTopLeftX + k);
  SyncView();
  for (int32_t i = 0; i < 4; ++i) {
    int32_t x = 0, y = 0;
    // Point is called only for its answer whether the corner is set; x and y are not used.
    if (View.Point(i, corners, x, y, false))
      throw EReportException("All 4 scan boundary points must be set");
  }
  // Rows from the top, as the scan takes them.
  for (int32_t i = 0; i < 4; ++i)
    corners[2 * i + 1] = View.H - corners[2 * i + 1];
  std::string text = FloatToStr(picture->GetParameter(TBitmapPlot::pPlateAngle));
  if (!Prompts::Current().AskText("Plate Angle", "Degrees:", text)) return;
  const double angle = double(MathSup::StrToFloatEx(text));
  // The angle is stored as entered but scanned with the opposite sign: 2.5 is remembered and the
  // scan gets -2.5.
  picture->SetParameter(TBitmapPlot::pPlateAngle, angle);
  picture->ScanPlateSpectrum(-angle, corners);
  m_form->ShowItem(m_form->BaseNode);
}

void TPicturePane::PlateAngleItemClick() {
  TBitmapPlot* picture = Picture();
  if (!picture) return;
  if (!HaveSelection) throw EReportException("Please select an area on the picture");
  SyncView();
  const TPictureRect r = View.ScaleRect(Selection, true);
  // The bitmap below borrows this image's memory, so pixels must live until the angle is found.
  // Calling bits() detaches it from m_image, which therefore cannot be altered through the
  // pointer.
  QImage pixels = m_image.convertToFormat(QImage::Format_RGB32);
  Plate::TBitmap bitmap;
  bitmap.Width = pixels.width();
  bitmap.Height = pixels.height();
  bitmap.Stride = pixels.bytesPerLine();
  bitmap.Pixels = reinterpret_cast<uint32_t*>(pixels.bits());
  TDoubleArray centres;
  const TLogForm* log = LogUnit::LogForm();
  const double a = Plate::DeterminePlateAngle({r.Left, r.Top, r.Right, r.Bottom}, bitmap,
                                              log && log->isVisible(), centres);
  // NaN means no angle was found; leaving here keeps the earlier marks and the stored angle.
  if (std::isnan(a)) return;
  AngleMarks.clear();
  // The centres run along the longer side of the selection: one for each row of a tall region,
  // otherwise one for each column, measured from its left or top edge.
  const bool tall = (r.Bottom - r.Top) > (r.Right - r.Left);
  for (size_t i = 0; i < centres.size(); ++i) {
    // A negative value means that this row or column has no centre.
    if (centres[i] < 0) continue;
    const int32_t c = int32_t(std::lround(centres[i]));
    // With Left 100, Top 50, i = 7 and a centre of 12.4, a tall region gives the point 112, 57 and
    // a wide one 107, 62.
    int32_t x = tall ? r.Left + c : r.Left + int32_t(i);
    int32_t y = tall ? r.Top + int32_t(i) : r.Top + c;
    // Marks are kept in PaintBox pixels, as painting draws them without further conversion.
    View.DescaleCoords(x, y, false);
    AngleMarks.emplace_back(x, y);
  }
  // Raised before the repaint, which would otherwise clear the new marks without drawing them.
  m_markPending = true;
  PaintBox->update();
  const double degrees = OverlayTools::PlateAngleDegrees(a);
  // The measured angle goes into the same parameter that PlateButtonClick offers as its default.
  picture->SetParameter(TBitmapPlot::pPlateAngle, degrees);
  Prompts::Current().Inform(OverlayTools::PlateAngleText(degrees));
}
