// What the fit window tests share: a table source whose fit state the
// windows show, filled with a decaying exponential.
#pragma once

#include <cmath>
#include <memory>

#include "lutils/InteractiveFit.h"
#include "tests/lutils/FitTestSource.h"

using TWindowSource = TTableSourceT<TInteractiveDataSource>;

// y = 2.5 exp(-0.7 x) + 0.3 at x = 0, 0.1, ..., 4.9, with a small
// deterministic scatter so the deviations are not zero.
inline std::unique_ptr<TWindowSource> ExponentialSource() {
  auto s = std::make_unique<TWindowSource>();
  int i = 0;
  FillTable(s->X, s->Y, 50, 0.0, 0.1, [&](double x) {
    return 2.5 * std::exp(-0.7 * x) + 0.3 + 0.01 * std::sin(12.9898 * ++i);
  });
  s->Name = "decay.txt";
  return s;
}
