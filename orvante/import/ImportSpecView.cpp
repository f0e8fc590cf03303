/*
 * Decodes a binary file whose opening string names the model and so the layout of all that
 * follows. Each model's reader builds the molecule, then calls ReadHeader for units, widths and
 * Jmax, and ReadTail for the band origin and the single-state flag. The molecular constants come
 * early in the file but need those later facts, so ReadHeader notes their place and ReadTail goes
 * back to it. The readers share one position in the file, so each value must be read or skipped in
 * exact order, even where it is not used.
 */
#include "orvante/import/ImportSpecView.h"

#include <cmath>
#include <string>
#include <vector>

#include "orvante/engine/Mixture.h"
#include "orvante/import/BinaryRead.h"
#include "orvante/import/FileTypes.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "orvante/molecules/linear/HundA.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"

namespace {

// Compared as whole strings: this one is also the beginning of the multistate name, so a test on
// the prefix would confuse the two.
const char* const LinearSinglets = "Linear singlets bos NoLambda";
const char* const LinearMultistate = "Linear singlets bos NoLambda multistate";
const char* const LinearDoublet = "Linear Doublet";
const char* const TripletSigma = "Diatomic Triplet Sigma (heteronuclear)";
const char* const AsymRotor = "Asym.Rotor(&int.rotation)";
const char* const AsymSpinRot = "Asym.Rotor(&spin-rot.) case B Watson";

// Codes and counts are stored as doubles; one outside any sensible range
// would overflow the conversion, so it is refused rather than wrapped.
int32_t Rounded(double v, const char* what) {
  // The test is written as a negation so that a NaN, for which every comparison fails, is refused
  // too. A value of 2.9999 becomes 3.
  const double r = std::round(v);
  if (!(std::fabs(r) <= 1e6)) throw EReportException(Format("Bad %s: %g", what, v));
  return int32_t(r);
}

// In a file with a single state the upper pointers can equal the lower ones. The nodes belong to
// the mixture, not to the pair.
struct TPair {
  TManifold* Lower = nullptr;
  TManifold* Upper = nullptr;
  TState* LowerState = nullptr;
  TState* UpperState = nullptr;
  TTransitionMoments* Group = nullptr;
};

class TSpecViewImport {
public:
  explicit TSpecViewImport(TTextStream& Stream) : R(Stream) {}

  std::unique_ptr<TMixture> Run() {
    // Reads from the start of the file wherever the stream stood before.
    R.SetPosition(0);
    const std::string type = R.ShortString();
    if (type == LinearSinglets || type == LinearDoublet || type == TripletSigma)
      ReadLinear(type);
    else if (type == LinearMultistate)
      ReadMultistate();
    else if (type == AsymRotor || type == AsymSpinRot)
      ReadAsymmetric(type == AsymSpinRot);
    else
      throw EReportException("Import of  " + type + " not implemented");
    if (TSimulation* sim = Mix->GetSimulation(0)) sim->ChangePlotUnits(Mix->GetEUnits());
    return std::move(Mix);
  }

private:
  TBinaryRead R;
  std::unique_ptr<TMixture> Mix;
  TMolecule* Mol = nullptr;
  std::vector<TPair> Pairs;
  // Factor from the file's energy unit to the mixture's. ReadHeader sets it, so Value gives scaled
  // numbers only after that call.
  double Scale = 1;
  // Known only after ReadTail. MakePair obeys it in the multistate model; the other models make
  // their pair earlier and so get both states.
  bool Single = false;
  double BandOrigin = 0;
  // Start of the block of molecular constants, set by ReadHeader and used by ReadTail.
  int64_t ValuesAt = 0;

  template <class M> void MakeMixture() {
    Mix.reset(TMNode::New<TMixture>(nullptr));
    Mix->SetName("Mixture");
    auto* species = TMNode::New<TSpecies>(Mix.get());
    species->SetName("Species");
    Mol = TMNode::New<M>(species);
    Mol->SetName(M::StaticClassInfo().Name());
  }

  // Makes both manifolds with one state each, or, for a single state, one manifold that stands at
  // both ends of the group. The reference returned points into Pairs and is good until the next
  // call adds a pair; the callers that keep it make just one.
  template <class Man, class St>
  TPair& MakePair(const std::string& lowerName, const std::string& upperName) {
    TPair p;
    p.Lower = TMNode::New<Man>(Mol);
    p.Lower->SetName(Single ? upperName : lowerName);
    p.Lower->SetFlag(TManifold::sInitial, true);
    p.LowerState = TMNode::New<St>(p.Lower);
    p.LowerState->SetName("Lower");
    p.Upper = p.Lower;
    p.UpperState = p.LowerState;
    if (!Single) {
      p.Upper = TMNode::New<Man>(Mol);
      p.Upper->SetName(upperName);
      p.UpperState = TMNode::New<St>(p.Upper);
      p.UpperState->SetName("Upper");
    }
    p.Group = TMNode::New<TTransitionMoments>(Mol);
    p.Group->SetBraKetName(p.Upper->GetName(), p.Lower->GetName());
    Pairs.push_back(p);
    return Pairs.back();
  }

  // For energies only. Strengths, codes and the temperature are read directly, without the factor.
  double Value() { return Scale * R.Double(); }

  // Blocks 4 to 6 after the P values of block 3, whose place is kept for
  // reading last.
  void ReadHeader(int32_t P) {
    ValuesAt = R.Position();
    R.SkipDoubles(P);
    R.SkipLongs(int64_t(P) + 1);
    const double T = R.Double(), gauss = R.Double(), lorentz = R.Double();
    R.SkipDoubles(3);
    // Rounding lets a code stored as a double be compared exactly.
    const double code = std::round(R.Double());
    if (code == 0)
      Mix->SetEUnits(TEnergyUnits::cm1);
    else if (code == 1 || code == 2)
      Mix->SetEUnits(TEnergyUnits::MHz);
    else
      throw EReportException("Bad units");
    // The widths are in the file's units: the plot units change first, so
    // that the change does not convert them again.
    TSimulation* sim = Mix->GetSimulation(0);
    sim->ChangePlotUnits(Mix->GetEUnits());
    sim->SetParameter(TSimulation::pTemperature, T);
    sim->SetParameter(TSimulation::pGaussian, gauss);
    sim->SetParameter(TSimulation::pLorentzian, lorentz);
    // Code 2 means units of 1000 MHz, while the mixture is in MHz: a width of 0.5 becomes 500. The
    // temperature is left alone.
    if (code == 2) {
      Scale = 1000;
      sim->SetParameter(TSimulation::pGaussian, 1000 * gauss);
      sim->SetParameter(TSimulation::pLorentzian, 1000 * lorentz);
    }
    // J is stored doubled, so 10 gives 20. The limit in Rounded keeps the product far within 32
    // bits.
    Mix->GetSpecies(0)->SetSetting(TSpecies::sJmax, 2 * Rounded(R.Double(), "Jmax"));
  }

  void ReadTail() {
    R.SkipDoubles(1);
    R.SkipLongs(2);
    // Scaled, so ReadHeader must have run first.
    BandOrigin = Value();
    R.SkipLongs(3);
    Single = R.Long() != 0;
    // In the multistate model no pair exists yet, and the band origin is added to each upper state
    // later.
    if (!Single && !Pairs.empty()) Pairs[0].UpperState->SetParameter(TState::pOrigin, BandOrigin);
    // From here on the reader stands on the first molecular constant.
    R.SetPosition(ValuesAt);
  }

  // Both codes come before anything else is known, so states exist first.
  void ReadLinear(const std::string& type) {
    MakeMixture<TLinearMolecule>();
    TPair& p = MakePair<TLinearManifold, TLinear>("Ground", "Excited");
    // The codes come with the upper state first, the constants further down with the lower state
    // first.
    TLinear* states[2] = {static_cast<TLinear*>(p.UpperState), static_cast<TLinear*>(p.LowerState)};
    const bool singlet = type == LinearSinglets, doublet = type == LinearDoublet;
    // P is the number of constants stored for both states and must agree with the lists read
    // below. The triplet has 5 for each state, hence 10.
    int32_t P = 10;
    if (singlet || doublet) {
      P = 0;
      for (TLinear* s : states) {
        const int32_t c = R.Long();
        if (singlet) {
          // Codes 0 to 3 have B and D, the others q as well: codes 4 and 0 give 3 + 2 = 5.
          P += c >= 0 && c <= 3 ? 2 : 3;
          ApplySingletCode(s, c);
        } else {
          // Four constants with code 0; otherwise A, p and q are added, which makes 7.
          P += c == 0 ? 4 : 7;
          // Lambda is stored doubled, so 2 stands for Pi and 4 for Delta.
          if (c == 0) s->SetSetting(TLinear::sLambda, 0);
          if (c == 1 || c == 2) s->SetSetting(TLinear::sLambda, 2);
          if (c == 3 || c == 4) s->SetSetting(TLinear::sLambda, 4);
          s->SetSetting(TState::sS, 1);
        }
      }
    } else {
      R.SkipLongs(2);
      for (TLinear* s : states)
        s->SetSetting(TState::sS, 2);
    }
    ReadHeader(P);
    ReadTail();
    for (TLinear* s : {states[1], states[0]}) {
      // With a single state the lower one receives the only constants used.
      if (s == states[0] && Single) break;
      const bool lambda = s->GetSetting(TLinear::sLambda) > 0;
      if (singlet) {
        Read(s, {TLinear::pB, TLinear::pD});
        if (lambda) Read(s, {TLinear::pq});
      } else if (doublet) {
        Read(s, {TLinear::pB, TLinear::pD, TLinear::pH, TLinear::pgamma});
        if (lambda) Read(s, {TLinear::pA, TLinear::pp, TLinear::pq});
      } else {
        Read(s, {TLinear::pB, TLinear::pD, TLinear::pLambdaSS, TLinear::pLambdaD, TLinear::pgamma});
      }
    }
    auto* mu = TMNode::New<TSphericalTransitionMoment>(p.Group);
    mu->SetSetting(TSphericalTransitionMoment::sComponent,
                   TSphericalTransitionMoment::AutoComponent);
    Join(mu, p);
    Mol->SetFlag(TLinearMolecule::sRSquaredH, true);
    if (singlet) {
      Mol->SetFlag(TLinearMolecule::sSymmetric, true);
      // The singlet levels are labelled g or u, so the molecule is symmetric, and one symmetry
      // gets weight 0.
      Mol->SetSetting(TLinearMolecule::sAsymWt, 0);
    }
  }

  // A band the states' symmetry forbids (Sigma+ to Sigma-) is still the
  // file's model: the levels are sound, so the failure is logged, not raised.
  static void Join(TSingleTransitionMoment* mu, const TPair& p) {
    // SetBraKetNameE hands back its error instead of raising it, which lets the import go on.
    if (auto e = mu->SetBraKetNameE(p.UpperState->GetName(), p.LowerState->GetName(), nullptr))
      Worker::Log().WriteLn(e->what());
  }

  static void ApplySingletCode(TLinear* s, int32_t c) {
    switch (c) {
    case 0:
      break;
    case 1:
      s->SetSetting(TLinear::sLambda, -1);
      break;
    case 2:
      s->SetFlag(TLinear::sgerade, false);
      break;
    case 3:
      s->SetSetting(TLinear::sLambda, -1);
      s->SetFlag(TLinear::sgerade, false);
      break;
    default:
      // Codes from 4 on come in pairs for g and u: 4 gives 2 and g, 5 gives 2 and u, 6 gives 4 and
      // g. The value -1 used above is not positive, so no q is read for those states.
      s->SetSetting(TLinear::sLambda, 2 * (c / 2) - 2);
      s->SetFlag(TLinear::sgerade, c % 2 == 0);
    }
  }

  // The list must follow the order of the constants in the file, since each entry takes the next
  // value.
  void Read(TState* s, std::initializer_list<int32_t> params) {
    for (int32_t i : params)
      s->SetParameter(i, Value());
  }

  void ReadMultistate() {
    MakeMixture<TLinearMolecule>();
    R.SkipLongs(2);
    // Two sets of 20 slots with 5 values each make 200.
    ReadHeader(200);
    const double n = std::round(R.Double());
    // The count is limited before the conversion, so a huge number gives 20 and a NaN gives 0.
    const int32_t count = n >= 20 ? 20 : n >= 1 ? int32_t(n) : 0;
    double strengths[20];
    for (double& s : strengths)
      s = R.Double();
    R.SkipDoubles(1);
    // Comes before the pairs are made, because MakePair needs to know whether there is a single
    // state.
    ReadTail();
    for (int32_t i = 0; i < count; ++i)
      MakePair<TLinearManifold, TLinear>("X" + IntToStr(i), "A" + IntToStr(i));
    for (int32_t upper = 0; upper < (Single ? 1 : 2); ++upper)
      for (int32_t i = 0; i < 20; ++i) {
        const double origin = Value(), code = R.Double();
        const double B = Value(), D = Value(), q = Value();
        // An unused slot has been read by now, which keeps the later slots in step.
        if (i >= count) continue;
        auto* s = static_cast<TLinear*>(upper ? Pairs[size_t(i)].UpperState
                                              : Pairs[size_t(i)].LowerState);
        // Upper origins are relative to the band: 1200 with a band origin of 20000 gives 21200.
        s->SetParameter(TState::pOrigin, origin + (upper ? BandOrigin : 0));
        const int32_t c = Rounded(code, "state code");
        if (c == 801 || c == 803) s->SetSetting(TLinear::sLambda, -1);
        if (c == 802 || c == 803) s->SetFlag(TLinear::sgerade, false);
        // Outside 800 to 803 the tens give Lambda and an even code means g: 10 gives 2 and g, 21
        // gives 4 and u.
        if (c < 800 || c > 803) {
          s->SetSetting(TLinear::sLambda, 2 * (c / 10));
          s->SetFlag(TLinear::sgerade, c % 2 == 0);
        }
        s->SetParameter(TLinear::pB, B);
        s->SetParameter(TLinear::pD, D);
        s->SetParameter(TLinear::pq, q);
        // Join finds the states by name, so this renaming has to be finished before the
        // transitions are made below.
        s->SetName(IntToStr(i) + ":" + s->SettingToStr(TLinear::sLambda) +
                   (s->GetFlag(TLinear::sgerade) ? "g" : "u") + ":" +
                   IntToStr(Rounded(s->GetParameter(TState::pOrigin), "origin")));
      }
    Mol->SetFlag(TLinearMolecule::sRSquaredH, true);
    Mol->SetFlag(TLinearMolecule::sSymmetric, true);
    Mol->SetSetting(TLinearMolecule::sAsymWt, 0);
    for (int32_t i = 0; i < count; ++i) {
      const TPair& p = Pairs[size_t(i)];
      auto* mu = TMNode::New<TSphericalTransitionMoment>(p.Group);
      Join(mu, p);
      // A negative strength has no square root: the band is kept, dark.
      double s = strengths[i];
      if (!(s >= 0)) {
        Worker::Log().WriteLn(
            Format("Band strength %g of pair %d is not a positive number: strength 0", s, i));
        s = 0;
      }
      // The file's strength is the square of the one stored here: 4 becomes 2.
      mu->SetParameter(TSingleTransitionMoment::pStrength, std::sqrt(s));
    }
  }

  void ReadAsymmetric(bool spinRot) {
    MakeMixture<TAsymmetricMolecule>();
    TPair& p = MakePair<TAsymmetricManifold, TAsymmetricTop>("Ground", "Excited");
    R.SkipLongs(2);
    // Each state has 3 rotational constants, 3 extra terms and 5 distortion constants, 22 for
    // both; spin-rotation adds 4 for each state, which makes 30.
    ReadHeader(spinRot ? 30 : 22);
    R.SkipDoubles(1);
    double strengths[3];
    for (int32_t axis = 0; axis < 3; ++axis) {
      strengths[axis] = R.Double();
      if (strengths[axis] == 0) continue;
      auto* mu = TMNode::New<TCartesianTransitionMoment>(p.Group);
      mu->SetBraKetName(p.UpperState->GetName(), p.LowerState->GetName());
      mu->SetAxis(TabcAxis(axis));
    }
    if (spinRot) {
      if (strengths[2] != 0) p.UpperState->SetSetting(TAsymmetricTop::sSymmetry, 1);
      R.SkipDoubles(4);
    }
    ReadTail();
    using S = TAsymmetricTop;
    for (TState* s : {p.LowerState, p.UpperState}) {
      if (s == p.UpperState && Single) break;
      if (spinRot) {
        // The file gives A and the last constant relative to this mean, so it is read first.
        // Values of 0.5, 1.5 and 0.02 give 0.5, an A of 2 and a BDelta of 0.04.
        const double bbar = Value();
        s->SetParameter(S::pBBar, bbar);
        s->SetParameter(S::pA, Value() + bbar);
        s->SetParameter(S::pBDelta, 2 * Value());
      } else {
        Read(s, {S::pA, S::pB, S::pC});
      }
      // The three extra terms become perturbations of the state with itself: first power in a,
      // first power in b and third power in a.
      const int32_t powers[3] = {TAsymmetricTopPerturbation::saPower,
                                 TAsymmetricTopPerturbation::sbPower,
                                 TAsymmetricTopPerturbation::saPower};
      const int32_t values[3] = {1, 1, 3};
      for (int32_t k = 0; k < 3; ++k) {
        const double t = Value();
        // The value has been read already, so a zero term adds no node and the position stays
        // right.
        if (t == 0) continue;
        auto* pert = TMNode::New<TAsymmetricTopPerturbation>(s->Owner());
        pert->SetBraKetName(s->GetName(), s->GetName());
        pert->SetParameter(TPerturbation::pValue, t);
        pert->SetSetting(powers[k], values[k]);
      }
      Read(s, {S::pDK, S::pDJK, S::pDJ, S::pdeltaK, S::pdeltaJ});
      if (spinRot) {
        Read(s, {S::peaa, S::pebb, S::pecc});
        s->SetParameter(S::peabbar, 2 * Value());
      }
    }
    auto* m = static_cast<TAsymmetricMolecule*>(Mol);
    if (spinRot) {
      m->SetSetting(TAsymmetricMolecule::sPointGroup, int32_t(TAbelianPointGroup::Cs));
      m->SetAxis(TAsymmetricMolecule::sC2zAxis, TabcAxis::c);
      p.LowerState->SetSetting(TState::sS, 1);
      p.UpperState->SetSetting(TState::sS, 1);
    } else {
      m->SetSetting(TAsymmetricMolecule::sPointGroup, int32_t(TAbelianPointGroup::C1));
    }
  }
};

} // namespace

namespace ImportSpecView {

std::unique_ptr<TMixture> ImportSpecViewFile(TTextStream& Stream) {
  return TSpecViewImport(Stream).Run();
}

// Must run before the SpecView format can import anything. The import options are not used.
void Init() {
  FileTypes::Format("SpecView").Import = [](TTextStream& s, const FileTypes::TImportOptions&) {
    return ImportSpecViewFile(s);
  };
}

} // namespace ImportSpecView
