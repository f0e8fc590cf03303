/*
 * Picks the reader for a stream, gives all readers the same steps for building a vibrating
 * molecule, and tests the finished l matrices. A reader calls MakeBase once, then fills each state
 * through AddState, AddAtom and AddMode and links it with AddFCF. The count and names of the
 * nuclei are shared by the whole molecule, so later states must list the same elements in the same
 * order unless renumbering is asked for, while masses, coordinates and modes are set per state.
 * Indices are passed by reference and advance only when something was really added.
 */
#include "orvante/import/ImportLmatrix.h"

#include <cctype>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "lutils/Units.h"
#include "orvante/engine/Mixture.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/import/FileTypes.h"
#include "orvante/molecules/vib/FranckCondon.h"
#include "orvante/molecules/vib/InternalCoords.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/molecules/vib/VibStructure.h"
#include "orvante/node/Global.h"
#include "orvante/node/MNodeNotify.h"
#include "orvante/node/MNodePair.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"

// The isotope table's lookups (its record type shares a name with the
// engine's nucleus table, so its header is not included here).
namespace NuclearInfo {
// AddAtom relies on the sign of the result: negative means an unknown element, exactly 0 a dummy
// atom.
double FindExactMass(double A, const std::string& Name, bool AllowDummy);
double StandardWeight(const std::string& Name);
} // namespace NuclearInfo

namespace ImportLmatrix {

namespace {

// AdjustNuclei runs before the list is indexed, because AddAtom may just have raised the
// molecule's nucleus count.
TMolecularNucleus* Nucleus(TElectronicState& State, int32_t Index) {
  State.AdjustNuclei(false);
  return dynamic_cast<TMolecularNucleus*>(State.Nuclei.at(size_t(Index)));
}

// The name of nucleus Index as the states hold it (the first state's).
std::string NucleusName(TVibratingMolecule& Molecule, int32_t Index) {
  for (TElectronicState* s : Molecule.ElectronicStates())
    return Nucleus(*s, Index)->GetName();
  return {};
}

// Names nucleus Index alike in every state.
void RenameNucleus(TVibratingMolecule& Molecule, int32_t Index, const std::string& Name) {
  for (TElectronicState* s : Molecule.ElectronicStates())
    Nucleus(*s, Index)->SetName(Name);
}

} // namespace

TVibratingMolecule* MakeBase(TMixture& Mixture) {
  Mixture.SetName("Mixture");
  auto* species = TMNode::New<TSpecies>(&Mixture);
  species->SetName("LmatrixImport");
  auto* mol = TMNode::New<TVibratingMolecule>(species);
  mol->SetName("LmatrixImport");
  return mol;
}

// N = 0 gives a manifold S0 holding a state S0. AddFCF depends on this nesting when it takes a
// state's owner as its manifold.
TElectronicState* AddState(int32_t N, TVibratingMolecule& Molecule) {
  auto* manifold = TMNode::New<TVibrationalManifold>(&Molecule);
  manifold->SetName("S" + std::to_string(N));
  auto* state = TMNode::New<TElectronicState>(manifold);
  state->SetName("S" + std::to_string(N));
  Molecule.CheckProperties();
  return state;
}

std::string ExtractBase(const std::string& Name, int32_t& Number) {
  for (size_t i = 0; i < Name.size(); ++i)
    if (std::isdigit(static_cast<unsigned char>(Name[i]))) {
      int32_t n = 0;
      // Everything from the first digit on must be a number: "H12" gives "H" and 12, while "H1a"
      // gives "H" and -1.
      Number = TryStrToInt(Name.substr(i), n) ? n : -1;
      return Name.substr(0, i);
    }
  Number = -1;
  return Name;
}

// Continues the numbering of the same element among the nuclei before Index. With H and O in place
// and a new H at index 2, nucleus 0 becomes H1 and the new one H2; a further H becomes H3, while O
// stays plain.
void NumberNucleus(TVibratingMolecule& Molecule, int32_t Index, const std::string& Symbol) {
  int32_t last = -1;
  for (int32_t i = 0; i < Index; ++i) {
    int32_t number = -1;
    if (ExtractBase(NucleusName(Molecule, i), number) != Symbol) continue;
    if (number < 0) {
      RenameNucleus(Molecule, i, Symbol + "1");
      number = 1;
    }
    last = number;
  }
  RenameNucleus(Molecule, Index, last >= 0 ? Symbol + std::to_string(last + 1) : Symbol);
}

double AddAtom(TElectronicState& State, int32_t& Index, const std::string& Symbol, bool Renumber,
               bool UseAverageMass, double X, double Y, double Z) {
  const double exact = NuclearInfo::FindExactMass(0, Symbol, true);
  if (exact < 0) throw EReportException("Unknown element:" + Symbol);
  // A dummy leaves Index alone, so the next real atom takes its place, and the 0 tells the caller
  // that there is no other mass.
  if (exact == 0) return 0;
  TVibratingMolecule& mol = *State.Molecule();
  // The first state to reach this index enlarges the molecule and names the nucleus; later states
  // find it there already.
  if (mol.NNuclei() <= Index) {
    mol.SetNNuclei(TMolecule::snNuclei, Index + 1);
    NumberNucleus(mol, Index, Symbol);
  } else if (Renumber) {
    NumberNucleus(mol, Index, Symbol);
  } else {
    // Only the element is compared, not the number: symbol H fits a nucleus named H2, symbol O
    // does not.
    const std::string name = NucleusName(mol, Index);
    int32_t number = -1;
    if (ExtractBase(name, number) != Symbol)
      throw EReportException(Format("Atoms out of order: %s %s", name, Symbol));
  }
  const double weight = NuclearInfo::StandardWeight(Symbol);
  TMolecularNucleus* n = Nucleus(State, Index);
  n->SetParameter(TMolecularNucleus::pMass, UseAverageMass ? weight : exact);
  n->SetParameter(TMolecularNucleus::px, X);
  n->SetParameter(TMolecularNucleus::py, Y);
  n->SetParameter(TMolecularNucleus::pz, Z);
  ++Index;
  return UseAverageMass ? exact : weight;
}

void AddMode(TElectronicState& State, int32_t& Index, double Frequency,
             const std::vector<double>& Vector) {
  TVibratingMolecule& mol = *State.Molecule();
  const int32_t length = int32_t(Vector.size());
  if (mol.NNuclei() == 0) {
    mol.SetNNuclei(TMolecule::snNuclei, length / 3);
  } else if (length != 3 * mol.NNuclei()) {
    throw EReportException(
        Format("Nuclear count mismatch: %d nuclei, %d modes", mol.NNuclei(), length));
  }
  // Negative values, as printed for imaginary frequencies, are dropped here too. Index stays put,
  // so the stored modes have no gaps.
  if (Frequency < 1) return;
  if (Index > 3 * mol.NNuclei() - 5) throw EReportException("Too many modes for Nuclei");
  if (mol.NModes() <= Index) mol.SetNModes(TVibratingMolecule::snModes, Index + 1);
  TVibrationalMode* mode = State.Mode(Index);
  mode->SetParameter(TVibrationalMode::pOmega, Frequency);
  // The vector is marked and announced once: every single change would
  // clear the molecule's caches again, 3N times a mode.
  int32_t last = -1;
  for (int32_t k = 0; k < length; ++k) {
    const int32_t p = TVibrationalMode::FirstLParameter + k;
    // The stored value is compared before and after, so a vector that changes nothing sends no
    // notification.
    const double before = mode->GetParameter(p);
    mode->ModifyParameter(p, Vector[size_t(k)], false, false);
    if (mode->GetParameter(p) != before) last = p;
  }
  if (last >= 0) {
    mode->SetThisModified(true);
    MNode::PerformMNodeNotification(mode, TMNodeChange::mnParameterChange, last);
  }
  ++Index;
}

void AddFCF(TElectronicState& Upper, TElectronicState& Lower) {
  TVibratingMolecule& mol = *Lower.Molecule();
  mol.CheckProperties();
  auto* lowerManifold = static_cast<TManifold*>(Lower.Owner());
  lowerManifold->SetFlag(TManifold::sInitial, true);
  // The text readers pass their first state as both arguments, just to mark its manifold.
  if (&Upper == &Lower) return;
  auto* group = TMNodePair::New<TTransitionMoments>(&mol, Upper.Owner(), lowerManifold);
  // The later state may still be empty (a Molden file links it before its
  // atoms and modes are read): the pair's fix-up problem is left to the
  // model's own fix-up once the import is complete.
  auto* fcf = TMNode::New<TMultidimensionalFCF>(group);
  (void)fcf->SetBraKetNameE(Upper.GetName(), Lower.GetName(), nullptr);
  fcf->SetFlag(TMultidimensionalFCF::sCalculate, true);
}

std::vector<std::string> Words(const std::string& Text) {
  std::vector<std::string> w;
  size_t i = 0;
  while (i < Text.size()) {
    // The unsigned comparison counts tabs and other control characters as blanks and keeps bytes
    // above 127 inside words.
    while (i < Text.size() && static_cast<unsigned char>(Text[i]) <= ' ')
      ++i;
    const size_t j = i;
    while (i < Text.size() && static_cast<unsigned char>(Text[i]) > ' ')
      ++i;
    if (i > j) w.push_back(Text.substr(j, i - j));
  }
  return w;
}

std::string FindValue(const std::string& Name, TDOMElement* Element, bool Optional) {
  // An attribute that is present but blank gives "" without an error, even when it is required.
  if (Element && Element->GetAttributeNode(Name)) return Trim(Element->GetAttribute(Name));
  if (Optional) return {};
  throw EReportException(
      Format("Can't find attribute %s in %s", Name, Element ? Element->NodeName() : std::string()));
}

namespace {

// Compares the state's frequencies with those rebuilt from its l matrix. A failed analysis can
// return 0 as well, so Message, not the result, tells a failure from perfect agreement.
double CheckOnce(TElectronicState& State, double Tolerance, bool Verbose, std::string& Message) {
  // The two coordinate nodes exist only for the check; they leave with it on
  // every path, a raise inside the analysis included.
  std::unique_ptr<TCartesianDisplacements> cd(TMNode::New<TCartesianDisplacements>(&State));
  std::unique_ptr<TSymmetryCoords> sc(TMNode::New<TSymmetryCoords>(&State));
  double worst = 0;
  try {
    // cd is filled first because MakeLMatrix takes it as input. ErrorText is tested after each
    // step of sc, so a failed CalculateF ends the analysis.
    cd->Prepare(false);
    cd->CalculateFromL(false, true);
    sc->SetFlag(TActiveMNodeWithArray::sActive, false);
    sc->SetFlag(TSymmetryCoords::sPreserveS, true);
    sc->CalculateF(Verbose, true);
    if (sc->ErrorText.empty()) sc->MakeLMatrix(&State, Verbose, cd.get());
    if (sc->ErrorText.empty() && sc->Lambda) {
      // Lambda counts from 1, modes from 0, and the shorter list sets the limit. Entries are
      // compared by position, so both lists must be in the same order.
      const int32_t n = std::min<int32_t>(int32_t(sc->Lambda->Size()), State.Molecule()->NModes());
      for (int32_t i = 0; i < n; ++i) {
        const double lambda = (*sc->Lambda)[i + 1];
        // fabs keeps the root real for a negative lambda, which is then compared by its magnitude.
        const double w = std::sqrt(std::fabs(lambda) / Units::LambdaConversion);
        worst = std::max(worst, std::fabs(State.OmegaCm1(i) - w));
      }
      if (Verbose) Worker::Log().WriteLn("Maximum Error " + FloatToStr(worst) + " cm-1");
      if (worst > Tolerance)
        Message = "Warning - " + State.UniqueName(false) +
                  " - frequencies inconsistent with l matrix; maximum error " +
                  MathSup::DToSM(worst, 10, -1, false) + " cm-1";
    } else {
      Message =
          sc->ErrorText.empty() ? std::string("No normal-coordinate analysis") : sc->ErrorText;
      if (Verbose) Worker::Log().WriteLn(Message);
    }
  } catch (const Exception& e) {
    Message = e.what();
    if (Verbose) Worker::Log().WriteLn(Message);
  }
  return worst;
}

} // namespace

// A silent pass finds out whether there is anything to report, and only then does a second pass
// write the full log. That pass's tolerance of 0 has no effect outside it, since its message and
// result are dropped.
double CheckLmatrix(TElectronicState& State, double Tolerance, bool Verbose) {
  std::string message;
  const double worst = CheckOnce(State, Tolerance, Verbose, message);
  if (!Verbose && !message.empty()) {
    Global::ShowInfo(message);
    std::string again;
    (void)CheckOnce(State, 0, true, again);
  }
  return worst;
}

std::unique_ptr<TMixture> ImportLmatrixFile(TTextStream& Stream) {
  // The stream is rewound after the look at its first visible character, so an XML or Molden
  // reader gets the leading blanks too. first stays 0 for an empty or all-blank stream.
  const int64_t start = Stream.Position();
  char first = 0;
  for (;;) {
    uint8_t c = 0;
    if (Stream.Read(&c, 1) != 1) break;
    if (c > ' ') {
      first = char(c);
      break;
    }
  }
  Stream.SetPosition(start);
  if (first == '<') return ImportXMLFile(Stream);
  if (first == '[') return ImportMoldenFile(Stream);
  if (first != 0) {
    for (int32_t line = 1; line <= 5; ++line) {
      if (Stream.AtEndOfFile()) break;
      const int64_t at = Stream.Position();
      const std::string text = Stream.RestOfLine();
      if (text.find("Gaussian") != std::string::npos) {
        // The reader starts at the line that contains the name; the lines before it are not read
        // again.
        Stream.SetPosition(at);
        return ImportGaussianFile(Stream);
      }
      if (Stream.NextLine()) break;
    }
  }
  throw EReportException("File format not recognized");
}

void Init() {
  FileTypes::Format("l matrix").Import = [](TTextStream& s, const FileTypes::TImportOptions&) {
    return ImportLmatrixFile(s);
  };
}

} // namespace ImportLmatrix
