#include "orvante/spectrum/SymUtils.h"

#include <algorithm>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"

namespace {

std::string MarkChar(TMarkType m) {
  return std::string(1, char(uint8_t(m)));
}

TMolecule* OutermostMolecule(TMNode* Node) {
  TMolecule* found = nullptr;
  for (TMNode* n = Node; n; n = n->Owner())
    if (auto* m = dynamic_cast<TMolecule*>(n)) found = m;
  return found;
}

// Every isotopologue of every species of the mixture, in order.
std::vector<TMolecule*> MoleculesOf(TMixture* x) {
  std::vector<TMolecule*> r;
  for (int32_t i = 0; i < x->Count(); ++i)
    if (auto* s = dynamic_cast<TSpecies*>(x->GetItem(i)))
      for (int32_t k = 0; k < s->Count(); ++k)
        if (auto* m = dynamic_cast<TMolecule*>(s->GetItem(k))) r.push_back(m);
  return r;
}

} // namespace

namespace SymUtils {

TMarkType MarkTypeFor(int32_t Symmetry) {
  const int32_t first = int32_t(Gmarks::FirstMark), last = int32_t(Gmarks::LastMark);
  const int32_t t = Symmetry + 14;
  if (t <= last) return TMarkType(std::max(t, 0));
  return TMarkType(first + (t - last) % (last - first + 1));
}

TMarkType MarkTypeForDeltaJ(int32_t DeltaJ) {
  switch (DeltaJ / 2) {
  case -2:
    return TMarkType::mtFDiamond;
  case -1:
    return TMarkType::mtFTriangle;
  case 0:
    return TMarkType::mtFCircle;
  case 1:
    return TMarkType::mtFITriangle;
  case 2:
    return TMarkType::mtFBox;
  default:
    return DeltaJ < 0 ? TMarkType::mtMinusCircle : TMarkType::mtPlusCircle;
  }
}

std::string DeltaJKey() {
  std::string s = "Delta J:";
  for (int32_t d = -3; d <= 3; ++d)
    s += " " + std::string(1, '\1') + MarkChar(MarkTypeForDeltaJ(2 * d)) + std::string(1, '\0') +
         ":" + IntToStr(d);
  return s;
}

std::string SymmetryKey(TMNode* Node, bool Alternate) {
  if (TMolecule* mol = OutermostMolecule(Node)) {
    std::string s = "Symmetry";
    bool a = mol->JAdjustSym() != Alternate;
    if (a)
      for (const TNuclearInfo& n : mol->NuclearInfo)
        if (n.Spin != 0) a = false;
    if (a) s += " (Jeven/Jodd)";
    s += ": ";
    for (int32_t k = 0; k <= mol->LastSym(); ++k) {
      s += std::string(1, '\1') + MarkChar(MarkTypeFor(k)) + ":";
      if (a) {
        const std::string first = mol->JAdjustedSymName(0, k);
        const std::string second = mol->JAdjustedSymName(2, mol->JAdjustedSym(2, k));
        s += first == second ? first : first + "/" + second;
        const std::string n1 = mol->SymName(k), n2 = mol->SymName(mol->JAdjustedSym(2, k));
        s += " (" + (n1 == n2 ? n1 : n1 + "/" + n2) + ")";
      } else {
        s += mol->SymName(k);
      }
      s += " ";
    }
    return s;
  }
  auto* x = Node ? dynamic_cast<TMixture*>(Node->Root()) : nullptr;
  if (!x) return {};
  std::string text;
  bool mixed = false;
  int32_t maxSym = 0, listed = -1;
  bool firstMol = true;
  for (TMolecule* m : MoleculesOf(x)) {
    maxSym = std::max(maxSym, m->LastSym());
    if (!mixed) {
      const std::string key = SymmetryKey(m, Alternate);
      if (firstMol) {
        text = key;
      } else if (key != text) {
        mixed = true;
        text = "Symmetry:";
      }
    }
    firstMol = false;
    if (mixed)
      for (; listed < maxSym;) {
        ++listed;
        text += std::string(1, '\1') + MarkChar(MarkTypeFor(listed)) + ":" + IntToStr(listed) + " ";
      }
  }
  return text;
}

std::unique_ptr<std::vector<std::string>> MakeSymmetryList(TMNode* Node) {
  if (!Node) return nullptr;
  TMNode* n = Node;
  while (n->Owner() && !dynamic_cast<TMolecule*>(n))
    n = n->Owner();
  auto listOf = [](TMolecule* m) {
    auto l = std::make_unique<std::vector<std::string>>();
    for (int32_t s = 0; s <= m->LastSym(); ++s)
      l->push_back(m->JAdjustedSymName(0, s));
    return l;
  };
  if (auto* m = dynamic_cast<TMolecule*>(n)) return listOf(m);
  auto* x = dynamic_cast<TMixture*>(n);
  if (!x) throw EInvalidCast("Invalid class typecast");
  std::unique_ptr<std::vector<std::string>> result;
  for (TMolecule* m : MoleculesOf(x)) {
    auto l = listOf(m);
    if (!result)
      result = std::move(l);
    else if (l->size() == result->size() && *l != *result)
      return nullptr;
  }
  return result;
}

bool TryStrToSymmetry(int32_t& Symmetry, const std::string& Text,
                      const std::vector<std::string>* List) {
  if (SameText(Text, "all")) {
    Symmetry = -1;
    return true;
  }
  if (List)
    for (size_t k = 0; k < List->size(); ++k)
      if (SameText((*List)[k], Text)) {
        Symmetry = int32_t(k);
        return true;
      }
  return false;
}

std::string SymmetryToStr(int32_t Symmetry, const std::vector<std::string>* List) {
  if (Symmetry == -1) return "all";
  if (!List || Symmetry < 0 || Symmetry >= int32_t(List->size())) return "?";
  return (*List)[size_t(Symmetry)];
}

} // namespace SymUtils
