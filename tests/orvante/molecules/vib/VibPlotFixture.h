// What the molecule drawings are checked through: the graph's text form
// split into its blocks (lines as runs of points, marks as x, y, index rows)
// and the recorded primitives with the pen each was drawn in.
#pragma once

#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "utils/Streams.h"
#include "wutils/ExCanvas.h"
#include "wutils/GraphM.h"

namespace VibPlotTest {

struct TRow {
  double X = 0, Y = 0;
  int Index = -1; // marks only
};
using TBlock = std::vector<TRow>;

// The blocks of a text form; a mark block has three columns.
inline std::vector<TBlock> Blocks(const std::string& text, bool marks) {
  std::vector<TBlock> r;
  std::istringstream in(text);
  std::string line;
  TBlock block;
  bool isMarks = false;
  auto flush = [&] {
    if (!block.empty() && isMarks == marks) r.push_back(block);
    block.clear();
  };
  while (std::getline(in, line)) {
    if (line.empty()) {
      flush();
      continue;
    }
    std::istringstream words(line);
    TRow row;
    words >> row.X >> row.Y;
    isMarks = bool(words >> row.Index);
    block.push_back(row);
  }
  flush();
  return r;
}

// A graph on a recording canvas with its text form kept, drawn once.
struct TDrawing {
  TRecordingCanvas Canvas{1000, 800};
  TGraphM Graph;
  TMemoryStream Text;
  template <class F> explicit TDrawing(F draw) {
    Graph.SetCurrentCanvas(&Canvas);
    Graph.SetTextStream(&Text, true);
    Graph.Start();
    draw(Graph);
    Graph.Finish();
    Graph.SetTextStream(nullptr, false);
  }
  std::vector<TBlock> Lines() const { return Blocks(Text.DataString(), false); }
  std::vector<TBlock> Marks() const { return Blocks(Text.DataString(), true); }
  // The recorded polylines drawn in the pen of line style n.
  int PolylinesInStyle(int n) {
    const TGraphicsColor c = Graph.GetLineStyles(n).Colour();
    int count = 0;
    for (const auto& call : Canvas.Calls)
      if (call.Kind == TRecordingCanvas::TCall::TKind::Polyline && call.PenColour == c) ++count;
    return count;
  }
  std::vector<const TRecordingCanvas::TCall*> Of(TRecordingCanvas::TCall::TKind kind) const {
    std::vector<const TRecordingCanvas::TCall*> r;
    for (const auto& call : Canvas.Calls)
      if (call.Kind == kind) r.push_back(&call);
    return r;
  }
};

// The unordered segment between two plotted points, for comparing sets.
struct TSegment {
  double X1, Y1, X2, Y2;
  bool Matches(double ax, double ay, double bx, double by, double tol = 1e-9) const {
    auto near = [tol](double p, double q) { return std::fabs(p - q) <= tol; };
    return (near(X1, ax) && near(Y1, ay) && near(X2, bx) && near(Y2, by)) ||
           (near(X1, bx) && near(Y1, by) && near(X2, ax) && near(Y2, ay));
  }
};

// Every line block of two points as a segment; longer runs split into theirs.
inline std::vector<TSegment> Segments(const std::vector<TBlock>& lines) {
  std::vector<TSegment> r;
  for (const TBlock& b : lines)
    for (size_t i = 1; i < b.size(); ++i)
      r.push_back({b[i - 1].X, b[i - 1].Y, b[i].X, b[i].Y});
  return r;
}

} // namespace VibPlotTest
