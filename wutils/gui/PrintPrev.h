// The print preview of one graph: the page as it will print, the plot's
// size and place on it (a fraction of the printable area by default,
// centred), printing, the printer's set-up, the page's orientation, the
// pages, and the view's zoom.
#pragma once

#include <cstdint>

#include <QPrinter>

#include "utils/EnumInfo.h"
#include "wutils/gui/HelpForm.h"

class QLabel;
class QPrintPreviewWidget;
class QPushButton;
class TFixedSpin;
class TGraphB;
class TSpinBox;

// The controls the preview shows.
enum class TPreviewOption : uint8_t {
  poPrint,
  poPrintSetup,
  poOrientation,
  poPages,
  poCentre,
  poDefault,
  poZoom,
  poClose
};
using TPreviewOptions = EnumSet<TPreviewOption>;

class TGraphPrintPreview : public THelpForm {
  Q_OBJECT
public:
  // A size below 0 and a margin at or below DefaultMargin mean "default".
  static constexpr double DefaultSize = -1;
  static constexpr double DefaultMargin = -2000000;

  explicit TGraphPrintPreview(QWidget* parent = nullptr);
  ~TGraphPrintPreview() override;

  // The graph printed; not owned, it must outlive the preview's showing.
  TGraphB* Graph = nullptr;
  // The share of the printable area a default-sized plot fills (the
  // graph's aspect kept).
  double DefaultFraction = 0.9;
  TPreviewOptions Options() const { return m_options; }
  void SetOptions(TPreviewOptions Options);

  // The plot's size and its left and top margin on the printable area, in
  // mm; DefaultSize and DefaultMargin as above.
  double WidthMM = DefaultSize, HeightMM = DefaultSize;
  double LeftMM = DefaultMargin, TopMM = DefaultMargin;

  QPrinter& Printer() { return m_printer; }
  QPrintPreviewWidget* Preview() const { return m_preview; }
  // Where the plot goes, in the printer's dots from the printable area's
  // corner: the sizes and margins resolved, kept on the page.
  QRectF PlotRect() const;
  int PageCount() const;
  bool Landscape() const;
  void SetLandscape(bool Landscape);

  // The commands of the buttons.
  // Prints to the printer as it is set up, without asking.
  void PrintPage();
  // Asks for the printer, then prints.
  void Print();
  void PrintSetup();
  // The plot in the middle of the page, its size kept.
  void Centre();
  // The default size and place.
  void Default();
  // Redraws the page after a change of the graph or the fields.
  void UpdatePreview();

protected:
  void showEvent(QShowEvent* event) override;

private:
  void PaintRequested(QPrinter* Printer);
  // The fields show the plot's rectangle in mm.
  void ShowPlace();
  // A field the user changed moves the plot off its default size or place.
  void PlaceEdited(TFixedSpin* Field);

  QPrinter m_printer{QPrinter::HighResolution};
  TPreviewOptions m_options;
  QPrintPreviewWidget* m_preview;
  QPushButton *m_print, *m_setup, *m_landscape, *m_portrait, *m_centre, *m_default, *m_close;
  TSpinBox* m_page;
  QLabel* m_pages;
  TSpinBox* m_zoom;
  TFixedSpin *m_width, *m_height, *m_left, *m_top;
  bool m_showing = false;
};
