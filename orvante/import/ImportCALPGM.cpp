// The SPFIT/SPCAT parameter-file layout and the model builder every
// molecule type shares: spins, states, accumulation of values, the
// correlation matrix of a variance file and the splitting of states into
// manifolds of their own.
#include "orvante/import/ImportCALPGM.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/Nuclei.h"
#include "orvante/engine/Progress.h"
#include "orvante/import/FileTypes.h"
#include "orvante/import/ImportCALPGMReaders.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "utils/TextFile.h"
#include "utils/TextStrm.h"
#include "utils/Worker.h"
#include "wutils/Prompts.h"

namespace ImportCALPGM {
TImportTimes LastImportTimes;
} // namespace ImportCALPGM

namespace {

std::string G(double v) {
  return Format("%g", v);
}

std::string TrimLeadingBlanksAndCommas(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == ','))
    ++i;
  return s.substr(i);
}

// A doubled spin as a quantum number ("1/2", "1").
std::string SpinText(int32_t twoS) {
  return twoS % 2 ? std::to_string(twoS) + "/2" : std::to_string(twoS / 2);
}

bool IsDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

} // namespace

// ---------------------------------------------------------------------------
// The file layout

TCalIdentifier TCalIdentifier::Cut(int64_t id, int32_t nVib) {
  TCalIdentifier r;
  r.ID = id;
  // |INT64_MIN| has no 64-bit value; such a number is no identifier either.
  if (id == INT64_MIN) throw EConvertError(Format("%d is not a valid parameter identifier", id));
  int64_t v = id < 0 ? -id : id;
  const int64_t w = nVib < 10 ? 10 : nVib < 100 ? 100 : 1000;
  r.VibFirst = int32_t(v % w), v /= w;
  r.VibSecond = int32_t(v % w), v /= w;
  r.IDI = v;
  r.Digit0 = int32_t(v % 10), v /= 10;
  r.Digit1 = int32_t(v % 10), v /= 10;
  r.TYP = int32_t(v % 100), v /= 100;
  r.Digit4 = int32_t(v % 10), v /= 10;
  r.Spin1 = int32_t(v % 10), v /= 10;
  r.Spin2 = int32_t(v % 10), v /= 10;
  r.Digit7 = int32_t(v % 10);
  return r;
}

namespace {

// Goes to the next line also when a comment character ended the items: the
// stream then stands inside the line, at the comment.
void EndLine(TTextStream& s) {
  if (s.Pending == TPendingChar::pRecord) s.Pending = TPendingChar::pNone;
  s.NextLine();
}

} // namespace

TCALPGMReader::TCALPGMReader(TTextStream& stream, bool quiet) : Stream(stream), Quiet(quiet) {
  Title = Stream.RestOfLine();
  EndLine(Stream);
  NPAR = Stream.GetFreeItem() ? Stream.IntegerToken() : 999;
  EndLine(Stream);
  Stream.ItemsSpanLines = false;
  Options = ReadOptions(true);
  // Three digits per state is the widest the identifiers have.
  if (Options.NVIB < -999 || Options.NVIB > 999)
    throw EReportException(
        Format("NVIB = %d: at most 999 vibrational states can be read", Options.NVIB));
  const int32_t n = NVib();
  OptionList.assign(size_t(n), Options);
  int64_t last = Options.VibSymmetry;
  while (last < 0) {
    TCalOptionInfo o = ReadOptions(false);
    const int32_t k = std::abs(o.NVIB);
    if (k >= n) throw ERangeError("Range check error");
    OptionList[size_t(k)] = o;
    last = o.VibSymmetry;
  }
  // The weights of a state whose digit of VibSymmetry is not 0 are exchanged;
  // the last digit belongs to state 0. Files mark a state 0 (symmetric) or 1
  // (antisymmetric); a larger digit is taken as antisymmetric too, not by
  // its parity, so a digit 2 still exchanges.
  int64_t v = Options.VibSymmetry;
  for (size_t i = 0; v > 0 && i < OptionList.size(); ++i, v /= 10)
    if (v % 10 != 0) std::swap(OptionList[i].FirstWeight, OptionList[i].SecondWeight);
}

int32_t TCALPGMReader::NVib() const {
  return std::abs(Options.NVIB);
}

TCalOptionInfo TCALPGMReader::ReadOptions(bool first) {
  TCalOptionInfo o;
  const std::string firstItem = Stream.NextString("g");
  if (firstItem.size() == 1 && !IsDecimalDigit(firstItem[0])) {
    o.OptionLetter = firstItem[0];
    o.SPIND = Stream.NextInt64(0);
  } else {
    o.SPIND = Stream.Int64Token();
  }
  o.NVIB = Stream.NextInteger(0);
  if (first && o.NVIB == 0) {
    o.NVIB = 1;
    if (!Quiet) Worker::Log().WriteLn("NVIB read as 0 - assuming 1");
  }
  o.KMin = Stream.NextInteger(0);
  o.KMax = Stream.NextInteger(-1);
  o.IXX = Stream.NextInteger(0);
  o.IAX = Stream.NextInteger(1);
  o.FirstWeight = Stream.NextInteger(1);
  o.SecondWeight = Stream.NextInteger(1);
  o.VibSymmetry = Stream.NextInt64(0);
  o.ExtraWeight = Stream.NextInteger(99);
  if (first && o.IXX != 0 && !Quiet)
    Worker::Log().WriteLn(
        Format("IXX = %d ignored - all off-diagonal interactions will be included", o.IXX));
  int32_t n;
  if (Stream.GetFreeItem() && Stream.IsIntegerToken(n)) {
    o.DiagOption = n;
    if (Stream.GetFreeItem() && Stream.IsIntegerToken(n)) o.XOPT = n;
  }
  if (o.XOPT != 0)
    Worker::Log().WriteLn(Format("XOPT = %d; Phase choice may not be consistent", o.XOPT));
  if (Stream.GetFreeItem()) Stream.IntegerToken();
  std::string rest = Stream.RestOfLine();
  rest = TrimLeadingBlanksAndCommas(rest);
  if (!rest.empty() && Stream.Terminators.test(uint8_t(rest[0])))
    rest = TrimLeadingBlanksAndCommas(rest.substr(1));
  o.Remainder = rest;
  EndLine(Stream);
  return o;
}

bool TCALPGMReader::ReadParameterLine(bool& OK) {
  OK = true;
  if (NPAR <= 0) return false;
  if (!Stream.GetFreeItem() || Stream.Token.empty()) return false;
  LineNumber = Stream.Line;
  std::string text = Stream.Token;
  if (!text.empty() && text.back() == '.') text.pop_back();
  try {
    Stream.Token = text;
    const int64_t id = Stream.Int64Token();
    if (id == 2147483647) return false;
    Id = TCalIdentifier::Cut(id, NVib());
    if (Stream.GetFreeItem()) Value = Stream.RealToken();
    if (Stream.GetFreeItem()) Error = Stream.RealToken();
    std::string rest = TrimLeadingBlanksAndCommas(Stream.RestOfLine());
    if (!rest.empty() && Stream.Terminators.test(uint8_t(rest[0]))) rest = rest.substr(1);
    Comment = Trim(rest);
  } catch (const EAbort&) {
    throw;
  } catch (const Exception& e) {
    Worker::Log().WriteLn(Format("Format problem on line %d:%s", Stream.Line, e.what()));
    OK = false;
  }
  EndLine(Stream);
  --NPAR;
  return true;
}

// ---------------------------------------------------------------------------
// The model builder

std::string ImportCALPGM::SpeciesName(const std::string& title) {
  std::string s = Trim(title);
  size_t cut = s.size();
  for (size_t i = 2; i < s.size(); ++i)
    if (s[i] == '!' || s[i] == ',') {
      cut = i;
      break;
    }
  const size_t blanks = s.find("     ");
  if (blanks != std::string::npos) cut = std::min(cut, blanks);
  s = Trim(s.substr(0, cut));
  return s.empty() ? "S" : s;
}

TMoleculeReader::TMoleculeReader(TCALPGMReader& reader) : Reader(reader) {}
TMoleculeReader::~TMoleculeReader() = default;

// The stream's own count does not advance past the last line of a file, so
// the reader keeps the number of the line it read.
int32_t TMoleculeReader::LineNo() const {
  return Reader.LineNumber;
}

void TMoleculeReader::Log(const std::string& text) const {
  Worker::Log().WriteLn(text);
}

void TMoleculeReader::ShowProblem() {
  ++Problems;
  if (!Reader.Quiet)
    Log(Format("Problem with parameter on line %d: %d %s %s %s", LineNo(), Reader.Id.ID,
               G(Reader.Value), G(Reader.Error), Reader.Comment));
}

TMolecule* TMoleculeReader::MoleculeOf(const TMNode* node) {
  for (TMNode* n = node ? node->Owner() : nullptr; n; n = n->Owner())
    if (auto* m = dynamic_cast<TMolecule*>(n)) return m;
  return nullptr;
}

TMNode* TMoleculeReader::NucleusOf(TState* state, int32_t k) const {
  if (k < 1 || size_t(k) >= SpinMap.size() || SpinMap[size_t(k)] < 0) return nullptr;
  const int32_t n = SpinMap[size_t(k)];
  if (n >= MoleculeOf(state)->NNuclei()) return nullptr;
  return state->Nucleus(n);
}

void TMoleculeReader::SetValues(TMNode* node, int32_t index, double scale,
                                const std::string& other) {
  // -2: the reader keeps the contribution until every line is read.
  if (index == -2) return;
  if (index < 0 || !node) {
    ShowProblem();
    Ignored = true;
    if (!EntrySet) {
      Params[size_t(ParamCount)] = TCalParamRef{};
      EntrySet = true;
    }
    return;
  }
  const double e = std::fabs(Reader.Error);
  const double current = node->GetParameter(index);
  bool useSD = true;
  if (e > 1e-10 && e < 1e17) {
    if (current != 0) {
      ShowProblem();
      if (!Reader.Quiet)
        Log("Standard Deviation ignored as it provides multiple contribution to " +
            node->FullParameterName(index, false));
      useSD = false;
    }
    if (!other.empty()) {
      ShowProblem();
      if (!Reader.Quiet)
        Log("Standard Deviation ignored as it contributes to " +
            node->FullParameterName(index, false) + " and " + other);
      useSD = false;
    }
  }
  const bool floated = e > 1e-16;
  node->SetFloating(index, floated);
  node->SetParameter(index, current + scale * Reader.Value);
  if (floated && useSD) {
    const double sd = node->GetStdDev(index);
    node->SetStdDev(index, std::sqrt(sd * sd + (scale * Reader.Error) * (scale * Reader.Error)));
  }
  // A contribution to a second parameter (Other) is no row of the matrix;
  // of a line applied to several states the first state's entry stands.
  if (other.empty() && !EntrySet) {
    Params[size_t(ParamCount)] = TCalParamRef{node, index, scale > 0 ? 1 : scale < 0 ? -1 : 0};
    EntrySet = true;
  }
}

void TMoleculeReader::CheckForDuplicatePerturbation(TMNode*& node) {
  auto* p = dynamic_cast<TPerturbation*>(node);
  if (!p || !p->Owner()) return;
  TMNode* manifold = p->Owner();
  for (int32_t i = 0; i < manifold->Count(); ++i) {
    auto* q = dynamic_cast<TPerturbation*>(manifold->GetItem(i));
    if (!q || q == p) continue;
    if (q->ClassInfo() == p->ClassInfo() && q->SameSettingsAs(p) && q->SameBraKetAs(p)) {
      q->SetComment(q->GetComment() + "/" + p->GetComment());
      delete p;
      node = q;
      return;
    }
  }
}

int32_t TMoleculeReader::ConvertParametersWithSpin(TCalIdentifier id, TState* state, double& scale,
                                                   TMNode*& node) {
  scale = 1;
  node = state;
  const int32_t es = ElectronSpin;
  if (id.Spin1 == 0 && id.Spin2 == 0 && id.Digit7 == 0 && id.Digit4 != 0) id.Spin1 = 1;
  if (id.Spin1 == 0 && id.Spin2 == 0) return ConvertParameter(id, state, scale, node);
  const int64_t code =
      int64_t(id.Digit7) * 10000000 + id.Digit4 * 10000 + id.TYP * 100 + id.Digit1 * 10 + id.Digit0;
  if (id.Spin1 == es) {
    if (id.Spin2 == 0) return SParameter(id, code, state, scale, node);
    if (id.Spin2 == es) return SParameter(id, code + 1100000, state, scale, node);
    return IsParameter(id, id.Spin2, code, state, scale, node);
  }
  if (id.Spin2 == es) {
    if (id.Spin1 == 0) return SParameter(id, code + 100000, state, scale, node);
    return IsParameter(id, id.Spin1, code, state, scale, node);
  }
  if (id.Spin2 == 0) return IParameter(id, id.Spin1, code, state, scale, node);
  if (id.Spin1 == 0) return IParameter(id, id.Spin2, code, state, scale, node);
  if (id.Spin1 == id.Spin2) return IParameter(id, id.Spin2, code + 1100000, state, scale, node);
  return IIParameter(id, id.Spin1, id.Spin2, code, state, scale, node);
}

void TMoleculeReader::AddSpins(const TCalOptionInfo& option, TMolecule* molecule) {
  ElectronTwoS = 0;
  int64_t a = option.SPIND < 0 ? -option.SPIND : option.SPIND;
  const bool isNew = MoleculeSpins.find(molecule) == MoleculeSpins.end();
  if (isNew) {
    std::string name = std::to_string(a);
    while (Species->ComponentWithName(name, nullptr, molecule, false))
      name += Format("_%d_%d", option.FirstWeight, option.SecondWeight);
    molecule->SetName(name);
    molecule->SetComment(Reader.Title);
  }
  std::vector<int32_t>& spins = MoleculeSpins[molecule];
  if (a % 10 == 0 && a != 0) {
    SpinBase = 100;
    a /= 10;
  } else {
    SpinBase = 10;
  }
  const int64_t spindShown = a;
  std::vector<int32_t> digits;
  for (int64_t v = a; v > 0; v /= SpinBase)
    digits.push_back(int32_t(v % SpinBase) - 1);
  // A digit above 1 (a spin above 0) makes the spins worth a look.
  const bool anySpin = std::any_of(digits.begin(), digits.end(), [](int32_t d) { return d > 0; });
  int32_t n = 0;
  if (anySpin) {
    if (!ElectronAsked) {
      ElectronSpin = -1;
      if (Reader.AllowOpenShell) {
        const std::string prompt = Format(
            "Enter spin number for electron (Enter 0 for singlet states) (SPIND=%d)", spindShown);
        TPrompts& prompts = Prompts ? *Prompts : Prompts::Current();
        for (;;) {
          std::string answer = "1";
          Log("Select Electron Spin: " + prompt);
          if (!prompts.AskText("Select Electron Spin", prompt, answer)) Abort();
          Log("Answer: " + answer);
          int32_t k;
          if (TryStrToInt(Trim(answer), k) && k >= 0 && k <= int32_t(digits.size())) {
            ElectronSpin = k == 0 ? -1 : k;
            break;
          }
        }
      }
      ElectronAsked = true;
    }
    if (isNew && !Reader.Quiet) Log(Format("For SPIND = %d :", spindShown));
    for (int32_t k = 1; k <= int32_t(digits.size()); ++k) {
      const int32_t spin = digits[size_t(k - 1)];
      if (SpinMap.size() <= size_t(k)) SpinMap.resize(size_t(k) + 1, -1);
      if (k == ElectronSpin) {
        ElectronTwoS = spin;
        SpinMap[size_t(k)] = -1;
        if (isNew && !Reader.Quiet)
          Log(Format("#  Assuming electron is spin number %d (%s)", ElectronSpin, SpinText(spin)));
        continue;
      }
      if (isNew) {
        spins.push_back(spin);
        if (!Reader.Quiet)
          Log(Format("  Assuming spin number %d is a nuclear spin of %s", k, SpinText(spin)));
      } else if (size_t(n) >= spins.size() || spins[size_t(n)] != spin) {
        ++Problems;
        Log(Format("Nuclar spin %d changing:%d to %d in %s %d %d %d", n,
                   size_t(n) < spins.size() ? spins[size_t(n)] : 0, spin,
                   molecule->FullHeirarchicName(false, false), int32_t(spins.size()), n, a));
      }
      SpinMap[size_t(k)] = n;
      ++n;
      molecule->SetFlag(TMolecule::sJAdjustSym, false);
    }
  } else if (!ElectronAsked) {
    for (int32_t k = 1; k <= int32_t(digits.size()); ++k)
      if (k != 1 && k != ElectronSpin) ++n;
  } else {
    n = int32_t(spins.size());
  }
  if (isNew) {
    molecule->SetSetting(TMolecule::snNuclei, int32_t(spins.size()));
  } else if (int32_t(spins.size()) != n) {
    ++Problems;
    Log(Format("nNuclei changing for %s %d %d %d", molecule->FullHeirarchicName(false, false),
               int32_t(spins.size()), n, a));
  }
}

bool TMoleculeReader::SetTemplate(const TCalOptionInfo& option, TManifold*& manifold) {
  int64_t key = option.SPIND < 0 ? -option.SPIND : option.SPIND;
  if (ElectronSpin > 0) {
    int64_t a = key;
    int64_t factor = 1;
    if (SpinBase == 100) {
      a /= 10;
      factor = 10;
    }
    int64_t p = 1;
    for (int32_t k = 1; k < ElectronSpin; ++k)
      p *= SpinBase;
    const int64_t digit = (a / p) % SpinBase;
    key = (a - digit * p) * factor;
  }
  size_t t = 0;
  bool swapped = false;
  for (; t < Templates.size(); ++t) {
    const TCalOptionInfo& o = Templates[t];
    int64_t k = o.SPIND < 0 ? -o.SPIND : o.SPIND;
    if (ElectronSpin > 0) {
      int64_t a = k, factor = 1;
      if (SpinBase == 100) a /= 10, factor = 10;
      int64_t p = 1;
      for (int32_t j = 1; j < ElectronSpin; ++j)
        p *= SpinBase;
      k = (a - ((a / p) % SpinBase) * p) * factor;
    }
    if (k != key) continue;
    if (o.FirstWeight == option.FirstWeight && o.SecondWeight == option.SecondWeight) break;
    if (o.FirstWeight == option.SecondWeight && o.SecondWeight == option.FirstWeight) {
      swapped = true;
      break;
    }
  }
  if (t == Templates.size()) {
    Templates.push_back(option);
    Molecules.push_back(nullptr);
  }
  ItotNuclei = 0;
  if (option.IAX < 0) {
    const int32_t n = -option.IAX;
    if (n < 6)
      ItotNuclei = 2;
    else if (n == 6)
      ItotNuclei = 3;
    else if (n <= 8)
      ItotNuclei = 4;
    else if (n == 9)
      ItotNuclei = 5;
    else if (n <= 11)
      ItotNuclei = 6;
    else {
      ++Problems;
      Log(Format("Itot coupling indicated; IAX = %d - need to set Nucleus.AsNext", option.IAX));
    }
  }
  manifold = SwitchIsotopomer(Molecules[t], option, swapped);
  return swapped;
}

void TMoleculeReader::Read() {
  const auto t0 = Clock::now();
  Species->SetName(ImportCALPGM::SpeciesName(Reader.Title));
  const int32_t nVib = Reader.NVib();
  StateMap.assign(size_t(nVib), nullptr);
  VibMap.resize(size_t(nVib));
  for (int32_t i = 0; i < nVib; ++i)
    VibMap[size_t(i)] = i;
  Merged.assign(size_t(nVib), false);
  for (int32_t i = 0; i < nVib; ++i) {
    const TCalOptionInfo& o = Reader.OptionList[size_t(i)];
    TManifold* manifold = nullptr;
    const bool swapped = SetTemplate(o, manifold);
    TState* state = AddState(manifold, i, swapped, o);
    std::string name = o.Remainder;
    TMNode::CleanName(name);
    if (name.empty() || manifold->ComponentWithName(name, nullptr, state, false))
      name = std::to_string(i);
    state->SetName(name);
    state->SetComment(o.Remainder);
    state->AdjustNuclei(true);
    const std::vector<int32_t>& spins = MoleculeSpins[MoleculeOf(state)];
    const int32_t n = MoleculeOf(state)->NNuclei();
    for (int32_t k = 0; k < n && size_t(k) < spins.size(); ++k) {
      auto* nucleus = dynamic_cast<TNucleusWithSpin*>(state->Nucleus(k));
      if (!nucleus) continue;
      nucleus->SetName("Nucleus" + std::to_string(k + 1));
      nucleus->SetSetting(TNucleusWithSpin::sSpin, spins[size_t(k)]);
    }
    if (n < ItotNuclei) {
      ++Problems;
      Log(Format("Itot coupling indicated for %d nuclei, but only %d nuclei", ItotNuclei, n));
      ItotNuclei = 0;
    }
    for (int32_t k = n - 2; k >= n - ItotNuclei && k >= 0; --k)
      if (auto* nucleus = dynamic_cast<TNucleusWithSpin*>(state->Nucleus(k)))
        nucleus->SetFlag(TNucleusWithSpin::sAsNext, true);
    StateMap[size_t(i)] = state;
  }
  for (int32_t i = nVib - 1; i >= 0; --i) {
    Merged[size_t(i)] = VibMap[size_t(i)] != i;
    if (Merged[size_t(i)]) {
      delete StateMap[size_t(i)];
      StateMap[size_t(i)] = StateMap[size_t(VibMap[size_t(i)])];
    }
  }
  // A chain of merges ends at a state that is not merged itself.
  for (int32_t i = 0; i < nVib; ++i) {
    int32_t j = VibMap[size_t(i)], guard = 0;
    while (VibMap[size_t(j)] != j && guard++ < nVib)
      j = VibMap[size_t(j)];
    StateMap[size_t(i)] = StateMap[size_t(j)];
  }

  ParamCount = 0;
  Ignored = false;
  int32_t interactions = 0;
  const int32_t w = nVib < 10 ? 9 : nVib < 100 ? 99 : 999;
  bool OK;
  int32_t lines = 0;
  while (Reader.ReadParameterLine(OK)) {
    if (!OK) {
      ++Problems;
      continue;
    }
    // The stream is not moved to learn where it stands: the line count is
    // the position, and the stage keeps the total it opened with.
    if (++lines % 100 == 0) Progress::SetProgress(lines, 0, true);
    if (Params.size() <= size_t(ParamCount)) Params.resize(size_t(ParamCount) + 20);
    EntrySet = false;
    const TCalIdentifier id = Reader.Id;
    int32_t s1 = id.VibFirst, s2 = id.VibSecond;
    if (s1 == w && s2 == w) {
      s1 = 0;
      s2 = nVib - 1;
    } else if (s1 != s2) {
      if (std::max(s1, s2) >= nVib) {
        if (!Reader.Quiet)
          Log(Format("Ignoring parameter on line %d: %d %s %s %s", LineNo(), id.ID, G(Reader.Value),
                     G(Reader.Error), Reader.Comment));
        Ignored = true;
        continue;
      }
      double scale = 1;
      TMNode* node = nullptr;
      const int32_t index =
          ConvertPerturbation(id, StateMap[size_t(s1)], StateMap[size_t(s2)], scale, node);
      CheckForDuplicatePerturbation(node);
      SetValues(node, index, scale, {});
      if (StateMap[size_t(s1)] != StateMap[size_t(s2)] && id.ID >= 0) ++interactions;
      // An interaction line is a row of the matrix like any other.
      if (id.ID >= 0) ++ParamCount;
      continue;
    }
    if (s2 >= nVib) {
      Log(Format("State index out of bounds:%d>%d", s2, nVib - 1));
      ShowProblem();
      continue;
    }
    for (int32_t k = s1; k <= s2; ++k) {
      if (s1 != s2 && Merged[size_t(k)]) continue;
      double scale = 1;
      TMNode* node = nullptr;
      const int32_t index = ConvertParametersWithSpin(id, StateMap[size_t(k)], scale, node);
      CheckForDuplicatePerturbation(node);
      SetValues(node, index, scale, {});
    }
    if (id.ID >= 0) ++ParamCount;
  }
  AfterParameters();
  Params.resize(size_t(ParamCount));
  ReadSeconds = Since(t0);
  const auto t1 = Clock::now();
  if (interactions == 0)
    for (TMolecule* m : Molecules) {
      if (!m) continue;
      std::vector<TManifold*> manifolds;
      for (int32_t i = 0; i < m->Count() && manifolds.size() < 2; ++i)
        if (auto* man = dynamic_cast<TManifold*>(m->GetItem(i))) manifolds.push_back(man);
      for (TManifold* man : manifolds) {
        int32_t states = 0;
        for (int32_t i = 0; i < man->Count(); ++i)
          if (dynamic_cast<TState*>(man->GetItem(i))) ++states;
        if (states > 1) SeparateStates(man, man->GetName());
      }
    }
  SeparateSeconds = Since(t1);
  ReadCorrelations();
}

void TMoleculeReader::ReadCorrelations() {
  TTextStream& s = Reader.Stream;
  std::vector<double> m; // column-major ParamCount x ParamCount
  const int32_t n = ParamCount;
  int32_t r = 1, c = 1;
  bool done = n == 0;
  while (!Ignored && !done && !s.AtEndOfFile()) {
    const std::string line = s.RestOfLine();
    const int32_t lineNo = s.Line;
    std::vector<std::string> tokens;
    std::string cur;
    for (char ch : line) {
      if (ch == ' ' || ch == '\t' || ch == '-') {
        tokens.push_back(cur);
        cur.clear();
        if (ch == '-') cur = "-";
      } else {
        cur += ch;
      }
    }
    tokens.push_back(cur);
    for (std::string t : tokens) {
      t = Trim(t);
      if (t.empty()) continue;
      if (t[0] == '!') break;
      double x = 0;
      if (MathSup::TryStrToFloatEx(t, x)) {
        if (m.empty()) m.assign(size_t(n) * size_t(n), 0.0);
        m[size_t(r - 1) + size_t(c - 1) * size_t(n)] = x;
        if (++c > r) {
          ++r, c = 1;
          if (r > n) {
            done = true;
            break;
          }
        }
      } else {
        ++Problems;
        Log(Format("Problem with correlation matrix on line %d:%s - is NPAR set correctly? (%d)",
                   lineNo, G(x), Reader.NPAR));
      }
    }
    if (s.NextLine()) break;
  }
  if (!m.empty()) {
    const auto t = Clock::now();
    StoreCorrelations(m);
    CorrelationSeconds = Since(t);
  }
}

void TMoleculeReader::StoreCorrelations(const std::vector<double>& m) {
  const int32_t n = ParamCount;
  // C = M^T M over the lower triangle M holds. The loop skips the zeros above
  // M's diagonal, which BLAS dsyrk would multiply: at 300 rows it is three
  // times faster than the reference BLAS dsyrk.
  std::vector<double> cm(size_t(n) * size_t(n), 0.0);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = j; i < n; ++i) {
      double sum = 0;
      for (int32_t k = i; k < n; ++k)
        sum += m[size_t(k) + size_t(i) * n] * m[size_t(k) + size_t(j) * n];
      cm[size_t(i) + size_t(j) * n] = sum;
    }
  TMixture* mixture = Reader.Mixture;
  TCorrelations* corr = mixture->Correlations();
  corr->Parameters.clear();
  for (const TCalParamRef& p : Params) {
    TParameter q;
    q.Node = p.Node;
    q.Index = p.Index;
    if (p.Node) {
      q.Value = p.Node->GetParameter(p.Index);
      q.StdDev = p.Node->GetStdDev(p.Index);
      q.Name = p.Node->FullParameterName(p.Index, false);
    }
    corr->Parameters.push_back(q);
  }
  corr->Matrix.assign(size_t(n), {});
  for (int32_t i = 0; i < n; ++i) {
    corr->Matrix[size_t(i)].resize(size_t(i));
    for (int32_t j = 0; j < i; ++j)
      corr->Matrix[size_t(i)][size_t(j)] =
          cm[size_t(i) + size_t(j) * n] * Params[size_t(i)].Sign * Params[size_t(j)].Sign;
  }
}

void TMoleculeReader::AfterParameters() {}

void TMoleculeReader::SeparateStates(TManifold* manifold, const std::string& name) {
  Progress::TStage stage("Separating States " + name, manifold->Count());
  TMNode* molecule = manifold->Owner();
  int32_t counter = 0;
  for (;;) {
    TState* state = nullptr;
    for (int32_t i = 0; i < manifold->Count() && !state; ++i)
      state = dynamic_cast<TState*>(manifold->GetItem(i));
    if (!state) break;
    // A manifold of the same kind and settings holding a copy of the state
    // and of the perturbations that start at it.
    auto* copy = static_cast<TMNode*>(manifold->ClassInfo()->Create(molecule));
    copy->GetAll(manifold);
    copy->SetName(name + std::to_string(counter++));
    std::map<TMNode*, TMNode*> map;
    auto pair = [&map](TMNode* a, TMNode* b) {
      map[a] = b;
      std::vector<std::pair<TMNode*, TMNode*>> stack{{a, b}};
      while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        for (int32_t k = 0; k < x->Count() && k < y->Count(); ++k) {
          map[x->GetItem(k)] = y->GetItem(k);
          stack.push_back({x->GetItem(k), y->GetItem(k)});
        }
      }
    };
    pair(state, state->Clone(copy));
    std::vector<TMNode*> moved;
    for (int32_t i = 0; i < manifold->Count(); ++i)
      if (auto* p = dynamic_cast<TPerturbation*>(manifold->GetItem(i)); p && p->Bra() == state) {
        pair(p, p->Clone(copy));
        moved.push_back(p);
      }
    for (TCalParamRef& p : Params) {
      auto it = map.find(p.Node);
      if (it != map.end()) p.Node = it->second;
    }
    for (TState*& s : StateMap) {
      auto it = map.find(s);
      if (it != map.end()) s = static_cast<TState*>(it->second);
    }
    for (TMNode* x : moved)
      delete x;
    delete state;
  }
  delete manifold;
}

// ---------------------------------------------------------------------------
// The entry point

namespace {

std::unique_ptr<TMoleculeReader> MakeReader(TCALPGMReader& r) {
  const TCalOptionInfo& o = r.Options;
  if (o.KMin == o.KMax) return std::make_unique<TLinearMoleculeReader>(r);
  if (o.SPIND >= 0) return std::make_unique<TAsymmetricMoleculeReader>(r);
  return std::make_unique<TSymmetricMoleculeReader>(r);
}

} // namespace

std::unique_ptr<TMixture> ImportCALPGM::ImportCALPGMFile(TTextStream& stream,
                                                         const FileTypes::TImportOptions& options) {
  return ImportCALPGMFile(stream, !options.Closed, false, options.AllPerturbations);
}

std::unique_ptr<TMixture> ImportCALPGM::ImportCALPGMFile(TTextStream& stream, bool allowOpenShell,
                                                         bool quiet, bool allPerturbations) {
  stream.Separators = TItemSeparators{TItemSeparator::isTab, TItemSeparator::isComma};
  stream.UseTerminators = true;
  stream.ItemsSpanLines = true;
  stream.AllowMissing = true;
  // A comment character ends the items, not the line: the text behind it is
  // the line's remainder.
  stream.LineIsRecord = false;
  const int64_t pos = stream.Seek(0, TSeekOrigin::soCurrent);
  const int64_t size = stream.Seek(0, TSeekOrigin::soEnd);
  stream.Seek(pos, TSeekOrigin::soBeginning);
  Progress::TStage stage("Importing SPCAT/SPFIT", int32_t(std::min<int64_t>(size / 60, INT32_MAX)));
  TCALPGMReader reader(stream, quiet);

  reader.AllowOpenShell = allowOpenShell;
  reader.AllPerturbations = allPerturbations;
  std::unique_ptr<TMixture> mixture(TMNode::New<TMixture>(nullptr));
  mixture->SetName("Mixture");
  mixture->SetEUnits(TEnergyUnits::MHz);
  if (TSimulation* sim = mixture->GetSimulation(0)) {
    sim->SetIntensityUnits(TSimulation::sIntensityUnits, TIntensityUnits::nm2MHzperMolecule);
    sim->ChangePlotUnits(TResonanceUnits::MHz);
  }
  TSpecies* species = TMNode::New<TSpecies>(mixture.get());
  reader.Mixture = mixture.get();
  std::unique_ptr<TMoleculeReader> m = MakeReader(reader);
  m->Species = species;
  m->Read();
  (void)mixture->FixupProperties();
  if (!stream.FileName.empty()) m->ReadIntBeside(stream.FileName);
  for (int32_t i = 0; i < reader.NVib(); ++i)
    Worker::Log().WriteLn(
        Format("MapState%5d %s", i, m->StateMap[size_t(i)]->FullHeirarchicName(false, false)));
  if (m->Problems > 0) Prompts::Current().Inform("Problems with import - see log window");
  LastImportTimes = {m->ReadSeconds, m->SeparateSeconds, m->CorrelationSeconds};
  m.reset();
  (void)mixture->FixupProperties();
  return mixture;
}

void ImportCALPGM::Init() {
  FileTypes::Format("SPCAT/SPFIT").Import = [](TTextStream& s,
                                               const FileTypes::TImportOptions& options) {
    return ImportCALPGMFile(s, options);
  };
}
