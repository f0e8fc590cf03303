// The overlay check: reference overlays (loaded as the command line loads
// them) against a second file read as an overlay file or through the
// spectrum loaders. Traces are written here as text; positions and
// intensities come from simple functions, so every expected difference is
// known in advance.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "lutils/Units.h"
#include "orvante/app/CheckOverlay.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/LogCapture.h"
#include "tests/orvante/RunCli.h"
#include "tests/orvante/ShellFixture.h"
#include "utils/RunTime.h"
#include "utils/TextStrm.h"

namespace {

// "x y" lines of the points given.
std::string Trace(const std::vector<std::pair<double, double>>& points) {
  std::string s;
  for (auto [x, y] : points)
    s += Format("%.12g %.12g\n", x, y);
  return s;
}

std::vector<std::pair<double, double>> Line(int n, double step, double slope = 3, double at0 = 1) {
  std::vector<std::pair<double, double>> p;
  for (int i = 0; i < n; ++i)
    p.emplace_back(100 + i * step, at0 + slope * i * step);
  return p;
}

class OverlayCheck : public testing::Test {
protected:
  void SetUp() override { Startup::InitOrvante(); }

  // The reference: the file loaded as the command line opens an overlay.
  std::unique_ptr<TOverlays> Reference(const std::string& file,
                                       TResonanceUnits units = TResonanceUnits::cm1) {
    std::unique_ptr<TOverlays> o;
    LogCapture log;
    Overlay::AddToOverlay(o, file, true, units, false, TIntensityUnits::Arbitrary);
    return o;
  }
  // The reference saved as an overlay file.
  std::string Saved(TOverlays* o, const std::string& name) {
    const std::string file = dir.File(name);
    o->SaveToFile(file);
    return file;
  }

  struct TResult {
    int32_t Tried = 0, Failed = 0;
    double Largest = 0;
    std::string Log, Error;
  };
  TResult Check(TOverlays* a, const std::string& file, bool sort = false, bool interpolate = false,
                double tol = 1e-9, int32_t failed = 0, int32_t tried = 0,
                std::string ext = std::string()) {
    TResult r;
    r.Failed = failed;
    r.Tried = tried;
    if (ext.empty()) ext = std::filesystem::path(file).extension().string();
    LogCapture log;
    try {
      TTextStream ts(file, false);
      ts.FileName = file;
      ts.AllowMissing = true;
      r.Largest =
          CheckOverlay::CheckOverlays(a, ts, r.Tried, tol, r.Failed, sort, interpolate, ext);
    } catch (const Exception& e) {
      r.Error = e.Message;
    }
    r.Log = log.Text();
    return r;
  }

  TTempFolder dir;
};

} // namespace

TEST_F(OverlayCheck, IdenticalOverlayFiles) {
  auto a = Reference(dir.Write("t.txt", Trace(Line(7, 0.5))));
  ASSERT_TRUE(a);
  const std::string ovr = Saved(a.get(), "t.ovr");
  auto ref = Reference(ovr);
  ASSERT_TRUE(ref);
  const std::string name = ref->GetPlot(0)->GetName();
  const int32_t colour = ref->GetPlot(0)->GetSetting(TPlot::sColour);
  // The tried counter is added to.
  const TResult r = Check(ref.get(), ovr, false, false, 1e-9, 0, 5);
  EXPECT_EQ(r.Error, "");
  EXPECT_EQ(r.Failed, 0) << r.Log;
  EXPECT_EQ(r.Log, "");
  EXPECT_EQ(r.Tried, 5 + 7);
  EXPECT_EQ(r.Largest, 0);
  // The reference overlays are as they were.
  EXPECT_EQ(ref->GetPlot(0)->GetName(), name);
  EXPECT_EQ(ref->GetPlot(0)->GetSetting(TPlot::sColour), colour);

  // The same file named in capitals is no overlay file: the loaders read
  // it, and the text loader takes its numbers and says what it passed over.
  const std::string upper = dir.Write("T.OVR", TTempFolder::Read(ovr));
  const TResult u = Check(ref.get(), upper);
  EXPECT_EQ(u.Error, "");
  EXPECT_NE(u.Log.find("Not a number: </Overlays>"), std::string::npos) << u.Log;
}

TEST_F(OverlayCheck, ATraceInAnotherUnitIsConvertedFirst) {
  // The reference in MHz, the trace the same points in cm-1.
  const double f = Units::Convert(1.0, TResonanceUnits::cm1, TResonanceUnits::MHz);
  std::vector<std::pair<double, double>> mhz = Line(5, 0.25), cm = mhz;
  for (auto& [x, y] : mhz)
    x *= f;
  auto a = Reference(dir.Write("ref.txt", Trace(mhz)), TResonanceUnits::MHz);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->GetPlot(0)->GetUnits(TPlot::sUnits), TResonanceUnits::MHz);
  const std::string trace = dir.Write("trace.txt", Trace(cm));
  TResult r = Check(a.get(), trace, false, false, -1e-9);
  EXPECT_EQ(r.Failed, 0) << r.Log;
  EXPECT_EQ(r.Tried, 5);
  EXPECT_LT(r.Largest, 1e-9);
  // Interpolated at the reference's positions in its own unit.
  r = Check(a.get(), trace, false, true, -1e-9);
  EXPECT_EQ(r.Failed, 0) << r.Log;
  EXPECT_EQ(r.Tried, 5);
  EXPECT_EQ(a->GetPlot(0)->GetUnits(TPlot::sUnits), TResonanceUnits::MHz);
}

TEST_F(OverlayCheck, OrderSortAndInterpolation) {
  auto points = Line(6, 1);
  auto a = Reference(dir.Write("up.txt", Trace(points)));
  ASSERT_TRUE(a);
  // A colour of its own: the loaded trace is compared in it, and the
  // reference keeps it.
  a->GetPlot(0)->SetSetting(TPlot::sColour, 12345);
  std::vector<std::pair<double, double>> reversed(points.rbegin(), points.rend());
  const std::string down = dir.Write("down.txt", Trace(reversed));
  TResult r = Check(a.get(), down);
  EXPECT_GT(r.Failed, 0);
  EXPECT_NE(r.Log.find(" Point Number 0:Frequency out of tolerance:"), std::string::npos) << r.Log;
  r = Check(a.get(), down, true);
  EXPECT_EQ(r.Failed, 0) << r.Log;
  r = Check(a.get(), down, false, true);
  EXPECT_EQ(r.Failed, 0) << r.Log;
  EXPECT_EQ(r.Tried, 6);
  EXPECT_EQ(a->GetPlot(0)->GetSetting(TPlot::sColour), 12345);
  EXPECT_EQ(a->GetPlot(0)->GetName(), "up.txt");

  // Linear data sampled twice as densely: linear interpolation gives the
  // reference's values to rounding at every reference point.
  r = Check(a.get(), dir.Write("dense.txt", Trace(Line(11, 0.5))), false, true);
  EXPECT_EQ(r.Failed, 0) << r.Log;
  EXPECT_EQ(r.Tried, 6);
  EXPECT_LT(r.Largest, 1e-12);
  // ... and a trace of another slope differs by the known amount at the
  // reference's last point: 5 steps of 1 at slopes 3 and 3.5.
  r = Check(a.get(), dir.Write("steep.txt", Trace(Line(11, 0.5, 3.5))), false, true);
  EXPECT_EQ(r.Failed, 5) << r.Log;
  EXPECT_NEAR(r.Largest, 2.5, 1e-9);
}

TEST_F(OverlayCheck, ExpectedFailuresAndTolerances) {
  auto points = Line(5, 1);
  auto a = Reference(dir.Write("ref.txt", Trace(points)));
  ASSERT_TRUE(a);
  auto moved = points;
  moved[1].second += 0.5;
  moved[3].second += 0.1;
  const std::string trace = dir.Write("moved.txt", Trace(moved));
  // Two expected failures: neither is written, and only the second (the
  // counter back at 0) raises the result, though the first is larger.
  TResult r = Check(a.get(), trace, false, false, 1e-6, -2);
  EXPECT_EQ(r.Failed, 0);
  EXPECT_EQ(r.Log, "");
  EXPECT_NEAR(r.Largest, 0.1, 1e-9);
  r = Check(a.get(), trace, false, false, 1e-6);
  EXPECT_EQ(r.Failed, 2);
  EXPECT_NE(r.Log.find(" Point Number 1:Intensity out of tolerance: 4.5 4 0.5\n"),
            std::string::npos)
      << r.Log;

  // A negative tolerance compares relatively, the trees as well: 2000 and
  // 2001 are 5e-4 apart.
  auto b = Reference(dir.Write("big.txt", Trace({{1, 2000}, {2, 10}})));
  const std::string near = dir.Write("near.txt", Trace({{1, 2001}, {2, 10}}));
  r = Check(b.get(), near, false, false, -0.001);
  EXPECT_EQ(r.Failed, 0) << r.Log;
  EXPECT_NEAR(r.Largest, 2.0 / 4001, 1e-12);
  r = Check(b.get(), near, false, false, 0.001);
  EXPECT_EQ(r.Failed, 1) << r.Log;
}

TEST_F(OverlayCheck, WeightsAndEmptyPlots) {
  auto write = [&](const std::string& name, const TDoubleArray& w, size_t points = 3) {
    std::unique_ptr<TOverlays> o(TMNode::New<TOverlays>(nullptr));
    auto* p = TMNode::New<TExperimentalPlot>(o.get());
    p->SetName("w");
    for (size_t i = 0; i < points; ++i) {
      p->X.push_back(double(i));
      p->Y.push_back(double(2 * i));
    }
    p->W = w;
    p->ClearSelection();
    (void)o->FixupProperties();
    return Saved(o.get(), name);
  };
  // A single weight each (weights of 1 are none): not compared.
  auto one = Reference(write("one.ovr", {2}, 1));
  ASSERT_TRUE(one);
  ASSERT_EQ(static_cast<TExperimentalPlot*>(one->GetPlot(0))->W.size(), 1u);
  TResult r = Check(one.get(), write("other.ovr", {3}, 1));
  EXPECT_EQ(r.Failed, 0) << r.Log;
  EXPECT_EQ(r.Tried, 1);
  // Two or more: compared.
  auto two = Reference(write("two.ovr", {1, 2, 1}));
  r = Check(two.get(), write("twob.ovr", {1, 3, 1}));
  EXPECT_EQ(r.Failed, 1) << r.Log;
  EXPECT_NE(r.Log.find("w Point Number 1:Weights out of tolerance: 3 2 1"), std::string::npos)
      << r.Log;

  // A tested value that is no number against a finite reference differs.
  {
    std::unique_ptr<TOverlays> o(TMNode::New<TOverlays>(nullptr));
    auto* p = TMNode::New<TExperimentalPlot>(o.get());
    p->SetName("w");
    p->X = {0, 1, 2};
    p->Y = {0, std::numeric_limits<double>::quiet_NaN(), 4};
    p->ClearSelection();
    (void)o->FixupProperties();
    const std::string nan = Saved(o.get(), "nan.ovr");
    auto finite = Reference(write("finite.ovr", {}));
    r = Check(finite.get(), nan);
    EXPECT_EQ(r.Failed, 1) << r.Log;
    EXPECT_NE(r.Log.find("w Point Number 1:Intensity out of tolerance: Nan 2 +Inf\n"),
              std::string::npos)
        << r.Log;
  }

  // An empty reference plot cannot give the sort an order: no error, and
  // the difference in points is reported.
  auto empty = Reference(write("empty.ovr", {}, 0));
  ASSERT_TRUE(empty);
  for (bool interpolate : {false, true}) {
    r = Check(empty.get(), write("full.ovr", {}), true, interpolate);
    EXPECT_EQ(r.Error, "");
    EXPECT_NE(r.Log.find("w Point Number -1:x nPoints-1 out of tolerance: 2 -1 3"),
              std::string::npos)
        << r.Log;
  }
}

TEST_F(OverlayCheck, TheCommandLineRow) {
  const std::string points = Trace(Line(4, 1));
  dir.Write("trace.txt", points);
  auto a = Reference(dir.File("trace.txt"));
  ASSERT_TRUE(a);
  Saved(a.get(), "reference.ovr");
  TRun r = RunCli(dir, {"--testovr", "reference.ovr", "trace.txt"});
  EXPECT_EQ(r.Code, 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("OK (    4)"), std::string::npos) << r.Out;
  auto moved = Line(4, 1);
  moved[2].second += 1;
  dir.Write("moved.txt", Trace(moved));
  r = RunCli(dir, {"--testovr", "reference.ovr", "moved.txt"});
  EXPECT_EQ(r.Code, 1) << r.Out << r.Err;
  EXPECT_NE(r.Out.find(" Point Number 2:Intensity out of tolerance:"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("1 failure(s) out of 4"), std::string::npos) << r.Out;
  r = RunCli(dir, {"--testovr", "reference.ovr", "moved.txt", "--fail", "1"});
  EXPECT_EQ(r.Code, 0) << r.Out << r.Err;
  r = RunCli(dir, {"--testovr", "reference.ovr", "moved.txt", "--interpolate"});
  EXPECT_EQ(r.Code, 1) << r.Out << r.Err;
}

namespace {

// A catalogue line in its fixed columns (position, error, log intensity,
// degrees of freedom, lower energy, upper degeneracy, tag, quanta code,
// then the quanta).
std::string CatLine(double f, double logI, int32_t Jup, int32_t Jlo) {
  return Format("%13.4f%8.4f%8.4f%2d%10.4f%3d%7d%4d%2d          %2d          ", f, 0.01, logI, 3,
                1.5, 3, 28503, 101, Jup, Jlo) +
         "\n";
}

// A record of the 160-character line-list layout.
std::string Record160(double nu, double s) {
  std::string r = Format("%2d%1d%12.6f%10.3E%10.3E%5.3f%5.3f%10.4f%4.2f%8.5f", 5, 1, nu, s, 10.0,
                         0.05, 0.06, 0.0, 0.75, -0.001);
  r += std::string(14, ' ') + "1" + std::string(14, ' ') + "0" + std::string(30, ' ');
  r += "344444" + std::string(12, ' ') + " " + Format("%7.1f%7.1f", 3.0, 1.0);
  EXPECT_EQ(r.size(), 160u);
  return r + "\n";
}

// A JB95 project naming one trace of 1000 single-precision points, and the
// trace's file.
std::string JB95Project() {
  auto table = [](const std::string& line) {
    std::string t = "CHN\n" + line + "\n";
    for (int i = 1; i < 9; ++i)
      t += "#\n";
    return t;
  };
  return "JB95 project\nEXPT\n" + table("A 0 1 t0.bin") + table("1000 0 w 0 w 0 w 0 FF 80 00") +
         table("10 1 10 MHz");
}
std::string JB95Trace() {
  std::string b;
  for (int j = 0; j < 1000; ++j) {
    const auto u = std::bit_cast<uint32_t>(float(std::sin(0.01 * j)));
    for (int i = 0; i < 4; ++i)
      b += char(uint8_t(u >> (8 * i)));
  }
  return b + std::string(2, '\0');
}

} // namespace

// Each registered loader with a fixture: the file loaded as an overlay and
// saved as an overlay file checks without failure against the file itself.
TEST_F(OverlayCheck, EveryLoaderAgainstItsOwnOverlayFile) {
  struct TCase {
    const char* file;
    std::string text;
  } cases[] = {
      {"trace.txt", Trace(Line(5, 0.5))},
      {"lines.cat", CatLine(1000.5, -3, 1, 0) + CatLine(2000.25, -2.5, 2, 1)},
      {"lines.par", Record160(2000, 1e-20) + Record160(2003.5, 2e-20)},
      {"traces.jbw", JB95Project()},
  };
  dir.Write("t0.bin", JB95Trace());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string source = dir.Write(c.file, c.text);
    auto loaded = Reference(source);
    ASSERT_TRUE(loaded);
    ASSERT_GT(static_cast<TExperimentalPlot*>(loaded->GetPlot(0))->NPoints(), 1);
    Saved(loaded.get(), "saved.ovr");
    const TRun r = RunCli(dir, {"--testovr", "saved.ovr", c.file});
    EXPECT_EQ(r.Code, 0) << r.Out << r.Err;
    EXPECT_NE(r.Out.find("OK ("), std::string::npos) << r.Out;
  }
}
