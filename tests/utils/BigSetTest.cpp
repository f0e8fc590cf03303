/*
 * Checks the bit set's word sizing, its one-bit rotations and its union and intersection tests,
 * including sets of unequal size and copies that share storage.
 */
#include <gtest/gtest.h>

#include "utils/BigSet.h"
#include "utils/RunTime.h"

TEST(BigSet, SizesBitsAndRotations) {
  TBigSet s;
  s.SetSize(64);
  EXPECT_EQ(s.WordCount(), 1);
  EXPECT_THROW(s.SetBitN(64), ERangeError);
  s.SetBitN(63);
  s.RotateLeft();
  EXPECT_EQ(s.Bits()[0], 0u); // dropped off the last word
  TBigSet t;
  t.SetSize(65);
  EXPECT_EQ(t.WordCount(), 2);
  t.SetBitN(63);
  // Bit 63 becomes bit 64, which is bit 0 of the second word, so the carry must cross the word
  // boundary.
  t.RotateLeft();
  EXPECT_EQ(t.Bits()[0], 0u);
  EXPECT_EQ(t.Bits()[1], 1u);
  t.RotateRight();
  EXPECT_EQ(t.Bits()[0], uint64_t(1) << 63);
  EXPECT_EQ(t.Bits()[1], 0u);
  t.Clear();
  t.SetBitN(0);
  t.RotateRight();
  EXPECT_EQ(t.Bits()[0], 0u);
  TBigSet none;
  none.RotateLeft();
  EXPECT_FALSE(t.AndNonZero(none));
  EXPECT_FALSE(none.AndNonZero(t));
}

TEST(BigSet, UnionsIntersectionsAndSharing) {
  TBigSet a, c;
  a.SetSize(130), c.SetSize(130);
  a.SetBitN(1);
  c.SetBitN(129);
  EXPECT_FALSE(a.AndNonZero(c));
  TBigSet b = a; // shares a's words
  // The union made through b shows up in a, and repeating it adds no bit, so OrInChanged then
  // reports false.
  b.OrIn(c);
  EXPECT_TRUE(a.AndNonZero(c));
  EXPECT_FALSE(b.OrInChanged(c));
  TBigSet d;
  d.CopySet(a); // words of its own
  TBigSet e;
  e.SetSize(130);
  e.SetBitN(70);
  EXPECT_TRUE(d.OrInChanged(e));
  EXPECT_TRUE(d.AndNonZero(e));
  EXPECT_FALSE(a.AndNonZero(e));
}
