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
#include <mutex>

#include "orvante/engine/Constrain.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/Nuclei.h"
#include "orvante/engine/Progress.h"
#include "orvante/import/FileTypes.h"
#include "orvante/import/ImportCALPGMReaders.h"
#include "orvante/import/PrintableText.h"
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

// The state maps of the latest imports, newest first. A project outlives
// the import that made it, and a freed project's address may come back for
// another: the list is short, a later import of the same address replaces
// the entry, and the names are looked up afresh when a file uses them.
constexpr size_t KeptStateMaps = 16;
std::mutex& StateMapsLock() {
  static std::mutex m;
  return m;
}
std::vector<std::pair<const TMixture*, std::vector<std::string>>>& StateMaps() {
  static std::vector<std::pair<const TMixture*, std::vector<std::string>>> maps;
  return maps;
}
void RecordStateMap(const TMixture* mixture, std::vector<std::string> lines) {
  std::lock_guard<std::mutex> guard(StateMapsLock());
  auto& maps = StateMaps();
  std::erase_if(maps, [&](const auto& e) { return e.first == mixture; });
  maps.insert(maps.begin(), {mixture, std::move(lines)});
  if (maps.size() > KeptStateMaps) maps.resize(KeptStateMaps);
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
  Title = Printable(Stream.RestOfLine(), "the title");
  EndLine(Stream);
  if (Stream.GetFreeItem()) {
    NPAR = Stream.IntegerToken();
    NPARInFile = true;
    // NLINE and NITR follow on the same line; the rest stays unread.
    int32_t n;
    if (!Stream.AtEndOfLine() && Stream.GetFreeItem() && !Stream.AtEndOfLine() &&
        Stream.GetFreeItem() && Stream.IsIntegerToken(n))
      NITR = n;
  }
  NPARGiven = NPAR;
  EndLine(Stream);
  Stream.ItemsSpanLines = false;
  if (Stream.AtEndOfFile())
    throw EReportException("The file ends before its option line: no SPFIT/SPCAT parameters");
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
  o.LineNumber = Stream.Line;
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
  o.Remainder = Printable(rest, Format("the option line %d", o.LineNumber));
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
    if (id == 2147483647) {
      EndMarker = true;
      return false;
    }
    Id = TCalIdentifier::Cut(id, NVib());
    if (Stream.GetFreeItem()) Value = Stream.RealToken();
    if (Stream.GetFreeItem()) Error = Stream.RealToken();
    std::string rest = TrimLeadingBlanksAndCommas(Stream.RestOfLine());
    if (!rest.empty() && Stream.Terminators.test(uint8_t(rest[0]))) rest = rest.substr(1);
    Comment = Printable(Trim(rest), Format("the comment of line %d", LineNumber));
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

void TCALPGMReader::ReadParameterLines() {
  bool OK;
  while (ReadParameterLine(OK)) {
    Lines.push_back({Id, Value, Error, Comment, LineNumber, OK});
    // The stream is not moved to learn where it stands: the line count is
    // the position, and the stage keeps the total it opened with.
    if (Lines.size() % 100 == 0) Progress::SetProgress(int32_t(Lines.size()), 0, true);
  }
  // A list that stops at an empty or comment line ends there; one that
  // stops at the end of the file short of NPAR lines was cut.
  CutShort = NPARInFile && NPAR > 0 && !EndMarker && Stream.AtEndOfFile();
}

void TCALPGMReader::Select(const TCalParameterLine& line) {
  Id = line.Id;
  Value = line.Value;
  Error = line.Error;
  Comment = line.Comment;
  LineNumber = line.LineNumber;
}

// Text of the file that becomes names and comments of the project: control
// characters (a NUL among them) have no place in them nor in its XML.
std::string TCALPGMReader::Printable(const std::string& text, const std::string& where) const {
  size_t dropped = 0;
  std::string r = PrintableText::Of(text, dropped);
  if (dropped > 0 && !Quiet)
    Worker::Log().WriteLn(
        Format("%d control character(s) dropped from %s", int32_t(dropped), where));
  return r;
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
    LineFailed = true;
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
  // A share given to a second parameter (Other) is no row of its own; the
  // float flags and ties follow from all of them once every line is read.
  Contributions.push_back({node, index, CurrentVariable, scale * CurrentRatio, other.empty()});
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

// SPFIT couples the first spin of SPIND first (N + S = J), so only the
// first can be an electron. Its leading terms (no powers of N(N+1) or K^2)
// tell which it is: N.S powers, a spin-rotation or spin-orbit term or a
// coupling to another spin of 1 MHz or more belong to an electron (a
// nucleus's spin-rotation and spin-spin terms are kHz), and so does any term
// beyond the scalar one in a state with Lambda; a rank-2 term of the spin
// with itself is a nuclear quadrupole unless it is of the size of an
// electron's spin-spin term.
int32_t TMoleculeReader::FirstSpinFromParameters() const {
  constexpr double ElectronSize = 1;     // MHz
  constexpr double SpinSpinSize = 15000; // MHz: 1.5 eQq of the heaviest nuclei is below it
  const bool lambda = Reader.Options.KMin == Reader.Options.KMax && Reader.Options.KMin != 0;
  // Twice the first spin: no rank-2 term acts on a spin of 1/2.
  int64_t a = Reader.Options.SPIND < 0 ? -Reader.Options.SPIND : Reader.Options.SPIND;
  const int64_t radix = a % 10 == 0 && a != 0 ? 100 : 10;
  if (radix == 100) a /= 10;
  const int64_t twoS = a % radix - 1;
  bool electron = false, nucleus = false;
  for (const TCalParameterLine& l : Reader.Lines) {
    if (!l.OK) continue;
    const TCalIdentifier& id = l.Id;
    const double v = std::fabs(l.Value);
    if (id.Spin1 == 0 && id.Spin2 == 0) {
      if (id.Digit7 == 0 && id.Digit4 != 0) electron = true;
      continue;
    }
    if (id.Spin1 != 1 && id.Spin2 != 1) continue;
    if (id.Digit4 != 0) {
      electron = true;
    } else if (id.Digit0 != 0 || id.Digit1 != 0 || id.Digit7 != 0) {
      // distortion terms are small whatever the spin
    } else if (lambda && id.TYP != 0) {
      electron = true;
    } else if (id.Spin1 == id.Spin2) {
      if (twoS >= 2) (v >= SpinSpinSize ? electron : nucleus) = true;
    } else {
      (v >= ElectronSize ? electron : nucleus) = true;
    }
  }
  return electron ? 1 : nucleus ? 0 : -1;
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
  // Each digit is 2I + 1 of one spin: a 0 is no spin at all, and a spin of
  // -1/2 would reach every table the spins index.
  if (std::find(digits.begin(), digits.end(), -1) != digits.end())
    throw EReportException(Format("SPIND %d on line %d has a spin digit 0 (each digit is 2I + 1 "
                                  "of one spin, at least 1)",
                                  option.SPIND, option.LineNumber));
  // A digit above 1 (a spin above 0) makes the spins worth a look.
  const bool anySpin = std::any_of(digits.begin(), digits.end(), [](int32_t d) { return d > 0; });
  int32_t n = 0;
  if (anySpin) {
    if (!ElectronAsked) {
      ElectronSpin = -1;
      if (Reader.AllowOpenShell && FirstSpinIs >= 0 && digits[0] > 0) {
        // The parameters decide: no question.
        if (FirstSpinIs == 1) {
          ElectronSpin = 1;
          Log(Format("Spin 1 of SPIND %d taken as the electron, as its parameters show (--closed "
                     "takes every spin as a nucleus)",
                     spindShown));
        } else {
          Log(Format("Spin 1 of SPIND %d taken as a nucleus, as its parameters show", spindShown));
        }
      } else if (Reader.AllowOpenShell) {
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
  Reader.ReadParameterLines();
  if (Reader.CutShort) {
    // A cut file: what it has is imported, and the import says so.
    ++Problems;
    Log(Format("%d of %d parameter lines read", int32_t(Reader.Lines.size()), Reader.NPARGiven));
  }
  FirstSpinIs = FirstSpinFromParameters();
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
  int32_t master = -1; // the last constant of a non-negative identifier
  for (const TCalParameterLine& line : Reader.Lines) {
    Reader.Select(line);
    if (!line.OK) {
      ++Problems;
      ++Dropped;
      continue;
    }
    LineFailed = false;
    const TCalIdentifier id = Reader.Id;
    // The constant the line gives: its own, or for a negative identifier
    // the one before it in the ratio of their values.
    CurrentRatio = 1;
    if (id.ID >= 0) {
      Variables.push_back(
          {ParamCount, line.Value, line.Error, std::fabs(line.Error) > 1e-16, line.LineNumber});
      master = CurrentVariable = int32_t(Variables.size()) - 1;
    } else if (master >= 0 && Variables[size_t(master)].Value != 0 &&
               std::isfinite(line.Value / Variables[size_t(master)].Value)) {
      CurrentVariable = master;
      CurrentRatio = line.Value / Variables[size_t(master)].Value;
    } else {
      if (!Reader.Quiet)
        Log(Format("A negative identifier ties a constant to the one before it: line %d has %s",
                   LineNo(), master < 0 ? "none" : "one of value 0"));
      ShowProblem();
      CurrentVariable = -1;
    }
    int32_t s1 = id.VibFirst, s2 = id.VibSecond;
    if (s1 == w && s2 == w) {
      s1 = 0;
      s2 = nVib - 1;
    } else if (s1 != s2) {
      if (std::max(s1, s2) >= nVib) {
        // A constant of a state the option lines do not give is lost: the
        // import is then not a clean one.
        if (!Reader.Quiet)
          Log(Format("Ignoring parameter on line %d: %d %s %s %s", LineNo(), id.ID, G(Reader.Value),
                     G(Reader.Error), Reader.Comment));
        ++Problems;
        ++Dropped;
        Ignored = true;
        if (id.ID >= 0) ++ParamCount;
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
      if (LineFailed) ++Dropped;
      continue;
    }
    if (s2 >= nVib) {
      Log(Format("State index out of bounds:%d>%d", s2, nVib - 1));
      ShowProblem();
      ++Dropped;
      // The line keeps its row, so that the rows after it stay theirs.
      if (id.ID >= 0) ++ParamCount;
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
    if (LineFailed) ++Dropped;
  }
  AfterParameters();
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
  const std::vector<std::vector<double>> matrix = ReadCorrelations();
  const auto t2 = Clock::now();
  ResolveParameters(matrix);
  CorrelationSeconds = Since(t2);
}

std::vector<std::vector<double>> TMoleculeReader::ReadCorrelations() {
  TTextStream& s = Reader.Stream;
  std::vector<std::vector<double>> rows; // row r: M(r, 0..r)
  const int32_t n = ParamCount;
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
        if (rows.empty() || rows.back().size() == rows.size()) rows.emplace_back();
        rows.back().push_back(x);
        if (rows.back().size() == rows.size() && int32_t(rows.size()) == n) {
          done = true;
          break;
        }
      } else {
        ++Problems;
        Log(Format("Problem with correlation matrix on line %d:%s - is NPAR set correctly? (%d)",
                   lineNo, G(x), Reader.NPAR));
      }
    }
    if (s.NextLine()) break;
  }
  // Only whole rows count; a cut row is no row.
  if (!rows.empty() && rows.back().size() != rows.size()) rows.pop_back();
  CorrelationRows = int32_t(rows.size());
  const std::string& file = Reader.Stream.FileName;
  const bool variance = file.size() > 4 && SameText(file.substr(file.size() - 4), ".var");
  if (!Ignored && CorrelationRows < n && (CorrelationRows > 0 || variance)) {
    ++Problems;
    MatrixShort = true;
    Log(Format("%d of %d rows of the correlation matrix read", CorrelationRows, n));
  }
  return rows;
}

namespace {

// One parameter of the model and the file's constants it is made of.
struct TModelParameter {
  TMNode* Node = nullptr;
  int32_t Index = 0;
  bool Primary = false;
  size_t First = 0;                              // its first contribution
  std::vector<std::pair<int32_t, double>> Terms; // floated constants and coefficients
  bool Free = false;
};

// Union-find over parameters and constants.
struct TSets {
  std::vector<int32_t> Parent;
  explicit TSets(size_t n) : Parent(n) {
    for (size_t i = 0; i < n; ++i)
      Parent[i] = int32_t(i);
  }
  int32_t Find(int32_t i) {
    while (Parent[size_t(i)] != i)
      i = Parent[size_t(i)] = Parent[size_t(Parent[size_t(i)])];
    return i;
  }
  void Join(int32_t a, int32_t b) { Parent[size_t(Find(a))] = Find(b); }
};

// Solves the small dense system A x = b (n x n, column-major) by Gaussian
// elimination with partial pivoting; false when A is singular.
bool Solve(std::vector<double> A, std::vector<double>& b, size_t n) {
  for (size_t c = 0; c < n; ++c) {
    size_t p = c;
    for (size_t r = c + 1; r < n; ++r)
      if (std::fabs(A[r + c * n]) > std::fabs(A[p + c * n])) p = r;
    if (A[p + c * n] == 0) return false;
    if (p != c) {
      for (size_t k = 0; k < n; ++k)
        std::swap(A[c + k * n], A[p + k * n]);
      std::swap(b[c], b[p]);
    }
    for (size_t r = c + 1; r < n; ++r) {
      const double f = A[r + c * n] / A[c + c * n];
      if (f == 0) continue;
      for (size_t k = c; k < n; ++k)
        A[r + k * n] -= f * A[c + k * n];
      b[r] -= f * b[c];
    }
  }
  for (size_t c = n; c-- > 0;) {
    double v = b[c];
    for (size_t k = c + 1; k < n; ++k)
      v -= A[c + k * n] * b[k];
    b[c] = v / A[c + c * n];
  }
  return true;
}

} // namespace

void TMoleculeReader::ResolveParameters(const std::vector<std::vector<double>>& matrix) {
  // The model's parameters in the order the file first gives them their own
  // line; a parameter that only receives shares comes after those.
  std::vector<TModelParameter> pars;
  std::map<std::pair<TMNode*, int32_t>, size_t> where;
  for (size_t i = 0; i < Contributions.size(); ++i) {
    const TCalContribution& c = Contributions[i];
    auto [it, added] = where.try_emplace({c.Node, c.Index}, pars.size());
    if (added) pars.push_back({c.Node, c.Index, false, i, {}, false});
    TModelParameter& p = pars[it->second];
    p.Primary = p.Primary || c.Primary;
    if (c.Variable < 0 || !Variables[size_t(c.Variable)].Floated || c.Coefficient == 0) continue;
    auto t = std::find_if(p.Terms.begin(), p.Terms.end(),
                          [&](const auto& x) { return x.first == c.Variable; });
    if (t == p.Terms.end())
      p.Terms.emplace_back(c.Variable, c.Coefficient);
    else
      t->second += c.Coefficient;
  }
  for (TModelParameter& p : pars)
    std::erase_if(p.Terms, [](const auto& t) { return t.second == 0; });
  std::stable_sort(pars.begin(), pars.end(),
                   [](const TModelParameter& a, const TModelParameter& b) {
                     return a.Primary != b.Primary ? a.Primary : a.First < b.First;
                   });

  // Parameters that share a constant are resolved together.
  const size_t np = pars.size(), nv = Variables.size();
  TSets sets(np + nv);
  for (size_t i = 0; i < np; ++i)
    for (const auto& [v, k] : pars[i].Terms)
      sets.Join(int32_t(i), int32_t(np + size_t(v)));
  std::map<int32_t, std::vector<size_t>> groups;
  for (size_t i = 0; i < np; ++i)
    if (!pars[i].Terms.empty()) groups[sets.Find(int32_t(i))].push_back(i);

  int32_t ties = 0;
  for (auto& [root, members] : groups) {
    if (members.size() == 1) {
      pars[members[0]].Free = true;
      continue;
    }
    std::vector<int32_t> vars;
    for (size_t i : members)
      for (const auto& [v, k] : pars[i].Terms)
        if (std::find(vars.begin(), vars.end(), v) == vars.end()) vars.push_back(v);
    const size_t nc = vars.size();
    if (members.size() * nc > 1000000) {
      // Beyond what a real file ties together: each is fitted on its own.
      ++Problems;
      Log(Format("%d parameters share %d constants of the file: too many to tie, each is floated",
                 int32_t(members.size()), int32_t(nc)));
      for (size_t i : members)
        pars[i].Free = true;
      continue;
    }
    auto row = [&](size_t i) {
      std::vector<double> r(nc, 0.0);
      for (const auto& [v, k] : pars[i].Terms)
        r[size_t(std::find(vars.begin(), vars.end(), v) - vars.begin())] = k;
      return r;
    };
    // The first parameters that are independent of those before them are
    // free: as many as the file has constants here.
    std::vector<std::vector<double>> basis;
    std::vector<size_t> free, tied;
    for (size_t i : members) {
      std::vector<double> r = row(i);
      double norm0 = 0;
      for (double x : r)
        norm0 += x * x;
      if (basis.size() < nc) {
        for (const std::vector<double>& b : basis) {
          double d = 0;
          for (size_t k = 0; k < nc; ++k)
            d += r[k] * b[k];
          for (size_t k = 0; k < nc; ++k)
            r[k] -= d * b[k];
        }
        double norm = 0;
        for (double x : r)
          norm += x * x;
        if (norm > 1e-18 * norm0) {
          const double s = 1 / std::sqrt(norm);
          for (double& x : r)
            x *= s;
          basis.push_back(std::move(r));
          free.push_back(i);
          continue;
        }
      }
      tied.push_back(i);
    }
    for (size_t i : free)
      pars[i].Free = true;
    if (tied.empty()) continue;
    // A tied row as a combination of the free rows: (F F^T) k = F r.
    const size_t nf = free.size();
    std::vector<std::vector<double>> F;
    for (size_t i : free)
      F.push_back(row(i));
    std::vector<double> G(nf * nf, 0.0);
    for (size_t a = 0; a < nf; ++a)
      for (size_t b = 0; b < nf; ++b)
        for (size_t k = 0; k < nc; ++k)
          G[a + b * nf] += F[a][k] * F[b][k];
    for (size_t j : tied) {
      const std::vector<double> r = row(j);
      std::vector<double> k(nf, 0.0);
      for (size_t a = 0; a < nf; ++a)
        for (size_t c = 0; c < nc; ++c)
          k[a] += F[a][c] * r[c];
      if (!Solve(G, k, nf)) continue;
      double largest = 0;
      for (double x : k)
        largest = std::max(largest, std::fabs(x));
      TModelParameter& t = pars[j];
      double constant = t.Node->GetParameter(t.Index);
      std::vector<std::pair<double, TValueInfo>> sources;
      for (size_t a = 0; a < nf; ++a) {
        if (std::fabs(k[a]) <= 1e-14 * largest) continue;
        const TModelParameter& f = pars[free[a]];
        constant -= k[a] * f.Node->GetParameter(f.Index);
        sources.push_back(
            {k[a], TValueInfo{f.Node, TValueInfoType::viParameter, f.Index, nullptr}});
      }
      auto* tie = TMNode::New<TLinearConstraint>(Reader.Mixture);
      tie->SetName("Tie" + std::to_string(++ties));
      tie->Set(t.Node, t.Index, constant, sources);
      if (!Reader.Quiet) Log("Tied " + tie->GetText());
    }
  }
  for (TModelParameter& p : pars)
    p.Node->SetFloating(p.Index, p.Free);
  if (ties > 0 && !Reader.Quiet)
    Log(Format("%d parameters follow others (constants shared by states, tied by negative "
               "identifiers or given in parts): see Tie1 to Tie%d",
               ties, ties));

  // The correlations of the free parameters from those of the constants.
  if (matrix.empty()) return;
  const size_t R = matrix.size();
  // C = M^T M over the rows given, packed: C(i, j), j <= i, at i (i + 1) / 2 + j.
  std::vector<double> C(R * (R + 1) / 2, 0.0);
  for (size_t k = 0; k < R; ++k) {
    const double* m = matrix[k].data();
    for (size_t i = 0; i <= k; ++i) {
      const double mi = m[i];
      if (mi == 0) continue;
      double* c = &C[i * (i + 1) / 2];
      for (size_t j = 0; j <= i; ++j)
        c[j] += mi * m[j];
    }
  }
  auto rho = [&](const TCalVariable& a, const TCalVariable& b) {
    if (a.Row == b.Row) return 1.0;
    const size_t i = size_t(std::max(a.Row, b.Row)), j = size_t(std::min(a.Row, b.Row));
    return C[i * (i + 1) / 2 + j];
  };
  std::vector<size_t> rows;
  for (size_t i = 0; i < np; ++i) {
    const TModelParameter& p = pars[i];
    if (!p.Free) continue;
    const bool known = std::all_of(p.Terms.begin(), p.Terms.end(), [&](const auto& t) {
      return size_t(Variables[size_t(t.first)].Row) < R;
    });
    if (known) rows.push_back(i);
  }
  std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) {
    return Variables[size_t(pars[a].Terms[0].first)].Row <
           Variables[size_t(pars[b].Terms[0].first)].Row;
  });
  auto cov = [&](const TModelParameter& u, const TModelParameter& v) {
    double s = 0;
    for (const auto& [a, ka] : u.Terms)
      for (const auto& [b, kb] : v.Terms) {
        const TCalVariable& x = Variables[size_t(a)];
        const TCalVariable& y = Variables[size_t(b)];
        s += ka * kb * std::fabs(x.Error) * std::fabs(y.Error) * rho(x, y);
      }
    return s;
  };
  const size_t n = rows.size();
  std::vector<double> sd(n);
  for (size_t i = 0; i < n; ++i)
    sd[i] = std::sqrt(std::max(cov(pars[rows[i]], pars[rows[i]]), 0.0));
  TCorrelations* corr = Reader.Mixture->Correlations();
  corr->Parameters.clear();
  corr->Matrix.assign(n, {});
  for (size_t i = 0; i < n; ++i) {
    TModelParameter& p = pars[rows[i]];
    p.Node->SetStdDev(p.Index, sd[i]);
    TParameter q;
    q.Node = p.Node;
    q.Index = p.Index;
    q.Value = p.Node->GetParameter(p.Index);
    q.StdDev = sd[i];
    q.Name = p.Node->FullParameterName(p.Index, false);
    corr->Parameters.push_back(q);
    corr->Matrix[i].resize(i);
    for (size_t j = 0; j < i; ++j)
      corr->Matrix[i][j] = sd[i] > 0 && sd[j] > 0 ? cov(p, pars[rows[j]]) / (sd[i] * sd[j]) : 0;
  }
}

void TMoleculeReader::AfterParameters() {}

std::string TMoleculeReader::ClosingMessage() const {
  std::string lost;
  auto add = [&lost](const std::string& s) { lost += (lost.empty() ? "" : "; ") + s; };
  if (Dropped > 0) add(Format("%d constant%s dropped", Dropped, Dropped == 1 ? "" : "s"));
  const int32_t read = int32_t(Reader.Lines.size());
  if (Reader.CutShort) add(Format("%d of %d parameter lines read", read, Reader.NPARGiven));
  if (MatrixShort)
    add(Format("%d of %d rows of the correlation matrix read", CorrelationRows, ParamCount));
  std::string m = "Problems with import - see log window";
  if (!lost.empty()) m += " (" + lost + ")";
  return m;
}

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
    for (TCalContribution& c : Contributions) {
      auto it = map.find(c.Node);
      if (it != map.end()) c.Node = it->second;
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
  // As an observation file's "MapState" takes them: names below the project.
  std::vector<std::string> map;
  for (int32_t i = 0; i < reader.NVib(); ++i) {
    map.push_back(
        Format("MapState%5d %s", i, m->StateMap[size_t(i)]->FullHeirarchicName(true, true)));
    Worker::Log().WriteLn(map.back());
  }
  RecordStateMap(mixture.get(), std::move(map));
  if (reader.NITR >= 0) {
    mixture->SetSetting(TMixture::sFitCycles, reader.NITR);
    Worker::Log().WriteLn(Format("FitCycles = %d, the NITR of the file", reader.NITR));
  }
  if (m->Problems > 0) Prompts::Current().Inform(m->ClosingMessage());
  LastImportTimes = {m->ReadSeconds, m->SeparateSeconds, m->CorrelationSeconds};
  m.reset();
  (void)mixture->FixupProperties();
  return mixture;
}

std::vector<std::string> ImportCALPGM::StateMapOf(const TMixture* mixture) {
  std::lock_guard<std::mutex> guard(StateMapsLock());
  for (const auto& [m, lines] : StateMaps())
    if (m == mixture) return lines;
  return {};
}

void ImportCALPGM::Init() {
  FileTypes::Format("SPCAT/SPFIT").Import = [](TTextStream& s,
                                               const FileTypes::TImportOptions& options) {
    return ImportCALPGMFile(s, options);
  };
}
