// Normal-mode files from the command line: "--testlimport" imports one again
// and compares it with a project saved from an earlier import; a batch
// import of inconsistent modes tells once and goes on.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "orvante/app/CheckOrvante.h"
#include "orvante/engine/Mixture.h"
#include "orvante/import/ImportLmatrix.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "tests/orvante/InProcessCli.h"
#include "tests/orvante/RunCli.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"

namespace {

// Carbon monoxide's stretch, normalised with exact masses, as a Molden file.
std::string CO() {
  const double mC = 12, mO = 15.99491461957;
  const double a = 1 / std::sqrt(mC + mC * mC / mO);
  return "[Molden Format]\n[FREQ]\n2170\n[FR-COORD]\nC 0 0 -1.2\nO 0 0 0.9\n[FR-NORM-COORD]\n"
         "vibration 1\n0 0 0\n0 0 " +
         FloatToStr(-a * mC / mO) + "\n";
}

class LmatrixCheck : public TInProcessCli {
protected:
  // The project of the file's import, with Omega of the first mode scaled.
  std::string Project(const std::string& name, double scale) {
    TMemoryStream ms(CO());
    TTextStream ts(&ms);
    std::unique_ptr<TMixture> mix = ImportLmatrix::ImportLmatrixFile(ts);
    auto* mol = static_cast<TVibratingMolecule*>(mix->GetSpecies(0)->GetItem(0));
    TVibrationalMode* mode = mol->ElectronicStates().at(0)->Mode(0);
    mode->SetParameter(TVibrationalMode::pOmega,
                       mode->GetParameter(TVibrationalMode::pOmega) * scale);
    mix->SaveToFile(dir.File(name));
    return dir.File(name);
  }
};

} // namespace

TEST_F(LmatrixCheck, PassesOnItsOwnImportAndFailsOnAChangedFrequency) {
  CheckOrvante::RegisterCommands();
  const std::string file = dir.Write("co.molden", CO());
  std::string log = Run({"--testlimport", Project("same.ovt", 1), file});
  EXPECT_EQ(CommandLine::ExitCode(), 0) << log;
  EXPECT_EQ(log.find("out of tolerance"), std::string::npos) << log;

  log = Run({"--testlimport", Project("other.ovt", 1.01), file});
  EXPECT_EQ(CommandLine::ExitCode(), 1) << log;
  EXPECT_NE(log.find("1 failure(s)"), std::string::npos) << log;
  CommandLine::SetExitCode(0);
}

// Water's three modes with vectors that are neither orthogonal nor the
// modes of their frequencies: the batch program says so on standard error
// once per finding, the log holds the verbose second run's error line, and
// the import succeeds.
TEST(LmatrixBatch, InconsistentModesAreToldOnceAndTheImportGoesOn) {
  TTempFolder dir;
  dir.Write("w.molden",
            "[Molden Format]\n[FREQ]\n1600\n3650\n3750\n[FR-COORD]\nO 0 0 0.12\n"
            "H 0 1.43 -0.96\nH 0 -1.43 -0.96\n[FR-NORM-COORD]\nvibration 1\n0 0 0.07\n"
            "0 0.42 -0.56\n0 -0.42 -0.56\nvibration 2\n0 0 0.05\n0 0.58 -0.4\n0 -0.58 -0.4\n"
            "vibration 3\n0 0.07 0\n0 -0.56 0.42\n0 -0.56 -0.42\n");
  const TRun r = RunCli(dir, {"--import", "lmatrix", "w.molden", "-o", "out.log", "--np", "0"});
  EXPECT_EQ(r.Code, 0) << r.Err;
  const std::string warning = "Warning - S0 - frequencies inconsistent with l matrix";
  const size_t at = r.Err.find(warning);
  EXPECT_NE(at, std::string::npos) << r.Err;
  EXPECT_EQ(r.Err.find(warning, at + 1), std::string::npos) << r.Err;
  const std::string log = TTempFolder::Read(dir.File("out.log"));
  EXPECT_NE(log.find("Maximum Error "), std::string::npos) << log;
}
