#include "orvante/app/OrvanteStartup.h"

#include "lutils/DataFitter.h"
#include "lutils/LutilsStartup.h"
#include "orvante/app/AutoFit.h"
#include "orvante/app/CheckOrvante.h"
#include "orvante/app/DocumentShell.h"
#include "orvante/app/FitCycle.h"
#include "orvante/app/LevelPlotter.h"
#include "orvante/app/LinesModel.h"
#include "orvante/app/PlotCommands.h"
#include "orvante/app/PlotObserved.h"
#include "orvante/app/Settings.h"
#include "orvante/engine/Constrain.h"
#include "orvante/engine/Interlock.h"
#include "orvante/engine/MNodeExpr.h"
#include "orvante/engine/MNodeExprTables.h"
#include "orvante/engine/MatrixElements.h"
#include "orvante/engine/OscFields.h"
#include "orvante/engine/PartFunc.h"
#include "orvante/engine/PopFunc.h"
#include "orvante/engine/Progress.h"
#include "orvante/engine/TranFunc.h"
#include "orvante/engine/VibPart.h"
#include "orvante/fit/Fitter.h"
#include "orvante/fit/LineList.h"
#include "orvante/fit/LineNoForm.h"
#include "orvante/fit/Obs.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/fit/ObsSelect.h"
#include "orvante/import/ExoMol.h"
#include "orvante/import/ExternalList.h"
#include "orvante/import/FileTypes.h"
#include "orvante/import/Hitran.h"
#include "orvante/import/ImportCALPGM.h"
#include "orvante/import/ImportJB95.h"
#include "orvante/import/ImportKEVR.h"
#include "orvante/import/ImportLmatrix.h"
#include "orvante/import/ImportSTROTAB.h"
#include "orvante/import/ImportSpecView.h"
#include "orvante/import/ImportVIBCA.h"
#include "orvante/import/JPLCat.h"
#include "orvante/import/OrvanteImport.h"
#include "orvante/import/VexaImport.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "orvante/molecules/linear/HundA.h"
#include "orvante/molecules/symtop/SymT.h"
#include "orvante/molecules/vib/InternalCoords.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/molecules/vib/ZMatrix.h"
#include "orvante/node/MNodeFunc.h"
#include "orvante/node/MNodeNotify.h"
#include "orvante/spectrum/Atomic.h"
#include "orvante/spectrum/CalSource.h"
#include "orvante/spectrum/I2.h"
#include "orvante/spectrum/Overlay.h"
#include "orvante/spectrum/Peaks.h"
#include "orvante/spectrum/SpectrumPlot.h"
#include "utils/Startup.h"
#include "wutils/HugeClip.h"

namespace Startup {

void InitOrvante() {
  static bool done = false;
  if (done) return;
  done = true;
  InitUtils();
  InitLutils();
  // The expression fitter below the engine reports through its protocol.
  DataFitter::SetProgressHooks(
      {&Progress::PushProgress, &Progress::SetProgress, &Progress::PopProgress});
  HugeClip::Init(); // memory blocks reach the clipboard through it
  Interlock::Init();
  MNode::InitNotify();                              // the calling thread becomes the main thread
  Global::InstallShell(&DocumentShell::Instance()); // the program's, until a window shell
  // Node classes are registered here, unit by unit, in the system's order
  // (MNode::RegisterClass); the order fixes the order of child types.
  Mixture::RegisterBaseClasses();
  Mixture::RegisterMoleculeClasses();
  Mixture::InitModule();
  PartFunc::Init();     // the interpolated kind under molecules
  VibPart::Init();      // the vibrational correction under molecules
  SymT::Init();         // the point-group tables, then the symmetric-top classes
  OAsymT::Init();       // the asymmetric-top molecule type
  HundA::Init();        // linear molecules
  Vib::Init();          // vibrating molecules: classes, point groups, electronic variables
  ZMatrix::Init();      // the geometry node of an electronic state
  ExternalList::Init(); // molecules whose levels and lines come from a list
  Hitran::Init();       // HITRAN line lists: stick loader, importer, the ".par" test
  ExoMol::Init();       // ExoMol states and transitions: the molecule and its importer
  ImportCALPGM::Init(); // SPFIT/SPCAT parameter and variance files
  OscFields::Init();    // the polarization node under the simulation
  Overlay::RegisterModelValueClasses(); // named values and tables of the overlays
  MNodeExpr::RegisterClasses();
  // The coordinate nodes of the force field, after the geometry node.
  InternalCoords::Init();
  Constrain::RegisterClasses(); // the model's ties under the project root
  MNodeExprTables::RegisterClasses();
  PopFunc::Init(); // population, width and line-shape formulas
  TranFunc::Init();
  SpectrumPlot::RegisterClasses(); // the user line shape under the simulation
  MNodeFunc::Init();               // the node methods callable by name
  Overlay::RegisterClasses();      // the overlay collection and its experimental spectra
  Peaks::Init();
  Atomic::Init();               // the atomic calibration tables
  CalSource::RegisterClasses(); // the calibration sources under the overlays
  I2::Init();                   // the term values of the iodine reference spectrum
  Obs::Init();                  // the global observation list
  Fitter::Init();               // the model value of an observation, for the worker jobs
  ObsSelect::Init();            // the names of selection expressions
  Obs::InitReaders();     // the reader classes of observation files; importers replace stand-ins
  JPLCat::Init();         // SPFIT line files and JPL catalogues: readers, stick loader
  ImportKEVR::Init();     // KEVR constants files and the ".kevr9" reader
  ImportSpecView::Init(); // SpecView parameter files
  ImportSTROTAB::Init();  // STROTAB input files
  ImportLmatrix::Init();  // normal modes of quantum-chemistry outputs
  ImportVIBCA::Init();    // normal-coordinate-analysis input files
  ImportJB95::Init();     // JB95 projects and species files
  OrvanteImport::Init();  // data files of the earlier versions
  VexaImport::Init();     // data files of the older symmetric-top program
  LineNoForm::Init();     // the stored line window of a project
  LineWindow::Init();     // the residual plotters' requests to the lines window
  LineList::Init();       // project files read as observation files
  AutoFit::Init();        // the automatic assignment search under the project root
  FileTypes::Init();      // the registry's extensions to the observation readers
  Settings::Init();       // window settings stored in the project
  FitCycle::Init();       // the redisplay of reloaded contour and overlay-sum fit steps
  CheckOrvante::RegisterCommands(); // the regression-check rows of the batch commands
  PlotObserved::Init();             // the observed-line markers of the lower plot
  PlotCommands::RegisterCommands(); // the plot exports and plot checks of the command line
  LevelPlotter::Init();             // the level plots of the exporter and the command line
}

void DoneOrvante() {
  Constrain::ClearConstraintsAndExpressions(); // they point into the model
  ObsSelect::Done();
  Peaks::Done();
  I2::Done();
  Atomic::Done();
  ExternalList::Done();
  Vib::Done();
  HundA::Done();
  OAsymT::Done();
  SymT::Done();
  Mixture::DoneModule();
  Global::InstallShell(nullptr);
  MatrixElements::Done();
  DoneUtils();
}

} // namespace Startup
