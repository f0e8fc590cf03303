// The search run on a project's stored line window without the window: the
// rotor's R lines 2B(J+1) - 4D(J+1)^3 stored as lines, the peaks of a
// line-list overlay at the true positions, and what the nearest-peak pass,
// the search, the regeneration and the pruning leave in the stored lines.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "orvante/app/AutoFit.h"
#include "orvante/app/Main.h"
#include "orvante/fit/LineList.h"
#include "orvante/fit/LineNoForm.h"
#include "orvante/fit/Obs.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/orvante/RotorModel.h"
#include "utils/RunTime.h"
#include "utils/xml/ovDOM.h"

namespace {

// These are the constants the peak lists are built from. A test may start its model and stored
// lines from the same values or from shifted ones. R(0), for instance, lies at 4 - 0.00004 =
// 3.99996.
constexpr double TrueB = 2.0, TrueD = 1e-5;

// The difference of the rotor energies BJ(J+1) - DJ²(J+1)² between J+1 and J. For J = 2 with the
// true constants, k is 3 and the result is 12 - 0.00108 = 11.99892.
double RLine(int32_t J, double B, double D) {
  const double k = J + 1;
  return 2 * B * k - 4 * D * k * k * k;
}

struct TMark {
  int32_t J;
  double StdDev;  // AutoFitWeight: a trial line, CheckWeight: a check line
  // Changes the upper level and the label only. StoreLines still places the line at RLine(J), so a
  // mark with dJ = 2 is for tests that look at levels and not at positions.
  int32_t dJ = 1; // J' - J"
};

// A document holding the rotor (B, D floated at the given values), stored
// lines R(J) and a line-list overlay of peaks.
class TLineWindowProject {
public:
  TLineWindowProject(double B, double D, int32_t jmax2 = 60) {
    r.State->SetParameter(TRotorState::pB, B);
    r.State->SetParameter(TRotorState::pD, D);
    r.State->SetFloating(TRotorState::pB, true);
    r.State->SetFloating(TRotorState::pD, true);
    r.Mol->SetSetting(TMolecule::sJmax, jmax2);
    EXPECT_EQ(r.Fixup(), nullptr);
    // Taken before the move below, which leaves r.Mix null. From then on the document owns the
    // mixture, and Mix, r.State and r.Mol point into it, so tests must go through Mix and never
    // r.Mix.
    Mix = r.Mix.get();
    Doc.SetMixture(std::move(r.Mix));
    Doc.SetOverlays(std::unique_ptr<TOverlays>(TMNode::New<TOverlays>(nullptr)));
  }
  // B and D here only place the lines; the model's own constants come from the constructor. Each
  // call appends another LineWindow element, so a project calls this once.
  void StoreLines(const std::vector<TMark>& marks, double B, double D) {
    TLines lines;
    for (const TMark& m : marks) {
      // As the window holds them: levels given by J, parity block and index 1.
      TLineW w;
      w.Clear();
      w.Molecule = "Rotor";
      const int32_t J1 = m.J + m.dJ;
      // J is stored doubled, so R(2) gets 6 above and 4 below, with parity blocks 1 and 0. The
      // casts are needed because braces do not accept narrowing from int to int8_t.
      w.Upper = {"Ground", 2 * J1, int8_t(J1 % 2), 1, int8_t(J1 % 2)};
      w.Lower = {"Ground", 2 * m.J, int8_t(m.J % 2), 1, int8_t(m.J % 2)};
      w.StdDev = m.StdDev;
      w.Line.Position = RLine(m.J, B, D);
      w.Line.Strength = 1;
      w.Line.Width = 0;
      w.Line.UpperIndex = w.Line.LowerIndex = 1;
      // The rotor's levels are all "e" levels.
      w.Line.Name = std::string(m.dJ == 2 ? "S(" : "R(") + IntToStr(m.J) + ") : Ground X " +
                    IntToStr(J1) + " e - Ground X " + IntToStr(m.J) + " e";
      lines.AddLine(w);
    }
    TXMLDocument* s = Mix->FormSettings.get();
    TDOMElement* e = s->CreateElement("FormSettings");
    e->SetAttribute("Name", "LineWindow");
    e->SetAttribute("Lines", "\n" + lines.ToString());
    // The acceptance window of the nearest-peak pass: a peak 0.01 away from a line is too far to
    // be assigned.
    e->SetAttribute("AcceptEdit", "0.001");
    s->AppendChild(e);
  }
  // The peaks all start with intensity 1, so only position tells them apart. The overlay belongs
  // to the document; the returned pointer lets a test change the intensities afterwards. sigma is
  // what an assigned line later shows as its StdDev.
  TExperimentalPlot* Peaks(const std::vector<double>& x, double sigma = 0.0005) {
    auto* p = TMNode::New<TExperimentalPlot>(Doc.Overlays());
    p->SetName("/data/peaks.txt");
    p->SetFlag(TExperimentalPlot::sIsLineList, true);
    p->X = x;
    p->Y.assign(x.size(), 1.0);
    p->W.assign(x.size(), sigma);
    return p;
  }
  // Reads the project's stored lines afresh on each call, so it shows what was really saved. The
  // caller owns the copy, and edits to it reach the project only through SaveLineNoForm.
  std::unique_ptr<TLineNoForm> Stored() {
    return std::unique_ptr<TLineNoForm>(LineNoForm::LoadLineNoForm(Mix));
  }
  TRotorModel r;
  TMainDocument Doc;
  TMixture* Mix;
};

// Includes jmax, so there are jmax + 1 peaks and x[J] is R(J); the nearest-peak test relies on
// that index.
std::vector<double> TruePeaks(int32_t jmax) {
  std::vector<double> x;
  for (int32_t J = 0; J <= jmax; ++J)
    x.push_back(RLine(J, TrueB, TrueD));
  return x;
}

TEST(LineWindowWithoutWindow, SavingNeedsAStoredWindow) {
  TLineWindowProject p(TrueB, TrueD);
  std::unique_ptr<TLineNoForm> f = p.Stored();
  EXPECT_EQ(f->Lines.Count(), 0);
  EXPECT_EQ(Message([&] { LineNoForm::SaveLineNoForm(p.Mix, f.get()); }),
            "LineWindow child not found");
}

TEST(LineWindowWithoutWindow, SaveRewritesLinesAndSettingsButNotTheFormat) {
  TLineWindowProject p(TrueB, TrueD);
  // The window writes its J texts in the project's format and names it.
  p.Mix->SetQuantumNumberFormat(TQuantumNumberFormat::qft2J);
  p.StoreLines({{0, LineList::CheckWeight}, {1, LineList::CheckWeight}}, TrueB, TrueD);
  // This is the live element in the project, so the attributes read from it after the save are the
  // ones the save wrote.
  TDOMElement* e = LineNoForm::FindLineWindowNodeHook(p.Mix->FormSettings.get());
  e->SetAttribute("QuantumNumberFormat", "2J");
  std::unique_ptr<TLineNoForm> f = p.Stored();
  ASSERT_EQ(f->Lines.Count(), 2);
  f->Lines.SetCount(1);
  f->SetSetting(TLineNoForm::snLinesToShow, 7);
  LineNoForm::SaveLineNoForm(p.Mix, f.get());
  EXPECT_EQ(e->GetAttribute("QuantumNumberFormat"), "2J");
  EXPECT_EQ(e->GetAttribute("nLinesToShow"), "7");
  EXPECT_EQ(e->GetAttribute("Lines"), "\n" + f->Lines.ToString());
  std::unique_ptr<TLineNoForm> again = p.Stored();
  ASSERT_EQ(again->Lines.Count(), 1);
  EXPECT_EQ(again->Lines[0].Upper.J, 2); // doubled J of R(0)'s upper level
}

TEST(LineWindowWithoutWindow, NearestAssignsThePeaksAndSavesThem) {
  TLineWindowProject p(TrueB, TrueD);
  p.StoreLines({{0, 0.01}, {1, 0.01}, {2, 0.01}, {7, 0.01}}, TrueB, TrueD);
  // R(7) has no peak within the acceptance window.
  std::vector<double> x = TruePeaks(5);
  // Ten times the acceptance window of 0.001, while the first three lines have a peak exactly at
  // their stored position.
  x.push_back(RLine(7, TrueB, TrueD) + 0.01);
  p.Peaks(x);
  LogCapture log;
  LineNoForm::DoNearest(p.Mix, true, true);
  EXPECT_EQ(log.Count("3 of 4 lines assigned"), 1) << log.Text();
  std::unique_ptr<TLineNoForm> f = p.Stored();
  ASSERT_EQ(f->Lines.Count(), 4);
  for (int32_t i = 0; i < 3; ++i) {
    // Lower.J is doubled, so half of it is the index of the line's true peak.
    EXPECT_NEAR(f->Lines[i].Line.Position, x[size_t(f->Lines[i].Lower.J / 2)], 1e-9) << i;
    // The lines were stored with 0.01, so 0.0005 can only have come from the peak.
    EXPECT_DOUBLE_EQ(f->Lines[i].StdDev, 0.0005) << i;
  }
  // Without a peak the line keeps its calculated position, unweighted.
  EXPECT_FALSE(MathSup::IsValidPositive(f->Lines[3].StdDev));
  EXPECT_NEAR(f->Lines[3].Line.Position, RLine(7, TrueB, TrueD), 1e-9);
}

TEST(LineWindowWithoutWindow, AutoFitReportsTheSearch) {
  const double B0 = 2.001, D0 = 1.2e-5;
  TLineWindowProject p(B0, D0);
  std::vector<TMark> marks;
  for (int32_t J : {2, 5, 9})
    marks.push_back({J, LineList::AutoFitWeight});
  for (int32_t J : {0, 1, 3, 4, 6, 7})
    marks.push_back({J, LineList::CheckWeight});
  // Lines start at the shifted constants, yet all four peaks around each trial line stay within
  // the 0.05 search window. The furthest is the -0.03 decoy of R(9), 0.012 + 0.03 = 0.042 from the
  // calculated position. Three lines with four candidates each give 4 x 4 x 4 = 64 trials.
  p.StoreLines(marks, B0, D0);
  std::vector<double> x = TruePeaks(10);
  for (int32_t J : {2, 5, 9})
    for (double d : {-0.03, 0.02, 0.04})
      x.push_back(RLine(J, TrueB, TrueD) + d);
  std::sort(x.begin(), x.end());
  p.Peaks(x);
  EXPECT_EQ(Message([&] { LineNoForm::DoAutoFit(p.Mix); }),
            "Must be exactly one AutoFitter object");
  // Creates the fitter that the refused call above lacked; a second click returns the same object
  // and adds no other.
  auto* af = LineNoForm::AutofitItemClick(p.Mix);
  EXPECT_EQ(af->GetName(), "AutoFitter");
  EXPECT_EQ(LineNoForm::AutofitItemClick(p.Mix), af);
  af->SetParameter(TAutoFitter::pSearchWindow, 0.05);
  LogCapture log;
  LineNoForm::DoAutoFit(p.Mix);
  EXPECT_EQ(log.Count("Breakdown of 64 trials:"), 1) << log.Text();
  TTrials best = af->SelectedTrials();
  ASSERT_GT(best.NTrials(), 0);
  // All six check lines are matched, which needs the true peak chosen for each of the three trial
  // lines.
  EXPECT_EQ(best.Trials[0].nOK, 6);
  EXPECT_NEAR(best.Trials[0].Values[0], TrueB, 1e-8 * TrueB);
  // The lines are not saved after the search.
  EXPECT_EQ(p.Stored()->Lines[0].Line.Position, RLine(2, B0, D0));
  // The search keeps its fitted constants in its trials; the model still has the starting value.
  EXPECT_EQ(p.r.State->GetParameter(TRotorState::pB), B0);
}

TEST(LineWindowWithoutWindow, AutoFitRefusals) {
  struct TCase {
    std::vector<TMark> Marks;
    bool FloatOrigin;
    std::string Expected;
    // True if the refusal comes as an exception, false if it is only written to the log and
    // DoAutoFit returns normally.
    bool Raised;
  };
  // With the peaks below, the trial count is 10^19 x 3, or about 10^19.5.
  std::vector<TMark> twenty;
  for (int32_t J = 0; J < 20; ++J)
    twenty.push_back({J, LineList::AutoFitWeight});
  const std::vector<TCase> cases = {
      {{{0, LineList::CheckWeight}, {1, LineList::CheckWeight}}, false, "No autofit lines", true},
      {{{1, LineList::AutoFitWeight}, {2, LineList::AutoFitWeight}},
       true,
       "More parameters (3) than observations (2)",
       false},
      // 19 windows of ten peaks and one of three.
      {twenty, false, "10^19.5 trials is too many", false},
  };
  for (const TCase& c : cases) {
    TLineWindowProject p(TrueB, TrueD);
    // A third floated parameter beside B and D, one more than the two trial lines can determine.
    if (c.FloatOrigin) p.r.State->SetFloating(TState::pOrigin, true);
    p.StoreLines(c.Marks, TrueB, TrueD);
    std::vector<double> x;
    for (int32_t J = 0; J < 20; ++J)
      for (int32_t k = 0; k < (J == 19 ? 3 : 10); ++k)
        x.push_back(RLine(J, TrueB, TrueD) + 0.001 * k);
    p.Peaks(x);
    auto* af = LineNoForm::AutofitItemClick(p.Mix);
    af->SetParameter(TAutoFitter::pSearchWindow, 0.02);
    LogCapture log;
    if (c.Raised) {
      EXPECT_EQ(Message([&] { LineNoForm::DoAutoFit(p.Mix); }), c.Expected);
    } else {
      LineNoForm::DoAutoFit(p.Mix);
      EXPECT_EQ(log.Count(c.Expected), 1) << log.Text();
      // The refusal comes before a single trial has been fitted.
      EXPECT_EQ(af->NTrialFits.load(), 0);
    }
  }
}

TEST(LineWindowWithoutWindow, AutoFitWithEveryTrialFailedShowsTheClosestLines) {
  TLineWindowProject p(TrueB, TrueD);
  p.StoreLines(
      {{2, LineList::AutoFitWeight}, {5, LineList::AutoFitWeight}, {0, LineList::CheckWeight}},
      TrueB, TrueD);
  std::vector<double> x = TruePeaks(6);
  auto* overlay = p.Peaks(x);
  // No two peaks are within the intensity band of each other.
  for (size_t i = 0; i < overlay->Y.size(); ++i)
    overlay->Y[i] = double(i + 1);
  auto* af = LineNoForm::AutofitItemClick(p.Mix);
  af->SetParameter(TAutoFitter::pSearchWindow, 0.05);
  // Intensities run from 1 to 7, and even the closest pair, 6 and 7, differs by a factor of about
  // 1.17, well outside 1.01. Each trial line has one peak in its window, so the only combination
  // is rejected on intensity.
  af->SetParameter(TAutoFitter::pIrange, 1.01);
  LogCapture log;
  LineNoForm::DoAutoFit(p.Mix);
  EXPECT_EQ(log.Count("All trials failed - showing closest lines to selected transitions only"), 1)
      << log.Text();
  EXPECT_EQ(log.Count("Breakdown of"), 1);
  ASSERT_EQ(af->NSavedTrials(), 1);
  // Two is the number of trial lines, since the fallback entry holds the closest peak to each of
  // them.
  EXPECT_EQ(af->Store[0].Trials[0].nOK, 2);
}

TEST(LineWindowWithoutWindow, RegenerateFindsTheLevelsAgain) {
  TLineWindowProject p(TrueB, TrueD);
  // Homonuclear with no odd levels: R(0) has no upper level, S lines do.
  p.r.Mol->SetFlag(TRotorMolecule::sHomonuclear, true);
  p.r.Mol->SetSetting(TRotorMolecule::sEvenWeight, 1);
  p.r.Mol->SetSetting(TRotorMolecule::sOddWeight, 0);
  // The constructor's fixup ran before the nuclear weights were changed, so the model is checked
  // again.
  p.Mix->CheckProperties();
  p.StoreLines({{0, LineList::CheckWeight, 2}, {0, LineList::CheckWeight}, {2, 0.001, 2}}, TrueB,
               TrueD);
  LogCapture log;
  EXPECT_EQ(LineNoForm::Regenerate(p.Mix), 1);
  EXPECT_EQ(log.Count("Failed on line 2"), 1) << log.Text();
  std::unique_ptr<TLineNoForm> f = p.Stored();
  EXPECT_EQ(f->Lines[0].Upper.Manifold, "Ground");
  EXPECT_EQ(f->Lines[2].Molecule, "Rotor");
  // S(2) ends on J = 4, stored doubled.
  EXPECT_EQ(f->Lines[2].Upper.J, 8);

  // A molecule the model lacks stops it and nothing is saved.
  TDOMElement* e = LineNoForm::FindLineWindowNodeHook(p.Mix->FormSettings.get());
  std::string lines = e->GetAttribute("Lines");
  // Finds the first match only, so just the first stored line names the unknown molecule.
  const size_t at = lines.find("Rotor");
  lines.replace(at, 5, "Other");
  e->SetAttribute("Lines", lines);
  EXPECT_EQ(Message([&] { LineNoForm::Regenerate(p.Mix); }), "Other not found");
  EXPECT_EQ(e->GetAttribute("Lines"), lines);
}

TEST(LineWindowWithoutWindow, DeleteUnusedStatesKeepsWhatTheLinesUse) {
  TLineWindowProject p(TrueB, TrueD);
  TManifold* other = p.r.AddManifold("Excited");
  p.r.AddState(other, "A");
  p.Mix->CheckProperties();
  p.Mix->FillParameters();
  // Puts an entry in the fit history, so that finding it empty after the deletion means something.
  p.Mix->PushParameters(TFitType::ftLine, false);
  p.StoreLines({{0, LineList::CheckWeight}, {1, LineList::CheckWeight}}, TrueB, TrueD);
  ASSERT_EQ(other->States.size(), 1u);
  LineNoForm::DeleteUnusedStates(p.Mix);
  EXPECT_TRUE(p.Mix->FitHistory.empty());
  EXPECT_TRUE(other->States.empty());
  ASSERT_EQ(p.r.Man->States.size(), 1u);
  // Compares pointers: the state in use must be the same object, not a rebuilt one.
  EXPECT_EQ(p.r.Man->States[0], p.r.State);
}

} // namespace

TEST(LineWindowWithoutWindow, RegeneratedLabelsCanBeRegeneratedAgain) {
  TLineWindowProject p(TrueB, TrueD);
  // Unweighted lines take the label the model writes for them.
  p.StoreLines({{0, LineList::CheckWeight}, {3, LineList::CheckWeight}}, TrueB, TrueD);
  // The second pass has to read the labels the first one wrote. They differ from the stored ones,
  // with "X 4 e" in place of "Ground X 4 e" for R(3).
  for (int pass = 0; pass < 2; ++pass) {
    LogCapture log;
    EXPECT_EQ(LineNoForm::Regenerate(p.Mix), 0) << pass << log.Text();
    std::unique_ptr<TLineNoForm> f = p.Stored();
    ASSERT_EQ(f->Lines.Count(), 2);
    for (int32_t i = 0; i < 2; ++i) {
      std::string prefix, upper, lower, rest;
      Obs::SplitObsName(f->Lines[i].Line.Name, prefix, upper, lower, rest);
      const int32_t J = f->Lines[i].Lower.J / 2;
      EXPECT_EQ(f->Lines[i].Upper.J, 2 * (J + 1)) << pass;
      EXPECT_EQ(upper, "X " + IntToStr(J + 1) + " e") << f->Lines[i].Line.Name;
      EXPECT_EQ(lower, "X " + IntToStr(J) + " e") << f->Lines[i].Line.Name;
      EXPECT_EQ(prefix, "R(" + IntToStr(J) + ")") << f->Lines[i].Line.Name;
    }
  }
}
