// Allocation counting for the timing sections ("--trackmemory"): the global
// allocation and release operators count while tracking is on. Off, they
// cost one relaxed load on top of the plain allocation. They allocate with
// malloc, so sanitizer builds still watch every block.
#include <cstdlib>
#include <new>

#include "utils/Profile.h"

namespace Profile::detail {
// Constant initialization matters here: constructors of static objects in other units may allocate
// before any dynamic initializer of this unit has run.
constinit std::atomic<bool> Tracking{false};
constinit std::atomic<int32_t> NAllocations{0}, NFree{0};
} // namespace Profile::detail

namespace {

using Profile::detail::Tracking;

// Testing first keeps threads from writing a shared cache line while tracking is off. Blocks
// allocated before tracking began are still counted when released, so the two counters need not
// balance.
inline void Counted(std::atomic<int32_t>& counter) {
  if (Tracking.load(std::memory_order_relaxed)) counter.fetch_add(1, std::memory_order_relaxed);
}

void* Allocate(std::size_t n) {
  // malloc may return null for zero bytes, which would look like a failure here; operator new must
  // return a real pointer.
  if (n == 0) n = 1;
  for (;;) {
    if (void* p = std::malloc(n)) {
      Counted(Profile::detail::NAllocations);
      return p;
    }
    // The standard protocol: the handler may free memory, install another handler or throw, and
    // the allocation is then tried again. Only a success is counted, once.
    std::new_handler h = std::get_new_handler();
    if (!h) throw std::bad_alloc();
    h();
  }
}

void* AllocateAligned(std::size_t n, std::align_val_t a) {
  std::size_t align = std::size_t(a);
  // posix_memalign accepts only powers of two that are multiples of the pointer size, so an
  // alignment of 4 is raised to 8 on a 64-bit system.
  if (align < sizeof(void*)) align = sizeof(void*);
  if (n == 0) n = 1;
  for (;;) {
    void* p = nullptr;
    // Failure is reported by the return value. The block can be released with plain free, which is
    // why Release serves both allocators.
    if (posix_memalign(&p, align, n) == 0) {
      Counted(Profile::detail::NAllocations);
      return p;
    }
    std::new_handler h = std::get_new_handler();
    if (!h) throw std::bad_alloc();
    h();
  }
}

void Release(void* p) noexcept {
  // Deleting null is allowed and must not count as a release.
  if (!p) return;
  Counted(Profile::detail::NFree);
  std::free(p);
}

} // namespace

// All forms below must be replaced together, so that every block handed out by malloc or
// posix_memalign ends up in free.
void* operator new(std::size_t n) {
  return Allocate(n);
}
void* operator new[](std::size_t n) {
  return Allocate(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
  return AllocateAligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return AllocateAligned(n, a);
}

void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  // The exception must be caught here, since letting it leave a noexcept function would end the
  // program.
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return AllocateAligned(n, a);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return AllocateAligned(n, a);
  } catch (...) {
    return nullptr;
  }
}

void operator delete(void* p) noexcept {
  Release(p);
}
void operator delete[](void* p) noexcept {
  Release(p);
}
// The size is ignored, as free finds it from the block itself.
void operator delete(void* p, std::size_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Release(p);
}
// Called when a constructor throws during a nothrow new expression.
void operator delete(void* p, const std::nothrow_t&) noexcept {
  Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  Release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  Release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  Release(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  Release(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  Release(p);
}
