// The world layer of a graph: a world window mapped onto a plot area,
// clipped lines, texts and titles, axes, marks with the plotted-point list
// that pointer queries search, and the text form of a plot (its points as
// tab-separated blocks), which export and the regression checks read.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "wutils/GraphI.h"

class TStream;
struct TRaster;

namespace GraphM {
// Appends FloatToStr(X) to Out.
void AppendFloatText(std::string& Out, double X);
} // namespace GraphM

struct TPlottedPoint {
  double X, Y;
  int32_t Index, Extra;
};

class TGraphM : public TGraphI {
public:
  // The most hits a pointer query keeps.
  static constexpr int MaxHits = 11;

  TGraphM();
  ~TGraphM() override;

  // Mapping. A window with equal or non-finite ends is widened so that the
  // mapping stays defined.
  void Map(double X1, double X2, double Y1, double Y2);
  void MapArg(double& X1, double& X2, double& Y1, double& Y2) const;
  // The plot area as fractions of the drawing area, y from the bottom;
  // equal ends select the default area.
  void PSpace(double XLeft, double XRight, double YLow, double YHigh);
  void PSpaceArg(double& XLeft, double& XRight, double& YLow, double& YHigh) const;
  double ProcX(double X) const { return m_ax + m_bx * X; }
  double ProcY(double Y) const { return m_ay + m_by * Y; }
  double WorldX(double DevX) const { return (DevX - m_ax) / m_bx; }
  double WorldY(double DevY) const { return (DevY - m_ay) / m_by; }
  // World units per device unit along an axis (positive).
  double PixelSize(bool Horizontal = true) const;
  // Character width and height in world units.
  double CX();
  double CY();
  // The plot height in lines of text.
  double VerticalSizeInChars();

  // Pens.
  void Style(int n);
  void StyleT(const TLineStyle& S) { SetLineStyle(S); }
  void StyleP(TGraphicsColor Colour, double Width, int Pattern) {
    LineStyleP(Colour, Width, Pattern);
  }

  // Lines in world coordinates. Point/Join do not clip; ClipPoint/ClipJoin
  // clip to the world window, and a non-finite end lifts the pen.
  void Point(double X, double Y);
  void Join(double X, double Y);
  void ClipPoint(double X, double Y);
  void ClipJoin(double X, double Y);
  // Bits 1 left, 2 right, 4 below, 8 above the world window; 0 inside.
  int OutCode(double X, double Y) const;
  void Rectangle(double X1, double Y1, double X2, double Y2);
  // Fills the plot area with white.
  void Clear();
  void PolyStart();
  void PolyPoint(double X, double Y);
  void PolyEnd(bool Filled = true);

  // A picture stretched over the world rectangle X1..X2, Y1..Y2: its first
  // column at X1 and its top row at Y2, so a reversed mapping mirrors it.
  // Non-finite corners and empty pictures draw nothing.
  void DrawGraphic(double X1, double X2, double Y1, double Y2, const TRaster& Graphic);

  // Texts at world points.
  void Text(double X, double Y, const std::string& S);
  void TextJ(double X, double Y, int Alignment, const std::string& S);
  void TextAngle(double Degrees) { TextAngleDeg = Degrees; }
  // The title lines above the plot area; mark escapes draw mark symbols.
  void Title1(const std::string& S);
  void Title2(const std::string& S);

  // Axes. Ticks are 1, 2 or 5 times a power of ten, 4 to 10 major ticks.
  void Axis(double From, double To, double At, bool Horizontal, const std::string& Title);
  // A vertical axis at world x labelled V1 at world height H1 to V2 at H2;
  // LabelsRight puts the labels on the right of the line.
  void ScaledAxis(double V1, double V2, double H1, double H2, double X, bool LabelsRight,
                  const std::string& Title);
  // The frame of the plot area with scales on its left and bottom edges.
  void Scales(const std::string& XTitle, const std::string& YTitle);
  // Axes through the origin where it lies in the window, else at the edges.
  void Axes(const std::string& XTitle, const std::string& YTitle);

  // Marks. Index >= 0 registers a plotted point; Clip skips marks outside
  // the world window.
  void Symbol(double X, double Y, int MarkNo, int32_t Index, int32_t Extra, bool Clip);
  void SymbolT(double X, double Y, const TMarkStyle& Mark, int32_t Index, int32_t Extra, bool Clip);
  void ErrorBarX(double X1, double X2, double Y, TGraphicsColor Colour, int32_t Index,
                 int32_t Extra);
  void ErrorBarY(double X, double Y1, double Y2, TGraphicsColor Colour, int32_t Index,
                 int32_t Extra);
  void AddPlottedPoint(double X, double Y, int32_t Index, int32_t Extra);

  // The plotted points; callers empty it before they plot and may reserve it.
  std::vector<TPlottedPoint> PlottedPoints;
  int NPlottedPoints() const { return int(PlottedPoints.size()); }

  // Pointer queries: the plotted points within the mark size (at least
  // SmallX/SmallY) of a device position, nearest first, latest drawn first
  // among equals; at most MaxHits. Returns their count.
  int FindHits(double DevX, double DevY);
  const std::vector<TPlottedPoint>& Hits() const { return m_hits; }
  // Keeps the last hits as the saved points; true when there were any.
  bool SaveMousePoints();
  std::vector<TPlottedPoint> SavedPoints;
  // Saved point i exists and its index is below n.
  bool SavedPointOK(int i, int n) const;
  static bool SavedPointOK(const TGraphM* Graph, int i, int n) {
    return Graph && Graph->SavedPointOK(i, n);
  }
  // The callback's texts for the hits, one line each; hits whose text is
  // empty are dropped, and the rest become the saved points.
  std::string ShowPointInfo(const std::function<std::string(int32_t I, int32_t J)>& Callback);

  // The text form: written to Stream (not owned) until it is reset to
  // nullptr; WithMarks adds the marks as x, y, index blocks.
  void SetTextStream(TStream* Stream, bool WithMarks);

  virtual void PlotChanged();
  bool Invalid() const { return m_invalid; }
  std::function<void(TGraphM&)> OnReplot;

  void Start() override;
  void Finish() override;

private:
  void ErrorBar(double X1, double Y1, double X2, double Y2, TGraphicsColor Colour, int32_t Index,
                int32_t Extra);
  enum class TRun : uint8_t { None, Line, Marks };
  void UpdateMapping();
  void CanvasChanged() override;
  void WorldMove(double X, double Y);   // device move, no text form
  void WorldVector(double X, double Y); // device line, no text form
  void TextLine(const std::string& S, double DevY);
  void DrawAxis(double V1, double V2, double H1, double H2, double At, bool Horizontal,
                bool LabelsOpposite, const std::string& Title);
  // Text form.
  void EndRun();
  void TextRow(double X, double Y);
  void TextMarkRow(double X, double Y, int32_t Index);
  void BeginRun(TRun r);
  void FlushText();

  double m_x1 = 0, m_x2 = 1, m_y1 = 0, m_y2 = 1;
  double m_pl = 0, m_pr = 0, m_pb = 0, m_pt = 0; // plot space fractions
  double m_ax = 0, m_bx = 1, m_ay = 0, m_by = 1; // device = a + b * world
  double m_lastX = 0, m_lastY = 0;               // last world point of ClipPoint/ClipJoin
  bool m_lastValid = false;
  bool m_devAtLast = false; // the device pen stands at the clipped last point
  std::vector<TDevPoint> m_poly;
  std::vector<TPlottedPoint> m_hits;
  double m_hitTolerance = 0; // the largest mark half-size drawn since Start
  bool m_invalid = true;
  // Text form.
  TStream* m_textStream = nullptr;
  bool m_textMarks = false;
  TRun m_run = TRun::None;
  bool m_anyBlock = false;
  std::string m_textBuf;
};
