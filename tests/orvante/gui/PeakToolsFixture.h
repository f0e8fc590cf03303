// The spectra and the shell of the spectrum-tool window tests: traces made
// from closed-form Gaussians with seeded noise, the scripted prompts, a shell
// that counts replots, and the graphs' text form.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "orvante/app/Main.h"
#include "orvante/engine/GlobalModel.h"
#include "orvante/engine/Lines.h"
#include "orvante/gui/ApplyFrm.h"
#include "orvante/gui/Baseline.h"
#include "orvante/gui/GuiShell.h"
#include "orvante/gui/PeakFind.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/gui/GuiTest.h"
#include "utils/Streams.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NGrid.h"
#include "wutils/gui/NewSpin.h"

namespace PeakToolsFixture {

// Natural logarithm of 2, which ties a Gaussian's exponent to its full width at half maximum.
constexpr double Ln2 = 0.69314718055994530942;

// Scaled so that the integral over x is area, not the height. With area 3 and fwhm 1.2 the top is
// about 2.35; at d = 0.6 the exponent is -Ln2, which halves it. fwhm must not be 0.
inline double Gaussian(double x, double centre, double area, double fwhm) {
  const double d = x - centre;
  return area * 2 / fwhm * std::sqrt(Ln2 / M_PI) * std::exp(-4 * Ln2 * d * d / (fwhm * fwhm));
}

class TPeakShell : public TGuiShell {
public:
  TPeakShell() : TGuiShell(nullptr) {}
  void ConsiderReplot(bool, bool) override { ++Replots; }
  bool UsePeakFitter() override { return Use; }
  int Replots = 0;
  bool Use = true;
};

class PeakToolsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The handler captures this fixture, so TearDown has to remove it before the fixture is
    // destroyed. Tests read Failures after a click to see whether the command threw.
    GuiCommand::SetFailureHandler(
        [this](const std::exception& e) { Failures.push_back(e.what()); });
    PeakFindFrm::PeakFindForm();
  }
  // Runs before the members are destroyed, so the forms go while the document and shell still
  // exist.
  void TearDown() override {
    PeakFindFrm::FreePeakFindForm();
    BaselineFrm::FreeBaselineForm();
    GuiCommand::SetFailureHandler(nullptr);
  }
  TExperimentalPlot* Trace(const std::string& name, const std::vector<double>& x,
                           const std::vector<double>& y, bool lineList = false) {
    auto* p = TMNode::New<TExperimentalPlot>(overlays);
    p->SetName(name);
    p->X = x;
    p->Y = y;
    p->SetLineList(TExperimentalPlot::sIsLineList, lineList);
    p->ClearSelection();
    p->CheckProperties();
    return p;
  }
  // Gaussians of FWHM fwhm at the centres over a sloping baseline, with
  // seeded noise.
  TExperimentalPlot* Peaks(const std::string& name, double lo, double hi, double step,
                           const std::vector<double>& centres, double area, double fwhm,
                           double slope, double sigma) {
    // A fixed seed and a new generator in each call give equal arguments the same noise.
    std::mt19937 gen(17);
    std::normal_distribution<double> noise(0, sigma);
    std::vector<double> x, y;
    // Counts both ends: 0 to 99.5 in steps of 0.5 gives 199 + 1 = 200 points. Rounding keeps a
    // quotient just below a whole number from losing the last point.
    const int n = int(std::lround((hi - lo) / step)) + 1;
    for (int i = 0; i < n; ++i) {
      // Computed from i, so rounding errors do not add up along the trace.
      const double xi = lo + i * step;
      double yi = 0.1 + slope * (xi - lo) + (sigma > 0 ? noise(gen) : 0);
      for (double c : centres)
        yi += Gaussian(xi, c, area, fwhm);
      x.push_back(xi);
      y.push_back(yi);
    }
    return Trace(name, x, y);
  }
  static std::string TextForm(TGraphD* g, TOverlayCalcForm* form, bool marks = false) {
    TMemoryStream stream;
    // The stream is local, so the graph must be detached from it again before returning.
    g->SetTextStream(&stream, marks);
    form->Redraw();
    g->SetTextStream(nullptr, false);
    return stream.DataString();
  }
  // Matches prefixes, so "20" also counts a line starting "200". A last line without a newline
  // counts too.
  static int CountLines(const std::string& text, const std::string& start) {
    int n = 0;
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      if (text.compare(at, start.size(), start) == 0) ++n;
      at = end + 1;
    }
    return n;
  }
  TFoundPeak Found(TExperimentalPlot* p) {
    TFoundPeak peak;
    peak.Node = p;
    peak.Source = p->GetName();
    peak.FirstLine = 0;
    // Inclusive index: the range covers the whole trace.
    peak.LastLine = p->NPoints() - 1;
    peak.Second = 0.5;
    peak.Units = p->GetUnits(TPlot::sUnits);
    return peak;
  }

  // Declaration order matters from here on: each scoped installer follows the object it refers to,
  // and so is destroyed before it.
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts promptsInstalled{prompts};
  TPeakShell shell;
  Global::TScopedShell shellInstalled{shell};
  TMainDocument doc;
  // The document takes ownership; this pointer only borrows. The initialiser uses doc, which must
  // therefore be declared earlier.
  TOverlays* overlays = [this] {
    doc.SetOverlays(std::unique_ptr<TOverlays>(TMNode::New<TOverlays>(nullptr)));
    return doc.Overlays();
  }();
  std::vector<std::string> Failures;
};

} // namespace PeakToolsFixture
