/*
 * Asks the user what each channel of a file is for and hands the answer back as codes. The
 * loader's hook, set by Install, calls Execute on the one shared form, which fills the grid,
 * presets the model and runs the dialog modally. The marks live in Model: a click changes the
 * model and ShowMarks copies it back to the grid. OK encodes the marks into the caller's array,
 * which the form points to only while Execute runs.
 */
#include "lforms/PickDest.h"

#include <cmath>
#include <limits>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include "lutils/ExpPlotLoader.h"
#include "orvante/gui/GuiMain.h"
#include "utils/UCompat.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NGrid.h"

namespace {
// Marks an empty cell: a channel not marked, or a range the loader did not supply.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

TPickDestForm::TPickDestForm(QWidget* parent) : THelpForm(parent) {
  setObjectName(QStringLiteral("PickDestForm"));
  setWindowTitle(QStringLiteral("Pick Channels"));
  Grid = new TNumberGrid(this);
  Grid->setObjectName(QStringLiteral("Grid"));
  // In pixels, so the window can tell how much of the grid it does not show.
  Grid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  Label1 = new QLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setWordWrap(true);

  auto* buttons = new QDialogButtonBox(this);
  // OK has the action role, not the accept role, so the button box does not close the dialog by
  // itself. OKButtonClick accepts only once the marks have been encoded.
  OKButton = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::ActionRole);
  AllButton = buttons->addButton(QStringLiteral("&All"), QDialogButtonBox::ActionRole);
  NoneButton = buttons->addButton(QStringLiteral("&None"), QDialogButtonBox::ActionRole);
  NoneButton->setToolTip(QStringLiteral("Clear All Selections"));
  CancelButton = buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  connect(AllButton, &QPushButton::clicked, this, [this] { AllButtonClick(); });
  connect(NoneButton, &QPushButton::clicked, this, [this] { NoneButtonClick(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Grid, 1);
  layout->addWidget(Label1);
  layout->addWidget(buttons);

  // With three destinations, columns 1 to 3 are marks, while 4 and 5 are Min and Max and stay
  // plain numbers.
  Grid->OnGetCellIsFlag = [this](int32_t col, int32_t, bool& isFlag) {
    isFlag = col >= 1 && col <= Model.NDest();
  };
  // For a flag cell the validity is the mark. All marks are shown again, not just this cell, so
  // any other mark the model changes along with it is seen too.
  Grid->OnSetCell = [this](int32_t col, int32_t row, double& v, bool& valid) {
    if (m_showing || row < 1 || col < 1 || col > Model.NDest()) return;
    Model.SetMark(row - 1, col, valid);
    ShowMarks();
  };
  Grid->OnDrawCellContents = [this](int32_t col, int32_t row, QPainter& p, const QRect& rect,
                                    bool& drawn) {
    GridDrawCellContents(col, row, p, rect, drawn);
  };
}

void TPickDestForm::ShowMarks() {
  // Model channels count from 0 and grid rows from 1, as row 0 holds the titles. GetPointer may
  // give null, and such a cell is skipped.
  for (int32_t i = 0; i < Model.NChannels(); ++i)
    for (int32_t c = 1; c <= Model.NDest(); ++c)
      if (double* p = Grid->GetPointer(i + 1, c)) *p = Model.Mark(i, c) ? 1.0 : kNaN;
  Grid->Invalidate();
}

// The size of destinations fixes the number of channels, and its contents are the presets. The
// array must stay alive until the dialog closes, because OKButtonClick writes to it through
// m_destinations. It is left as it was on Cancel.
int32_t TPickDestForm::Execute(TIntegerArray& destinations, const TDoubleArray& minMax,
                               const std::string& fileName,
                               const std::vector<std::string>& labels) {
  const int32_t nDest = Model.NDest();
  const int32_t nChannels = int32_t(destinations.size());
  setWindowTitle(QString::fromStdString(TPickDestModel::Caption(fileName)));
  AllButton->setToolTip(QString::fromStdString(Model.AllHint()));
  m_destinations = &destinations;
  NIntensity = 0;

  // Until Preset runs, the model still holds the previous question's marks, so cell events raised
  // by the filling must not reach it.
  m_showing = true;
  Grid->BeginUpdate();
  Grid->SetFixedRows(1);
  Grid->SetFixedCols(1);
  Grid->SetRowCount(nChannels + 1);
  // One label column, the destinations, then Min and Max: three destinations make six columns.
  Grid->SetColCount(nDest + 3);
  Grid->SetCaption("Channel");
  for (int32_t c = 1; c <= nDest; ++c)
    Grid->SetTitle(c, TPickDestModel::ColumnTitle(DestNames[size_t(c - 1)]));
  Grid->SetTitle(nDest + 1, "Min");
  Grid->SetTitle(nDest + 2, "Max");
  for (int32_t i = 0; i < nChannels; ++i) {
    const size_t k = size_t(i);
    Grid->SetLbl(i + 1,
                 k < labels.size() && !labels[k].empty() ? labels[k] : std::to_string(i + 1));
    // The loader hands each channel's least and greatest value in turn.
    const double lo = 2 * k < minMax.size() ? minMax[2 * k] : kNaN;
    // Channel 1, counted from 0, reads minMax[2] and minMax[3]. A list that is too short gives
    // NaN, and the cell stays empty.
    const double hi = 2 * k + 1 < minMax.size() ? minMax[2 * k + 1] : kNaN;
    Grid->SetCell(i + 1, nDest + 1, lo, std::isfinite(lo));
    Grid->SetCell(i + 1, nDest + 2, hi, std::isfinite(hi));
  }
  m_showing = false;
  // The model has to take the presets before ShowMarks reads them; the grid already has its rows
  // by now.
  Model.Preset(destinations);
  ShowMarks();
  Grid->EndUpdate();
  for (int32_t c = 0; c < nDest + 3; ++c)
    Grid->AutoAdjustColumn(c, false, true);
  // The ranges are numbers, which the fit to contents does not measure.
  const int numberWidth =
      QFontMetrics(Grid->font()).horizontalAdvance(QStringLiteral("-0.0000000e+00"));
  // The view does not count the label column, so grid column c is view column c - 1.
  for (int32_t c = nDest + 1; c <= nDest + 2; ++c)
    if (Grid->columnWidth(c - 1) < numberWidth) Grid->setColumnWidth(c - 1, numberWidth);
  Grid->AutoDefaultRowHeight();
  Label1->setText(QString::fromStdString(TPickDestModel::Explanation(fileName, nChannels)));

  // Sized from the header's and columns' own sizes: before the window is
  // shown the header's width is not laid out yet.
  int gridWidth = 2 * Grid->frameWidth() + 5;
  if (Grid->verticalHeader()->isVisible())
    gridWidth +=
        std::max(Grid->verticalHeader()->width(), Grid->verticalHeader()->sizeHint().width());
  for (int c = 0; c < Grid->model()->columnCount(); ++c)
    gridWidth += Grid->columnWidth(c);
  // At most 12 channels set the minimum height; a file with 30 gets room for 12 and scrolls. The
  // extra row below is spare room.
  const int shownRows = std::min(nChannels, 12);
  // Room for a vertical scroll bar either way, so it never covers a column.
  gridWidth += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  Grid->setMinimumWidth(gridWidth);
  Grid->setMinimumHeight(2 * Grid->frameWidth() + Grid->horizontalHeader()->sizeHint().height() +
                         (shownRows + 1) * (Grid->verticalHeader()->defaultSectionSize() + 1));
  Label1->setMaximumWidth(std::max(gridWidth, 200));
  adjustSize();
  const int result = exec();
  // The array belongs to the caller, so the pointer must not outlast the call.
  m_destinations = nullptr;
  return result == QDialog::Accepted ? NIntensity : 0;
}

void TPickDestForm::showEvent(QShowEvent* event) {
  THelpForm::showEvent(event);
  // Whatever the grid's frame and header take, every column is to be seen
  // without scrolling: grow by what the grid would scroll.
  QCoreApplication::sendPostedEvents(Grid);
  const int hidden = Grid->horizontalScrollBar()->maximum();
  if (hidden > 0) resize(width() + hidden, height());
}

void TPickDestForm::OKButtonClick() {
  try {
    // Encoded into a local array first, so a failing Encode leaves both the caller's array and
    // NIntensity as they were.
    TIntegerArray codes;
    NIntensity = Model.Encode(codes);
    if (m_destinations) *m_destinations = std::move(codes);
    accept();
  } catch (const EReportException& e) {
    // The dialog stays open with the marks as they were, to be mended.
    GuiCommand::ShowFailure(e);
  }
}

void TPickDestForm::AllButtonClick() {
  Model.All();
  ShowMarks();
}

void TPickDestForm::NoneButtonClick() {
  Model.None();
  ShowMarks();
}

// Returning early leaves drawn untouched, so titles, labels and ranges are not painted here. A
// cell 20 pixels high gets a circle of radius 8 and a dot of radius 5. At a height of 10 the
// radius is 3 and no room is left for the dot.
void TPickDestForm::GridDrawCellContents(int32_t col, int32_t row, QPainter& p, const QRect& rect,
                                         bool& drawn) {
  if (row < 1 || col < 1 || col > Model.NDest()) return;
  const QPointF centre = QRectF(rect).center();
  const double r = rect.height() / 2.0 - 2;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(palette().color(QPalette::Text));
  p.setBrush(palette().color(QPalette::Base));
  p.drawEllipse(centre, r, r);
  if (Model.Mark(row - 1, col) && r > 3) {
    p.setPen(Qt::black);
    p.setBrush(Qt::black);
    p.drawEllipse(centre, r - 3, r - 3);
  }
  p.restore();
  drawn = true;
}

TPickDestForm* TPickDestForm::Instance() {
  // The pointer clears itself if the form is destroyed, and the next call then makes a new one.
  static QPointer<TPickDestForm> instance;
  if (!instance) instance = new TPickDestForm(nullptr);
  return instance.data();
}

namespace PickDest {

// Nothing is built yet; the form is made when one of the two callbacks first runs.
void Install() {
  ExpPlotLoader::SetPickHook([](TIntegerArray& dest, const TDoubleArray& minMax,
                                const std::string& fileName, const std::vector<std::string>& labels,
                                const std::vector<std::string>& destinations) {
    TPickDestForm* form = TPickDestForm::Instance();
    // DestNames refers to the model's own list, so this must come before Execute, which takes the
    // number of columns from the model. An empty list keeps the names of the last question.
    if (!destinations.empty()) form->DestNames = destinations;
    return int(form->Execute(dest, minMax, fileName, labels));
  });
  // The desktop program makes the question with its other long-lived
  // windows, at its place among them.
  OrvanteGui::SetWindowMaker("PickDestForm",
                             [] { return static_cast<QWidget*>(TPickDestForm::Instance()); });
}

// Only the two callbacks are withdrawn; a form already made is not deleted here.
void Uninstall() {
  OrvanteGui::SetWindowMaker("PickDestForm", nullptr);
  ExpPlotLoader::SetPickHook(nullptr);
}

} // namespace PickDest
