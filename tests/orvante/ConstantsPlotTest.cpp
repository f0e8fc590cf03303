// The constants plot on a vibrational series made here: states v=0 ... v=5
// of one molecule with B_v = B_e - alpha (v + 1/2): the series offered once
// by its stem, the x axes, parameters that are zero somewhere or everywhere,
// error bars, separate scales and the copied table.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "orvante/app/ConstantsPlot.h"
#include "tests/RecordedGraph.h"
#include "tests/orvante/LinearModel.h"
#include "wutils/GraphM.h"

namespace {

constexpr double Be = 1.93, Alpha = 0.0175;

struct TSeries : TLinearModel {
  TSeries() {
    for (int v = 0; v <= 5; ++v) {
      TLinear* s = AddState("v=" + std::to_string(v), 0, 0);
      s->SetParameter(TState::pOrigin, 2100.0 * v);
      s->SetParameter(TLinear::pB, Be - Alpha * (v + 0.5));
      // D is zero in v=2 alone, H equal in every state.
      s->SetParameter(TLinear::pD, v == 2 ? 0 : 6e-6);
      s->SetParameter(TLinear::pH, 2e-9);
      States.push_back(s);
    }
    States[1]->SetStdDev(TLinear::pB, 1e-4);
    EXPECT_EQ(Fixup(), nullptr);
  }
  std::vector<TLinear*> States;
};

struct ConstantsPlotTest : testing::Test {
  void SetUp() override { Rec.g.Finish(); }
  std::vector<TPlottedPoint> Points(int32_t parameter) {
    std::vector<TPlottedPoint> r;
    for (const TPlottedPoint& p : Rec.g.PlottedPoints)
      if (p.Index == parameter) r.push_back(p);
    return r;
  }
  TSeries M;
  TConstantsPlot C;
  TRecordedGraph Rec;
};

TEST_F(ConstantsPlotTest, TheSeriesIsOfferedOnceByItsStem) {
  const auto entries = C.SelectorEntries(M.Mix.get());
  int stems = 0;
  for (const auto& e : entries)
    if (e.Text == "v=*") {
      ++stems;
      EXPECT_EQ(e.Node, M.States[1]);
    }
  EXPECT_EQ(stems, 1);
  EXPECT_EQ(entries.front().Text, "(all)");

  // Any state of the series plots all six, titled by the stem.
  C.XAxis = ConstantsPlot::TXAxis::V;
  C.ChosenParameter = TLinear::pB;
  C.Replot(Rec.g, M.States[3]);
  EXPECT_EQ(C.Title, "v=*");
  std::vector<TPlottedPoint> b = Points(TLinear::pB);
  ASSERT_EQ(b.size(), 6u);
  for (int v = 0; v <= 5; ++v) {
    EXPECT_DOUBLE_EQ(b[size_t(v)].X, v);
    EXPECT_NEAR(b[size_t(v)].Y, Be - Alpha * (v + 0.5), 1e-12);
  }
  EXPECT_EQ(C.XName(M.States[3]), "v");
  EXPECT_EQ(C.YTitle, "B / cm-1");

  // On a log x axis v=0 has no place.
  C.LogX = true;
  C.Replot(Rec.g, M.States[3]);
  b = Points(TLinear::pB);
  ASSERT_EQ(b.size(), 5u);
  EXPECT_DOUBLE_EQ(b[0].X, 0);               // log10(1)
  EXPECT_DOUBLE_EQ(b[4].X, std::log10(5.0)); // v=5
  EXPECT_EQ(C.XTitle, "Log10(v)");
}

TEST_F(ConstantsPlotTest, ZeroParametersErrorBarsAndTheTable) {
  const auto y = C.YEntries(M.Man);
  // Origin, B, D, H: the parameters zero in every state are not offered.
  std::vector<std::string> names;
  for (const auto& e : y)
    names.push_back(e.first);
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names[0], "All");
  EXPECT_EQ(y[2].second, TLinear::pB);

  C.XAxis = ConstantsPlot::TXAxis::V;
  C.Replot(Rec.g, M.Man);
  EXPECT_EQ(Points(TLinear::pD).size(), 5u); // not at v=2
  EXPECT_EQ(Points(TLinear::pH).size(), 6u);
  EXPECT_TRUE(Points(TLinear::pA).empty());
  EXPECT_EQ(C.PointInfo(TLinear::pB, Points(TLinear::pB)[0].Extra),
            " " + FloatToStr(Be - Alpha * 0.5) + " B in v=0");
  EXPECT_EQ(C.PointInfo(TLinear::pB, 99), "");

  const std::string table = C.CopyTable(M.Man);
  std::istringstream in(table);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "v\tParameter\tStdDev\tState\tParameter Name");
  int dLines = 0, bars = 0, rows = 0;
  while (std::getline(in, line)) {
    ++rows;
    std::vector<std::string> f;
    std::stringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, '\t'))
      f.push_back(cell);
    ASSERT_EQ(f.size(), 5u) << line;
    if (f[4] == "D") ++dLines;
    if (!f[2].empty()) {
      ++bars;
      EXPECT_EQ(f[3], "v=1");
      EXPECT_EQ(f[2], FloatToStr(1e-4));
    }
  }
  // Every parameter of every state, the zero ones included.
  EXPECT_EQ(rows, 6 * M.States[0]->GetNParameters());
  EXPECT_EQ(dLines, 6);
  EXPECT_EQ(bars, 1);
}

TEST_F(ConstantsPlotTest, SeparateScales) {
  C.SeparateAxes = true;
  C.Join = true;
  C.Replot(Rec.g, M.Man);
  EXPECT_DOUBLE_EQ(C.YMin, -0.05);
  EXPECT_DOUBLE_EQ(C.YMax, 1.05);
  for (const TPlottedPoint& p : Rec.g.PlottedPoints) {
    EXPECT_GE(p.Y, -1e-12);
    EXPECT_LE(p.Y, 1 + 1e-12);
  }
  // A parameter equal in all six states has no span: it sits at 0.5.
  for (const TPlottedPoint& p : Points(TLinear::pH))
    EXPECT_DOUBLE_EQ(p.Y, 0.5);
  // B falls with v: v=0 at the top of its scale (its error bar is v=1's).
  const auto b = Points(TLinear::pB);
  ASSERT_FALSE(b.empty());

  // With one parameter the scales are the data's, widened by 5 %.
  C.ChosenParameter = TLinear::pB;
  C.Replot(Rec.g, M.Man);
  const double lo = Be - Alpha * 5.5, hi = Be - Alpha * 0.5 + 0;
  const double top = std::max(hi, Be - Alpha * 1.5 + 1e-4);
  const double span = top - lo;
  EXPECT_NEAR(C.YMin, lo - 0.05 * span, 1e-12);
  EXPECT_NEAR(C.YMax, top + 0.05 * span, 1e-12);
}

} // namespace
