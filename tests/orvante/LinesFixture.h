// The lines window's model over a project: the rotor's R lines
// 2B(J+1) - 4D(J+1)^3 as the window holds them, a document with overlays for
// the line-list peaks, and lines without blocks whose strengths stay.
#pragma once

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "orvante/app/LinesModel.h"
#include "orvante/app/Main.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/orvante/RotorModel.h"
#include "utils/RunTime.h"
#include "utils/xml/ovDOM.h"

namespace LinesFixture {

inline const double kInf = std::numeric_limits<double>::infinity();
inline const double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double B = 2.0, D = 1e-5;

inline double RLine(int32_t J) {
  const double k = J + 1;
  return 2 * B * k - 4 * D * k * k * k;
}

// A line of the rotor's R branch as the window holds it.
inline TLineW RotorLine(int32_t J, double strength = 1, double stdDev = kNaN) {
  TLineW w;
  w.Clear();
  w.Molecule = "Rotor";
  const int32_t J1 = J + 1;
  w.Upper = {"Ground", 2 * J1, int8_t(J1 % 2), 1, int8_t(J1 % 2)};
  w.Lower = {"Ground", 2 * J, int8_t(J % 2), 1, int8_t(J % 2)};
  w.StdDev = stdDev;
  w.Line.Position = RLine(J);
  w.Line.Strength = strength;
  w.Line.UpperIndex = w.Line.LowerIndex = 1;
  w.Line.Name =
      "R(" + IntToStr(J) + ") : Ground X " + IntToStr(J1) + " e - Ground X " + IntToStr(J) + " e";
  return w;
}

// A document with the rotor and the model over it, an overlay list at hand.
struct TProject {
  TProject() {
    r.State->SetParameter(TRotorState::pB, B);
    r.State->SetParameter(TRotorState::pD, D);
    r.Mol->SetSetting(TMolecule::sJmax, 60);
    r.Man->SetFlag(TManifold::sInitial, true);
    EXPECT_EQ(r.Fixup(), nullptr);
    Mix = r.Mix.get();
    Doc.SetMixture(std::move(r.Mix));
    Doc.SetOverlays(std::unique_ptr<TOverlays>(TMNode::New<TOverlays>(nullptr)));
    Model.SetMixture(Mix);
  }
  // Lines as a pick adds them (the grid draws them).
  void Show(const std::vector<TLineW>& lines) {
    for (const TLineW& w : lines)
      Model.Lines.AddLine(w);
    Model.ListChanged();
    Model.RedrawAll();
  }
  TExperimentalPlot* Peaks(const std::vector<double>& x, double sigma = 0.0005) {
    auto* p = TMNode::New<TExperimentalPlot>(Doc.Overlays());
    p->SetName("/data/peaks.txt");
    p->SetFlag(TExperimentalPlot::sIsLineList, true);
    p->X = x;
    p->Y.assign(x.size(), 1.0);
    p->W.assign(x.size(), sigma);
    return p;
  }
  void StoreElement() {
    TXMLDocument* s = Mix->FormSettings.get();
    TDOMElement* e = s->CreateElement("FormSettings");
    e->SetAttribute("Name", "LineWindow");
    s->AppendChild(e);
  }
  TRotorModel r;
  TMainDocument Doc;
  TMixture* Mix;
  TLinesModel Model;
};

// Lines without blocks keep the strengths given.
inline TLineW Plain(double position, double strength, const std::string& name) {
  TLineW w;
  w.Clear();
  w.Molecule = "Rotor";
  w.Line.Position = position;
  w.Line.Strength = strength;
  w.Line.Name = name;
  return w;
}

inline void Append(TLinesModel& m, const std::vector<TLineW>& lines) {
  for (const TLineW& w : lines)
    m.Lines.AddLine(w);
}

} // namespace LinesFixture
