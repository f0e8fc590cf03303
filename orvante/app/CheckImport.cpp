/*
 * Compares two mixtures, a reference and a freshly imported one, and checks calculated values
 * against a text list, counting disagreements and tracking the largest deviation. RegisterChecks
 * ties command-line options to these checks. An import goes through CheckImported, which prepares
 * both sides and hands them to TComparer; that walks the two node trees in step and turns to XML
 * for state held outside settings and parameters. Numbers in the trees are mostly judged by
 * DiffNos, and the failure count and largest deviation are the caller's variables, held by
 * reference through the whole walk. XML comparison removes what it has matched, so it must be
 * given throwaway documents.
 */
#include "orvante/app/CheckImport.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "orvante/app/AutoFit.h"
#include "orvante/app/CheckOrvante.h"
#include "orvante/app/CommandLine.h"
#include "orvante/engine/MNodeExprTables.h"
#include "orvante/import/ExternalList.h"
#include "orvante/import/FileTypes.h"
#include "orvante/node/MNodePaths.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLWrite.h"

namespace CheckImport {

// Feeds the script to the mixture line by line; a null script or mixture means nothing to do. The
// first line that throws ends the run, and the lines before it stay applied.
void ApplyScript(TMixture* mixture, const TStrings* script) {
  if (!script || !mixture) return;
  for (int i = 0; i < script->Count(); ++i) {
    const std::string line = Trim(script->Get(i));
    // Blank lines and lines starting with #, / or ; are skipped but still counted, so the number
    // in an error message is the line's place in the script, from 1.
    if (line.empty() || line[0] == '#' || line[0] == '/' || line[0] == ';') continue;
    try {
      mixture->HandleExpression(line);
    } catch (const std::exception& e) {
      throw EReportException("Error on line " + IntToStr(i + 1) + " of script:" + e.what());
    }
  }
}

// True means the numbers disagree. The tolerance is absolute first, then relative to the larger
// magnitude. With tol 0.001, 2000 against 2001 differs by 1, which is over 0.001 but under 0.001 *
// 2001 = 2.001, so it passes and maxDiff gets 1/2001, about 0.0005. 0.5 against 0.502 fails, since
// the relative limit is smaller still, and maxDiff gets 0.002.
bool DiffNos(double& maxDiff, double a, double b, double tol) {
  // A reference that is infinite or NaN agrees with any tested value that is not finite, infinity
  // against NaN included, and leaves maxDiff untouched.
  if (!std::isfinite(a)) return std::isfinite(b);
  const double d = std::fabs(a - b);
  if (!std::isfinite(d)) {
    // A tested value that is not finite against a finite reference: the
    // largest difference must say so, and a NaN would vanish from later maxima.
    maxDiff = std::numeric_limits<double>::infinity();
    return true;
  }
  if (d <= tol) {
    maxDiff = std::max(maxDiff, d);
    return false;
  }
  const double m = std::max(std::fabs(a), std::fabs(b));
  const double r = tol * m;
  // r > tol holds when the larger magnitude is above 1: the deviation is then recorded as a
  // fraction, below that as the plain difference. maxDiff therefore mixes both kinds.
  maxDiff = std::max(maxDiff, r > tol ? d / m : d);
  return d >= r;
}

std::string ToString(TDOMNode* node) {
  if (!node) return std::string();
  TMemoryStream s;
  ovXMLWrite::WriteXML(node, s);
  std::string text(size_t(s.Size()), '\0');
  // Writing leaves the position at the end of the stream; without going back to the start the read
  // would find nothing.
  s.SetPosition(0);
  if (!text.empty()) s.Read(text.data(), int64_t(text.size()));
  return text;
}

namespace {

// Holds the caller's failure count and largest deviation by reference, so both must outlive it and
// results are in place even if a comparison throws. In the pairs it is given, the first is the
// reference and the second the tested one.
class TComparer {
public:
  TComparer(int32_t& nFail, double& maxDiff, double tol)
      : NFail(nFail), MaxDiff(maxDiff), Tol(tol) {}

  void CompareNode(TMNode* a, TMNode* b);
  void CompareEntries(THITRANMolecule* a, THITRANMolecule* b);
  void CompareXML(TDOMNode* na, TDOMNode* nb);
  void CheckViaSave(TMNode* a, TMNode* b);
  // The listed entries compared field by field: what a check of a line-list
  // import has tried.
  int32_t EntriesCompared = 0;

private:
  void Fail(const std::string& msg) {
    // A count that starts below zero allows that many failures silently: from -2, the first two
    // bring it to 0 unreported and the third is written to the log.
    if (++NFail <= 0) return;
    Worker::Log().WriteLn(msg + " in " + (A ? A->FullHeirarchicName(false, false) : std::string()) +
                          ":" + (A ? A->ClassName() : std::string()));
  }
  // The result also serves as a gate: callers compare counts with it and index into both sides
  // only when they agree.
  bool CheckInt(const std::string& name, int64_t x, int64_t y) {
    if (x != y) Fail(Format("%s difference: %d %d", name, x, y));
    return x == y;
  }
  bool CheckStr(const std::string& name, std::string x, std::string y) {
    if (x == y) return true;
    // When just one text holds carriage returns, the two may differ only in line ending style. The
    // returns that stand before a line feed are then dropped from both; a lone one stays and still
    // counts as a difference.
    const bool crx = x.find('\r') != std::string::npos, cry = y.find('\r') != std::string::npos;
    if (crx != cry) {
      auto fix = [](std::string& s) {
        std::string r;
        for (size_t i = 0; i < s.size(); ++i)
          if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) r += s[i];
        s = r;
      };
      fix(x);
      fix(y);
      if (x == y) return true;
    }
    // Long texts are reported with the position of the first differing character, counted from 1,
    // and ten characters from there on, because the difference would be hard to find in the full
    // texts.
    if (x.size() + y.size() > 100) {
      size_t i = 0;
      while (i < x.size() && i < y.size() && x[i] == y[i])
        ++i;
      Fail(Format("%s difference at %d/%d %d (%s %s):\n%s\nOther:\n%s", name, int64_t(i + 1),
                  int64_t(x.size()), int64_t(y.size()), x.substr(std::min(i, x.size()), 10),
                  y.substr(std::min(i, y.size()), 10), x, y));
    } else {
      Fail(Format("%s difference: \"%s\" \"%s\"", name, x, y));
    }
    return false;
  }
  void CheckNo(const std::string& name, double x, double y, double t) {
    if (DiffNos(MaxDiff, x, y, t))
      Fail(Format("%s out of tolerance: %g %g %g (%g)", name, x, y, x - y, x / y));
  }
  // Differing row or cell counts end the comparison, as the cells would no longer pair up. Cells
  // whose texts differ still pass when both read as numbers within tolerance, so "1.50" matches
  // "1.5".
  void CheckArray(const std::string& name, const TStringArrayArray& ta,
                  const TStringArrayArray& tb) {
    if (!CheckInt(name + " count", int64_t(ta.size()), int64_t(tb.size()))) return;
    for (size_t i = 0; i < ta.size(); ++i) {
      if (!CheckInt(name + " count " + IntToStr(int64_t(i)), int64_t(ta[i].size()),
                    int64_t(tb[i].size())))
        return;
      for (size_t k = 0; k < ta[i].size(); ++k) {
        if (ta[i][k] == tb[i][k]) continue;
        double x, y;
        if (TryStrToFloat(ta[i][k], x) && TryStrToFloat(tb[i][k], y) &&
            !DiffNos(MaxDiff, x, y, Tol))
          continue;
        Fail(Format("%s[%d][%d] difference: %s %s", name, int64_t(i), int64_t(k), ta[i][k],
                    tb[i][k]));
      }
    }
  }
  void CheckAttributes(TDOMElement* ea, TDOMElement* eb, const std::string& name);
  void CheckTokenStr(const std::string& name, const std::string& x, const std::string& y);
  void ShowNodes(TDOMElement* ea, TDOMElement* eb, const std::string& name) {
    TextChannel& log = Worker::Log();
    log.WriteLn("While comparing " + name + ":");
    log.WriteLn(ToString(ea));
    log.WriteLn("and:");
    log.WriteLn(ToString(eb));
  }

  int32_t& NFail;
  double& MaxDiff;
  double Tol;
  // The reference node being compared, named in each failure message; null outside CompareNode.
  TMNode* A = nullptr;
};

// The listed lines are no nodes: each entry is compared field by field.
void TComparer::CompareEntries(THITRANMolecule* a, THITRANMolecule* b) {
  if (!CheckInt("Entry Count", a->EntryCount(), b->EntryCount())) return;
  // Added only once the counts agree, so lists of different length add nothing to the number
  // tried.
  EntriesCompared += a->EntryCount();
  auto name = [](const THITRANManifold* m) { return m ? m->GetName() : std::string(); };
  auto number = [&](const std::string& what, double x, double y) {
    // NaN on both sides counts as equal here and is not passed on.
    if (std::isnan(x) && std::isnan(y)) return;
    CheckNo(what, x, y, Tol);
  };
  // Strengths are tiny numbers: only a relative tolerance tells them apart.
  auto strength = [&](const std::string& what, double x, double y) {
    // Equal values leave early, which also keeps two zeros from giving 0/0 below. For scale: 1e-20
    // against 2e-20 would pass an absolute tolerance of 0.001, but the relative difference here is
    // 0.5.
    if (x == y) return;
    const double rel = std::fabs(x - y) / std::max(std::fabs(x), std::fabs(y));
    // Written as a negation so that a NaN, for which every comparison is false, counts as a
    // failure.
    if (!(rel <= Tol)) {
      MaxDiff = std::max(MaxDiff, rel);
      Fail(Format("%s out of tolerance: %g %g %g (%g)", what, x, y, x - y, x / y));
    }
  };
  for (int32_t i = 0; i < a->EntryCount(); ++i) {
    const TExternalEntry& x = a->Entries()[size_t(i)];
    const TExternalEntry& y = b->Entries()[size_t(i)];
    const std::string at = "Entry " + IntToStr(i + 1) + " ";
    number(at + "Position", x.Position, y.Position);
    strength(at + "Strength", x.Strength, y.Strength);
    strength(at + "StrengthFromA", x.StrengthFromA, y.StrengthFromA);
    number(at + "Width", x.Width, y.Width);
    number(at + "LowerEnergy", x.LowerEnergy, y.LowerEnergy);
    CheckInt(at + "LowerDegeneracy", x.LowerDegeneracy, y.LowerDegeneracy);
    CheckInt(at + "UpperDegeneracy", x.UpperDegeneracy, y.UpperDegeneracy);
    CheckInt(at + "LowerJ", x.LowerJ, y.LowerJ);
    CheckInt(at + "UpperJ", x.UpperJ, y.UpperJ);
    CheckStr(at + "LowerManifold", name(x.LowerManifold), name(y.LowerManifold));
    CheckStr(at + "UpperManifold", name(x.UpperManifold), name(y.UpperManifold));
    CheckStr(at + "LowerQuanta", x.LowerQuanta, y.LowerQuanta);
    CheckStr(at + "UpperQuanta", x.UpperQuanta, y.UpperQuanta);
  }
}

// Compares two nodes and, recursively, their components. Nodes of different classes are reported
// and not looked into, since their settings and parameters would not correspond.
void TComparer::CompareNode(TMNode* a, TMNode* b) {
  TMNode* outer = A;
  A = a;
  // Puts the outer node back into A on every way out, early return and exception included, so that
  // failures found after a component has been compared are reported under the parent again.
  struct TBack {
    TMNode*& Ref;
    TMNode* Value;
    ~TBack() { Ref = Value; }
  } back{A, outer};
  if (!CheckStr("Class", a->ClassName(), b->ClassName())) return;
  CheckStr("Name", a->GetName(), b->GetName());
  CheckStr("Comment", a->GetComment(), b->GetComment());
  // Settings and parameters are numbered from 1, components from 0. Values are read only when the
  // counts match, so no index goes past the shorter side.
  if (CheckInt("nSettings", a->NSettings(), b->NSettings()))
    for (int32_t i = 1; i <= a->NSettings(); ++i) {
      CheckInt(a->GetSettingNames(i), a->GetSetting(i), b->GetSetting(i));
      CheckStr("Setting name", a->GetSettingNames(i), b->GetSettingNames(i));
    }
  if (CheckInt("nParameters", a->GetNParameters(), b->GetNParameters()))
    for (int32_t i = 1; i <= a->GetNParameters(); ++i) {
      const double x = a->GetParameter(i);
      CheckNo(a->GetParameterNames(i), x, b->GetParameter(i), Tol);
      CheckStr("Parameter name", a->GetParameterNames(i), b->GetParameterNames(i));
    }
  // Components are paired by position, not by name: the same components in another order show up
  // as differences. When the counts differ, the names on both sides are listed instead and no
  // component is compared.
  if (CheckInt("Component Count", a->Count(), b->Count())) {
    for (int32_t i = 0; i < a->Count(); ++i)
      CompareNode(a->GetItem(i), b->GetItem(i));
  } else {
    TextChannel& log = Worker::Log();
    log.WriteLn("A Components:");
    for (int32_t i = 0; i < a->Count(); ++i)
      log.WriteLn(a->GetItem(i)->GetName());
    log.WriteLn("B Components:");
    for (int32_t i = 0; i < b->Count(); ++i)
      log.WriteLn(b->GetItem(i)->GetName());
  }
  if (auto* la = dynamic_cast<THITRANMolecule*>(a))
    if (auto* lb = dynamic_cast<THITRANMolecule*>(b)) CompareEntries(la, lb);
  if (auto* ta = dynamic_cast<TMNodeWithArray*>(a))
    if (auto* tb = dynamic_cast<TMNodeWithArray*>(b)) {
      CheckArray("A", ta->MainArray, tb->MainArray);
      CheckArray("AF", ta->FArray, tb->FArray);
    }
  if (auto* fa = dynamic_cast<TAutoFitter*>(a))
    if (auto* fb = dynamic_cast<TAutoFitter*>(b)) CheckViaSave(fa, fb);
  if (auto* ma = dynamic_cast<TMixture*>(a)) {
    auto* mb = dynamic_cast<TMixture*>(b);
    // The comparison consumes what it compares: it works on copies, so that
    // neither project's stored window settings change.
    TXMLDocument da, db;
    // Clones the top-level nodes into the scratch document and returns the first, or null when
    // there is no mixture or no stored settings; CompareXML takes null as an empty list.
    auto copy = [](TMixture* m, TXMLDocument& d) -> TDOMNode* {
      TDOMNode* first = m && m->FormSettings ? m->FormSettings->GetFirstChild() : nullptr;
      TDOMNode* last = nullptr;
      for (TDOMNode* n = first; n; n = n->NextSibling())
        last = d.AppendChild(n->CloneNode(true, &d));
      return last ? d.GetFirstChild() : nullptr;
    };
    TDOMNode* fa = copy(ma, da);
    TDOMNode* fb = copy(mb, db);
    CompareXML(fa, fb);
  }
}

// Nodes whose state is more than their settings and parameters compare by
// their stored form. A node that writes no element (an empty fitter) stands
// as a bare element of its class's name.
void TComparer::CheckViaSave(TMNode* a, TMNode* b) {
  TXMLDocument da, db;
  auto write = [](TMNode* n, TXMLDocument& doc) {
    TDOMElement* e = n->WriteProperties(&doc, true, false);
    if (!e) e = static_cast<TDOMElement*>(doc.AppendChild(doc.CreateElement("AutoFitter")));
    return e;
  };
  TDOMElement* ea = write(a, da);
  TDOMElement* eb = write(b, db);
  CompareXML(ea->GetFirstChild(), eb->GetFirstChild());
  CheckAttributes(ea, eb, a->GetName());
}

// Looks from nb onwards for the first sibling with the same tag and the same Name attribute.
// Without a match it returns nb itself, so the caller compares the two anyway and reports how they
// differ. nb must not be null.
TDOMNode* FindMatch(TDOMNode* na, TDOMNode* nb) {
  auto nameAttr = [](TDOMNode* n) {
    auto* e = dynamic_cast<TDOMElement*>(n);
    return e ? e->GetAttribute("Name") : std::string();
  };
  const std::string want = nameAttr(na);
  for (TDOMNode* m = nb; m; m = m->NextSibling())
    if (m->NodeName() == na->NodeName() && nameAttr(m) == want) return m;
  return nb;
}

// Walks the siblings of na and uses up those of nb. For A, B against B, A: A is found second and
// removed while nb stays on B, then B matches nb and the list is used up, so order alone is no
// failure. When nb runs out, one failure is reported for the first missing node and the rest are
// not visited.
void TComparer::CompareXML(TDOMNode* na, TDOMNode* nb) {
  while (na) {
    if (!nb) {
      Fail(ToString(na) + "Child missing:" + na->NodeName());
      return;
    }
    TDOMNode* m = FindMatch(na, nb);
    CheckStr("Child Tag", na->NodeName(), m->NodeName());
    CheckStr(na->NodeName(), na->GetNodeValue(), m->GetNodeValue());
    if (auto* ea = dynamic_cast<TDOMElement*>(na))
      if (auto* em = dynamic_cast<TDOMElement*>(m))
        CheckAttributes(ea, em, ea->GetAttribute("Name"));
    CompareXML(na->GetFirstChild(), m->GetFirstChild());
    na = na->NextSibling();
    // nb moves on only when it was itself the match. Otherwise it still waits for its partner, and
    // since the node deleted is then a different one, nb stays valid.
    if (m == nb) {
      nb = nb->NextSibling();
    } else if (m->ParentNode()) {
      // Matched out of order: taken out of its list so that it is not
      // matched again, and freed.
      delete m->ParentNode()->RemoveChild(m);
    }
  }
  // Whatever is left in nb had no partner; one failure stands for all of it, however many nodes
  // remain.
  if (nb) Fail(ToString(nb) + "Extra Child:" + nb->NodeName());
}

// Removes each matched pair from both elements, so the loop ends when ea has no attributes and
// anything still on eb is extra. A missing attribute ends the check of this element. The order of
// the attributes does not matter.
void TComparer::CheckAttributes(TDOMElement* ea, TDOMElement* eb, const std::string& name) {
  while (ea->NAttributes() > 0) {
    TDOMAttr* at = ea->LastAttribute();
    TDOMAttr* bt = eb->GetAttributeNode(at->NodeName());
    if (!bt) {
      ShowNodes(ea, eb, name);
      Fail("Missing Attribute:" + at->NodeName());
      return;
    }
    // The values must be compared before the two deletes below, which free the attributes.
    CheckTokenStr(at->NodeName(), at->GetNodeValue(), bt->GetNodeValue());
    delete ea->RemoveAttributeNode(at);
    delete eb->RemoveAttributeNode(bt);
  }
  if (eb->NAttributes() > 0) {
    ShowNodes(ea, eb, name);
    Fail("Extra Attribute:" + eb->LastAttribute()->NodeName());
  }
}

// Compares two attribute texts token by token, so differences in spacing do not count.
void TComparer::CheckTokenStr(const std::string& name, const std::string& x, const std::string& y) {
  if (x == y) return;
  // Items run across line ends: a value written one per line is a list of
  // tokens, not one token holding line feeds.
  auto split = [](const std::string& s) {
    std::vector<std::string> items;
    std::string cur;
    for (char ch : s) {
      if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
        if (!cur.empty()) items.push_back(cur);
        cur.clear();
      } else {
        cur += ch;
      }
    }
    if (!cur.empty()) items.push_back(cur);
    return items;
  };
  const std::vector<std::string> tx = split(x), ty = split(y);
  // The largest magnitude read so far from either text. Only tokens that differ as text and are
  // compared as numbers contribute.
  double largest = 0;
  bool shown = false;
  auto varAndTol = [&](const std::string& s, double& v, double& t) {
    if (!MathSup::TryStrToFloatEx(s, v)) return false;
    if (!std::isfinite(v)) {
      t = 0;
      return true;
    }
    largest = std::max(largest, std::fabs(v));
    // The tolerance follows the precision of the written number, with a floor for rounding noise
    // beside large values: after a token of 1e6 the floor is 1e-8, so 3.0e-10 against -2.0e-10
    // passes.
    t = std::max(1.6 * MathSup::Precision(s), 1e-14 * largest);
    return true;
  };
  // Declared outside the loop because the lambda below reports the token's place, k + 1, as the
  // column.
  size_t k = 0;
  auto fails = [&](const std::string& msg) {
    Fail(msg);
    Worker::Log().WriteLn("Line,Column:1," + IntToStr(int64_t(k + 1)) + " 1," +
                          IntToStr(int64_t(k + 1)));
    // The two texts, cut to 500 characters, are shown once for each pair, however many tokens
    // differ.
    if (!shown) {
      shown = true;
      Worker::Log().WriteLn("A:" + x.substr(0, 500));
      Worker::Log().WriteLn("B:" + y.substr(0, 500));
    }
  };
  for (; k < tx.size(); ++k) {
    const std::string& ix = tx[k];
    const std::string iy = k < ty.size() ? ty[k] : std::string();
    if (iy.empty()) {
      fails("Missing token in " + name + ":" + ix + "<>" + iy);
      continue;
    }
    if (ix == iy) continue;
    bool pass = false;
    double vx, vy, sx, sy;
    // A decimal point in either token makes this a comparison of numbers, so "3" matches "3.0".
    // Without one the texts must be identical: "10" against "1e1" fails. The branch below exempts
    // infinities, which may be spelled differently.
    if (ix.find('.') != std::string::npos || iy.find('.') != std::string::npos) {
      if (varAndTol(ix, vx, sx) && varAndTol(iy, vy, sy)) {
        // DiffNos writes to its first argument, so the test works on a copy. The real maximum is
        // updated on the next line but one, and only when the difference exceeds the written
        // precision; mere rounding of the last digits does not show up as a deviation.
        double ignored = MaxDiff;
        pass = std::fabs(vx - vy) <= std::max(sx, sy) || !DiffNos(ignored, vx, vy, Tol);
        if (!(std::fabs(vx - vy) <= std::max(sx, sy))) DiffNos(MaxDiff, vx, vy, Tol);
      }
    } else if ((ix.size() == 3 || ix.size() == 4) &&
               LowerCase(ix).find("inf") != std::string::npos && MathSup::TryStrToFloatEx(ix, vx) &&
               MathSup::TryStrToFloatEx(iy, vy)) {
      pass = vx == vy;
    }
    if (!pass) fails("Token difference in " + name + ":" + ix + "<>" + iy);
  }
  // Missing tokens count one failure each, while all surplus ones together count as a single
  // failure.
  if (ty.size() > tx.size()) {
    std::string rest;
    for (size_t i = tx.size(); i < ty.size(); ++i)
      rest += (rest.empty() ? "" : " ") + ty[i];
    Fail("Excess text in " + name + ":" + rest);
  }
}

} // namespace

// Entry point to the comparison, with a as the reference. Returns the number of listed entries
// compared, which is 0 for trees without line lists; failures and the largest deviation come back
// through nFail and maxDiff.
int32_t CompareNode(TMNode* a, TMNode* b, int32_t& nFail, double& maxDiff, double tol) {
  TComparer c(nFail, maxDiff, tol);
  c.CompareNode(a, b);
  return c.EntriesCompared;
}

// Takes ownership of the imported mixture and returns the largest deviation. The reference must
// not be null; the registered checks test for that first. nTried grows only by the listed entries
// compared, not by nodes or parameters.
double CheckImported(std::unique_ptr<TMixture> imported, TMixture* reference, int32_t& nTried,
                     double tol, int32_t& nFail, const TStrings* script) {
  double maxDiff = 0;
  // The script changes only the imported side, and runs before the fixup so that the fixup sees
  // its effects.
  ApplyScript(imported.get(), script);
  // The fixup hands back its exception instead of throwing it: a problem is logged, and the
  // comparison goes ahead without counting it as a failure.
  if (std::unique_ptr<Exception> e = imported->FixupProperties())
    Worker::Log().WriteLn(std::string("Imxix:") + e->what());
  // The reference stays with the caller as it was: its copy is prepared.
  std::unique_ptr<TMixture> ref(static_cast<TMixture*>(reference->Clone(nullptr)));
  if (reference->FormSettings) {
    ref->FormSettings = std::make_unique<TXMLDocument>();
    for (TDOMNode* n = reference->FormSettings->GetFirstChild(); n; n = n->NextSibling())
      ref->FormSettings->AppendChild(n->CloneNode(true, ref->FormSettings.get()));
  }
  // An empty correlation node that the import lacks is dropped from the copy. One with entries
  // stays and takes part in the comparison.
  if (ref->CorrelationsNode && !imported->CorrelationsNode &&
      ref->CorrelationsNode->NEntries() == 0)
    delete ref->CorrelationsNode;
  if (std::unique_ptr<Exception> e = ref->FixupProperties())
    Worker::Log().WriteLn(std::string("Mixture:") + e->what());
  // The name and the flag for showing estimated uncertainties are taken from the reference, so
  // that they do not count as differences.
  imported->SetName(ref->GetName());
  imported->SetEstUnc(ref->GetFlag(TMixture::sShowEstUnc));
  nTried += CompareNode(ref.get(), imported.get(), nFail, maxDiff, tol);
  return maxDiff;
}

// Reads lines of the form "Parameter [molecule] [manifold] [state] item = value" and compares each
// value with the one the mixture gives. A failure moves on to the next line, but a line that ends
// too early or a value that is no number throws and ends the whole check.
double CheckCalculatedParameters(TMixture* mixture, TTextStream& stream, int32_t& nTried,
                                 double tol, int32_t& nFail, int32_t flags) {
  double maxDiff = 0;
  TextChannel& log = Worker::Log();
  auto fail = [&](const std::string& msg) {
    if (++nFail > 0) log.WriteLn("Line " + IntToStr(stream.Line) + ":" + msg);
  };
  std::string text;
  bool started = false;
  // The first pass takes the rest of the current line without advancing, so the stream must
  // already stand on the first line to check. After that, NextLine() returning true ends the loop.
  while (!(started && stream.NextLine())) {
    started = true;
    text = stream.RestOfLine();
    std::vector<std::string> items;
    {
      std::string cur;
      for (char ch : text + " ") {
        // The space appended to the text closes the last word, so no extra step is needed after
        // the loop. Commas separate words just as blanks do.
        if (ch == ' ' || ch == '\t' || ch == ',') {
          if (!cur.empty()) items.push_back(cur);
          cur.clear();
        } else {
          cur += ch;
        }
      }
    }
    if (items.empty()) continue;
    size_t k = 0;
    auto next = [&]() -> std::string {
      if (k >= items.size()) throw Exception("No string");
      return items[k++];
    };
    const std::string first = next();
    if (first != "Parameter") {
      fail(first);
      continue;
    }
    // Counts each Parameter line, including those whose name turns out to be unknown.
    ++nTried;
    std::string item = next();
    // Each leading name is optional and is used up only if it is recognised. In "Parameter X B =
    // 0.5", if X is no molecule the first molecule of the first species is taken; if X is then one
    // of its manifolds, B becomes the item. Without a manifold name the first manifold stands in.
    TMolecule* mol = dynamic_cast<TMolecule*>(mixture->FindMolecule(item));
    if (mol) {
      item = next();
    } else {
      TSpecies* sp = mixture->GetSpecies(0);
      for (int32_t i = 0; sp && !mol && i < sp->Count(); ++i)
        mol = dynamic_cast<TMolecule*>(sp->GetItem(i));
    }
    TManifold* man = mol ? mol->ManifoldWithName(item) : nullptr;
    if (man)
      item = next();
    else if (mol)
      man = mol->GetManifold(0);
    TState* state = man ? man->StateWithName(item) : nullptr;
    if (state) item = next();
    std::string message;
    TValueInfo info;
    // With a state named, only that state is asked. Otherwise the manifold comes first, then the
    // mixture, and last a component of the manifold, with the first single value found being used.
    if (state) {
      info = state->SubPropInfo(item, message, true);
    } else {
      if (man) info = man->SubPropInfo(item, message, true);
      if (!info.IsSingleValue()) info = mixture->SubPropInfo(item, message, true);
      TMNode* only = nullptr;
      // The item may name a component, with its property as the next word. This is tried only when
      // exactly one component has that name, as the choice would otherwise be ambiguous.
      if (!info.IsSingleValue() && man && man->NComponentsWithName(item, only, nullptr) == 1 &&
          only) {
        const std::string sub = next();
        if (sub != "=") {
          info = only->SubPropInfo(sub, message, true);
          item = sub;
        } else {
          // The word read was the equals sign, not a property: it is given back, so that a later
          // failure or the check for "=" sees the line as it was.
          --k;
        }
      }
    }
    if (!info.IsSingleValue()) {
      fail(item + " " + message);
      continue;
    }
    const std::string eq = next();
    if (eq != "=") fail("Expecting =, found " + eq);
    const std::string valueText = next();
    double e;
    if (!TryStrToFloat(valueText, e)) throw Exception("Bad number:" + valueText);
    double v = info.GetValue();
    // Bit 1 of the flags ignores the sign: 0.5 calculated against -0.5 expected is compared as
    // -0.5. The flags are the LineListMode option, whose same bit leaves out columns in the fit
    // report check.
    if ((flags & 1) && ((e < 0) != (v < 0))) v = -v;
    if (DiffNos(maxDiff, e, v, std::max(tol, tol * std::fabs(e))))
      fail(Format("%s out of tolerance %g %g diff=%g", info.FullName(), e, v, e - v));
  }
  return maxDiff;
}

// Must run before the command line's checks are looked up. Each check returns the largest
// deviation and adds to the counts in its context; a missing mixture or an import that yields
// nothing is an exception, not a counted failure.
void RegisterChecks() {
  using CommandLine::TCheckContext;
  CommandLine::SetCheck("--testovtimport", [](TCheckContext& c) {
    if (!c.Mixture) throw EReportException("No Mixcture");
    std::unique_ptr<TMixture> imported(TMNode::New<TMixture>(nullptr));
    imported->LoadFromStream(c.Reference, c.Reference.FileName, true);
    return CheckImported(std::move(imported), c.Mixture, c.Tried, c.Options.Tolerance, c.Failures,
                         c.Options.Script.get());
  });
  // The two checks differ only in whether the import may give the molecule an
  // electron spin: "--testparimportclosed" holds it to a closed shell whatever
  // "--closed" says, "--testparimport" allows one.
  auto parImportWith = [](bool closed) {
    // closed is captured by value because the returned function is called after this one has
    // ended. The options are copied below, so the setting holds for this import alone.
    return [closed](TCheckContext& c) {
      if (!c.Mixture) throw EReportException("No Mixcture");
      FileTypes::TImportOptions options = c.Options.Import;
      options.Closed = closed;
      std::unique_ptr<TMixture> imported =
          FileTypes::Format("SPCAT/SPFIT").Run(c.Reference, options);
      if (!imported) throw EReportException("Nothing imported from " + c.Reference.FileName);
      return CheckImported(std::move(imported), c.Mixture, c.Tried, c.Options.Tolerance, c.Failures,
                           c.Options.Script.get());
    };
  };
  CommandLine::SetCheck("--testhitranimport", [](TCheckContext& c) {
    if (!c.Mixture) throw EReportException("No Mixcture");
    std::unique_ptr<TMixture> imported =
        FileTypes::Format("HITRAN").Run(c.Reference, c.Options.Import);
    if (!imported) throw EReportException("Nothing imported from " + c.Reference.FileName);
    return CheckImported(std::move(imported), c.Mixture, c.Tried, c.Options.Tolerance, c.Failures,
                         c.Options.Script.get());
  });
  CommandLine::SetCheck("--testparimport", parImportWith(false));
  CommandLine::SetCheck("--testparimportclosed", parImportWith(true));
  CommandLine::SetCheck("--checkcalcpar", [](TCheckContext& c) {
    if (!c.Mixture) throw EReportException("No Mixcture");
    return CheckCalculatedParameters(c.Mixture, c.Reference, c.Tried, c.Options.Tolerance,
                                     c.Failures, c.Options.LineListMode);
  });
}

} // namespace CheckImport
