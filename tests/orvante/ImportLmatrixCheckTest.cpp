// "--testlimport": a normal-mode file imported again and compared with a
// project saved from an earlier import of it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "orvante/app/CheckOrvante.h"
#include "orvante/engine/Mixture.h"
#include "orvante/import/ImportLmatrix.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "tests/orvante/InProcessCli.h"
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
