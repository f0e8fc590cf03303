#include "utils/Lapack.h"

#include <dlfcn.h>
#include <fenv.h>

namespace Lapack {

void ForceMask() {
  // glibc sets the x87 control word and the SSE control register together.
  // Overflow is masked as well: a trap would be a signal, not an exception.
  fedisableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
}

void Init() {
  ForceMask();
  // Keep the program's own service routines linked in whatever references
  // the rest of the program makes.
  static void* volatile keep[] = {reinterpret_cast<void*>(&xerbla_),
                                  reinterpret_cast<void*>(&disnan_),
                                  reinterpret_cast<void*>(&ieeeck_)};
  (void)keep;
  // The threaded OpenBLAS would start its own threads inside every call and
  // compete with the worker pool: one thread per call, the pool gives the
  // parallelism. Looked up by name, as the reference libraries lack it.
  using SetThreads = void (*)(int);
  if (auto f = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"))) f(1);
  // Its threads, started when the library was loaded, then spin waiting for
  // work for a good part of a second, as many as there are cores: beside
  // the pool they took the processors the workers needed at the start of a
  // run. With one thread per call they never get work; they go now (as at
  // a fork, and a call that wanted them would start them again).
  using Shutdown = int (*)();
  if (auto f = reinterpret_cast<Shutdown>(dlsym(RTLD_DEFAULT, "blas_thread_shutdown_"))) (void)f();
}

LapackInt DPOTRF(bool Upper, LapackInt N, double* A, LapackInt LDA) {
  LapackInt info = 0;
  dpotrf_(Upper ? "U" : "L", &N, A, &LDA, &info, 1);
  return info;
}

} // namespace Lapack
