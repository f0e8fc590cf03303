/*
 * Builds a mixture holding one species, one symmetric-top molecule and one or two manifolds from a
 * forward-only text stream. Values are recognised by position alone, so the read calls must follow
 * the file's order, including those whose result is dropped. The reader takes the header first,
 * then the states of the lower and any separate upper manifold, then transition moments and
 * widths. Later steps depend on what earlier ones leave in the members: the point group, the state
 * lists and whether a title was present.
 */
#include "orvante/import/VexaImport.h"

#include <algorithm>
#include <string>
#include <vector>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/import/FileTypes.h"
#include "orvante/import/NodeNames.h"
#include "orvante/import/OrvanteImport.h"
#include "orvante/import/PrintableText.h"
#include "orvante/molecules/symtop/SymT.h"
#include "utils/RunTime.h"
#include "utils/TextStrm.h"

namespace VexaImport {

namespace {

// The parameter record of a state, in file order; the three marked are
// written with the other sign.
struct TField {
  const char* Name;
  bool Negated;
};
constexpr TField kParameters[] = {
    {"Origin", false}, {"B", false},    {"C", false},    {"DJ", false},
    {"DJK", false},    {"DK", false},   {"zeta", false}, {"qplus", true},
    {"etaJ", false},   {"etaK", false}, {"DqJ", true},   {"DqK", true},
    {"HJ", false},     {"HJK", false},  {"HKJ", false},  {"HK", false}};

using namespace NodeNames;

class TReader {
public:
  explicit TReader(TTextStream& s) : S(s) {}

  std::unique_ptr<TMixture> Read() {
    // Held by the unique_ptr from the start, so an exception thrown part way through the file
    // frees the mixture; Mix and the other members only borrow.
    std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
    Mix = mix.get();
    Mix->SetName("Mixture");
    Species = TMNode::New<TSpecies>(Mix);
    Species->SetName("S");
    Mol = TMNode::New<TSymmetricMolecule>(Species);
    Mol->SetName("M");
    Sim = Mix->GetSimulation(0);

    // A first item that is not a whole number begins a title line.
    const std::string first = S.NextString("2");
    int32_t manifolds = 0;
    // Without a title this first item already is the manifold count and must not be read again.
    // ReadPert uses the flag later as well.
    Untitled = TryStrToInt(first, manifolds);
    if (!Untitled) {
      S.NextLine();
      manifolds = S.NextInteger(2);
    }
    FirstRecord(manifolds);
    ReadPert(Lower, LowerStates);
    // With one manifold both pointers are equal and UpperStates stays empty; a second call would
    // consume the transition records as state labels.
    if (Upper != Lower) ReadPert(Upper, UpperStates);
    ReadTrans();
    ReadWidth();
    return mix;
  }

private:
  TTextStream& S;
  TMixture* Mix = nullptr;
  TSpecies* Species = nullptr;
  TSymmetricMolecule* Mol = nullptr;
  TSimulation* Sim = nullptr;
  TSymmetricManifold* Lower = nullptr;
  TSymmetricManifold* Upper = nullptr;
  std::vector<TSymmetricTop*> LowerStates, UpperStates;
  bool Untitled = true;
  bool C3v = false;

  void FirstRecord(int32_t manifolds) {
    // J is stored doubled: 30 in the file becomes 60. Jmin below halves the current setting for
    // its default, so an omitted value comes back unchanged after doubling.
    Set(Species, "Jmax", 2 * S.NextInteger(0));
    S.NextInteger(0);
    SetParam(Sim, "Temperature", S.NextDouble(300));
    S.NextDouble(0);
    SetParam(Sim, "Fmin", S.NextDouble(0));
    SetParam(Sim, "Fmax", S.NextDouble(0));
    SetParam(Sim, "Foffset", S.NextDouble(0));
    Set(Sim, "nDF", S.NextInteger(Get(Sim, "nDF")));
    // An omitted value gives level 0; -1 gives 2, and anything above 8 is held at 11.
    Mix->SetPrintLevel(TPrintLevel(std::clamp(S.NextInteger(-3) + 3, 0, 11)));
    S.NextInteger(0);
    Set(Species, "Jmin", 2 * S.NextInteger(Get(Species, "Jmin") / 2));
    S.NextInteger(0);
    S.NextInteger(0);
    const int32_t group = S.NextInteger(6);
    if (group != 3 && group != 6) throw EReportException(Format("Bad point group: %d", group));
    // Must be known before the first ReadLabel, which orders the weights by it.
    C3v = group == 3;
    Mol->SetPointGroup(TSymmetricMolecule::sPointGroup,
                       C3v ? SymT::TPointGroup::C3v : SymT::TPointGroup::D3h);
    S.NextInteger(0);
    SetParam(Sim, "Lorentzian", S.NextDouble(0));
    SetParam(Sim, "Gaussian", S.NextDouble(0));
    if (S.NextInteger(0) != 0) Mix->SetEUnits(TEnergyUnits::cm1);
    Sim->SetLifeModel(OrvanteImport::LifeModel(S, S.NextInteger(0)));
    SetParam(Sim, "RefWidth", S.NextDouble(0));
    S.NextDouble(0);
    S.NextInteger(0);
    S.NextDouble(0);
    for (int k = 0; k < 5; ++k)
      S.NextInteger(0);
    S.NextRecord();

    if (manifolds != 1 && manifolds != 2) throw EReportException(Format("nstates: %d", manifolds));
    Lower = TMNode::New<TSymmetricManifold>(Mol);
    Lower->SetName("Lower");
    Lower->SetFlag(TManifold::sInitial, true);
    // One manifold serves as both ends of its transitions; later code compares the two pointers to
    // detect this.
    Upper = Lower;
    if (manifolds == 2) {
      Upper = TMNode::New<TSymmetricManifold>(Mol);
      Upper->SetName("Upper");
    }
  }

  // One label record; a state label makes a state. Returns the symmetry
  // number (minus the count of states for a count label).
  int32_t ReadLabel(TSymmetricManifold* m, std::vector<TSymmetricTop*>& states, bool weights) {
    const int32_t sigma = S.NextInteger(0);
    if (weights) {
      S.SkipItems(3);
      const int32_t w0 = S.NextInteger(1), w1 = S.NextInteger(1), w2 = S.NextInteger(1);
      // Weights 1, 2, 3 are stored as 1, 2, 3 for D3h but as 1, 3, 1 for C3v. They belong to the
      // molecule, so those read last apply to both manifolds.
      Mol->SetSetting(TSymmetricMolecule::sWt0, w0);
      // The old C3v order kept the E weight last.
      Mol->SetSetting(TSymmetricMolecule::sWt0 + 1, C3v ? w2 : w1);
      Mol->SetSetting(TSymmetricMolecule::sWt0 + 2, C3v ? 1 : w2);
    }
    if (sigma >= 0) {
      // Symmetry numbers count from 1: a 0 names no symmetry, and the state
      // it made could not be saved.
      if (sigma == 0) throw EReportException("Bad State Symmetry");
      auto* s = TMNode::New<TSymmetricTop>(m);
      s->SetName("State" + std::to_string(states.size() + 1));
      states.push_back(s);
      s->SetSetting(TSymmetricTop::sSymmetry, sigma - 1);
      std::string comment = Trim(S.NextString());
      S.NextRecord();
      // Text written after the "/" serves as the comment.
      if (comment.empty()) comment = S.PassedText;
      s->SetComment(PrintableText::Of(comment));
    } else {
      S.NextRecord();
    }
    return sigma;
  }

  // A positive label is itself the single state, so n drops to 1. A negative one is a count: -3
  // means three more label records, then three parameter records in the same order.
  void ReadPert(TSymmetricManifold* m, std::vector<TSymmetricTop*>& states) {
    int32_t n = ReadLabel(m, states, true);
    if (n > 20) throw EReportException(Format("nstates: %d", n));
    if (n > 0) n = 1;
    if (n < 0)
      for (int32_t k = 0; k < -n; ++k)
        if (ReadLabel(m, states, k == 0 && Untitled) < 0)
          throw EReportException("Bad State Symmetry");
    for (int32_t i = 0; i < std::abs(n) && size_t(i) < states.size(); ++i) {
      TSymmetricTop* s = states[size_t(i)];
      s->SetName("State" + std::to_string(i + 1));
      for (const TField& f : kParameters) {
        const double v = S.NextDouble(0);
        SetParam(s, f.Name, f.Negated ? -v : v);
      }
      S.NextRecord();
    }
    // Only the counted form has this closing list. Negative types are skipped, zero or an omitted
    // value ends it, and a positive type stops the import.
    if (n < 0)
      for (;;) {
        const int32_t type = S.NextInteger(0);
        S.NextRecord();
        if (type == 0) break;
        if (type > 0) throw Mixture::NotYet();
      }
  }

  // Indices count from 0 in label order, so three states accept 0 to 2.
  TSymmetricTop* StateAt(const std::vector<TSymmetricTop*>& states, int32_t i, const char* what) {
    if (i < 0 || size_t(i) >= states.size())
      S.BadToken(Format("%s state index %d names no state", what, i));
    return states[size_t(i)];
  }

  void ReadTrans() {
    TTransitionMoments* group = nullptr;
    for (;;) {
      const int32_t rank = S.NextInteger(-99);
      const int32_t component = S.NextInteger(-99);
      // The component decides the end of the list, so an empty record closes it whereas a rank
      // without a component does too.
      if (component == -99) {
        S.NextRecord();
        return;
      }
      TSymmetricTop* lower = StateAt(LowerStates, S.NextInteger(0), "Transition moment lower");
      TSymmetricTop* upper = StateAt(Upper == Lower ? LowerStates : UpperStates, S.NextInteger(0),
                                     "Transition moment upper");
      const double strength = S.NextDouble(0);
      // Created at the first moment, so a file without any gets no empty group.
      if (!group) group = TMNodePair::New<TTransitionMoments>(Mol, Upper, Lower);
      auto* mu = TMNode::New<TSphericalTransitionMoment>(group);
      mu->SetParameter(TSingleTransitionMoment::pStrength, strength);
      // Rank and component are doubled like J: rank 1, component -1 become 2 and -2.
      mu->SetSetting(TSphericalTransitionMoment::sRank, 2 * rank);
      mu->SetSetting(TSphericalTransitionMoment::sComponent, 2 * component);
      (void)mu->SetBraKetNameE(upper->GetName(), lower->GetName(), nullptr);
      (void)mu->FixupName();
      S.NextRecord();
    }
  }

  void ReadWidth() {
    const double w = S.NextDouble(0), a = S.NextDouble(0), b = S.NextDouble(0);
    const std::vector<TSymmetricTop*>& upper = Upper == Lower ? LowerStates : UpperStates;
    // The width law goes to the first upper state only.
    if (!upper.empty()) {
      TSymmetricTop* s = upper[0];
      SetParam(s, "Width", w);
      // Each line reads back the parameter set just before, so the order matters. With w = 0.5, a
      // = 0.1 and b = 1, wJ is 0.05 and wK is 0.1.
      SetParam(s, "wJ", a * Param(s, "Width"));
      SetParam(s, "wK", (b + 1) * Param(s, "wJ"));
    }
    S.NextRecord();
  }
};

} // namespace

std::unique_ptr<TMixture> ImportVexaFile(TTextStream& Stream) {
  return TReader(Stream).Read();
}

void Init() {
  FileTypes::Format("Vexa").Import = [](TTextStream& s, const FileTypes::TImportOptions&) {
    return ImportVexaFile(s);
  };
}

} // namespace VexaImport
