/*
 * Shows a graph on the printer's page and lets the user set paper, orientation, zoom and the
 * plot's size and place in millimetres. PlotRect turns the four millimetre values into a rectangle
 * in printer dots, and preview and print both use it, so they agree. An edit of the place goes
 * through PlaceEdited into those values, then UpdatePreview refills the fields and has the preview
 * ask for its pages again, which ends in PaintRequested. While m_showing is set, values written
 * into the fields are not taken for user input.
 */
#include "wutils/gui/PrintPrev.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <QHBoxLayout>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "utils/Worker.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GraphB.h"
#include "wutils/gui/NewSpin.h"

namespace {

constexpr double kMaxMM = 2000; // larger than any paper

TFixedSpin* MMField(QWidget* parent, const char* name) {
  auto* f = new TFixedSpin(parent);
  f->setObjectName(QString::fromLatin1(name));
  f->SetPlaces(1);
  // Must follow SetPlaces, which ties the step to the last decimal; the arrows then move by 1 mm
  // instead of 0.1.
  f->Increment = 1;
  f->MinValue = 0;
  f->MaxValue = kMaxMM;
  f->SetExtraWidth(15);
  return f;
}

QPushButton* Button(QWidget* parent, const char* caption, const char* name) {
  auto* b = new QPushButton(QString::fromLatin1(caption), parent);
  b->setObjectName(QString::fromLatin1(name));
  // In a QDialog, Enter presses an auto-default button; switching that off lets Enter finish an
  // entry in a field without also starting a print.
  b->setAutoDefault(false);
  return b;
}

} // namespace

TGraphPrintPreview::TGraphPrintPreview(QWidget* parent) : THelpForm(parent) {
  setWindowTitle(QStringLiteral("Print Preview"));
  setObjectName(QStringLiteral("GraphPrintPreview"));
  auto* top = new QVBoxLayout(this);
  auto* tools = new QHBoxLayout;
  top->addLayout(tools);
  m_print = Button(this, "&Print...", "Print");
  m_setup = Button(this, "Print &Set-up...", "PrintSetup");
  m_landscape = Button(this, "&Landscape", "Landscape");
  m_portrait = Button(this, "P&ortrait", "Portrait");
  m_page = new TSpinBox(this);
  m_page->setObjectName(QStringLiteral("Page"));
  m_page->SetCaption(QStringLiteral("Pa&ge"));
  m_page->MinValue = 1;
  // A placeholder until previewChanged brings the real page count.
  m_page->MaxValue = 1;
  m_page->SetValue(1);
  m_page->SetExtraWidth(15);
  m_pages = new QLabel(this);
  m_pages->setObjectName(QStringLiteral("Pages"));
  m_centre = Button(this, "&Centre", "Centre");
  m_default = Button(this, "&Default", "Default");
  m_zoom = new TSpinBox(this);
  m_zoom->setObjectName(QStringLiteral("Zoom"));
  m_zoom->SetCaption(QStringLiteral("&Zoom %"));
  m_zoom->MinValue = 10;
  m_zoom->MaxValue = 800;
  m_zoom->Increment = 10;
  m_zoom->SetValue(100);
  m_zoom->SetExtraWidth(15);
  m_close = Button(this, "Close", "Close");
  // The groups stand apart by the width of the spin boxes' arrows, so the
  // row keeps its rhythm at every text size.
  const int gap = std::max(m_page->GetExtraWidth(), 6);
  for (QWidget* w : {static_cast<QWidget*>(m_print), static_cast<QWidget*>(m_setup)})
    tools->addWidget(w);
  tools->addSpacing(gap);
  tools->addWidget(m_landscape);
  tools->addWidget(m_portrait);
  tools->addSpacing(gap);
  tools->addWidget(m_page);
  tools->addWidget(m_pages);
  tools->addSpacing(gap);
  tools->addWidget(m_centre);
  tools->addWidget(m_default);
  tools->addSpacing(gap);
  tools->addWidget(m_zoom);
  tools->addStretch(1);
  tools->addWidget(m_close);

  auto* place = new QHBoxLayout;
  top->addLayout(place);
  m_width = MMField(this, "WidthMM");
  m_height = MMField(this, "HeightMM");
  m_left = MMField(this, "LeftMM");
  m_top = MMField(this, "TopMM");
  const char* captions[] = {"&Width", "&Height", "L&eft", "&Top"};
  int k = 0;
  const int em = fontMetrics().height();
  // The order must match captions, which k walks in step.
  for (TFixedSpin* f : {m_width, m_height, m_left, m_top}) {
    f->SetCaption(QString::fromLatin1(captions[k++]));
    // Takes the edit's own hint out of the field's and allows six text heights instead: a hint of
    // 200 with an edit of 120 and em 16 gives 200 - 120 + 96 = 176.
    f->setMaximumWidth(f->sizeHint().width() - f->Edit()->sizeHint().width() + 6 * em);
    place->addWidget(f);
    // Waits for the end of the entry, so the plot does not jump while a number is half typed. The
    // pointer f is captured by value, which gives each connection its own field.
    connect(f->Edit(), &QLineEdit::editingFinished, this, [this, f] { PlaceEdited(f); });
  }
  place->addWidget(new QLabel(QStringLiteral("mm on the printable area"), this));
  place->addStretch(1);

  // The preview works on m_printer itself, so orientation and set-up changes hold for the printed
  // page too.
  m_preview = new QPrintPreviewWidget(&m_printer, this);
  m_preview->setObjectName(QStringLiteral("Preview"));
  top->addWidget(m_preview, 1);
  connect(m_preview, &QPrintPreviewWidget::paintRequested, this,
          &TGraphPrintPreview::PaintRequested);
  connect(m_preview, &QPrintPreviewWidget::previewChanged, this, [this] {
    // Without the flag, the SetValue calls below would reach the text handlers and send the page
    // and zoom back to the preview.
    m_showing = true;
    const int n = PageCount();
    // Raised before SetValue so that the current page is within the range; with no pages the field
    // still shows 1.
    m_page->MaxValue = std::max(n, 1);
    m_page->SetValue(std::max(m_preview->currentPage(), 1));
    m_pages->setText(QStringLiteral("of %1").arg(n));
    m_zoom->SetValue(int(std::lround(m_preview->zoomFactor() * 100)));
    m_showing = false;
  });

  connect(m_print, &QPushButton::clicked, this, &TGraphPrintPreview::Print);
  connect(m_setup, &QPushButton::clicked, this, &TGraphPrintPreview::PrintSetup);
  connect(m_landscape, &QPushButton::clicked, this, [this] { SetLandscape(true); });
  connect(m_portrait, &QPushButton::clicked, this, [this] { SetLandscape(false); });
  connect(m_centre, &QPushButton::clicked, this, &TGraphPrintPreview::Centre);
  connect(m_default, &QPushButton::clicked, this, &TGraphPrintPreview::Default);
  connect(m_close, &QPushButton::clicked, this, &TGraphPrintPreview::reject);
  connect(m_page->Edit(), &QLineEdit::textChanged, this, [this] {
    // Empty or faulty text is passed over without a message, as the user may still be typing.
    if (m_showing || !m_page->CheckText(m_page->Text(), false)) return;
    m_preview->setCurrentPage(m_page->CurrentValue());
  });
  connect(m_zoom->Edit(), &QLineEdit::textChanged, this, [this] {
    if (m_showing || !m_zoom->CheckText(m_zoom->Text(), false)) return;
    // Leaves the fitting modes, in which the widget works out the factor itself; an entry of 150
    // then becomes 1.5.
    m_preview->setZoomMode(QPrintPreviewWidget::CustomZoom);
    m_preview->setZoomFactor(m_zoom->CurrentValue() / 100.0);
  });

  SetOptions({TPreviewOption::poPrint, TPreviewOption::poPrintSetup, TPreviewOption::poOrientation,
              TPreviewOption::poPages, TPreviewOption::poCentre, TPreviewOption::poDefault,
              TPreviewOption::poZoom, TPreviewOption::poClose});
  resize(60 * em, 45 * em);
}

TGraphPrintPreview::~TGraphPrintPreview() = default;

void TGraphPrintPreview::SetOptions(TPreviewOptions Options) {
  m_options = Options;
  using O = TPreviewOption;
  m_print->setVisible(Options.Contains(O::poPrint));
  m_setup->setVisible(Options.Contains(O::poPrintSetup));
  m_landscape->setVisible(Options.Contains(O::poOrientation));
  m_portrait->setVisible(Options.Contains(O::poOrientation));
  m_page->setVisible(Options.Contains(O::poPages));
  m_pages->setVisible(Options.Contains(O::poPages));
  m_centre->setVisible(Options.Contains(O::poCentre));
  m_default->setVisible(Options.Contains(O::poDefault));
  m_zoom->setVisible(Options.Contains(O::poZoom));
  m_close->setVisible(Options.Contains(O::poClose));
}

// The result is in printer dots from the corner of the printable area. It starts from the graph's
// default rectangle, applies the sizes that are set, then the position, and last keeps the whole
// inside the area.
QRectF TGraphPrintPreview::PlotRect() const {
  const QRectF page = m_printer.pageLayout().paintRectPixels(m_printer.resolution());
  // Dots per millimetre: 600 dpi gives about 23.6.
  const double dots = m_printer.resolution() / 25.4;
  QRectF r;
  if (Graph) {
    r = Graph->PrintRect(m_printer, DefaultFraction);
  } else {
    // A fraction outside (0, 1] falls back to 0.9; on an area 1000 dots wide that is a width of
    // 900 at x = 50.
    const double f = DefaultFraction > 0 && DefaultFraction <= 1 ? DefaultFraction : 0.9;
    r = QRectF(page.width() * (1 - f) / 2, page.height() * (1 - f) / 2, page.width() * f,
               page.height() * f);
  }
  // Height over width; a rectangle without width counts as square, which avoids a division by
  // zero.
  const double aspect = r.width() > 0 ? r.height() / r.width() : 1;
  double w = r.width(), h = r.height();
  // Zero, negative and non-finite sizes count as not set.
  const bool widthSet = WidthMM > 0 && std::isfinite(WidthMM);
  const bool heightSet = HeightMM > 0 && std::isfinite(HeightMM);
  if (widthSet) w = WidthMM * dots;
  if (heightSet) h = HeightMM * dots;
  // One size given: the other keeps the graph's aspect.
  if (widthSet && !heightSet) h = w * aspect;
  // With a default of 400 by 300 the aspect is 0.75, so a height of 150 gives a width of 200.
  if (heightSet && !widthSet) w = aspect > 0 ? h / aspect : w;
  // Has to come before the position: std::clamp below needs an upper limit that is not under 0.
  w = std::min(w, page.width());
  h = std::min(h, page.height());
  // Centred unless a margin above DefaultMargin is given; each direction is decided on its own.
  double x = (page.width() - w) / 2, y = (page.height() - h) / 2;
  if (LeftMM > DefaultMargin && std::isfinite(LeftMM)) x = LeftMM * dots;
  if (TopMM > DefaultMargin && std::isfinite(TopMM)) y = TopMM * dots;
  // On an area 1000 dots wide, a plot 400 wide asked to start at 700 is moved to 600.
  x = std::clamp(x, 0.0, page.width() - w);
  y = std::clamp(y, 0.0, page.height() - h);
  return {x, y, w, h};
}

int TGraphPrintPreview::PageCount() const {
  return m_preview->pageCount();
}

bool TGraphPrintPreview::Landscape() const {
  return m_printer.pageLayout().orientation() == QPageLayout::Landscape;
}

void TGraphPrintPreview::SetLandscape(bool Landscape) {
  if (Landscape)
    m_preview->setLandscapeOrientation();
  else
    m_preview->setPortraitOrientation();
  // Turning the page changes the printable area, so the millimetre fields have to be worked out
  // again. The preview has already redone its pages in the call above.
  ShowPlace();
}

void TGraphPrintPreview::PaintRequested(QPrinter* Printer) {
  // PlotRect measures m_printer, so its result would not suit another printer.
  if (!Graph || Printer != &m_printer) return;
  // Called from a Qt signal, through which an exception must not escape.
  try {
    Graph->PrintTo(*Printer, PlotRect());
  } catch (const std::exception& e) {
    // The graph has shown its own failure on the page; this is for a page
    // that could not be started.
    Worker::Log().WriteLn(e.what());
  }
}

// Prints without a dialog and lets failures through to the caller; Print turns them into an error
// box.
void TGraphPrintPreview::PrintPage() {
  if (!Graph) return;
  Graph->PrintTo(m_printer, PlotRect());
}

void TGraphPrintPreview::Print() {
  QPrintDialog dialog(&m_printer, this);
  if (dialog.exec() != QDialog::Accepted) return;
  try {
    PrintPage();
  } catch (const std::exception& e) {
    Prompts::Current().ErrorBox("Orvante", e.what());
  }
  // The dialog works on m_printer and may have changed its paper or orientation, so the preview is
  // redone even after a failed print.
  UpdatePreview();
}

void TGraphPrintPreview::PrintSetup() {
  QPageSetupDialog dialog(&m_printer, this);
  if (dialog.exec() == QDialog::Accepted) UpdatePreview();
}

void TGraphPrintPreview::Centre() {
  // Resets the position only; a width or height the user has set is kept.
  LeftMM = TopMM = DefaultMargin;
  UpdatePreview();
}

void TGraphPrintPreview::Default() {
  WidthMM = HeightMM = DefaultSize;
  LeftMM = TopMM = DefaultMargin;
  UpdatePreview();
}

void TGraphPrintPreview::UpdatePreview() {
  ShowPlace();
  m_preview->updatePreview();
}

void TGraphPrintPreview::showEvent(QShowEvent* event) {
  THelpForm::showEvent(event);
  // The constructor is given no graph, so the fields are filled again when the window appears, by
  // which time Graph can be set.
  ShowPlace();
}

// Shows the rectangle in effect, not the stored values, so a default or limited entry appears as
// its real size: 2400 dots at 600 dpi read 101.6 mm.
void TGraphPrintPreview::ShowPlace() {
  const QRectF r = PlotRect();
  const double mm = 25.4 / m_printer.resolution();
  m_showing = true;
  m_width->SetValue(r.width() * mm);
  m_height->SetValue(r.height() * mm);
  m_left->SetValue(r.left() * mm);
  m_top->SetValue(r.top() * mm);
  m_showing = false;
}

void TGraphPrintPreview::PlaceEdited(TFixedSpin* field) {
  // CheckCurrentValue returns true for a fault and explains it to the user; nothing is stored
  // then.
  if (m_showing || field->CheckCurrentValue(true, false)) return;
  // Taken before any value changes, so this is still the rectangle the fields were filled from.
  const QRectF r = PlotRect();
  const double mm = 25.4 / m_printer.resolution(), v = field->CurrentValue();
  // Only a change moves away from the default, so a field left as it was
  // keeps the plot centred and sized by the page.
  if (field == m_width && std::abs(v - r.width() * mm) > 0.05) WidthMM = v;
  if (field == m_height && std::abs(v - r.height() * mm) > 0.05) HeightMM = v;
  if (field == m_left && std::abs(v - r.left() * mm) > 0.05) LeftMM = v;
  if (field == m_top && std::abs(v - r.top() * mm) > 0.05) TopMM = v;
  // Runs even when nothing was stored, which puts the limited position or size back into the
  // fields.
  UpdatePreview();
}
