/*
 * Reads an old list-directed data file into a new mixture in one forward pass. A reader object
 * holds the stream and the nodes made so far; it takes the first record, then the states and
 * perturbations of the lower and, if there are two, the upper manifold, then the transition
 * moments and the closing record of widths. The steps must run in that order, because they consume
 * the stream where the last one left it and use state lists, spins and flags gathered earlier. Old
 * perturbation types become present operators through a constant table, and doubtful conversions
 * are counted for one closing message.
 */
#include "orvante/import/OrvanteImport.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/Nuclei.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/import/FileTypes.h"
#include "orvante/import/NodeNames.h"
#include "orvante/import/PrintableText.h"
#include "utils/QuantumNumber.h"
#include "utils/RunTime.h"
#include "utils/TextStrm.h"
#include "utils/Worker.h"
#include "utils/nj.h"
#include "wutils/Prompts.h"

namespace OrvanteImport {

namespace {

using Op = HundA::TLinearOperator;
using enum TPertRule;

// The columns follow TPertRow: From, To, Op, Nucleus, N, Npower, OmegaBase, SymSelect, Rule. The
// ranges do not overlap, so the order of the rows does not change which one is found. In the wide
// ranges the type itself carries a number: 105 lies in 80..120 and gives OmegaSelect 105 - 100 =
// 5, while 95 gives -5. A type between ranges, such as 150, has no row.
constexpr TPertRow kRows[] = {
    {-502, -502, Op::eQq, 1, 1, -1, kNoOmega, -1, NegSqrtTwoThirds},
    {-501, -501, Op::e, 1, -1, -1, kNoOmega, -1, Plain},
    {-500, -500, Op::aL, 1, -1, -1, kNoOmega, -1, Plain},
    {-9, -9, Op::LS, -1, -1, -1, kNoOmega, -1, Plain},
    {-7, -7, Op::Luncouple, -1, -1, 2, kNoOmega, -1, Plain},
    {-6, -6, Op::LS, -1, -1, 2, kNoOmega, -1, FixLS},
    {-5, -5, Op::Homog, -1, -1, -1, kNoOmega, -1, WarnHomog5},
    {-4, -4, Op::Suncouple, -1, -1, -1, kNoOmega, -1, Plain},
    {-3, -3, Op::Luncouple, -1, 2, -1, kNoOmega, -1, Plain},
    {-2, -2, Op::Luncouple, -1, -1, -1, kNoOmega, -1, Plain},
    {-1, -1, Op::LS, -1, -1, -1, kNoOmega, -1, FixLS},
    {6, 6, Op::Homog, -1, -1, -1, kNoOmega, -1, WarnHomog6},
    {80, 120, Op::Homog, -1, 2, -1, 100, -1, Plain},
    {180, 220, Op::Homog, -1, 2, -1, 200, 0, Plain},
    {280, 320, Op::Homog, -1, 2, -1, 300, 1, Plain},
    {380, 420, Op::Homog, -1, 0, -1, 400, -1, Plain},
    {480, 520, Op::Homog, -1, 0, -1, 500, 0, Plain},
    {580, 620, Op::Homog, -1, 0, -1, 600, 1, Plain},
};

// Doubled Lambda and S beyond any molecule (20).
constexpr int32_t kMaxDoubled = 40;

// The 28 constants after B of a parameter record, in file order.
constexpr const char* kStateParameters[] = {
    "D",       "H",      "A",      "AD", "gamma", "p",  "q",     "Origin", "LambdaSS", "o",
    "LambdaD", "oD",     "oH",     "oL", "pD",    "pH", "pL",    "qD",     "qH",       "qL",
    "gammaD",  "gammaH", "gammaL", "L",  "M",     "PP", "Width", "theta"};
// One nucleus block (cIp is not in the file).
constexpr const char* kNucleusParameters[] = {"a",  "b",  "c",  "d",  "eQq0",  "eQq2", "cI",
                                              "aJ", "bJ", "cJ", "dJ", "eQq0J", "eQq2J"};

using namespace NodeNames;

// The reading of one file: the stream, the nodes made so far and the
// counters that the nested steps share.
class TReader {
public:
  explicit TReader(TTextStream& s) : S(s) {}

  // The unique_ptr holds the root from the start, so an exception in a later step frees the
  // mixture; Mix is a plain alias for the steps to use.
  std::unique_ptr<TMixture> Read() {
    std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
    Mix = mix.get();
    Mix->SetName("Mixture");
    Species = TMNode::New<TSpecies>(Mix);
    Species->SetName("S");
    Mol = TMNode::New<TLinearMolecule>(Species);
    Mol->SetName("M");
    Sim = Mix->GetSimulation(0);

    // The first line decides the layout. With "orvante" in it, in any letter case, it is a title
    // and is passed; otherwise it is already the first record, so the stream goes back to read it
    // again. ReadPert later branches on the same flag.
    Untitled = LowerCase(S.RestOfLine()).find("orvante") == std::string::npos;
    if (Untitled)
      S.Seek(0, TSeekOrigin::soBeginning);
    else
      S.NextLine();
    FirstRecord();
    ReadPert(Lower, LowerStates, true);
    // With one manifold both pointers name the same node, and a second call would take the
    // transition records for states.
    if (Upper != Lower) ReadPert(Upper, UpperStates, false);
    ReadTrans();
    S.NextRecord(); // the record after the end record is passed over
    LastRecord();
    if (Problems > 0)
      Prompts::Current().Inform(IntToStr(Problems) + " problems found. See log window for details");
    return mix;
  }

private:
  TTextStream& S;
  TMixture* Mix = nullptr;
  TSpecies* Species = nullptr;
  TLinearMolecule* Mol = nullptr;
  TSimulation* Sim = nullptr;
  TLinearManifold* Lower = nullptr;
  TLinearManifold* Upper = nullptr;
  // UpperStates stays empty when the file has one manifold; ReadTrans then looks up both levels in
  // LowerStates.
  std::vector<TLinear*> LowerStates, UpperStates;
  bool Untitled = true;
  int32_t Problems = 0;
  bool Magnetic = false;
  int32_t Rank = 2;
  // Counts magnetic moments until the strength warning is given, after which it is put back to 3
  // as a mark that the user has been told.
  int32_t MagneticMoments = 0;
  std::vector<int32_t> Spins; // doubled, one per nucleus of the molecule

  void Warn(const std::string& line) {
    Worker::Log().WriteLn(line);
    ++Problems;
  }

  // The items are positional, so values without a place in the model are still read and dropped;
  // leaving out one of those calls would shift all the items after it.
  void FirstRecord() {
    const int32_t manifolds = S.NextInteger(2);
    // Held doubled: 30 in the file is stored as 60.
    Set(Species, "Jmax", 2 * S.NextInteger(0));
    Rank = S.NextInteger(2);
    SetParam(Sim, "Temperature", S.NextDouble(300));
    S.NextDouble(0);
    SetParam(Sim, "Fmin", S.NextDouble(0));
    SetParam(Sim, "Fmax", S.NextDouble(0));
    SetParam(Sim, "Foffset", S.NextDouble(0));
    Set(Sim, "nDF", S.NextInteger(Sim->GetSetting(Setting(Sim, "nDF"))));
    // The file's scale starts at -3 and the model's at 0, so -3 becomes 0 and 2 becomes 5. The
    // clamp keeps the cast within 0..11: 12 gives 11 and -9 gives 0.
    Mix->SetPrintLevel(TPrintLevel(std::clamp(S.NextInteger(-3) + 3, 0, 11)));
    S.NextInteger(0);
    Set(Species, "Jmin", S.NextInteger(Species->GetSetting(Setting(Species, "Jmin"))));
    S.NextInteger(0);
    S.NextInteger(0);
    // Remembered until the manifolds exist; it has an effect only when there are two.
    const bool upperInitial = S.NextInteger(-1) == 1;
    S.NextInteger(0);
    S.NextInteger(2);
    if (S.NextInteger(0) == 0) Mol->SetFlag(TLinearMolecule::sRSquaredH, true);
    S.NextDouble(-1);
    SetParam(Sim, "Tvib", S.NextDouble(-1));
    // Both spins are read before either is applied.
    const int32_t spin1 = S.NextInteger(0);
    const int32_t spin2 = S.NextInteger(0);
    // A spin of zero or less adds no nucleus. If the first item is 0 and the second 3, Spins is
    // {3} and the molecule has one nucleus, with index 0.
    if (spin1 > 0) Spins.assign(1, spin1);
    if (spin2 > 0) Spins.push_back(spin2);
    if (!Spins.empty()) Mol->SetSetting(TMolecule::snNuclei, int32_t(Spins.size()));
    Mix->SetEUnits(S.NextInteger(0) != 0 ? TEnergyUnits::MHz : TEnergyUnits::cm1);
    // Copies the energy units, so it has to follow the line that sets them.
    Sim->SetUnits(TSimulation::sPlotUnits, Mix->GetEUnits());
    for (int32_t d : {0, -1, 999, -1, 999})
      S.NextInteger(d);
    Magnetic = S.NextInteger(0) > 0;
    // Checked while the stream is still on this record, so a bad ordinal is reported where it
    // stands.
    Sim->SetLifeModel(LifeModel(S, S.NextInteger(0)));
    SetParam(Sim, "RefWidth", S.NextDouble(0));
    for (int32_t d : {999, 999, 1, 2, 1, 0})
      S.NextInteger(d);
    S.NextRecord();

    // The later steps can deal with one shared manifold or two separate ones, so another count
    // stops the import before a manifold is made.
    if (manifolds != 1 && manifolds != 2) throw EReportException(Format("nstates: %d", manifolds));
    Lower = TMNode::New<TLinearManifold>(Mol);
    Lower->SetName("Lower");
    Lower->SetFlag(TManifold::sInitial, true);
    Upper = Lower;
    if (manifolds == 2) {
      Upper = TMNode::New<TLinearManifold>(Mol);
      Upper->SetName("Upper");
      if (upperInitial) Upper->SetFlag(TManifold::sInitial, true);
    }
    Lower->SetFlag(TManifold::sLimitSearch, true);
    Upper->SetFlag(TManifold::sLimitSearch, true);
  }

  // Names count from 1 in order of creation, while later records index the states from 0: index 0
  // is State1.
  TLinear* NewState(TLinearManifold* m, std::vector<TLinear*>& states) {
    auto* s = TMNode::New<TLinear>(m);
    s->SetName("State" + std::to_string(states.size() + 1));
    states.push_back(s);
    return s;
  }

  // One label; a state label without a state makes one. Returns item 1.
  int32_t ReadLabel(TLinearManifold* m, std::vector<TLinear*>& states, TLinear* state,
                    bool weights) {
    // Zero or more is the doubled Lambda of a state. A negative value is a count instead: -3
    // announces three more labels, and the caller gets it back to loop on.
    const int32_t first = S.NextInteger(-2);
    if (first >= 0) {
      if (!state) state = NewState(m, states);
      // Lambda and S are doubled: an odd Lambda or a negative S is no state
      // the model can hold, and the bounds keep a mistyped number from sizing
      // the tables of a block beyond any molecule.
      if (first % 2 != 0 || first > kMaxDoubled) S.BadToken(Format("Bad Lambda: %d", first));
      Set(state, "Lambda", first);
      if (S.NextInteger(0) < 0) Set(state, "Lambda", -1);
      const int32_t spin = S.NextInteger(0);
      if (spin < 0 || spin > kMaxDoubled) S.BadToken(Format("Bad S: %d", spin));
      Set(state, "S", spin);
      S.NextInteger(0);
      const int32_t symmetry = S.NextInteger(0);
      // The flag belongs to the molecule, so the last state label read decides it. An item of -1
      // gives symmetric and not gerade, 1 gives symmetric and gerade, and 0 gives not symmetric
      // with the gerade flag still set.
      Mol->SetFlag(TLinearMolecule::sSymmetric, symmetry != 0);
      state->SetFlag(TLinear::sgerade, symmetry >= 0);
    } else {
      // These are the four items the other branch reads after Lambda; passing them brings the
      // stream to the weights.
      S.SkipItems(4);
    }
    if (weights) {
      // Here both weights become 1 and their two items stay unread. This does no harm in the
      // untitled layout, where labels follow one another without a NextRecord: the branch needs
      // first >= 0, and then no further label is read.
      if (first >= 0 && !Mol->Symmetric()) {
        Mol->SetSetting(TLinearMolecule::sSymWt, 1);
        Mol->SetSetting(TLinearMolecule::sAsymWt, 1);
      } else {
        Mol->SetSetting(TLinearMolecule::sSymWt, S.NextInteger(1));
        Mol->SetSetting(TLinearMolecule::sAsymWt, S.NextInteger(1));
      }
    } else {
      S.SkipItems(2);
    }
    return first;
  }

  void ReadNucleus(TMNode* nucleus) {
    for (const char* name : kNucleusParameters)
      SetParam(nucleus, name, S.NextDouble(0));
  }

  // The rest of a parameter record, B already read.
  void ReadParams(TLinear* state, size_t i, double B) {
    state->SetName("State" + std::to_string(i + 1));
    SetParam(state, "B", B);
    for (const char* name : kStateParameters)
      SetParam(state, name, S.NextDouble(0));
    const int32_t n = Mol->NNuclei();
    if (n == 0) {
      // The record still has two blocks of 13 nuclear constants, which must be passed to reach the
      // comment.
      S.SkipItems(26);
    } else {
      // Must come before the nuclei are asked for by index, so that the state's list matches the
      // molecule's count.
      state->AdjustNuclei(true);
      for (int32_t k = 0; k < n && size_t(k) < Spins.size(); ++k)
        if (TNucleusWithSpin* nucleus = state->NucleusWithSpin(k))
          nucleus->SetSetting(TNucleusWithSpin::sSpin, Spins[size_t(k)]);
      if (Mol->Symmetric() && n == 2)
        state->NucleusWithSpin(0)->SetFlag(TNucleusWithSpin::sAsNext, true);
      ReadNucleus(state->NucleusWithSpin(0));
      if (n >= 2 && !Mol->Symmetric()) ReadNucleus(state->NucleusWithSpin(1));
    }
    // Control characters are removed first, so blanks that stood inside them at either end are
    // trimmed as well.
    state->SetComment(Trim(PrintableText::Of(S.NextString())));
    S.NextRecord();
  }

  // The state of a 0-based index in a record; an index that names no state
  // is an error on the record's line.
  TLinear* StateAt(const std::vector<TLinear*>& states, int32_t i, const char* what) {
    // The sign is tested before the cast, because -1 as a size_t would be a huge index.
    if (i < 0 || size_t(i) >= states.size())
      S.BadToken(Format("%s state index %d names no state", what, i));
    return states[size_t(i)];
  }

  // There are two layouts. With a title the labels come first and create the states, which fixes
  // how many parameter records follow. Without one the parameter records come first and create the
  // states, and the labels are then matched to them by position. In both, a perturbation list is
  // read only if the first label was a count.
  void ReadPert(TLinearManifold* m, std::vector<TLinear*>& states, bool weights) {
    int32_t n = 0;
    if (!Untitled) {
      n = ReadLabel(m, states, nullptr, weights);
      S.NextRecord();
      for (int32_t k = 0; k < -n; ++k) {
        ReadLabel(m, states, nullptr, false);
        S.NextRecord();
      }
      for (size_t i = 0; i < states.size(); ++i)
        ReadParams(states[i], i, S.NextDouble(0));
    } else {
      // A B of 0 ends the list, so in this layout it cannot be the B of a state.
      for (double B = S.NextDouble(0); B != 0; B = S.NextDouble(0)) {
        TLinear* state = NewState(m, states);
        ReadParams(state, states.size() - 1, B);
      }
      S.NextRecord();
      // The first label is state 1's, or counts the labels that follow; a
      // label with no state read before it makes one.
      n = ReadLabel(m, states, states.empty() ? nullptr : states[0], weights);
      for (int32_t k = 0; k < -n; ++k)
        ReadLabel(m, states, size_t(k) < states.size() ? states[size_t(k)] : nullptr, false);
      S.NextRecord();
    }
    // Needs Lambda and S from the labels and the constants from the parameter records, so it waits
    // until both have been read.
    FixStates(states);
    if (n < 0) ReadPerturbations(m, states);
  }

  // The old files held o with p + q folded in for Pi states; o of a Sigma
  // state means nothing, and Delta states keep theirs.
  static void FixStates(const std::vector<TLinear*>& states) {
    // Lambda and S() are doubled, so the first branch takes Pi states with S of 1 or more. The
    // second clears the o constants of the rest except Delta, which includes Pi states of lower
    // spin.
    for (TLinear* s : states) {
      const int32_t lambda = s->GetSetting(TLinear::sLambda);
      if (s->S() >= 2 && lambda == 2) {
        for (const char* sfx : {"", "D", "H", "L"}) {
          const std::string o = std::string("o") + sfx;
          // With o = 5, p = 2 and q = 1, o becomes 2. The D, H and L variants are treated alike,
          // each with its own p and q.
          SetParam(s, o,
                   Param(s, o) - Param(s, std::string("p") + sfx) -
                       Param(s, std::string("q") + sfx));
        }
      } else if (lambda != 4) {
        for (const char* o : {"o", "oD", "oH", "oL"})
          SetParam(s, o, 0);
      }
    }
  }

  // Divides the value by the ratio of a 3-j symbol to the L+S- element, both taken at the smallest
  // spin projection of the ket. The warning counts as a problem even if the value is zero and
  // nothing is scaled.
  void ScaleLS(TLinearPerturbation* p, int32_t type, TLinear* bra, TLinear* ket) {
    Warn("Warning: Conversion of perturbation type " + IntToStr(type) +
         " (containing L+S-) may not be exact and may require scaling");
    const double value = p->GetParameter(TPerturbation::pValue);
    if (value == 0) return;
    const int32_t ketS = ket->S(), braS = bra->S();
    const int32_t sigma = QuantumNumber::SmallestProjection(ketS);
    const int32_t sigma1 = bra->Lambda() == ket->Lambda() ? sigma : sigma + 2;
    // All quantities are doubled. With ketS 2, sigma 0 and different Lambda, sigma1 is 2 and root
    // is 2*4 - 2*0 = 8. With ketS 1, sigma 1 and different Lambda, sigma1 is 3 and root is 1*3 -
    // 3*1 = 0, which must not reach the division by its square root.
    const int32_t root = ketS * (ketS + 2) - sigma1 * sigma;
    if (root <= 0) {
      // No L+S- element joins these spin components: the value is kept as
      // read, and the user is told it was not scaled.
      Warn("Warning: perturbation type " + IntToStr(type) + " between " + bra->GetName() + " and " +
           ket->GetName() + " has no L+S- element to scale by; its value is kept");
      return;
    }
    const double f =
        2 * NJ::ThreeJ(braS, -sigma1, 2, sigma1 - sigma, ketS, sigma) / std::sqrt(double(root));
    // The 3-j symbol is 0 when the spins break its triangle or projection rules; the value then
    // stays as read instead of being divided by zero.
    if (f != 0) p->SetParameter(TPerturbation::pValue, value / f);
  }

  // A record holds type, value, bra index and ket index, and type 0 ends the list. The record is
  // consumed before the type is looked up, so an unknown type can be passed over without losing
  // the place.
  void ReadPerturbations(TLinearManifold* m, const std::vector<TLinear*>& states) {
    for (;;) {
      const int32_t type = S.NextInteger(0);
      if (type == 0) {
        S.NextRecord();
        return;
      }
      const double value = S.NextDouble(0);
      TLinear* bra = StateAt(states, S.NextInteger(0), "Perturbation bra");
      TLinear* ket = StateAt(states, S.NextInteger(0), "Perturbation ket");
      S.NextRecord();
      auto* p = TMNodePair::New<TLinearPerturbation>(m, bra, ket);
      std::unique_ptr<TLinearPerturbation> owned(p); // freed unless it is kept
      // Set before the rules run, because ScaleLS reads the value back from the node.
      p->SetParameter(TPerturbation::pValue, value);
      const TPertRow* row = PerturbationType(type);
      if (!row) {
        Worker::Log().WriteLn("Perturbation type " + IntToStr(type) +
                              " not implemented (Value =" + FloatToStr(value) + ")");
        // With a value of 0 the unknown term would have added nothing, so it is logged but not
        // counted.
        if (value != 0) ++Problems;
        continue;
      }
      if (row->Nucleus >= 0) Set(p, "Nucleus", row->Nucleus);
      if (row->N >= 0) p->SetSetting(TLinearPerturbation::sn, row->N);
      if (row->Npower >= 0) p->SetSetting(TLinearPerturbation::sNpower, row->Npower);
      if (row->OmegaBase != kNoOmega)
        p->SetSetting(TLinearPerturbation::sOmegaSelect, type - row->OmegaBase);
      if (row->SymSelect >= 0) Set(p, "SymSelect", row->SymSelect);
      switch (row->Rule) {
      case Plain:
        break;
      case NegSqrtTwoThirds:
        // A file value of 3 is stored as about -2.449.
        p->SetParameter(TPerturbation::pValue, -value * std::sqrt(2.0 / 3.0));
        break;
      case FixLS:
        ScaleLS(p, type, bra, ket);
        break;
      case WarnHomog5:
        Warn("Warning: Conversion of perturbation type -5 (Homog) may not be exact and may "
             "require scaling");
        break;
      case WarnHomog6:
        Warn("Warning: Conversion of perturbation type 6 (Homog) is not exact, and may require "
             "scaling by Sqrt(2) or a sign change");
        break;
      }
      // Tested after the rules, so a zero value of a doubtful type still gives its warning; the
      // node is then deleted by owned.
      if (p->GetParameter(TPerturbation::pValue) == 0) continue;
      p->SetOperator(row->Op);
      owned.release();
    }
  }

  // The group is made with the first moment, so an empty list leaves the molecule without one.
  // Code -99 ends the list.
  void ReadTrans() {
    TTransitionMoments* group = nullptr;
    for (;;) {
      const int32_t code = S.NextInteger(-99);
      if (code == -99) {
        S.NextRecord();
        return;
      }
      TLinear* lower = StateAt(LowerStates, S.NextInteger(0), "Transition moment lower");
      TLinear* upper = StateAt(Upper == Lower ? LowerStates : UpperStates, S.NextInteger(0),
                               "Transition moment upper");
      const double strength = S.NextDouble(0);
      if (!group) group = TMNodePair::New<TTransitionMoments>(Mol, Upper, Lower);
      TSphericalTransitionMoment* mu = nullptr;
      int32_t component = 2 * code;
      if (Magnetic) {
        if (code == 0 || code == 1)
          mu = TMNode::New<TSpinTransitionMoment>(group);
        else
          mu = TMNode::New<TOrbitalTransitionMoment>(group);
        ++MagneticMoments;
        // One moment of strength 1 passes silently. A second moment, or a strength other than 1,
        // warns; the counter then goes to 3, and since it is raised before the test, later moments
        // fail the < 3 check and the warning is not repeated.
        if (MagneticMoments == 2 || strength != 1) {
          if (MagneticMoments < 3)
            Warn("Warning: Relative magnetic dipole strengths are not consistent with provious "
                 "orvante");
          MagneticMoments = 3;
        }
        // Codes 0 and 1 are spin moments and other codes orbital ones; the remainder maps both
        // kinds to the same doubled components, so codes 1 and 3 both give 2.
        component = 2 * (code % 2);
      } else {
        mu = TMNode::New<TSphericalTransitionMoment>(group);
      }
      mu->SetSetting(TSphericalTransitionMoment::sComponent, component);
      mu->SetParameter(TSingleTransitionMoment::pStrength, strength);
      mu->SetSetting(TSphericalTransitionMoment::sRank, Rank);
      // The states are joined as the file says; what the model makes of the
      // pair is its own check, later.
      (void)mu->SetBraKetNameE(upper->GetName(), lower->GetName(), nullptr);
      (void)mu->FixupName();
      S.NextRecord();
    }
  }

  void LastRecord() {
    SetParam(Sim, "Lorentzian", S.NextDouble(0));
    SetParam(Sim, "Gaussian", S.NextDouble(0));
    for (double d : {0.0, 0.0, 0.0, 1.0})
      S.NextDouble(d);
    S.SkipItems(4);
    S.NextDouble(1);
    S.NextDouble(0);
    S.NextInteger(0);
    S.NextDouble(1);
    S.NextInteger(0);
    // The present margin is passed as the default, so a file without this item leaves it
    // unchanged.
    SetParam(Sim, "SMargin", S.NextDouble(Param(Sim, "SMargin")));
  }
};

} // namespace

// The range test comes before the cast and relies on the enumerators running from 0 to lmGateWidth
// without gaps.
TLifeModel LifeModel(TTextStream& s, int32_t ordinal) {
  if (ordinal < 0 || ordinal > int32_t(TLifeModel::lmGateWidth))
    s.BadToken(Format("Bad life model: %d", ordinal));
  return TLifeModel(ordinal);
}

std::span<const TPertRow> PerturbationTypes() {
  return kRows;
}

// Both ends of a range belong to it, so 80 and 120 find the same row. The pointer leads into the
// constant table and is not to be freed.
const TPertRow* PerturbationType(int32_t type) {
  for (const TPertRow& r : kRows)
    if (type >= r.From && type <= r.To) return &r;
  return nullptr;
}

std::unique_ptr<TMixture> ImportOrvanteFile(TTextStream& Stream) {
  return TReader(Stream).Read();
}

void Init() {
  FileTypes::Format("Old Orvante").Import = [](TTextStream& s, const FileTypes::TImportOptions&) {
    return ImportOrvanteFile(s);
  };
}

} // namespace OrvanteImport
