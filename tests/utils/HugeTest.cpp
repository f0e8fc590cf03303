/*
 * Checks the resizable block, the element vector and the memory stream of utils/Huge.h against
 * exact sizes, contents and exception texts. The tests start from the block, whose bounds and
 * resizing the other two show again in their own terms, and go on to stream growth, ownership and
 * the clipboard. Thrown errors pass through a helper that turns them into text, so the wording
 * counts as behaviour. The clipboard hooks are global, which is why a scoped object installs them
 * and takes them out again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "utils/Huge.h"

namespace {
// Only Exception and its descendants are caught; anything else escapes and fails the test.
template <class F> std::string ExceptionMessage(F f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message;
  }
  return "no exception";
}

// Installs clipboard hooks over an in-memory clipboard for one test.
struct FakeClipboard {
  std::string data;
  uint32_t format = 0;
  FakeClipboard() {
    // Both hooks hold this, so the object has to stay at one address for as long as they are
    // installed.
    Huge::CopyHandleToClipboard = [this](TGHandle& h, uint32_t f) {
      data.assign(static_cast<const char*>(h.Memory()), size_t(h.Size()));
      format = f;
      // Emptying the handle here is what the stream test sees afterwards as a block of size 0.
      h.Clear();
    };
    Huge::SetHandleFromClipboard = [this](TGHandle& h, uint32_t f) {
      // Cleared before the format is compared, so a request for another format ends with an empty
      // block, not with old contents.
      h.Clear();
      if (f != format) return;
      h.SetSize(int64_t(data.size()));
      // An empty block has a null Memory(), and memcpy must not be given a null pointer even for
      // zero bytes.
      if (!data.empty()) std::memcpy(h.Memory(), data.data(), data.size());
    };
  }
  // Left installed, the hooks would call into a destroyed object from a later test.
  ~FakeClipboard() {
    Huge::CopyHandleToClipboard = nullptr;
    Huge::SetHandleFromClipboard = nullptr;
  }
};
} // namespace

TEST(Huge, BlockBoundsAndResizing) {
  TGHandle h;
  EXPECT_EQ(h.Memory(), nullptr);
  // Valid offsets run from 0 to Size - 1, so an empty block refuses even offset 0.
  EXPECT_EQ(ExceptionMessage([&] { h.GetPointer(0); }), "TGHandle.GetPointer(0) Size=0");
  h.SetSize(8);
  std::memcpy(h.Memory(), "abcdefgh", 8);
  EXPECT_EQ(*static_cast<char*>(h.GetPointer(7)), 'h');
  EXPECT_EQ(ExceptionMessage([&] { h.GetPointer(8); }), "TGHandle.GetPointer(8) Size=8");
  EXPECT_THROW(h.GetPointer(-1), Exception);
  h.SetSize(3); // keeps the first bytes
  EXPECT_EQ(std::string(static_cast<char*>(h.Memory()), 3), "abc");
  TGHandle copy;
  copy.Assign(h);
  EXPECT_EQ(copy.Size(), 3);
  EXPECT_EQ(std::memcmp(copy.Memory(), "abc", 3), 0);
  copy.Zero();
  EXPECT_EQ(*static_cast<char*>(copy.GetPointer(2)), 0);
  TGHandle* source = new TGHandle;
  source->SetSize(5);
  void* mem = source->Memory();
  // The memory changes hands without being copied, as the equal address shows, and the caller's
  // pointer becomes null, so nothing is left here to delete.
  copy.AssignAndNil(source);
  EXPECT_EQ(source, nullptr);
  EXPECT_EQ(copy.Memory(), mem);
  EXPECT_EQ(copy.Size(), 5);
  h.SetSize(0);
  EXPECT_EQ(h.Memory(), nullptr);
  EXPECT_EQ(h.Size(), 0);
}

TEST(Huge, VectorElements) {
  TGVectorN v(4);
  v.SetSize(10);
  EXPECT_EQ(v.GetSize(), 10);
  EXPECT_EQ(v.GetHigh(), 9);
  for (int i = 0; i < 10; ++i)
    *static_cast<int32_t*>(v.GetPointer(i)) = i;
  // The text gives a byte offset but a size in elements: index 10 times 4 bytes is 40, beside
  // Size=10.
  EXPECT_EQ(ExceptionMessage([&] { v.GetPointer(10); }), "TGVectorN.GetPointer(40) Size=10");
  EXPECT_EQ(ExceptionMessage([&] { v.GetPointer(-1); }), "TGVectorN.GetPointer(-4) Size=10");
  auto items = [&] {
    std::string s;
    for (int i = 0; i < 10; ++i)
      s += char('0' + *static_cast<int32_t*>(v.GetPointer(i)));
    return s;
  };
  // Element 2 is taken out, 3 to 5 each slide down one place, and it lands at index 5.
  v.Move(2, 5);
  EXPECT_EQ(items(), "0134526789");
  for (int i = 0; i < 10; ++i)
    *static_cast<int32_t*>(v.GetPointer(i)) = i;
  // The other direction: 5 goes to index 2 while 2 to 4 slide up.
  v.Move(5, 2);
  EXPECT_EQ(items(), "0152346789");
  EXPECT_THROW(v.Move(0, 10), Exception);

  TGVectorN w(4);
  w.Low = 10;
  // Assign replaces Low as well as the elements, so the 10 set before is lost and has to be set
  // again.
  w.Assign(v);
  EXPECT_EQ(w.Low, 0);
  w.Low = 10;
  EXPECT_EQ(w.GetHigh(), 19);
  // With Low 10, index 12 is the third element, which holds 5 since the last successful Move.
  EXPECT_EQ(*static_cast<int32_t*>(w.GetPointer(12)), 5);
  TGVectorN big(512);
  big.SetSize(2);
  EXPECT_EQ(ExceptionMessage([&] { big.Move(0, 1); }), "TGVectorN.Move: ItemSize=512");
  EXPECT_EQ(ExceptionMessage([&] { w.Assign(big); }), "TGVectorN.Assign: ItemSize: 512 <> 4");
  EXPECT_THROW(TGVectorN(0), ERangeError);
  EXPECT_NE(ExceptionMessage([] { TGVectorN(12); }).find("12"), std::string::npos);
  // 2^62 elements of 4 bytes make 2^64 bytes, a product that would wrap to 0 in 64 bits.
  EXPECT_THROW(v.SetSize(int64_t(1) << 62), ERangeError);
}

TEST(Huge, StreamGrowth) {
  THugeMemoryStream s;
  char bytes[65536] = {};
  EXPECT_EQ(s.Write(bytes, 0), 0);
  EXPECT_EQ(s.GetCapacity(), 0);
  EXPECT_EQ(s.Write("0123456789", 10), 10);
  // Growth is rounded up to whole steps of 65536: (10 | 65535) + 1.
  EXPECT_EQ(s.GetCapacity(), 65536);
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(s.Write(bytes, 65536), 65536); // ends at 65546
  EXPECT_EQ(s.GetCapacity(), 131072);
  EXPECT_EQ(s.Size(), 65546);
  s.SetPosition(0);
  char back[10];
  s.ReadBuffer(back, 10);
  EXPECT_EQ(std::string(back, 10), "0123456789");
  // five quarters of the block win over the end of the write
  s.SetPosition(131072);
  s.Write("x", 1);
  EXPECT_EQ(s.GetCapacity(), (163840 | 65535) + 1);
  s.SetSize(10);
  EXPECT_EQ(s.Size(), 10);
  // SetSize sets the capacity exactly, without the rounding that Write applies.
  EXPECT_EQ(s.GetCapacity(), 10);
  // A capacity below the size cuts the size down with it.
  s.SetCapacity(4);
  EXPECT_EQ(s.Size(), 4);
  EXPECT_EQ(s.GetCapacity(), 4);
}

TEST(Huge, StreamsAboveTwoGiB) {
  // Only the pages written are touched, so this needs little real memory.
  const int64_t far = (int64_t(1) << 31) + 123; // beyond a signed 32-bit size
  THugeMemoryStream s;
  // The position may lie past the end; the write then extends the stream over the gap.
  s.SetPosition(far);
  try {
    ASSERT_EQ(s.Write("tail", 4), 4);
  } catch (const EOutOfMemory&) {
    GTEST_SKIP() << "no address space for a 2 GiB block here";
  }
  EXPECT_EQ(s.Size(), far + 4);
  EXPECT_EQ(s.GetCapacity(), ((far + 4) | 65535) + 1);
  s.SetPosition(far);
  char back[4];
  s.ReadBuffer(back, 4);
  EXPECT_EQ(std::string(back, 4), "tail");
  EXPECT_EQ(*static_cast<char*>(s.Handle()->GetPointer(far + 3)), 'l');
}

TEST(Huge, StreamConstructionAndOwnership) {
  THugeMemoryStream t(std::string_view("hello"));
  EXPECT_EQ(t.Size(), 5);
  EXPECT_EQ(t.Position(), 5);
  // Construction from text leaves the position at the end, so ReadRest needs the rewind.
  t.SetPosition(0);
  EXPECT_EQ(t.ReadRest(), "hello");

  auto* block = new TGHandle;
  block->SetSize(3);
  std::memcpy(block->Memory(), "xyz", 3);
  TGHandle* kept;
  {
    THugeMemoryStream s(block);
    EXPECT_EQ(s.Size(), 3);
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(s.Memory(), block->Memory()); // read in place, not copied
    s.Seek(0, TSeekOrigin::soEnd);
    s.Write("w", 1);
    // Disconnect hands the block back; from here the test has to delete it.
    kept = s.Disconnect();
    EXPECT_EQ(s.Handle(), nullptr);
  }
  ASSERT_EQ(kept, block); // outlived the stream
  EXPECT_EQ(std::string(static_cast<char*>(kept->Memory()), 4), "xyzw");
  delete kept;
}

TEST(Huge, ClipboardHooks) {
  {
    THugeMemoryStream s(std::string_view("abc"));
    s.CopyToClipboard(1); // no hooks: nothing happens
    EXPECT_EQ(s.Size(), 3);
  }
  // Created only after the scope above, which needs the hooks to be unset.
  FakeClipboard clip;
  THugeMemoryStream s(std::string_view("abc"));
  s.SetCapacity(100);
  s.CopyToClipboard(7);
  EXPECT_EQ(clip.data, "abc"); // trimmed to the stream size
  EXPECT_EQ(clip.format, 7u);
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Handle()->Size(), 0);
  THugeMemoryStream r;
  r.SetFromClipboard(7);
  EXPECT_EQ(r.Size(), 3);
  EXPECT_EQ(r.Position(), 0);
  EXPECT_EQ(r.ReadRest(), "abc");
  r.SetFromClipboard(8);
  EXPECT_EQ(r.Size(), 0);
}
