// The reference files of the regression checks, read against a small rotor
// (a fresh one for every input: a check may change the model it reads).
// The first byte chooses the check:
//   0 line listing ("--testovt"), 1 level listing ("--testeig"),
//   2 catalogue ("--testjplcat"), 3 parameter values ("--checkcalcpar"),
//   4 expressions ("--testexpr"), 5 HITRAN import ("--testhitranimport").
// A difference is a counted failure, never a crash; a reference that is no
// reference ends with the system's own error.
#include "fuzz/FuzzProject.h"
#include "orvante/app/CheckImport.h"
#include "orvante/app/CheckJPLCat.h"
#include "orvante/app/CheckOrvante.h"
#include "orvante/import/Hitran.h"
#include "orvante/node/Global.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzProject::Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 8192) return 0;
  const int mode = data[0] % 6;
  const std::string text = Fuzz::Text(data + 1, size - 1);
  std::unique_ptr<TMixture> rotor = FuzzProject::Rotor();
  FuzzProject::TInput in(text, "ref");
  int32_t tried = 0, failures = 0;
  const double tolerance = 1e-4;
  const int32_t version = Global::DecodeOrvanteVersion(Global::VersionInfo());
  Fuzz::Expected([&] {
    switch (mode) {
    case 0:
      CheckOrvante::CheckOrvanteFile(false, rotor.get(), in.Text, tried, tolerance, failures,
                                     version, false, 0);
      break;
    case 1:
      CheckOrvante::CheckEigenvalueFile(rotor.get(), in.Text, tried, tolerance, failures, version,
                                        0);
      break;
    case 2:
      JPLCat::CheckJPLCatFile(rotor.get(), in.Text, tried, tolerance, failures, 0, false, false, 0);
      break;
    case 3:
      CheckImport::CheckCalculatedParameters(rotor.get(), in.Text, tried, tolerance, failures, 0);
      break;
    case 4:
      CheckOrvante::CheckExprs(in.Text, tried, tolerance, failures);
      break;
    default: {
      std::unique_ptr<TMixture> imported = Hitran::ImportHITRANFile(in.Text);
      if (imported)
        CheckImport::CheckImported(std::move(imported), rotor.get(), tried, tolerance, failures,
                                   nullptr);
      break;
    }
    }
  });
  if (tried < 0) Fuzz::Fail("a negative count of lines tried", text);
  return 0;
}
