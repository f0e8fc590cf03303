// The tree comparison of the regression checks on automatic fitters, whose
// state is more than their parameters: they compare by their stored form,
// attribute by attribute, through the "--testovtimport" row.
#include <gtest/gtest.h>

#include <string>

#include "tests/orvante/RunCli.h"
#include "tests/orvante/ShellFixture.h"

namespace {

std::string Project(const std::string& fitterAttributes) {
  return "<?xml version=\"1.0\"?>\n<Mixture Name=\"p\" Comment=\"fitter\">\n"
         "  <AutoFitter Name=\"AutoFitter\"" +
         fitterAttributes + ">\n    <Parameter Name=\"SearchWindow\" Value=\"0.05\"/>\n" +
         "  </AutoFitter>\n</Mixture>\n";
}

} // namespace

TEST(AutoFitterCompare, StoredAttributesAreCompared) {
  TTempFolder dir;
  dir.Write("ref.ovt", Project(" KnownPeaks=\"1.5 2.5\""));
  struct TCase {
    const char* what;
    std::string attributes;
    const char* message; // nullptr: no failure
  } cases[] = {
      {"equal", " KnownPeaks=\"1.5 2.5\"", nullptr},
      {"one value differs", " KnownPeaks=\"1.5 2.75\"", "Token difference in KnownPeaks:2.5<>2.75"},
      {"missing on the tested side", "", "Missing Attribute:KnownPeaks"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("test.ovt", Project(c.attributes));
    const TRun r = RunCli(dir, {"--testovtimport", "ref.ovt", "test.ovt"});
    if (!c.message) {
      EXPECT_EQ(r.Code, 0) << r.Out << r.Err;
      EXPECT_NE(r.Out.find("OK ("), std::string::npos) << r.Out;
      continue;
    }
    EXPECT_EQ(r.Code, 1) << r.Out << r.Err;
    EXPECT_NE(r.Out.find(c.message), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("1 failure(s) out of"), std::string::npos) << r.Out;
  }
  // An attribute the reference has not.
  dir.Write("bare.ovt", Project(""));
  const TRun r = RunCli(dir, {"--testovtimport", "bare.ovt", "ref.ovt"});
  EXPECT_EQ(r.Code, 1) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("Extra Attribute:KnownPeaks"), std::string::npos) << r.Out;
}
