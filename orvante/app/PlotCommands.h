// The command line's plot exports and plot checks: "--plot", "--eplot",
// "--testplot" and "--testeplot".
#pragma once

namespace PlotCommands {
// Fills the rows of the command line's tables (start-up).
void RegisterCommands();
} // namespace PlotCommands
