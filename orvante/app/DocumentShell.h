// The shell of a program without windows: the open project, its overlays
// and the opening of files are the document's (Main::Document), the
// observations of a fit come through the fit cycle; the windows' services
// keep the base's headless answers. The desktop program derives its window
// shell from it.
#pragma once

#include "orvante/node/ShellServices.h"

class TDocumentShell : public TShellServices {
public:
  TMNode* GlobalMixture() override;
  TMNode* GlobalOverlays() override;
  void LoadGeneralFile(const std::string& name, bool merge, bool catAsOverlay,
                       TResonanceUnits units) override;
  void LoadAnyObservations() override;
  void AddOverlay(const std::string& name, bool add, TResonanceUnits units) override;
  // The document's "Use Peak Fitter" item.
  bool UsePeakFitter() override;
  // The lines window's: its model when the desktop has one (LineWindow).
  void AssignLines(const TFoundPeak& peak) override;
  void AddFoundLine(const TLine& line, TResonanceUnits units, int32_t index) override;
  TLines* WindowLines() override;
  bool LineWindowHasObservations() override;
  void LoadLineWindowObservations(const std::string& name, TObsType obsType, TTakeWeight take,
                                  bool flag) override;
};

namespace DocumentShell {
// The shell the start-up installs (lives as long as the program).
TDocumentShell& Instance();
} // namespace DocumentShell
