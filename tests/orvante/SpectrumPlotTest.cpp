// The calculated spectrum: line shapes against closed forms and an
// independent convolution, spreading of sticks, wide lines and Doppler
// doublets, lifetime models, errors, parallel accumulation and merging,
// drawing on a recording canvas, coloured parts, the fit plot and the strips
// of a graph.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "lutils/Units.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Interlock.h"
#include "orvante/engine/MNodeExprTables.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/OVWork.h"
#include "orvante/node/MNodeRegistry.h"
#include "orvante/spectrum/GraphRange.h"
#include "orvante/spectrum/SpectrumPlot.h"
#include "tests/LogCapture.h"
#include "tests/RecordedGraph.h"
#include "utils/Expr.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/Sync.h"
#include "utils/UCompat.h"
#include "utils/Wofz.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"
#include "wutils/ExCanvas.h"
#include "wutils/GraphM.h"
#include "wutils/Prompts.h"

namespace {

using TR = TResonanceUnits;
using S = TSimulation;
using TCall = TRecordingCanvas::TCall;
using K = TCall::TKind;

class SpectrumPlotTest : public testing::Test {
protected:
  void SetUp() override {
    Startup::InitOrvante();
    m.reset(TMNode::New<TMixture>(nullptr));
    sim = m->GetSimulation(0);
    sim->SetIntensityUnits(S::sIntensityUnits, TIntensityUnits::Arbitrary);
    sim->SetFlag(S::sPreserveArea, true);
    sim->SetParameter(S::pSMargin, 0);
    sim->SetLifeModel(TLifeModel::lmWidth);
  }
  void TearDown() override { OVWork::StartWorkers(0); }

  // A grid of n samples from fmin to fmax with widths g and l.
  void Grid(double fmin, double fmax, int32_t n, double g, double l) {
    sim->SetParameter(S::pFmin, fmin);
    sim->SetParameter(S::pFmax, fmax);
    sim->SetSetting(S::snDF, n);
    sim->SetParameter(S::pGaussian, g);
    sim->SetParameter(S::pLorentzian, l);
  }
  std::unique_ptr<TSpectrumPlot> Plot() {
    auto p = std::make_unique<TSpectrumPlot>(TR::cm1, false);
    p->InitializeFromSimulation(sim, false, true);
    return p;
  }
  static TLine Line(double position, double strength, double width = 0, int32_t colour = 0) {
    TLine l;
    l.Position = position;
    l.Strength = strength;
    l.Width = float(width);
    l.SetColourAndType(colour, TTransitionType::ttDipole);
    return l;
  }
  static void Add(TLineList& list, const TLine& l) {
    std::unique_ptr<Exception> e;
    list.AddLine(l, nullptr, list.Units, e, false, -1);
  }
  static void Stick(TSpectrumPlot& p, double position, double strength, double width = 0,
                    int32_t colour = 0) {
    p.AddLine(colour, TTransitionType::ttDipole, position, strength, width, TR::cm1, nullptr);
  }

  std::unique_ptr<TMixture> m;
  TSimulation* sim = nullptr;
};

// The full width at half maximum from the samples, by linear interpolation
// of the two half-height crossings.
double Fwhm(const TSpectrumPlot& p, int32_t centre, double step) {
  const double half = p.Plot(centre) / 2;
  int32_t i = centre;
  while (p.Plot(i) > half)
    ++i;
  const double right = (i - 1) + (p.Plot(i - 1) - half) / (p.Plot(i - 1) - p.Plot(i));
  int32_t j = centre;
  while (p.Plot(j) > half)
    --j;
  const double left = (j + 1) - (p.Plot(j + 1) - half) / (p.Plot(j + 1) - p.Plot(j));
  return (right - left) * step;
}

} // namespace

TEST_F(SpectrumPlotTest, LineShapesAgainstClosedForms) {
  struct TCase {
    double g, l, step, area, areaTol, peak, fwhm;
  };
  const double ln2 = std::log(2.0);
  const TCase cases[] = {
      {1, 0, 0.01, 1.0, 1e-6, 2 * std::sqrt(ln2 / M_PI), 1.0},
      // Cut at 604 samples: (2/pi) arctan(12.08) and the end term.
      {0, 1, 0.01, 0.947463, 1e-5, 2 / M_PI, 1.0},
      {1, 1, 0.02, 0.973654, 1e-5, 0.4491109, 0.5346 + std::sqrt(0.2166 + 1)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "G " << c.g << " L " << c.l);
    const int32_t n = 4001;
    Grid(0, c.step * (n - 1), n, c.g, c.l);
    auto p = Plot();
    ASSERT_EQ(p->Shape.size(), 2u * 604 + 1); // nearest(SumWidths * 6 / Step + 4)
    Stick(*p, c.step * 2000, 1);
    p->Convolute();
    double area = 0;
    for (int32_t i = 0; i < n; ++i)
      area += p->Plot(i) * c.step;
    EXPECT_NEAR(area, c.area, c.areaTol);
    EXPECT_NEAR(p->Plot(2000), c.peak, 1e-6);
    EXPECT_NEAR(Fwhm(*p, 2000, c.step), c.fwhm, 1e-3);
    // A second convolution changes nothing; Clear allows a new one.
    const TDoubleArray once = p->Samples;
    p->Convolute();
    EXPECT_EQ(p->Samples, once);
    p->Clear();
    Stick(*p, c.step * 2000, 2);
    p->Convolute();
    EXPECT_DOUBLE_EQ(p->Plot(2000), 2 * once[2000]);
  }
  // The closed form of the cut Lorentzian itself.
  EXPECT_NEAR(2 / M_PI * std::atan(12.08), 0.94742, 1e-5);
}

TEST_F(SpectrumPlotTest, StickSpectrumAndSumOfWidths) {
  TConvolutionParameters c;
  c.Gaussian = 1;
  EXPECT_TRUE(c.IsStickSpectrum(0.4));
  EXPECT_FALSE(c.IsStickSpectrum(0.3));
  c.Zero();
  EXPECT_TRUE(c.IsStickSpectrum(1e-9));
  EXPECT_TRUE(c.IsStickSpectrum(-1e-9));
  // A user line shape of negative Width counts with its magnitude.
  auto* shape = TMNode::New<TLineshape>(sim);
  shape->SetParameter(TLineshape::pWidth, -0.5);
  shape->SetText("x");
  sim->SetParameter(S::pGaussian, 1);
  sim->SetParameter(S::pLorentzian, 0.25);
  c.SetFromSimulation(sim);
  ASSERT_EQ(c.Lineshape, shape);
  EXPECT_DOUBLE_EQ(c.SumWidths(), 1.75);
}

TEST_F(SpectrumPlotTest, VoigtTableEqualsDirectConvolution) {
  // The Voigt spectrum of one stick against the Gaussian spectrum convolved
  // here with the Lorentzian density on the same grid. WidthMult 20 keeps
  // both windows beyond +-10 FWHM.
  const double step = 0.02;
  const int32_t n = 6001, c = 3000;
  sim->SetSetting(S::sWidthMult, 20);
  Grid(0, step * (n - 1), n, 1, 1);
  auto voigt = Plot();
  Stick(*voigt, step * c, 1);
  voigt->Convolute();
  Grid(0, step * (n - 1), n, 1, 0);
  auto gauss = Plot();
  Stick(*gauss, step * c, 1);
  gauss->Convolute();
  const double peak = voigt->Plot(c);
  const int32_t range = int32_t(10 * 1.6376 / step);
  double worst = 0;
  for (int32_t i = c - range; i <= c + range; ++i) {
    double sum = 0;
    for (int32_t j = 0; j < n; ++j) {
      const double d = (i - j) * step;
      sum += gauss->Plot(j) * (0.5 / M_PI) / (d * d + 0.25) * step;
    }
    worst = std::max(worst, std::fabs(sum - voigt->Plot(i)));
  }
  EXPECT_LT(worst, 1e-4 * peak);
}

TEST_F(SpectrumPlotTest, SticksConvolvedExactlyAndOnlyInTheirWindow) {
  const double step = 0.01;
  const int32_t n = 1001;
  Grid(0, step * (n - 1), n, 0.05, 0.05);
  auto p = Plot();
  const int32_t h = int32_t(p->Shape.size() / 2);
  ASSERT_EQ(h, 64);
  const int32_t at[] = {300, 340, n - 20}; // the last within h of the end
  const double in[] = {1, 2.5, 0.7};
  for (int k = 0; k < 3; ++k)
    Stick(*p, at[k] * step, in[k]);
  p->Convolute();
  for (int32_t i = 0; i < n; ++i) {
    double expected = 0;
    bool near = false;
    for (int k = 0; k < 3; ++k)
      if (std::abs(i - at[k]) <= h) {
        near = true;
        expected += in[k] * Wofz::Voigt((i - at[k]) * step, 0.05, 0.05);
      }
    if (!near)
      EXPECT_EQ(p->Plot(i), 0) << i;
    else
      EXPECT_NEAR(p->Plot(i), expected, 1e-12 * expected) << i;
  }
}

TEST_F(SpectrumPlotTest, UserLineShapeKeepsItsOrientation) {
  auto* shape = TMNode::New<TLineshape>(sim);
  shape->SetText("exp(-(x^2))*(1+x)");
  const double step = 0.01;
  const int32_t n = 2001, c = 1000;
  Grid(0, step * (n - 1), n, 0, 0);
  auto p = Plot();
  ASSERT_EQ(p->Convolution.Lineshape, shape);
  Stick(*p, c * step, 2);
  p->Convolute();
  for (double d : {0.3, -0.3, 1.0, -1.0}) {
    const int32_t k = c + int32_t(std::lround(d / step));
    EXPECT_NEAR(p->Plot(k), 2 * std::exp(-d * d) * (1 + d), 1e-12) << d;
  }
}

TEST_F(SpectrumPlotTest, LineShapeVariablesAndBlankExpression) {
  auto* shape = TMNode::New<TLineshape>(sim);
  shape->SetupVariables();
  ASSERT_EQ(shape->Variables()->Count(), 5);
  const TVariable* made[] = {shape->X, shape->WLor, shape->WGau, shape->Stick, shape->WidthVar};
  const char* names[] = {"x", "wLor", "wGau", "Stick", "Width"};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(made[i]->Name, names[i]);
  EXPECT_EQ(shape->Width(), 1);
  EXPECT_TRUE(TLineshape::StaticClassInfo().InheritsFrom(&TMNodeExprVars::StaticClassInfo()));
  EXPECT_TRUE(sim->IsValidChildClass(&TLineshape::StaticClassInfo()));
  EXPECT_TRUE(shape->IsValidChildClass(&TTable::StaticClassInfo()));
  // A blank expression leaves the Voigt profile.
  TConvolutionParameters c;
  sim->SetParameter(S::pGaussian, 0.3);
  sim->SetParameter(S::pLorentzian, 0.2);
  c.SetFromSimulation(sim);
  EXPECT_EQ(c.Lineshape, nullptr);
  EXPECT_DOUBLE_EQ(c.LineshapeValue(0.1, 0.05, false), Wofz::Voigt(0.1, 0.25, 0.3));
  // The user expression sees the widths as the profile does.
  shape->SetText("wLor*10+wGau+Stick*100+Width*1000+x");
  c.SetFromSimulation(sim);
  ASSERT_EQ(c.Lineshape, shape);
  EXPECT_NEAR(c.LineshapeValue(0.001, 0.05, true), 2.5 + 0.3 + 100 + 1000 + 0.001, 1e-12);
}

TEST_F(SpectrumPlotTest, OldWidthNamesInLineShapes) {
  using SpectrumPlot::ConvertOldLineshapeText;
  EXPECT_EQ(ConvertOldLineshapeText("gau*exp(-x)+lor"), "wgau*exp(-x)+wlor");
  EXPECT_EQ(ConvertOldLineshapeText("gau2"), "wgau2");
  EXPECT_EQ(ConvertOldLineshapeText("gauss+LOR"), "gauss+wLOR");
  for (int32_t version : {10001144, 10001145}) {
    m->FileVersion = version;
    TMemoryStream ms("<Lineshape Name=\"L\" Text=\"gau*exp(-x)+lor\"/>");
    ovXMLRead::TDocumentPtr doc;
    ovXMLRead::ReadXMLFile(doc, ms, "t");
    auto* shape = TMNode::New<TLineshape>(sim);
    shape->ReadProperties(doc->GetDocumentElement(), true);
    EXPECT_EQ(shape->GetText(), version < 10001145 ? "wgau*exp(-x)+wlor" : "gau*exp(-x)+lor");
    delete shape;
  }
}

TEST_F(SpectrumPlotTest, DopplerDoubletAndIntegratedUnits) {
  sim->SetParameter(S::pDoppler, 0.001);
  sim->SetIntensityUnits(S::sIntensityUnits, TIntensityUnits::HonlLondon);
  Grid(990, 1010, 2001, 0, 0);
  auto p = Plot();
  ASSERT_EQ(p->Shape.size(), 1u);
  EXPECT_TRUE(p->UnitShape);
  Stick(*p, 1000, 1);
  EXPECT_EQ(p->NLines, 2);
  p->Convolute();
  EXPECT_DOUBLE_EQ(p->Plot(900), 0.5);
  EXPECT_DOUBLE_EQ(p->Plot(1100), 0.5);
  EXPECT_TRUE(p->IntegratedUints());
  EXPECT_TRUE(p->ConsistentUnits());
  // The axis says so.
  TRecordingCanvas canvas(1000, 800);
  TGraphM g;
  g.SetCurrentCanvas(&canvas);
  g.Start();
  g.Map(990, 1010, 0, 1);
  TPlotRanges ranges;
  p->Show(g, TPlotRange{}, false, true, false, ranges);
  g.Finish();
  const std::string title =
      Units::NameOfIntensityUnit(TIntensityUnits::HonlLondon, true, true, TR::cm1);
  bool found = false;
  for (const TCall& c : canvas.Calls)
    found = found || (c.Kind == K::Text && c.Text == title);
  ASSERT_FALSE(title.empty());
  EXPECT_TRUE(found) << title;
}

TEST_F(SpectrumPlotTest, IgnoredLinesGridEdgesAndMargins) {
  Grid(0, 10, 101, 0, 0);
  sim->SetParameter(S::pSMargin, 2);
  auto p = Plot();
  EXPECT_EQ(p->Margin, 5);
  EXPECT_EQ(p->NPoints, 111);
  Stick(*p, 5, 0);
  Stick(*p, 5, 1, 0, Mixture::AnyColourMarker); // "Hide"
  EXPECT_EQ(p->NLines, 0);
  Stick(*p, 0, 1);
  EXPECT_EQ(p->RawPlot(5), 1);
  sim->SetParameter(S::pSMargin, 0);
  p = Plot();
  EXPECT_EQ(p->Margin, 0);
  Stick(*p, -0.06, 1);
  std::unique_ptr<Exception> e;
  p->AddLine(Line(-0.06, 1), sim, TR::cm1, e, false, -1);
  EXPECT_EQ(p->NLines, 0);
  // Automatic: (SumWidths + Doppler width) x WidthMult x |SMargin| / Step.
  sim->SetParameter(S::pSMargin, -1);
  sim->SetParameter(S::pGaussian, 0.5);
  p = Plot();
  EXPECT_EQ(p->Margin, 30);
  sim->SetParameter(S::pSMargin, -2);
  sim->SetParameter(S::pDoppler, 1e-3); // 0.01 at 10 cm-1
  p = Plot();
  EXPECT_EQ(p->Margin, std::lround(0.51 * 6 * 2 / 0.1));
}

TEST_F(SpectrumPlotTest, WideLinesSpreadAsTheirOwnLorentzian) {
  const double step = 0.01;
  const int32_t n = 2001;
  Grid(0, step * (n - 1), n, 0.05, 0);
  auto p = Plot();
  ASSERT_GT(p->Shape.size(), 1u);
  const double w = 0.05;
  Stick(*p, 10, 2, w);
  const int32_t nn = int32_t(std::nearbyint(2 * 6 * w / step + 4));
  double sum = 0;
  for (int32_t i = 0; i < p->NPoints; ++i)
    sum += p->RawPlot(i);
  EXPECT_NEAR(sum, 2 * (2 / M_PI) * std::atan(2 * nn * step / w), 1e-3);
  EXPECT_EQ(p->RawPlot(1000 + nn + 1), 0);
  EXPECT_GT(p->RawPlot(1000 + nn), 0);
  EXPECT_TRUE(p->HasWidths);
  EXPECT_EQ(p->NLines, 1);
  // A window past an end of the array is cut there.
  p->Clear();
  Stick(*p, 0.05, 1, w);
  double cut = 0;
  for (int32_t i = 0; i < p->NPoints; ++i)
    cut += p->RawPlot(i);
  EXPECT_LT(cut, sum / 2 * 0.9);
  // A line far wider than the grid: the window is held in 64 bits and
  // clamped to the array.
  p->Clear();
  Stick(*p, 10, 1, 1e9 * step);
  for (int32_t i = 0; i < p->NPoints; ++i) {
    ASSERT_TRUE(std::isfinite(p->RawPlot(i)));
    ASSERT_GT(p->RawPlot(i), 0);
  }
  p->Clear();
  Stick(*p, -1e15, 1, 1e9 * step); // centre outside every grid
  for (int32_t i = 0; i < p->NPoints; ++i)
    ASSERT_TRUE(std::isfinite(p->RawPlot(i)));
}

TEST_F(SpectrumPlotTest, LifetimeModels) {
  struct TCase {
    TLifeModel model;
    double strength, width;
  };
  const TCase cases[] = {
      {TLifeModel::lmNone, 3, 0},
      {TLifeModel::lmWidth, 3, 0.2},
      {TLifeModel::lmProduct, 2, 0},
      {TLifeModel::lmProductWidth, 2, 0.2},
      {TLifeModel::lmParent, 10, 0},
      {TLifeModel::lmParentWidth, 10, 0.2},
      {TLifeModel::lmGate, 3 * std::exp(-0.02), 0},
      {TLifeModel::lmGateWidth, 3, 0.2},
  };
  TSpectrumPlot p(TR::cm1, false);
  p.RefWidth = 0.1;
  for (const TCase& c : cases) {
    p.LifeModel = c.model;
    double w = 0.2, s = 3;
    p.AdjustStrengthAndWidth(w, s);
    EXPECT_NEAR(s, c.strength, 1e-14) << int(c.model);
    EXPECT_EQ(w, c.width) << int(c.model);
  }
}

TEST_F(SpectrumPlotTest, ErrorsAndWarnings) {
  Grid(0, 10, 101, 0.5, 0.5);
  auto p = Plot();
  p->SetNDF(2);
  EXPECT_EQ(p->Step(), 10);
  try {
    p->SetNDF(1);
    FAIL();
  } catch (const EReportException& x) {
    EXPECT_EQ(x.Message, "nDF must be > 1");
  }
  for (auto [g, l, text] : {std::tuple{-1.0, -1.0, "Negative Lorentzian linewidth"},
                            std::tuple{-1.0, 1.0, "Negative Gaussian linewidth"}}) {
    sim->SetParameter(S::pGaussian, g);
    sim->SetParameter(S::pLorentzian, l);
    try {
      Plot();
      FAIL();
    } catch (const EReportException& x) {
      EXPECT_EQ(x.Message, text);
    }
  }
  sim->SetParameter(S::pGaussian, 0.5);
  sim->SetParameter(S::pLorentzian, 0.5);
  p = Plot();
  std::unique_ptr<Exception> e;
  p->AddLine(Line(5, 1, -0.1), sim, TR::cm1, e, false, -1);
  ASSERT_TRUE(e);
  EXPECT_STREQ(e->ClassName(), "EWarningException");
  EXPECT_EQ(e->Message, "Lines with negative width discarded");
  EXPECT_EQ(p->NLines, 0);
  // Level line shapes on both levels.
  e.reset();
  auto saved = SpectrumPlot::LevelLineshapes;
  static const int upper = 1, lower = 2;
  SpectrumPlot::LevelLineshapes = [](const TLine&, const void*& u, const void*& l) {
    u = &upper;
    l = &lower;
  };
  p->AddLine(Line(5, 1), sim, TR::cm1, e, true, -1);
  SpectrumPlot::LevelLineshapes = saved;
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message, "Custom lineshapes for both upper and lower states");
  EXPECT_EQ(p->NLines, 0);
  // A line without levels has no level line shape: it is drawn as it is.
  e.reset();
  EXPECT_NO_THROW(p->AddLine(Line(5, 1), sim, TR::cm1, e, true, -1));
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(p->NLines, 1);
}

TEST_F(SpectrumPlotTest, ParallelSumEqualsSerial) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> pos(-2, 102), lg(-6, 0);
  // The last grid is long enough for the shares to be merged on several
  // threads.
  struct TCase {
    int32_t lines, workers, points;
  };
  for (auto [lines, workers, points] :
       {TCase{7, 4, 5001}, TCase{10000, 2, 5001}, TCase{10000, 3, 5001}, TCase{10000, 8, 5001},
        TCase{20000, 8, 400001}}) {
    SCOPED_TRACE(testing::Message() << lines << " lines, " << workers << " workers");
    Grid(0, 100, points, 0.3, 0.2);
    TLineList list(TR::cm1, false);
    for (int32_t i = 0; i < lines; ++i)
      Add(list, Line(pos(rng), std::pow(10, lg(rng)), i % 3 == 0 ? 0.1 : 0, i % 4));
    OVWork::StartWorkers(0);
    auto serial = Plot();
    std::unique_ptr<Exception> e;
    serial->AddIn(&list, sim, e, 0, -1);
    ASSERT_FALSE(e);
    serial->Convolute();
    OVWork::StartWorkers(workers);
    auto parallel = Plot();
    parallel->AddIn(&list, sim, e, 0, -1);
    ASSERT_FALSE(e);
    parallel->Convolute();
    EXPECT_EQ(parallel->NLines, serial->NLines);
    for (int32_t i = 0; i < serial->NPoints; ++i)
      ASSERT_NEAR(parallel->RawPlot(i), serial->RawPlot(i), 1e-12 * std::fabs(serial->RawPlot(i)))
          << i;
  }
}

// A list in the plot's own units is run through one loop that settles the
// grid, conversions and intensity recipe once: every sample, count and
// warning is the one line-by-line AddLine gives, to the bit, whatever the
// intensity units, lifetime model, Doppler splitting and kind of line.
TEST_F(SpectrumPlotTest, ListRunEqualsLineByLine) {
  using IU = TIntensityUnits;
  struct TCase {
    IU units;
    TLifeModel life;
    bool preserveArea;
    double doppler;
  };
  const TCase cases[] = {
      {IU::Arbitrary, TLifeModel::lmWidth, true, 0},
      {IU::Squared, TLifeModel::lmProduct, true, 0},
      {IU::HonlLondon, TLifeModel::lmNone, false, 0},
      {IU::nm2MHzperMolecule, TLifeModel::lmParentWidth, false, 0},
      {IU::Arbitrary, TLifeModel::lmWidth, true, 2e-4},
      // runs of plain sticks, weighed by the strength and by its square
      {IU::Squared, TLifeModel::lmNone, true, 0},
      {IU::Arbitrary, TLifeModel::lmGateWidth, true, 0},
  };
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> pos(-3, 103), lg(-6, 0), u(0, 1);
  TLineList list(TR::cm1, false);
  for (int32_t i = 0; i < 3000; ++i) {
    // Widths: none, below the grid's resolution, spread as a Lorentzian,
    // and now and then a negative one (discarded with a warning).
    const double r = u(rng);
    const double width = r < 0.4 ? 0 : r < 0.7 ? 0.01 : r < 0.98 ? 0.2 : -0.1;
    TLine l = Line(pos(rng), std::pow(10, lg(rng)) * (i % 17 == 0 ? 0 : 1), width,
                   i % 29 == 0 ? Mixture::AnyColourMarker : i % 5);
    l.SetColourAndType(l.Colour(),
                       i % 3 ? TTransitionType::ttDipole : TTransitionType::ttQuadrupole);
    Add(list, l);
  }
  OVWork::StartWorkers(0);
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.units));
    Grid(0, 100, 5001, 0.06, 0.04);
    sim->SetIntensityUnits(S::sIntensityUnits, c.units);
    sim->SetLifeModel(c.life);
    sim->SetFlag(S::sPreserveArea, c.preserveArea);
    sim->SetParameter(S::pDoppler, c.doppler);
    sim->SetParameter(S::pIScale, 1.7);
    auto run = Plot();
    std::unique_ptr<Exception> runError;
    run->AddIn(&list, sim, runError, 0, -1);
    auto one = Plot();
    std::unique_ptr<Exception> oneError;
    for (int32_t i = 0; i < list.NLines; ++i)
      one->AddLine(*list.GetPLine(i), sim, TR::cm1, oneError, false, i);
    ASSERT_TRUE(runError && oneError);
    EXPECT_EQ(runError->Message, oneError->Message);
    EXPECT_EQ(run->NLines, one->NLines);
    EXPECT_EQ(run->TotalIntensity, one->TotalIntensity);
    EXPECT_EQ(run->HasWidths, one->HasWidths);
    EXPECT_EQ(run->HasZeroWidths, one->HasZeroWidths);
    EXPECT_EQ(run->Samples, one->Samples);
  }
}

// Long runs of plain sticks, a few thousand lines piled on a dozen samples
// with strengths over sixteen decades (so that any other order of the sums
// shows in the last bits), broken now and then by a line with a width, a
// hidden one or one of no strength: every sample takes its lines in list
// order, as line-by-line AddLine does, across the runs' and blocks' ends.
TEST_F(SpectrumPlotTest, LongStickRunsKeepTheListOrder) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> pos(-1, 11), lg(-16, 0);
  TLineList list(TR::cm1, false);
  for (int32_t i = 0; i < 7000; ++i) {
    const double width = i % 1500 == 1499 ? 0.5 : 0;
    const int32_t colour = i % 2111 == 7 ? Mixture::AnyColourMarker : 0;
    Add(list, Line(pos(rng), i % 997 == 3 ? 0 : std::pow(10, lg(rng)), width, colour));
  }
  OVWork::StartWorkers(0);
  Grid(0, 10, 11, 0, 0);
  auto run = Plot();
  std::unique_ptr<Exception> e;
  run->AddIn(&list, sim, e, 0, -1);
  ASSERT_FALSE(e);
  auto one = Plot();
  for (int32_t i = 0; i < list.NLines; ++i)
    one->AddLine(*list.GetPLine(i), sim, TR::cm1, e, false, i);
  ASSERT_FALSE(e);
  EXPECT_EQ(run->NLines, one->NLines);
  EXPECT_EQ(run->TotalIntensity, one->TotalIntensity);
  EXPECT_EQ(run->HasZeroWidths, one->HasZeroWidths);
  EXPECT_EQ(run->Samples, one->Samples);
}

namespace {
std::vector<TOrvanteWorker*> g_taken;
int g_waits = 0;
// The first wait for a free worker is given up (as a user abort does), after
// the workers held by the test are let go; later waits are plain.
TWaitResult AbortFirstWait(const std::atomic<TEvent*>& event, uint32_t timeout, bool returnOnAbort,
                           const Worker::TOnShowStatus& status) {
  if (g_waits++ == 0) {
    for (TOrvanteWorker* w : g_taken)
      w->Skip();
    return TWaitResult::wrAbandoned;
  }
  return Worker::SimpleWait(event, timeout, returnOnAbort, status);
}
} // namespace

TEST_F(SpectrumPlotTest, AbortWhileWaitingForAWorker) {
  Grid(0, 100, 1001, 0.3, 0);
  TLineList list(TR::cm1, false);
  for (int32_t i = 0; i < 100; ++i)
    Add(list, Line(i, 1));
  OVWork::StartWorkers(3);
  g_taken.clear();
  g_waits = 0;
  for (int i = 0; i < 3; ++i) {
    auto* w = dynamic_cast<TOrvanteWorker*>(Worker::FindWorker());
    ASSERT_NE(w, nullptr);
    g_taken.push_back(w);
  }
  auto p = Plot();
  Worker::SetDoWait(&AbortFirstWait);
  std::unique_ptr<Exception> e;
  EXPECT_THROW(p->AddIn(&list, sim, e, 0, -1), EAbort);
  Worker::SetDoWait(nullptr);
  Worker::Aborted.store(false);
  EXPECT_EQ(p->NLines, 0);
  // The pool is whole again.
  EXPECT_EQ(Worker::NFreeWorkers(), 3);
}

TEST_F(SpectrumPlotTest, ColouredPartsAndMerging) {
  Grid(0, 10, 101, 0.5, 0);
  TMultiColouredSpectrumPlot p(sim);
  p.InitializeFromSimulation(sim, false, true);
  Stick(p, 2, 1, 0, 5);
  Stick(p, 4, 1, 0, 2);
  Stick(p, 6, 1, 0, 5);
  std::vector<int32_t> colours;
  p.GetColoursUsed(colours);
  EXPECT_EQ(colours, (std::vector<int32_t>{2, 5}));
  EXPECT_EQ(p.NLines, 3);
  EXPECT_EQ(p.Parts[1]->NLines, 2);
  // A worker's plot with a colour missing here hands its part over.
  auto other = p.Another(sim);
  Stick(*other, 8, 1, 0, 7);
  Stick(*other, 3, 1, 0, 2);
  TSpectrumPlot* moved = static_cast<TMultiColouredSpectrumPlot&>(*other).Parts[1].get();
  p.AddInPlot(*other);
  p.GetColoursUsed(colours);
  EXPECT_EQ(colours, (std::vector<int32_t>{2, 5, 7}));
  EXPECT_EQ(p.Parts[2].get(), moved);
  EXPECT_EQ(p.Parts[0]->NLines, 2);
  EXPECT_EQ(p.NLines, 5);
  other.reset(); // frees only its own part
  TSpectrumPlot plain(TR::cm1, false);
  EXPECT_THROW(p.AddInPlot(plain), EInvalidCast);
  // Parallel accumulation of a coloured plot.
  TLineList list(TR::cm1, false);
  for (int32_t i = 0; i < 20; ++i)
    Add(list, Line(0.5 * i, 1, 0, i % 3));
  OVWork::StartWorkers(4);
  p.Clear();
  std::unique_ptr<Exception> e;
  p.AddIn(&list, sim, e, 0, -1);
  p.GetColoursUsed(colours);
  EXPECT_EQ(colours, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(p.NLines, 20);
  EXPECT_EQ(p.Parts[0]->NLines + p.Parts[1]->NLines + p.Parts[2]->NLines, 20);
}

namespace {

struct TDrawing : TRecordedGraph {
  TPlotRanges ranges;
  int Texts(const std::string& s) const {
    int n = 0;
    for (const auto& c : canvas.Calls)
      n += c.Kind == K::Text && c.Text == s;
    return n;
  }
};

} // namespace

TEST_F(SpectrumPlotTest, DrawingCurvesAndSticks) {
  sim->SetParameter(S::pFoffset, 1);
  Grid(1, 11, 51, 1, 0); // a curve: step 0.2
  auto p = Plot();
  Stick(*p, 6, 1);
  {
    TDrawing d;
    double x1, x2, y1, y2;
    d.g.MapArg(x1, x2, y1, y2);
    p->Show(d.g, TPlotRange{}, false, false, false, d.ranges);
    double a1, a2, b1, b2;
    d.g.MapArg(a1, a2, b1, b2);
    EXPECT_EQ(std::tie(a1, a2, b1, b2), std::tie(x1, x2, y1, y2));
    ASSERT_EQ(d.ranges.size(), 1u);
    EXPECT_EQ(d.ranges[0].Index, -9);
    EXPECT_EQ(d.ranges[0].Value2, p->Ymax);
    // Map to the strip again to read the device points back.
    GraphRange::MapFromPlotRange(d.g, d.ranges[0]);
    auto lines = d.Polylines();
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].size(), 51u);
    for (int k = 0; k < 51; ++k) {
      EXPECT_NEAR(d.g.WorldX(lines[0][size_t(k)].X), 0 + k * 0.2, 1e-9);
      EXPECT_NEAR(d.g.WorldY(lines[0][size_t(k)].Y), p->Plot(k), 1e-6);
    }
  }
  {
    // Logarithmic: the samples <= 0 are left out.
    auto q = Plot();
    q->Convolute();
    for (int k = 0; k < 51; ++k)
      q->Samples[size_t(k)] = k % 2 ? 1 + k : 0;
    TDrawing d;
    q->Show(d.g, TPlotRange{}, false, false, true, d.ranges);
    auto lines = d.Polylines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 25u);
  }
  // Sticks: one path along y = 0, or separate lines.
  Grid(1, 11, 51, 0, 0);
  for (bool only : {false, true}) {
    auto s = Plot();
    s->SticksOnly = only;
    Stick(*s, 3, 1);
    Stick(*s, 7, 2);
    TDrawing d;
    TPlotRange r = GraphRange::PlotRange(d.g, 0, 1, 0, 2, 0, 0);
    r.Index = 5;
    s->Show(d.g, r, false, false, false, d.ranges);
    auto lines = d.Polylines();
    if (only) {
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[0].size(), 2u);
      EXPECT_NEAR(d.g.WorldX(lines[1][0].X), 6, 1e-9);
    } else {
      ASSERT_EQ(lines.size(), 1u);
      ASSERT_EQ(lines[0].size(), 8u); // start, up-down twice, end
      EXPECT_NEAR(d.g.WorldY(lines[0][0].Y), 0, 1e-9);
      EXPECT_NEAR(d.g.WorldY(lines[0][6].Y), 0, 1e-9);
      EXPECT_NEAR(d.g.WorldX(lines[0][7].X), 10, 1e-9);
    }
  }
  // "Hide" draws nothing; "None" keeps pen 0.
  auto h = Plot();
  Stick(*h, 3, 1);
  h->Colour = Mixture::AnyColourMarker;
  TDrawing d;
  h->Show(d.g, TPlotRange{}, false, true, false, d.ranges);
  EXPECT_TRUE(d.ranges.empty());
  h->Colour = Mixture::ColourNone;
  d.g.Style(0);
  const TGraphicsColor pen0 = d.g.GetLineStyle().Colour();
  h->Show(d.g, TPlotRange{}, false, false, false, d.ranges);
  EXPECT_EQ(d.g.GetLineStyle().Colour(), pen0);
  EXPECT_EQ(d.Polylines().size(), 1u);
}

TEST_F(SpectrumPlotTest, Limits) {
  Grid(0, 10, 101, 1, 0);
  auto p = Plot();
  EXPECT_FALSE(p->FindLimits(false, nullptr));
  EXPECT_EQ(p->Ymax, p->Ymin + 1);
  // Sticks added after the convolution stay sticks: Clear re-arms it.
  Stick(*p, 5, 2);
  p->FindLimits(false, nullptr);
  EXPECT_EQ(p->Ymax, 2);
  p->Clear();
  Stick(*p, 5, 2);
  sim->SetFlag(S::sAutoMin, true);
  sim->SetFlag(S::sAutoMax, false);
  sim->SetParameter(S::pYmax, 7);
  sim->SetThisModified(false);
  EXPECT_TRUE(p->FindLimits(false, sim));
  EXPECT_EQ(sim->GetParameter(S::pYmin), p->Ymin);
  EXPECT_LT(p->Ymin, 1e-20); // the far tail of the Gaussian table
  EXPECT_EQ(p->Ymax, 7);
  EXPECT_FALSE(sim->Modified());
  EXPECT_TRUE(p->FindLimits(true, nullptr));
  EXPECT_NEAR(p->Ymax, std::log(2 * Wofz::Voigt(0, 0, 1)), 1e-12);
}

TEST_F(SpectrumPlotTest, ColouredStrips) {
  sim->SetIntensityUnits(S::sIntensityUnits, TIntensityUnits::HonlLondon);
  Grid(0, 10, 101, 1, 0);
  for (bool separate : {true, false}) {
    sim->SetFlag(S::sShowSum, separate);
    TMultiColouredSpectrumPlot p(sim);
    p.InitializeFromSimulation(sim, false, true);
    Stick(p, 3, 1, 0, 1);
    Stick(p, 6, 1, 0, 2);
    TDrawing d;
    p.Show(d.g, TPlotRange{}, separate, true, false, d.ranges);
    const std::string title =
        Units::NameOfIntensityUnit(TIntensityUnits::HonlLondon, false, true, TR::cm1);
    ASSERT_FALSE(title.empty());
    if (separate) {
      ASSERT_EQ(d.ranges.size(), 3u);
      const double f[3][2] = {{0, 0.95 / 3}, {1.0 / 3, 1.95 / 3}, {2.0 / 3, 2.95 / 3}};
      const int32_t index[3] = {-9, -10, -11};
      for (int i = 0; i < 3; ++i) {
        const TPlotRange& r = d.ranges[size_t(i)];
        const int strip = i == 0 ? 2 : i - 1; // the sum is drawn first, on top
        EXPECT_NEAR(r.Fraction1, f[strip][0], 1e-12);
        EXPECT_NEAR(r.Fraction2, f[strip][1], 1e-12);
        EXPECT_EQ(r.Index, index[i]);
      }
      EXPECT_EQ(d.Texts(title), 3);
    } else {
      ASSERT_EQ(d.ranges.size(), 2u);
      EXPECT_EQ(d.Texts(title), 1);
    }
  }
  {
    // Separate scales in one band: each curve its own limits, one axis.
    sim->SetFlag(S::sShowSum, true);
    sim->SetFlag(S::sSeparateScales, true);
    TMultiColouredSpectrumPlot p(sim);
    p.InitializeFromSimulation(sim, false, true);
    Stick(p, 3, 1, 0, 1);
    Stick(p, 6, 3, 0, 2);
    TDrawing d;
    p.Show(d.g, TPlotRange{}, false, true, false, d.ranges);
    ASSERT_EQ(d.ranges.size(), 3u);
    const double peak = Wofz::Voigt(0, 0, 1);
    EXPECT_NEAR(d.ranges[0].Value2, 3 * peak, 1e-9); // the sum's own
    EXPECT_NEAR(d.ranges[1].Value2, peak, 1e-12);
    EXPECT_NEAR(d.ranges[2].Value2, 3 * peak, 1e-12);
    EXPECT_EQ(
        d.Texts(Units::NameOfIntensityUnit(TIntensityUnits::HonlLondon, false, true, TR::cm1)), 1);
    sim->SetFlag(S::sSeparateScales, false);
    sim->SetFlag(S::sShowSum, false);
  }
  TMultiColouredSpectrumPlot empty(sim);
  empty.InitializeFromSimulation(sim, false, true);
  TDrawing d;
  empty.Show(d.g, TPlotRange{}, false, true, false, d.ranges);
  EXPECT_TRUE(d.ranges.empty());
  EXPECT_TRUE(d.Polylines().empty());
}

namespace {
std::unique_ptr<TFitPlot> FitPlot(TSimulation* sim, const std::vector<double>& positions) {
  auto f = std::make_unique<TFitPlot>(TR::cm1, false);
  f->InitializeFromSimulation(sim, false, true);
  f->SetNDF(int32_t(positions.size()));
  f->Positions = positions;
  f->Clear();
  return f;
}
} // namespace

TEST_F(SpectrumPlotTest, FitPlotEvaluatesTheProfileSum) {
  Grid(0, 100, 1000, 0.4, 0.3);
  sim->SetParameter(S::pOThreshold, 0);
  const std::vector<double> positions = {10, 10.5, 11, 13, 20};
  auto f = FitPlot(sim, positions);
  TLineList* list = new TLineList(TR::cm1, false);
  const double at[] = {10.2, 12, 30}, in[] = {1, 2, 5}, w[] = {0, 0.125, 0};
  for (int k = 0; k < 3; ++k)
    Add(*list, Line(at[k], in[k], w[k]));
  m->SetLineList(list);
  std::unique_ptr<Exception> e;
  f->MakeFromSimulation(sim, false, e);
  ASSERT_FALSE(e);
  ASSERT_EQ(f->nDF, 5);
  EXPECT_EQ(f->Positions, positions);
  for (size_t i = 0; i < positions.size(); ++i) {
    double expected = 0;
    for (int k = 0; k < 3; ++k)
      expected += in[k] * Wofz::Voigt(positions[i] - at[k], 0.3 + w[k], 0.4);
    EXPECT_NEAR(f->Plot(int32_t(i)), expected, 1e-12 * expected) << i;
  }
  // The line at 30 lies outside 10..20 and still reaches every position.
  EXPECT_GT(f->Plot(4), in[1] * Wofz::Voigt(8, 0.4, 0.4));
  const std::string file = testing::TempDir() + "fitplot.txt";
  f->SaveToFile(file);
  std::ifstream in_(file);
  std::string line;
  int lines = 0;
  while (std::getline(in_, line)) {
    std::istringstream s(line);
    double a, b;
    s >> a >> b;
    EXPECT_EQ(a, positions[size_t(lines)]);
    EXPECT_NEAR(b, f->Plot(lines), 1e-9 * std::fabs(b));
    ++lines;
  }
  EXPECT_EQ(lines, 5);
  std::remove(file.c_str());
}

TEST_F(SpectrumPlotTest, FitPlotErrors) {
  Grid(0, 100, 1000, 0, 0);
  auto f = FitPlot(sim, {1, 2, 3});
  try {
    Stick(*f, 50, 1);
    FAIL();
  } catch (const EReportException& x) {
    EXPECT_EQ(x.Message.rfind("Invalid linewidth or intensity for line at ", 0), 0u) << x.Message;
  }
  static const int shape = 0;
  try {
    f->AddLine(0, TTransitionType::ttDipole, 2, 1, 0, TR::cm1, &shape);
    FAIL();
  } catch (const Exception& x) {
    EXPECT_EQ(x.Message, "Not Yet Implemented");
  }
  EXPECT_THROW(f->SetNDF(1), EReportException);
}

TEST_F(SpectrumPlotTest, FitPlotDopplerWithOffsetInWavelengths) {
  sim->SetUnits(S::sPlotUnits, TR::nmVac);
  sim->SetParameter(S::pDoppler, 1e-4);
  Grid(400, 600, 100, 0.01, 0.01);
  // The same line at 600 nm drawn with offsets 0 and 100: the positions
  // move by the offset and the doublet with them.
  auto make = [&](double offset) {
    sim->SetParameter(S::pFoffset, offset);
    std::vector<double> positions;
    for (int i = 0; i <= 400; ++i)
      positions.push_back(599 - offset + i * 0.005);
    auto f = std::make_unique<TFitPlot>(TR::nmVac, false);
    f->InitializeFromSimulation(sim, false, true);
    f->SetNDF(int32_t(positions.size()));
    f->Positions = positions;
    f->Clear();
    f->AddLine(0, TTransitionType::ttDipole, 600, 1, 0, TR::nmVac, nullptr);
    return f;
  };
  auto plain = make(0);
  auto shifted = make(100);
  for (int32_t i = 0; i <= 400; ++i)
    ASSERT_NEAR(shifted->Plot(i), plain->Plot(i), 1e-9 * plain->Plot(i)) << i;
  // The split of 600 nm by 1e-4 of its wavenumber is 0.06 nm.
  // Two components: the plot has two maxima, at 500 -+ 0.05.
  EXPECT_GT(plain->Plot(188), plain->Plot(200));
  EXPECT_GT(plain->Plot(212), plain->Plot(200));
  EXPECT_GT(plain->Plot(188), plain->Plot(186));
  EXPECT_GT(plain->Plot(188), plain->Plot(190));
}

TEST_F(SpectrumPlotTest, FitPlotScreeningDoesNotDependOnOrderOrWorkers) {
  Grid(0, 100, 1000, 0.2, 0.2);
  sim->SetParameter(S::pOThreshold, 1e-3);
  std::vector<double> positions;
  for (int i = 0; i < 200; ++i)
    positions.push_back(40 + i * 0.1);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> pos(0, 100), lg(-6, 0);
  std::vector<TLine> lines;
  for (int i = 0; i < 300; ++i)
    lines.push_back(Line(pos(rng), std::pow(10, lg(rng))));
  auto run = [&](bool reversed, int workers) {
    TLineList list(TR::cm1, false);
    for (size_t i = 0; i < lines.size(); ++i)
      Add(list, lines[reversed ? lines.size() - 1 - i : i]);
    OVWork::StartWorkers(workers);
    auto f = FitPlot(sim, positions);
    std::unique_ptr<Exception> e;
    f->AddIn(&list, sim, e, 0, -1);
    EXPECT_FALSE(e);
    return f->Samples;
  };
  const TDoubleArray a = run(false, 0);
  for (auto [reversed, workers] : {std::pair{true, 0}, std::pair{false, 4}, std::pair{true, 4}}) {
    const TDoubleArray b = run(reversed, workers);
    for (size_t i = 0; i < a.size(); ++i)
      ASSERT_NEAR(b[i], a[i], 1e-12 * a[i]) << i << " " << reversed << " " << workers;
  }
}

TEST_F(SpectrumPlotTest, FitPlotKeepsItsPositionCount) {
  sim->SetSetting(S::snDF, 1000);
  auto f = std::make_unique<TFitPlot>(TR::cm1, false);
  f->SetNDF(5);
  for (int i = 0; i < 5; ++i)
    f->Positions[size_t(i)] = 10 + i;
  m->SetLineList(new TLineList(TR::cm1, false));
  std::unique_ptr<Exception> e;
  f->MakeFromSimulation(sim, false, e);
  EXPECT_EQ(f->nDF, 5);
  EXPECT_EQ(f->Margin, 0);
  EXPECT_EQ(f->Fmin, 10);
  EXPECT_EQ(f->Fmax, 14);
  auto other = f->Another(sim);
  EXPECT_EQ(static_cast<TFitPlot&>(*other).Positions, f->Positions);
}

// A program may run the pool with workers of its own kind, which take no
// plot jobs: the sum is then made on the calling thread, and the workers are
// left free (a worker taken and given no job kept the wait for them going).
TEST_F(SpectrumPlotTest, APoolOfOtherWorkersSumsOnTheCallingThread) {
  Grid(0, 100, 5001, 0.3, 0.2);
  TLineList list(TR::cm1, false);
  for (int32_t i = 0; i < 500; ++i)
    Add(list, Line(0.2 * i, 1.0 + i % 7, i % 3 == 0 ? 0.1 : 0));
  std::unique_ptr<Exception> e;
  OVWork::StartWorkers(0);
  auto serial = Plot();
  serial->AddIn(&list, sim, e, 0, -1);
  ASSERT_FALSE(e);
  Worker::StartWorkers(4, &TInterlockedWorker::Create);
  auto fit = FitPlot(sim, {10.0, 50.5, 90.0});
  fit->AddIn(&list, sim, e, 0, -1);
  ASSERT_FALSE(e);
  EXPECT_EQ(Worker::NFreeWorkers(), 4);
  auto pooled = Plot();
  pooled->AddIn(&list, sim, e, 0, -1);
  ASSERT_FALSE(e);
  EXPECT_EQ(Worker::NFreeWorkers(), 4);
  EXPECT_EQ(pooled->Samples, serial->Samples);
}

TEST(GraphRangeTest, Ranges) {
  using namespace GraphRange;
  TRecordingCanvas canvas(1000, 800);
  TGraphM g;
  g.SetCurrentCanvas(&canvas);
  g.Start();
  g.Map(0, 10, 0, 1);
  const TPlotRange r = PlotRange(g, 1, 0, 5, 10, 0, 0);
  EXPECT_EQ(r.Fraction1, 0);
  EXPECT_EQ(r.Fraction2, 1);
  EXPECT_EQ(r.Value1, 10);
  EXPECT_EQ(r.Value2, 5);
  EXPECT_NEAR(ValueToY(7.5, r, g), 0.5, 1e-15);
  TPlotRange flat{0.3, 0.3, 4, 9, 0, 1};
  EXPECT_EQ(FractionToValue(0.7, flat), 4);
  EXPECT_TRUE(IsNullPlotRange(TPlotRange{}));
  EXPECT_FALSE(IsNullPlotRange(TPlotRange{0, 0, 0, 0, 0, -9}));
  const TPlotRange half{0, 0.5, 0, 1, 0, 0};
  EXPECT_TRUE(RangeOverlaps(0.2, 0.2, half));
  EXPECT_FALSE(RangeOverlaps(0.4, 0.9, half));
  EXPECT_TRUE(RangeOverlaps(0.45, 0.05, half));
  // Nothing to find.
  double y = 0.25;
  EXPECT_EQ(FindYRange(y, g, {}, -100, 100), -1);
  EXPECT_DOUBLE_EQ(y, 0.25);
  // Two overlapping strips that both qualify.
  TPlotRanges ranges = {TPlotRange{0, 0.6, 0, 6, 0, 1}, TPlotRange{0.4, 1, 0, 6, 0, 2}};
  bool ambiguous = false;
  y = 0.5;
  EXPECT_LT(FindYRange(y, g, ranges, -100, 100, &ambiguous), 0);
  EXPECT_TRUE(ambiguous);
  y = 0.8;
  EXPECT_EQ(FindYRange(y, g, ranges, -100, 100, &ambiguous), 1);
  EXPECT_FALSE(ambiguous);
  EXPECT_NEAR(y, 4, 1e-12);
  // An exact hit wins over a near miss: clear, not ambiguous.
  ranges[1].Fraction1 = 0.5 + g.PixelSize(false);
  y = 0.5;
  EXPECT_EQ(FindYRange(y, g, ranges, -100, 100, &ambiguous), 0);
  EXPECT_FALSE(ambiguous);
  // Only the strips of the asked identifiers count.
  ranges[1].Fraction1 = 0.4;
  y = 0.5;
  EXPECT_EQ(FindYRange(y, g, ranges, 2, 2, &ambiguous), 1);
  EXPECT_FALSE(ambiguous);
  // The tolerance is three device units.
  const double pix = g.PixelSize(false);
  TPlotRanges one = {TPlotRange{0, 0.5, 0, 1, 0, 0}};
  y = 0.5 + 2.5 * pix;
  EXPECT_EQ(FindYRange(y, g, one, -100, 100), 0);
  y = 0.5 + 3.5 * pix;
  EXPECT_EQ(FindYRange(y, g, one, -100, 100), -1);
}

// The simulation's temperature table plots the spectrum at every
// temperature and reads its centre point: on the sample's R(0) line, alone
// in a narrow window, the values go as the line's intensity, the population
// difference over the partition function, both worked out here.
TEST(TemperatureTable, FollowsTheIntensityOfTheLineAtTheCentre) {
  Startup::InitOrvante();
  std::unique_ptr<TMixture> m(TMNode::New<TMixture>(nullptr));
  m->LoadFromFile(std::string(ORVANTE_SAMPLES_DIR) + "/co.ovt");
  ASSERT_EQ(m->FixupProperties(), nullptr);
  TSimulation* sim = m->GetSimulation(0);
  const double B = 1.922528, D = 6.121e-6, k = 0.69503457;
  auto E = [&](int J) { return B * J * (J + 1) - D * J * J * (J + 1.0) * (J + 1); };
  const double nu = E(1) - E(0);
  sim->SetParameter(TSimulation::pFmin, nu - 1);
  sim->SetParameter(TSimulation::pFmax, nu + 1);
  sim->SetSetting(TSimulation::snDF, 201); // the centre point is the line's position
  sim->SetParameter(TSimulation::pGaussian, 0.02);
  sim->SetParameter(TSimulation::pLorentzian, 0);
  ASSERT_EQ(m->FixupProperties(), nullptr);
  auto intensity = [&](double T) {
    double Q = 0; // to convergence, as the partition function sums beyond Jmax
    for (int J = 0; J <= 300; ++J)
      Q += (2 * J + 1) * std::exp(-E(J) / (k * T));
    return (std::exp(-E(0) / (k * T)) - std::exp(-E(1) / (k * T))) / Q;
  };
  TScriptedPrompts prompts;
  prompts.Texts.push_back("100, 300, 1000");
  Prompts::TScopedPrompts scope(prompts);
  LogCapture log;
  sim->TemperatureTable(sim);
  std::istringstream rows(log.Text());
  std::string line;
  std::map<double, double> values;
  while (std::getline(rows, line)) {
    double T, v;
    if (std::sscanf(line.c_str(), "%lf %lf", &T, &v) == 2) values[T] = v;
  }
  ASSERT_EQ(values.size(), 3u) << log.Text();
  for (double T : {100.0, 1000.0})
    EXPECT_NEAR(values[T] / values[300], intensity(T) / intensity(300),
                1e-5 * intensity(T) / intensity(300))
        << T;
  EXPECT_EQ(sim->GetParameter(TSimulation::pTemperature), 300);
}
