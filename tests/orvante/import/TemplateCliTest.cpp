// "--template" of the command-line program: the table is applied to the
// loaded project before the batch command, run as a user runs it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Mixture.h"
#include "orvante/import/SampleMols.h"
#include "tests/orvante/RunCli.h"
#include "tests/orvante/ShellFixture.h"

namespace {

TEST(TemplateCliTest, TheTableIsAppliedBeforeTheCheck) {
  Startup::InitOrvante();
  TTempFolder dir;
  {
    std::unique_ptr<TMixture> m(TMNode::New<TMixture>(nullptr));
    SampleMols::AddSampleLinearMolecule(m.get(), false);
    m->SaveToFile(dir.File("project.ovt"));
  }
  dir.Write("table.csv", "v=*,Origin,B,D\n0,0,1.5,\n2,2222.5,1.25,1e-6\n");
  // The values the table gives, and the one it leaves: v=2 is a copy of v=0.
  const std::string expected =
      dir.Write("expected.txt", "Parameter LinearMolecule Ground v=0 B = 1.5\n"
                                "Parameter LinearMolecule Ground v=2 Origin = 2222.5\n"
                                "Parameter LinearMolecule Ground v=2 B = 1.25\n"
                                "Parameter LinearMolecule Ground v=2 D = 1e-6\n");
  TRun r = RunCli(dir,
                  {"--template", "v=0", "table.csv", "--checkcalcpar", "project.ovt",
                   "expected.txt", "--np", "0"},
                  true);
  EXPECT_EQ(r.Code, 0) << r.Out;
  EXPECT_NE(r.Out.find("1 objects created"), std::string::npos) << r.Out;

  // Without the table the same check fails: it tests what the table did.
  r = RunCli(dir, {"--checkcalcpar", "project.ovt", "expected.txt", "--np", "0"}, true);
  EXPECT_EQ(r.Code, 1) << r.Out;

  r = RunCli(dir,
             {"--template", "nosuch", "table.csv", "--checkcalcpar", "project.ovt", "expected.txt",
              "--np", "0"},
             true);
  EXPECT_EQ(r.Code, 1) << r.Out;
  EXPECT_NE(r.Out.find("Can't find nosuch"), std::string::npos) << r.Out;

  // A table that does not exist is named on the error output and not applied.
  r = RunCli(dir, {"--template", "v=0", "missing.csv", "--checkcalcpar", "project.ovt",
                   "expected.txt", "--np", "0"});
  EXPECT_EQ(r.Err, "Template file missing.csv not found\n");
  EXPECT_EQ(r.Code, 1) << r.Out;
}

} // namespace
