// The lower plot's markers of observed lines and of the line window's lines
// flagged for automatic fitting: the fit subsystem's side of the plot
// composition.
#pragma once

#include "orvante/spectrum/Plotter.h"

namespace PlotObserved {
// Draws them between the horizontal window's ends; true when anything was
// drawn. Observations whose value has not been calculated are calculated
// (at most Plotter::MaxObsFailures failures in one drawing) and keep it.
bool Draw(TGraphM& graph, TMixture* mixture, double x1, double x2, TLines* lines);
// Installs Draw in the plot composition (start-up).
void Init();
} // namespace PlotObserved
