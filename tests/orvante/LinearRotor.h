// A 1Sigma+ rotor of the Hund's case (a) kind with the lines window's model
// over it: its lines R(J) at 2B(J+1), picked from its calculated line list
// as the plot pick does (AddLine, then ShowNewLines).
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

#include "orvante/app/LinesModel.h"
#include "orvante/app/Main.h"
#include "orvante/engine/Lines.h"
#include "orvante/molecules/linear/HundAMoments.h"
#include "tests/orvante/LinearModel.h"

// A 1Sigma+ rotor of the Hund's case (a) kind: its lines R(J) at
// 2B(J+1), picked from its calculated line list as the plot pick does.
struct TLinearRotor : TLinearModel {
  static constexpr double B = 1.9;
  TLinearRotor() {
    Man->SetFlag(TManifold::sInitial, true);
    X = AddState("X", 0, 0);
    X->SetParameter(TLinear::pB, B);
    auto* g = TMNodePair::New<TTransitionMoments>(Mol, Man, Man);
    auto* m = TMNode::New<TSphericalTransitionMoment>(g);
    m->SetBraKetName("X", "X");
    m->SetSetting(TSphericalTransitionMoment::sComponent, 0);
    m->SetParameter(TSingleTransitionMoment::pStrength, 1);
    SetJmax(20);
    EXPECT_EQ(Fixup(), nullptr);
    M = Mix.get();
    Model.SetMixture(M);
    // The document's project is the one the line store reads labels with.
    Doc.SetMixture(std::move(Mix));
  }
  // R(J) for the lower J given, in order.
  // Into another model (a window's) when given.
  void Pick(const std::vector<int32_t>& lowerJ, TLinesModel* into = nullptr) {
    TLinesModel& model = into ? *into : Model;
    // The picked lines point at the list's levels: it lives with the rotor.
    Lists.push_back(std::make_unique<TLineList>(TResonanceUnits::cm1, false));
    TLineList* list = Lists.back().get();
    std::unique_ptr<Exception> e;
    ASSERT_TRUE(Mol->AddToSpectrum(list, TPrintLevel::plNone, DRintensity::RandomExcitation, e,
                                   M->GetSimulation(0), INT_MIN, -1, INT_MIN, -1, nullptr, nullptr,
                                   -10000, nullptr, nullptr, nullptr, nullptr, true, false, 0,
                                   nullptr));
    for (int32_t J : lowerJ)
      for (int32_t i = 0; i < list->NLines; ++i) {
        const TLine& l = *list->GetPLine(i);
        if (l.Lower->J == 2 * J && l.Upper->J == 2 * J + 2) model.AddLine(l, list->Units);
      }
    model.ShowNewLines(M->GetSimulation(0), false, false, false);
  }
  static double R(int32_t J) { return 2 * B * (J + 1); }
  TLinear* X;
  TMixture* M;
  std::vector<std::unique_ptr<TLineList>> Lists;
  TMainDocument Doc;
  TLinesModel Model;
};
