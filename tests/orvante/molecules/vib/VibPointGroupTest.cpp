// Point groups: the selection rule as tables (products of species by
// character tables, Λ and Ω addition for the linear groups), the species
// texts, the choice lists and the messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvante/molecules/vib/VibPointGroup.h"
#include "tests/ExceptionText.h"

namespace {

using Vib::PointGroupInfo;
using Vib::TPointGroup;

// Characters of the abelian groups' species under their generators, in
// the order the lists give them; the product of two species is the one
// whose characters are the products of theirs.
struct TCharacters {
  // Symmetry species are identified by index, so the tables hold no names. The position of a row
  // is the index handed to Allowed.
  TPointGroup group;
  std::vector<std::vector<int>> chars; // per species, per generator (+1/−1)
};

// Compares Allowed with the character tables for every ordered triple of species, so an asymmetry
// between bra, operator and ket would show up as well as a wrong product.
TEST(VibPointGroup, AbelianProductsFollowCharacterTables) {
  // Rows must stay in the order of the group's own species list. For C2v that is A1, A2, B1, B2,
  // so row 3 is {-1, -1}, and for C2h it is Ag, Bg, Au, Bu.
  const std::vector<TCharacters> tables = {
      {TPointGroup::Ci, {{1}, {-1}}},
      {TPointGroup::C2, {{1}, {-1}}},
      {TPointGroup::Cs, {{1}, {-1}}},
      // D2: C2(z), C2(y); C2v: C2, σv(xz); C2h: C2, i.
      {TPointGroup::D2, {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}}},
      {TPointGroup::C2v, {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}}},
      {TPointGroup::C2h, {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}}},
      // D2h: C2(z), C2(y), i.
      {TPointGroup::D2h,
       {{1, 1, 1},
        {1, -1, 1},
        {-1, 1, 1},
        {-1, -1, 1},
        {1, 1, -1},
        {1, -1, -1},
        {-1, 1, -1},
        {-1, -1, -1}}},
  };
  for (const auto& t : tables) {
    const auto& info = PointGroupInfo(t.group);
    const int n = int(t.chars.size());
    // Asserted rather than expected, because with a different LastSym the loops below would pass
    // indices that do not match the table.
    ASSERT_EQ(info.LastSym, n - 1) << info.Name;
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < n; ++b)
        for (int c = 0; c < n; ++c) {
          // The triple product is totally symmetric when its character is +1 under each generator.
          // For C2v with 1, 2, 3 the first generator gives 1·(−1)·(−1) = 1 and the second
          // (−1)·1·(−1) = 1, so it is allowed.
          bool symmetric = true;
          for (size_t g = 0; g < t.chars[0].size(); ++g)
            symmetric = symmetric && t.chars[a][g] * t.chars[b][g] * t.chars[c][g] == 1;
          EXPECT_EQ(info.Allowed(a, b, c, 0), symmetric) << info.Name << " " << a << b << c;
        }
  }
  const auto& c2v = PointGroupInfo(TPointGroup::C2v);
  EXPECT_TRUE(c2v.Allowed(1, 2, 3, 0));
  // Here the first generator gives 1·(−1)·1 = −1, so the integral vanishes.
  EXPECT_FALSE(c2v.Allowed(0, 2, 0, 0));
  // Named products: A2×B1 = B2, Bg×Au = Bu, B1g×B2g = B3g, Au×B1u = B1g.
  struct {
    // The names go through StrToSymmetry, so these cases tie the order of the texts to the rule,
    // which the numeric loops above cannot do.
    TPointGroup g;
    const char *a, *b, *product;
  } const products[] = {{TPointGroup::C2v, "A2", "B1", "B2"},
                        {TPointGroup::C2h, "Bg", "Au", "Bu"},
                        {TPointGroup::D2h, "B1g", "B2g", "B3g"},
                        {TPointGroup::D2h, "Au", "B1u", "B1g"}};
  for (auto& p : products) {
    const auto& info = PointGroupInfo(p.g);
    // The product can stand in the third place because in these groups a species times itself is
    // totally symmetric.
    EXPECT_TRUE(info.Allowed(info.StrToSymmetry(p.a, 0), info.StrToSymmetry(p.b, 0),
                             info.StrToSymmetry(p.product, 0), 0))
        << p.a << " x " << p.b;
  }
}

TEST(VibPointGroup, LinearSelectionRules) {
  const auto& cinf = PointGroupInfo(TPointGroup::CInfinityv);
  const auto& dinf = PointGroupInfo(TPointGroup::DInfinityh);
  // These are CInfinityv indices: Λ = 0 takes the two indices 0 and 1, and from Pi on the index is
  // Λ + 1. For DInfinityh the index is twice this value, plus one for u, so 2 * Pi + 1 = 5 is Piu.
  enum { SigP, SigM, Pi, Delta, Phi };
  struct {
    const Vib::TPointGroupInfo& info;
    // With halfSpin set to 1, bra and ket count Ω from ½ while op stays a Λ species index.
    int bra, op, ket, halfSpin;
    bool allowed;
  } const cases[] = {
      {cinf, Pi, Pi, Delta, 0, true},
      {cinf, Pi, Phi, Delta, 0, true},
      {cinf, Pi, SigP, Delta, 0, false},
      {cinf, Pi, SigP, Pi, 0, true},
      {cinf, Pi, SigM, Pi, 0, true},
      {cinf, Pi, Delta, Pi, 0, true},
      {cinf, SigP, SigM, SigP, 0, false},
      {cinf, SigP, SigM, SigM, 0, true},
      {cinf, SigP, Pi, Pi, 0, true},
      {cinf, Delta, Delta, SigM, 0, true},
      {dinf, 0, 1, 1, 0, true},
      {dinf, 0, 0, 1, 0, false},
      {dinf, 2 * Pi, 2 * Pi + 1, 2 * Delta + 1, 0, true},
      {dinf, 2 * Pi, 2 * Pi + 1, 2 * Delta, 0, false},
      {dinf, 2 * Pi + 1, 2 * Pi + 1, 2 * Delta, 0, true},
      // Ω = index + ½: ½ ↔ 3/2 and ½ ↔ ½ with a Π operator, ½ ↔ ½ with Σ⁺,
      // ½ ↔ 5/2 not with Π.
      {cinf, 0, Pi, 1, 1, true},
      {cinf, 0, SigP, 0, 1, true},
      {cinf, 0, Pi, 0, 1, true},
      {cinf, 0, Pi, 2, 1, false},
  };
  // The operator's Λ must equal the difference or the sum of the outer two. Pi, Phi, Delta passes
  // as 1 + 2 = 3, and Pi, SigP, Delta fails because 0 is neither 1 nor 3. With half spin, ½ and ½
  // add up to 1 and so allow Pi.
  for (auto& c : cases)
    EXPECT_EQ(c.info.Allowed(c.bra, c.op, c.ket, c.halfSpin), c.allowed)
        << c.info.Name << " " << c.bra << " " << c.op << " " << c.ket << " " << c.halfSpin;
}

TEST(VibPointGroup, SpeciesTextsAndChoiceLists) {
  const auto& cinf = PointGroupInfo(TPointGroup::CInfinityv);
  const auto& dinf = PointGroupInfo(TPointGroup::DInfinityh);
  const auto& c2v = PointGroupInfo(TPointGroup::C2v);
  // The letters end at I, index 7. Beyond that the text is the index itself, not Λ.
  EXPECT_EQ(cinf.SymmetryToStr(8, 0), "8");
  EXPECT_EQ(dinf.SymmetryToStr(5, 0), "Piu");
  EXPECT_EQ(dinf.SymmetryToStr(0, 1), "0.5g");
  EXPECT_EQ(cinf.SymmetryToStr(1, 1), "1.5");
  // A starting value that no case expects shows that the call really writes its result.
  int32_t sym = 99;
  EXPECT_TRUE(dinf.TryStrToSymmetry("pig", sym, 0));
  EXPECT_EQ(sym, 4);
  // A DInfinityh name needs its g or u, and the suffix alone, as in the next case, is not enough
  // either.
  EXPECT_FALSE(dinf.TryStrToSymmetry("Pi", sym, 0));
  EXPECT_FALSE(dinf.TryStrToSymmetry("g", sym, 0));
  // 1.5 is the second Ω value, index 1, so with u it becomes 2·1 + 1 = 3.
  EXPECT_TRUE(dinf.TryStrToSymmetry("1.5u", sym, 1));
  EXPECT_EQ(sym, 3);
  EXPECT_FALSE(cinf.TryStrToSymmetry("1.5", sym, 0)); // half-integer without half spin
  EXPECT_FALSE(cinf.TryStrToSymmetry("-2", sym, 0));
  EXPECT_TRUE(cinf.TryStrToSymmetry("12", sym, 0));
  EXPECT_EQ(sym, 12);
  EXPECT_EQ(c2v.StrToSymmetry("b2", 0), 3);
  // Every name reads back as its own index.
  for (int g = 0; g < 10; ++g) {
    const auto& info = PointGroupInfo(TPointGroup(g));
    // The returned pointer sits one past the start of its array: entry −1 is the "Auto" choice,
    // entry 0 the first species, and a null pointer ends the list.
    EXPECT_EQ(info.SymNames()[-1], std::string("Auto"));
    for (int i = 0; info.SymNames()[i]; ++i)
      EXPECT_EQ(info.StrToSymmetry(info.SymNames()[i], 0), i) << info.Name << " " << i;
  }
  // The list for a linear group has to stop somewhere although its indices do not. It ends at
  // index 9 here, and at Λ index 8 with both parities for DInfinityh.
  EXPECT_EQ(cinf.ChoiceNames(), (std::vector<std::string>{"Auto", "Sigma+", "Sigma-", "Pi", "Delta",
                                                          "Phi", "Gamma", "H", "I", "8", "9"}));
  EXPECT_EQ(dinf.ChoiceNames(),
            (std::vector<std::string>{"Auto", "Sigma+g", "Sigma+u", "Sigma-g", "Sigma-u", "Pig",
                                      "Piu", "Deltag", "Deltau", "Phig", "Phiu", "Gammag", "Gammau",
                                      "Hg", "Hu", "Ig", "Iu", "8g", "8u"}));
  EXPECT_TRUE(cinf.IsLinear && dinf.IsLinear && !c2v.IsLinear);
  // The largest int32_t stands for no upper limit, so a loop up to LastSym is not practical for a
  // linear group.
  EXPECT_EQ(cinf.LastSym, 2147483647);
}

TEST(VibPointGroup, Messages) {
  const auto& c2v = PointGroupInfo(TPointGroup::C2v);
  int32_t sym = 0;
  EXPECT_EQ(Message([&] { c2v.StrToSymmetry("B3", 0); }), "Symmetry B3 not valid for C2v (0)");
  // "Auto" is offered in the choice lists but is no species, so it is refused when read as one.
  EXPECT_EQ(Message([&] { c2v.StrToSymmetry("Auto", 0); }), "Symmetry Auto not valid for C2v (0)");
  EXPECT_EQ(Message([&] { c2v.SymmetryToStr(4, 0); }), "Bad Symmetry for C2v: 4");
  EXPECT_EQ(Message([&] { c2v.SymmetryToStr(-1, 0); }), "Bad Symmetry for C2v: -1");
  EXPECT_EQ(Message([&] { c2v.SymmetryToStr(0, 1); }), "1/2 integral spin not implemented");
  // Half spin in a non-linear group throws even from the Try form and for a valid name; it is not
  // reported as false.
  EXPECT_EQ(Message([&] { c2v.TryStrToSymmetry("A1", sym, 1); }), "Not Yet Implemented");
  EXPECT_EQ(Message([&] { c2v.Allowed(0, 0, 0, 1); }), "Not Yet Implemented");
  EXPECT_EQ(c2v.TryStrToSymmetry("E", sym, 0), false);
  // A failed parse overwrites the output with −1 and does not keep the earlier value.
  EXPECT_EQ(sym, -1);
}

} // namespace
