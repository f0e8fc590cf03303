#include "orvante/OrvanteStartup.h"

#include "lutils/LutilsStartup.h"
#include "orvante/CheckOrvante.h"
#include "orvante/Constrain.h"
#include "orvante/ExoMol.h"
#include "orvante/ExternalList.h"
#include "orvante/FitCycle.h"
#include "orvante/Fitter.h"
#include "orvante/Hitran.h"
#include "orvante/HundA.h"
#include "orvante/ImportKEVR.h"
#include "orvante/Interlock.h"
#include "orvante/JPLCat.h"
#include "orvante/LineList.h"
#include "orvante/LineNoForm.h"
#include "orvante/MatrixElements.h"
#include "orvante/Mixture.h"
#include "orvante/MNodeExpr.h"
#include "orvante/MNodeExprTables.h"
#include "orvante/OAsymT.h"
#include "orvante/Obs.h"
#include "orvante/ObsReader.h"
#include "orvante/ObsSelect.h"
#include "orvante/OscFields.h"
#include "orvante/Overlay.h"
#include "orvante/Peaks.h"
#include "orvante/PartFunc.h"
#include "orvante/PopFunc.h"
#include "orvante/VibPart.h"
#include "orvante/import/ImportCALPGM.h"
#include "orvante/SpectrumPlot.h"
#include "orvante/SymT.h"
#include "orvante/TranFunc.h"
#include "orvante/MNodeFunc.h"
#include "orvante/MNodeNotify.h"
#include "utils/Startup.h"
#include "wutils/HugeClip.h"

namespace Startup {

void InitOrvante() {
  static bool done = false;
  if (done) return;
  done = true;
  InitUtils();
  InitLutils();
  HugeClip::Init(); // memory blocks reach the clipboard through it
  Interlock::Init();
  MNode::InitNotify(); // the calling thread becomes the main thread
  // Node classes are registered here, unit by unit, in the system's order
  // (MNode::RegisterClass); the order fixes the order of child types.
  Mixture::RegisterBaseClasses();
  Mixture::RegisterMoleculeClasses();
  Mixture::InitModule();
  PartFunc::Init(); // the interpolated kind under molecules
  VibPart::Init();  // the vibrational correction under molecules
  SymT::Init(); // the point-group tables, then the symmetric-top classes
  OAsymT::Init(); // the asymmetric-top molecule type
  HundA::Init(); // linear molecules
  ExternalList::Init(); // molecules whose levels and lines come from a list
  Hitran::Init();       // HITRAN line lists: stick loader, importer, the ".par" test
  ExoMol::Init();       // ExoMol states and transitions: the molecule and its importer
  ImportCALPGM::Init(); // SPFIT/SPCAT parameter and variance files
  OscFields::Init(); // the polarization node under the simulation
  MNodeExpr::RegisterClasses();
  MNodeExprTables::RegisterClasses();
  PopFunc::Init(); // population, width and line-shape formulas
  TranFunc::Init();
  SpectrumPlot::RegisterClasses(); // the user line shape under the simulation
  MNodeFunc::Init(); // the node methods callable by name
  Overlay::RegisterClasses(); // the overlay collection and its experimental spectra
  Peaks::Init();
  Obs::Init();       // the global observation list
  Fitter::Init();    // the model value of an observation, for the worker jobs
  ObsSelect::Init(); // the names of selection expressions
  Obs::InitReaders(); // the reader classes of observation files; importers replace stand-ins
  JPLCat::Init();     // SPFIT line files and JPL catalogues: readers, stick loader
  ImportKEVR::Init(); // KEVR constants files and the ".kevr9" reader
  LineNoForm::Init(); // the stored line window of a project
  LineList::Init();   // project files read as observation files
  CheckOrvante::RegisterCommands(); // the regression-check rows of the batch commands
  FitCycle::Init(); // where a fit takes its observations from
}

void DoneOrvante() {
  Constrain::ClearConstraintsAndExpressions(); // they point into the model
  ObsSelect::Done();
  Peaks::Done();
  ExternalList::Done();
  HundA::Done();
  OAsymT::Done();
  SymT::Done();
  Mixture::DoneModule();
  MatrixElements::Done();
  DoneUtils();
}

} // namespace Startup
