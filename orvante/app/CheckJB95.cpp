/*
 * Reads a listing of asymmetric-top transitions line by line and compares the listed frequency and
 * intensity with what the loaded model gives. Run walks the stream; CheckLine parses a line into
 * Listed, looks up the upper and lower level, has the transition calculated and compares the
 * results. The parsing, the level search and the counters are inherited, and Failed and Calculated
 * carry the outcome from one step to the next. The command line reaches the check through the row
 * set in RegisterChecks.
 */
#include "orvante/app/CheckJB95.h"

#include <string_view>

#include "orvante/app/CheckSpecView.h"
#include "orvante/app/CommandLine.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/TransitionMoments.h"
#include "utils/QuantumNumber.h"
#include "utils/RunTime.h"
#include "utils/TextStrm.h"

namespace CheckJB95 {

namespace {

class TJB95Check : public CheckSpecView::TListingCheck {
public:
  using TListingCheck::TListingCheck;

  double Run() {
    Prepare();
    // The first pass only tests for the end and the later ones advance, so the line the stream
    // already stands on is not skipped.
    for (bool started = false; started ? !S.NextLine() : !S.AtEndOfFile(); started = true)
      CheckLine();
    return C.Largest;
  }

private:
  // The group's Cartesian moment along the axis; other kinds of moment in
  // the group are passed over.
  static bool HasAxis(TTransitionMoments* group, TabcAxis axis) {
    for (int32_t i = 0; i < group->Count(); ++i)
      if (auto* m = dynamic_cast<TCartesianTransitionMoment*>(group->GetItem(i)))
        if (m->GetAxis() == axis) return true;
    return false;
  }

  void CheckLine() {
    BeginLine();
    std::string type;
    if (!NextItem(type)) return;
    const size_t letter =
        type.size() == 1 ? std::string_view("abcABC").find(type[0]) : std::string_view::npos;
    if (letter == std::string_view::npos) {
      Fail("Invalid Dipole: " + type);
      return;
    }
    ++C.NTried;
    // Both letter cases give one axis: 'B' is found at 4, and 4 % 3 is 1, as for 'b'.
    const TabcAxis axis = TabcAxis(letter % 3);
    int32_t q[6] = {};
    for (int32_t& v : q) {
      std::string item;
      if (!NextItem(item)) item.clear();
      if (!QuantumNumber::TryStrToQuantumNumber(item, v, TQuantumNumberFormat::qftJ)) {
        Fail("Bad quantum number:" + item);
        return;
      }
    }
    Listed.JUpper = q[0];
    Listed.JLower = q[3];
    Listed.Intensity = RequiredNumber();
    std::string ignored;
    (void)NextItem(ignored);
    Listed.Frequency = RequiredNumber();

    TManifold::TLevelMatch upper, lower;
    // The upper level is described by q[0] to q[2] and the lower by q[3] to q[5], with J first in
    // both.
    const bool upperFound = FindLevel(Upper, q[0], -1, -1, {q[1], q[2]}, upper);
    Listed.UpperLabel = upper.Text;
    if (!upperFound) {
      Fail(upper.Text);
      return;
    }
    const bool lowerFound = FindLevel(Lower, q[3], -1, -1, {q[4], q[5]}, lower);
    Listed.LowerLabel = lower.Text;
    if (!lowerFound) Fail(lower.Text);
    if (Failed) return;

    TTransitionMoments* group = Mol->FirstTransitionMoments(Upper, Lower);
    MakeCalculated(upper, lower, group);
    if (group && !HasAxis(group, axis)) Fail("Dipole not found:" + type);
    // The frequency needs just the two levels, so it is compared even without a moment group; the
    // intensity is not.
    Compare("Frequency", Listed.Frequency, Calculated->Position, C.Tolerance);
    if (!group) {
      Fail("Can't find transition moment");
      return;
    }
    const double intensity = CalculatedIntensity();
    Compare("Intensity", Listed.Intensity, intensity, 0.001);
  }
};

} // namespace

double CheckJB95ViewFile(TMixture* Mixture, TTextStream& Stream, int32_t& Tried, double Tolerance,
                         int32_t& Failures) {
  return TJB95Check(Mixture, Stream, Tried, Tolerance, Failures).Run();
}

void RegisterChecks() {
  CommandLine::SetCheck("--testjb95", [](CommandLine::TCheckContext& c) {
    return CheckJB95ViewFile(c.Mixture, c.Reference, c.Tried, c.Options.Tolerance, c.Failures);
  });
}

} // namespace CheckJB95
