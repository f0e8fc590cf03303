// Test helper: a graph drawing into a recording canvas of 1000 × 800 units,
// plotting space 0.1…0.9 both ways and world 0…10 by 0…1, and the polylines
// it recorded.
#pragma once

#include <vector>

#include "wutils/ExCanvas.h"
#include "wutils/GraphM.h"

struct TRecordedGraph {
  TRecordingCanvas canvas{1000, 800};
  TGraphM g;
  TRecordedGraph() {
    g.SetCurrentCanvas(&canvas);
    g.Start();
    g.PSpace(0.1, 0.9, 0.1, 0.9);
    g.Map(0, 10, 0, 1);
  }
  // Ends the drawing first.
  std::vector<std::vector<TDevPoint>> Polylines() {
    g.Finish();
    std::vector<std::vector<TDevPoint>> r;
    for (const auto& c : canvas.Calls)
      if (c.Kind == TRecordingCanvas::TCall::TKind::Polyline) r.push_back(c.Points);
    return r;
  }
};
