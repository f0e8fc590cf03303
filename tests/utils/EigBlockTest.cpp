#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "tests/utils/LapackTestSupport.h"
#include "utils/EigBlock.h"
#include "utils/EigLA.h"
#include "utils/Worker.h"

using namespace LapackTest;

namespace {

// Basis functions coupled above the threshold, per column of eigenvectors.
std::vector<int> Support(const TMatrix& V, int col) {
  std::vector<int> rows;
  for (int i = 1; i <= V.RowCount(); ++i)
    if (V(i, col) != 0) rows.push_back(i);
  return rows;
}

} // namespace

// A block-diagonal matrix with its basis shuffled: the block solver must give
// the eigenvalues of the whole-matrix solver and vectors in the input basis.
TEST(EigBlock, PermutedBlockDiagonalMatchesWholeMatrix) {
  std::mt19937 rng(5);
  const int sizes[] = {3, 1, 4, 2};
  const int n = 10;
  TMatrix bd(n, n);
  bd.Zero();
  int at = 0;
  for (int s : sizes) {
    TMatrix b = RandomSymmetric(s, rng);
    for (int i = 1; i <= s; ++i)
      for (int j = 1; j <= s; ++j)
        bd.SetValue(at + i, at + j, b(i, j));
    at += s;
  }
  std::vector<int> perm(n);
  std::iota(perm.begin(), perm.end(), 1);
  std::shuffle(perm.begin(), perm.end(), rng);
  TMatrix a(n, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      a.SetValue(perm[i - 1], perm[j - 1], bd(i, j));

  TMatrix whole(a);
  TColumnVector ref(n);
  EigLA::Eigen(ref, whole, false);
  TMatrix m(a);
  TColumnVector ev(1); // resized by the solver
  EigBlock::Eigen(ev, m, true, 0, false);
  ASSERT_EQ(ev.Size(), n);
  for (int k = 1; k <= n; ++k) {
    EXPECT_NEAR(ev[k], ref[k], 1e-13);
    if (k > 1) {
      EXPECT_LE(ev[k - 1], ev[k]);
    }
  }
  for (int j = 1; j <= n; ++j) {
    double orth = 0;
    for (int i = 1; i <= n; ++i) {
      double s = 0;
      for (int k = 1; k <= n; ++k)
        s += a(i, k) * m(k, j);
      EXPECT_NEAR(s, ev[j] * m(i, j), 1e-13);
      orth += m(i, j) * m(i, j);
    }
    EXPECT_NEAR(orth, 1, 1e-13);
  }
}

TEST(EigBlock, OrderAndTieRules) {
  // Three 1 x 1 blocks.
  TMatrix d = Make(3, 3, {3, 0, 0, 0, 1, 0, 0, 0, 2});
  TColumnVector ev(3);
  EigBlock::Eigen(ev, d, true, 0, false);
  EXPECT_EQ(ev[1], 1);
  EXPECT_EQ(ev[2], 2);
  EXPECT_EQ(ev[3], 3);
  EXPECT_EQ(Support(d, 1), std::vector<int>{2});
  EXPECT_EQ(Support(d, 2), std::vector<int>{3});
  EXPECT_EQ(Support(d, 3), std::vector<int>{1});

  // Couplings 1-3 and 2-4: two blocks, vectors only in their members' rows.
  TMatrix b = Make(4, 4, {1, 0, 0.5, 0, 0, 2, 0, 0.5, 0.5, 0, 3, 0, 0, 0.5, 0, 4});
  EigBlock::Eigen(ev, b, true, 0, false);
  for (int j = 1; j <= 4; ++j) {
    auto s = Support(b, j);
    EXPECT_TRUE(s == (std::vector<int>{1, 3}) || s == (std::vector<int>{2, 4})) << j;
  }
  // 3-1 and 1-2 join 1, 2, 3 into one block although 3 and 2 are not coupled.
  TMatrix c = Make(4, 4, {1, 0.3, 0.2, 0, 0.3, 2, 0, 0, 0.2, 0, 3, 0, 0, 0, 0, 4});
  EigBlock::Eigen(ev, c, true, 0, false);
  EXPECT_EQ(Support(c, 4), std::vector<int>{4});
  EXPECT_EQ(Support(c, 1), (std::vector<int>{1, 2, 3}));

  // Thresholds: relative (not above 0.1 x largest) and absolute.
  for (auto [coupling, tol, coupled] :
       {std::tuple{0.4, 0.1, false}, std::tuple{0.4001, 0.1, true}, std::tuple{0.5, -0.5, false},
        std::tuple{0.51, -0.5, true}}) {
    TMatrix t = Make(2, 2, {4, coupling, coupling, 1});
    EigBlock::Eigen(ev, t, true, tol, false);
    EXPECT_EQ(Support(t, 1).size() == 2, coupled) << coupling << " " << tol;
  }

  // Equal eigenvalues in two blocks: the lower-numbered block's comes first.
  // Block 1 = {1, 2} (highest member 2) and block 2 = {3}, both with value 1.
  TMatrix e = Make(3, 3, {1, 0.5, 0, 0.5, 1, 0, 0, 0, 0.5});
  EigBlock::Eigen(ev, e, true, 0, false);
  EXPECT_NEAR(ev[1], 0.5, 1e-15);
  EXPECT_NEAR(ev[2], 0.5, 1e-15);
  EXPECT_EQ(Support(e, 1).size(), 2u); // from block {1, 2}
  EXPECT_EQ(Support(e, 2), std::vector<int>{3});
}

TEST(EigBlock, SingleBlockResizesAndLists) {
  Capture cap;
  TextChannel& log = Worker::Log();
  auto savedIO = log.InOutFunc, savedFlush = log.FlushFunc;
  log.Flush();
  log.InOutFunc = log.FlushFunc = cap.t.InOutFunc;
  TMatrix m = Make(2, 2, {2, 1, 1, 2});
  TColumnVector ev; // the single-block path sizes EV too
  EigBlock::Eigen(ev, m, true, 0, true);
  log.Flush();
  const std::string single = cap.text;
  cap.text.clear();
  TMatrix two = Make(3, 3, {1, 0, 0.5, 0, 2, 0, 0.5, 0, 3});
  TColumnVector ev3(3);
  EigBlock::Eigen(ev3, two, true, 0, true, [](int32_t j) { return Format("b%d", j); });
  log.Flush();
  log.InOutFunc = savedIO;
  log.FlushFunc = savedFlush;
  ASSERT_EQ(ev.Size(), 2);
  EXPECT_NEAR(ev[2], 3, 1e-15);
  const std::string& text = single;
  EXPECT_EQ(text.rfind("Eigenvalues\n", 0), 0u) << text;
  const std::string& blocks = cap.text;
  EXPECT_EQ(blocks.rfind("2 Blocks\nBlock #1\n", 0), 0u) << blocks;
  for (const char* part :
       {"Eigenvalues of Block #1\n", "Block #2\n", "Eigenvalues of Block #2\n", "b1", "b3", "b2"})
    EXPECT_NE(blocks.find(part), std::string::npos) << part << "\n" << blocks;
  EXPECT_NE(text.find("Ev "), std::string::npos) << text;
  EXPECT_NE(text.find(" 3"), std::string::npos) << text;
}
