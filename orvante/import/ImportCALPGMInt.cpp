// SPCAT intensity files (".int"), read after the parameter file of the same
// base name: the catalogue settings of the second line go to the mixture,
// its first molecule and its first simulation; every further line is a
// dipole component that the molecule reader turns into a transition moment
// between two of the states the parameter file made.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/import/ImportCALPGMReaders.h"
#include "orvante/molecules/linear/HundA.h"
#include "utils/CODATA.h"
#include "utils/ExprTree.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "utils/TextFile.h"
#include "utils/TextStrm.h"
#include "utils/Worker.h"

namespace {

std::string G(double v) {
  return Format("%g", v);
}

// Goes to the next line also when a comment character ended the items.
void EndLine(TTextStream& s) {
  if (s.Pending == TPendingChar::pRecord) s.Pending = TPendingChar::pNone;
  s.NextLine();
}

std::string TrimLeadingBlanksAndCommas(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == ','))
    ++i;
  return s.substr(i);
}

// A doubled J from the file's J, kept inside the setting's range.
int32_t DoubledJ(int32_t j) {
  const int64_t d = 2 * int64_t(j);
  return int32_t(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX));
}

} // namespace

double ImportCALPGM::MakeScale(int32_t num, int32_t den) {
  if (den == 0) return std::numeric_limits<double>::quiet_NaN();
  const double sign = num > 0 ? 1 : num < 0 ? -1 : 0;
  return sign * std::sqrt(std::fabs(double(num)) / double(den));
}

std::string ImportCALPGM::ShowScale(int32_t num, int32_t den) {
  const int32_t sign = num > 0 ? 1 : num < 0 ? -1 : 0;
  const int32_t a = num == INT32_MIN ? INT32_MAX : std::abs(num);
  if (den != 0) {
    try {
      TExprNode* e = Expr::EN({a, "/", den, "sqrt", "*", sign});
      const std::string text = e->Text(true);
      delete e;
      return text;
    } catch (const Exception&) {
    }
  }
  return Format("%d*sqrt(%d/%d)", sign, a, den);
}

// ---------------------------------------------------------------------------
// Finding and reading the file

void TMoleculeReader::ReadIntBeside(const std::string& parFileName) {
  namespace fs = std::filesystem;
  fs::path beside(parFileName);
  beside.replace_extension(".int");
  // Beside the parameter file; a relative name may also have been given
  // from the file's own folder, which the callers make the current one.
  std::vector<fs::path> candidates{beside};
  if (beside.is_relative() && beside.has_parent_path()) candidates.push_back(beside.filename());
  for (const fs::path& p : candidates) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) continue;
    IntStream = std::make_unique<TTextStream>(p.string(), false);
    TTextStream& s = *IntStream;
    s.FileName = p.string();
    s.Separators = TItemSeparators{TItemSeparator::isTab, TItemSeparator::isComma};
    s.UseTerminators = true;
    s.ItemsSpanLines = false;
    s.AllowMissing = true;
    s.LineIsRecord = false;
    ReadInt(s);
    return;
  }
}

void TMoleculeReader::ReadInt(TTextStream& stream) {
  IntReader = std::make_unique<TIntReader>(stream, *this);
  bool OK;
  while (IntReader->ReadParameterLine(OK)) {
    if (OK)
      IntReader->HandleParameter();
    else
      ++Problems;
  }
}

void TMoleculeReader::MakeTransitionMoment(bool) {}

TIntReader::TIntReader(TTextStream& stream, TMoleculeReader& molReader)
    : MolReader(molReader), Stream(stream) {
  Molecule = dynamic_cast<TMolecule*>(MolReader.Species->GetIsotopomer(0));
  TMixture* mixture = MolReader.Reader.Mixture;
  TSimulation* sim = mixture->GetSimulation(0);
  Title = Stream.RestOfLine();
  EndLine(Stream);
  Stream.ItemsSpanLines = false;
  // Each setting takes effect as soon as it is read.
  UnitFlags = Stream.NextInteger(0);
  if ((UnitFlags / 1000) % 10 > 0) mixture->SetEUnits(TEnergyUnits::cm1);
  SpeciesTag = Stream.NextInteger(0);
  if (Molecule) Molecule->SetName(Format("C%d", SpeciesTag));
  PartitionFunction = Stream.NextDouble(1);
  JFirst = Stream.NextInteger(-1);
  if (JFirst > 0 && Molecule) Molecule->SetSetting(TMolecule::sJmin, DoubledJ(JFirst));
  JLast = Stream.NextInteger(999);
  if (Molecule) Molecule->SetSetting(TMolecule::sJmax, DoubledJ(JLast));
  LogStrengthCutoff = Stream.NextDouble(0);
  if (LogStrengthCutoff < 0 && sim)
    sim->SetParameter(TSimulation::pOThreshold, std::pow(10.0, LogStrengthCutoff));
  LogStrengthCutoff2 = Stream.NextDouble(0);
  FrequencyLimit = Stream.NextDouble(1000);
  if (sim)
    sim->SetParameter(TSimulation::pFmax,
                      double(Units::Convert(1000 * FrequencyLimit, TResonanceUnits::MHz,
                                            sim->GetUnits(TSimulation::sPlotUnits))));
  Temperature = Stream.NextDouble(300);
  if (sim) sim->SetParameter(TSimulation::pTemperature, Temperature);
  MaxVib = Stream.NextInteger(999);
  EndLine(Stream);
}

bool TIntReader::ReadParameterLine(bool& OK) {
  OK = true;
  ScaleNum = 1;
  ScaleDen = 1;
  if (!Stream.GetFreeItem() || Stream.Token.empty()) return false;
  LineNumber = Stream.Line;
  std::string text = Stream.Token;
  if (!text.empty() && text.back() == '.') text.pop_back();
  try {
    Stream.Token = text;
    ID = Stream.Int64Token();
    if (ID == INT64_MIN) throw EConvertError(Format("%d is not a valid dipole identifier", ID));
    const int32_t n = MolReader.Reader.NVib();
    const int64_t w = n < 10 ? 10 : n < 100 ? 100 : 1000;
    int64_t v = ID < 0 ? -ID : ID;
    SYM = int32_t(v % 10), v /= 10;
    VibFirst = int32_t(v % w), v /= w;
    VibSecond = int32_t(v % w), v /= w;
    SpinDigit = int32_t(v % 10), v /= 10;
    TYP = int32_t(v % 100);
    // A line without a value is a component of zero, not the last line's.
    Value = 0;
    double x;
    if (Stream.NextDoubleVar(x)) Value = x;
    std::string rest = TrimLeadingBlanksAndCommas(Stream.RestOfLine());
    if (!rest.empty() && Stream.Terminators.test(uint8_t(rest[0]))) rest = rest.substr(1);
    Comment = Trim(rest);
  } catch (const EAbort&) {
    throw;
  } catch (const Exception& e) {
    Worker::Log().WriteLn(Format("Format problem on line %d:%s", LineNumber, e.what()));
    OK = false;
  }
  EndLine(Stream);
  return true;
}

// ---------------------------------------------------------------------------
// Making the moments

void TIntReader::ShowProblem() {
  ++MolReader.Problems;
  if (!MolReader.Reader.Quiet)
    Worker::Log().WriteLn(Format("Problem with intensity parameter on line %d of %s: %d %s %s",
                                 LineNumber, Stream.FileName, ID, G(Value), Comment));
}

bool TIntReader::FindState(int32_t vib, TState*& state, TManifold*& manifold) {
  if (vib >= 0 && size_t(vib) < MolReader.StateMap.size() && MolReader.StateMap[size_t(vib)]) {
    state = MolReader.StateMap[size_t(vib)];
    manifold = dynamic_cast<TManifold*>(state->Owner());
    if (manifold) return true;
  }
  if (!MolReader.Reader.Quiet) Worker::Log().Write(Format("State %d not found - ", vib));
  ShowProblem();
  return false;
}

void TIntReader::HandleParameter() {
  if (!FindState(VibFirst, State1, Manifold1) || !FindState(VibSecond, State2, Manifold2)) return;
  TM = nullptr;
  Moments = nullptr;
  // Checked before any group is made, so that a refused line leaves none.
  if (SYM > 3) {
    if (!MolReader.Reader.Quiet) Worker::Log().Write(Format("SYM =%d - ", SYM));
    ShowProblem();
    return;
  }
  // The group belongs to the molecule of the two states, which need not be
  // the species' first.
  TMolecule* molecule = TMoleculeReader::MoleculeOf(State1);
  if (!molecule || molecule != TMoleculeReader::MoleculeOf(State2)) {
    if (!MolReader.Reader.Quiet)
      Worker::Log().Write(
          Format("States %d and %d are in different molecules - ", VibFirst, VibSecond));
    ShowProblem();
    return;
  }
  // Manifolds may have been made and groups added since the index was built.
  molecule->TransitionMomentsStale = true;
  Moments = molecule->FirstTransitionMoments(Manifold1, Manifold2);
  bool made = false;
  if (!Moments) {
    // The upper manifold is the bra, as in every imported model.
    const bool firstUpper =
        State1->GetParameter(TState::pOrigin) >= State2->GetParameter(TState::pOrigin);
    Moments = TMNodePair::New<TTransitionMoments>(molecule, firstUpper ? Manifold1 : Manifold2,
                                                  firstUpper ? Manifold2 : Manifold1);
    molecule->TransitionMomentsStale = true;
    made = true;
  }
  MolReader.MakeTransitionMoment(SYM == 0 || SpinDigit > 0);
  if (!TM) {
    if (!MolReader.Reader.Quiet) Worker::Log().Write(Format("TYP =%d, SYM =%d - ", TYP, SYM));
    ShowProblem();
    if (made && Moments->Count() == 0) {
      delete Moments;
      molecule->TransitionMomentsStale = true;
    }
    Moments = nullptr;
    return;
  }
  CompleteTM(TM);
}

TTransitionMoment* TIntReader::MakeTM(const TClassInfo* cls) {
  auto* m = dynamic_cast<TTransitionMoment*>(static_cast<TPersistentObject*>(cls->Create(Moments)));
  if (!m) throw EInvalidCast("Invalid class typecast");
  const bool forward = Moments->Bra() == Manifold1;
  TState* bra = forward ? State1 : State2;
  TState* ket = forward ? State2 : State1;
  // The moment's own checks have nothing to go on yet; the import's closing
  // fix-up runs them again.
  (void)m->SetBraKetNameE(bra->GetName(), ket->GetName(), nullptr);
  TM = m;
  return m;
}

TTransitionMoment* TIntReader::FindTM(const TClassInfo* cls, int32_t component) {
  const bool forward = Moments->Bra() == Manifold1;
  TState* bra = forward ? State1 : State2;
  TState* ket = forward ? State2 : State1;
  for (int32_t i = 0; i < Moments->Count(); ++i) {
    auto* t = dynamic_cast<TTransitionMoment*>(Moments->GetItem(i));
    // The class itself: a magnetic moment is a spherical one too, and must
    // not take the value of an electric component.
    if (!t || t->ClassInfo() != cls || t->Bra() != bra || t->Ket() != ket) continue;
    if (dynamic_cast<TSphericalTransitionMoment*>(t) &&
        t->GetSetting(TSphericalTransitionMoment::sComponent) != component)
      continue;
    TM = t;
    return t;
  }
  TTransitionMoment* t = MakeTM(cls);
  if (dynamic_cast<TSphericalTransitionMoment*>(t))
    t->SetSetting(TSphericalTransitionMoment::sComponent, component);
  if (dynamic_cast<TSingleTransitionMoment*>(t))
    t->SetParameter(TSingleTransitionMoment::pStrength, 0);
  return t;
}

void TIntReader::CompleteTM(TMNode* node) {
  std::string c = std::to_string(ID);
  if (ScaleNum != ScaleDen) c = Format("%s * %s", c, ImportCALPGM::ShowScale(ScaleNum, ScaleDen));
  if (!Comment.empty()) c = Comment + " " + c;
  node->SetComment(c);
  const double v = ImportCALPGM::MakeScale(ScaleNum, ScaleDen) * Value;
  if (dynamic_cast<TSingleTransitionMoment*>(node))
    node->SetParameter(TSingleTransitionMoment::pStrength, v);
  else if (dynamic_cast<TPerturbation*>(node))
    node->SetParameter(TPerturbation::pValue, v);
}

// ---------------------------------------------------------------------------
// Linear molecules: spin, rotational and orbital (magnetic) moments, electric
// spherical moments and their J-dependent intensity terms. A second line for
// the same moment replaces the first one's value.

void TLinearMoleculeReader::MakeTransitionMoment(bool simple) {
  TIntReader& r = *IntReader;
  int32_t component = 0;
  if (r.SYM > 1) {
    component = 2;
    r.ScaleDen = 2;
  }
  auto* molecule = static_cast<TLinearMolecule*>(MoleculeOf(r.State1));
  auto* s1 = static_cast<TLinear*>(r.State1);
  auto* s2 = static_cast<TLinear*>(r.State2);
  // Between states of one parity an electric dipole has no element.
  if (molecule->Symmetric() && s1->Gerade() == s2->Gerade()) simple = true;
  if (simple) {
    if (r.TYP != 0) return;
    if (ElectronSpin > 0 && r.SpinDigit == ElectronSpin) {
      if (r.SYM == 0) {
        TTransitionMoment* t = r.FindTM(&TSpinTransitionMoment::StaticClassInfo(), 2);
        r.CompleteTM(t);
      }
      r.FindTM(&TSpinTransitionMoment::StaticClassInfo(), component);
    } else if (r.SpinDigit <= 0) {
      if (r.SYM == 0) {
        TTransitionMoment* t = r.FindTM(&TRotationalTransitionMoment::StaticClassInfo(), component);
        Log(t->FullHeirarchicName(false, false) + " will also contribute " + G(r.Value / 2) +
            " to gS");
        // The rotational moment is held on a scale that differs from the
        // file's by the electron-to-proton mass ratio.
        r.Value /= CODATA::MeOverMp;
      } else {
        r.FindTM(&TOrbitalTransitionMoment::StaticClassInfo(), component);
      }
    }
    return;
  }
  switch (r.TYP) {
  case 0:
    r.FindTM(&TSphericalTransitionMoment::StaticClassInfo(), component);
    return;
  case 3:
  case 5:
  case 9:
  case 10: {
    TTransitionMoment* t = r.FindTM(&TSphericalTransitionMoment::StaticClassInfo(), component);
    auto* p = TMNode::New<TLinearIntensityPerturbation>(t);
    (void)p->SetBraKetNameE(t->BraName(), t->KetName(), nullptr);
    const bool j4 = r.TYP >= 9;
    p->SetSetting(TLinearIntensityPerturbation::sJPower, j4 ? 4 : 2);
    p->SetFlag(TLinearIntensityPerturbation::sAntiSym, r.TYP == 5 || r.TYP == 10);
    if (r.TYP == 10) r.ScaleDen *= 4;
    r.TM = p;
    return;
  }
  default:
    return;
  }
}
