// What the listing-check harnesses share: the rigid asymmetric rotor the
// listings are checked against, and the run of one check with counters
// that start off zero, so that a check that lowers one is seen.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "orvante/engine/Mixture.h"
#include "orvante/import/ImportSpecView.h"
#include "tests/orvante/SpecViewWriter.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"

namespace Fuzz {

// The imported and fixed-up model of a SpecView parameter file. Harnesses
// keep it for the program's life and never destroy it: the node
// notifications it would tell at exit are gone by then.
inline TMixture* SpecViewModel(const TSpecViewWriter& w) {
  TMemoryStream ms(w.Bytes());
  TTextStream ts(&ms);
  std::unique_ptr<TMixture> m = ImportSpecView::ImportSpecViewFile(ts);
  (void)m->FixupProperties();
  return m.release();
}

// A rigid rotor with A = 3, B = 2, C = 1 cm-1 in both states, J up to 4;
// Extras is the file's block of transition-moment switches.
inline TSpecViewWriter RigidRotorFile(std::vector<double> extras) {
  TSpecViewWriter w;
  w.Type = "Asym.Rotor(&int.rotation)";
  w.Units = 0;
  w.Jmax = 4;
  w.Values.assign(22, 0.0);
  for (size_t s : {0, 11}) {
    w.Values[s] = 3;
    w.Values[s + 1] = 2;
    w.Values[s + 2] = 1;
  }
  w.Extras = std::move(extras);
  return w;
}

// Runs check(stream, tried, failed) on the listing and returns what it
// returns (the largest difference, or 0 for checks that report none).
// Only the system's own errors may leave the check, neither counter may go
// down and the largest difference may not be negative.
template <class Check> double CheckListing(const std::string& listing, Check check) {
  int32_t tried = 3, failed = -2;
  double largest = 0;
  Expected([&] {
    TMemoryStream ms(listing);
    TTextStream ts(&ms);
    largest = check(ts, tried, failed);
  });
  if (tried < 3) Fail("the tried counter went down", listing);
  if (failed < -2) Fail("the failure counter went down", listing);
  if (!(largest >= 0)) Fail("the largest difference is negative", listing);
  return largest;
}

} // namespace Fuzz
