/*
 * DoCorrection drives both kinds of channel: it has the derived class save the overlay's arrays,
 * then sets the expression variables for each used point and calls CalculatePoint to store the
 * result. The saved arrays belong to the overlay and are shared by its channels, so each
 * expression reads measured values even after another channel has replaced them. Applied blocks a
 * second run until ClearCache or a fix-up of an inactive channel resets it.
 */
#include "orvante/spectrum/ExpPlotChannels.h"

#include <cassert>
#include <cmath>

#include "orvante/spectrum/ExpPlot.h"
#include "utils/Profile.h"

ORV_CLASS_INFO(TCalculatedChannel, "")
ORV_CLASS_INFO(TIntensityCorrection, "")
ORV_CLASS_INFO(TCalculatedIWeight, "")

namespace {
Profile::TSectionName g_correctionTime(ExpPlotChannels::CorrectionTime);
} // namespace

// Null when the owner is no experimental overlay. The save and point methods dereference it
// unchecked and rely on DoCorrection having tested it.
TExperimentalPlot* TCalculatedChannel::Plot() const {
  return dynamic_cast<TExperimentalPlot*>(Owner());
}

void TCalculatedChannel::SetupVariables() {
  TMNodeExprVarsNoConstants::SetupVariables();
  V("n", N);
  V("x", X);
  V("y", Y);
  V("w", W);
  V("wy", WY);
  V("i", I);
}

void TCalculatedChannel::DoCorrection() {
  assert(MNode::IsMainThread());
  TExperimentalPlot* p = Plot();
  if (Applied || !p) return;
  Profile::TTimedSection timed(g_correctionTime);
  if (!Y) SetupVariables();
  N->SetValue(double(p->Y.size()));
  SaveOriginalChannels();
  const int32_t last = std::min(p->EndPoint(), int32_t(p->X.size()) - 1);
  for (int32_t k = p->StartPoint(); k <= last; ++k) {
    const size_t j = size_t(k);
    // The variable i counts from 1, and n covers all points, including those outside the used
    // range.
    I->SetValue(k + 1);
    X->SetValue(p->X[j]);
    Y->SetValue(j < p->UncorrectedY.size() ? p->UncorrectedY[j] : p->Y[j]);
    W->SetValue(j < p->W.size() ? p->W[j] : 1);
    WY->SetValue(j < p->UncorrectedWY.size() ? p->UncorrectedWY[j]
                 : j < p->WY.size()          ? p->WY[j]
                                             : 1);
    CalculatePoint(k);
  }
  // Set only after the loop, so an exception from an expression leaves the channel due for another
  // run.
  Applied = true;
}

void TCalculatedChannel::ClearCache(bool recursive) {
  Applied = false;
  TMNodeExprVarsNoConstants::ClearCache(recursive);
}

std::unique_ptr<Exception> TCalculatedChannel::FixupProperties() {
  std::unique_ptr<Exception> e = TMNodeExprVarsNoConstants::FixupProperties();
  if (!FullyActive()) Applied = false;
  return e;
}

void TCalculatedChannel::CycleUnits() {
  if (TExperimentalPlot* p = Plot()) p->CycleUnits();
}

void TIntensityCorrection::SaveOriginalChannels() {
  TExperimentalPlot& p = *Plot();
  if (p.UncorrectedY.empty()) p.UncorrectedY = p.Y;
  // A flag is needed because an empty WY is also a valid saved state.
  if (!p.UncorrectedWYSaved) {
    p.UncorrectedWY = p.WY;
    p.UncorrectedWYSaved = true;
  }
}

void TIntensityCorrection::CalculatePoint(int32_t k) {
  TExperimentalPlot& p = *Plot();
  const size_t j = size_t(k);
  // Y must be stored before the uncertainty is taken against it: for 2*y with y = 10 and wy = 1, Y
  // becomes 20 and WY |22 - 20| = 2.
  p.Y[j] = Evaluate();
  if (j < p.UncorrectedWY.size() && j < p.WY.size()) {
    // The uncertainty carried through: the expression at intensity plus
    // uncertainty, against its value.
    Y->SetValue(p.UncorrectedY[j] + p.UncorrectedWY[j]);
    p.WY[j] = std::fabs(Evaluate() - p.Y[j]);
  }
}

void TCalculatedIWeight::SaveOriginalChannels() {
  TExperimentalPlot& p = *Plot();
  if (!p.UncorrectedWYSaved) {
    p.UncorrectedWY = p.WY;
    p.UncorrectedWYSaved = true;
  }
  // CalculatePoint assigns by index, so the array needs its full length first. The save above has
  // already recorded it as empty.
  if (p.WY.empty()) {
    p.WY.assign(p.Y.size(), 0.0);
    const int32_t last = std::min(p.EndPoint(), int32_t(p.WY.size()) - 1);
    for (int32_t k = p.StartPoint(); k <= last; ++k)
      p.WY[size_t(k)] = 1;
  }
}

void TCalculatedIWeight::CalculatePoint(int32_t k) {
  Plot()->WY[size_t(k)] = Evaluate();
}

namespace ExpPlotChannels {

void RegisterClasses() {
  MNode::RegisterClass<TIntensityCorrection, TExperimentalPlot>();
  MNode::RegisterClass<TCalculatedIWeight, TExperimentalPlot>();
  MNode::RegisterClass<TTable, TIntensityCorrection>();
  MNode::RegisterClass<TTable, TCalculatedIWeight>();
}

} // namespace ExpPlotChannels
