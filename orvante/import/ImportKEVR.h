// Constants files of an asymmetric-top fitting program (one unpaired
// electron spin, at most one nucleus), in fixed 10-column fields, and its
// ".kevr9" energy-level lists.
#pragma once

#include <memory>

#include "orvante/fit/ObsReader.h"

class TMixture;
class TTextStream;

// ".kevr9": one level per line: doubled J, symmetry number, level index,
// energy; each becomes a lower-level energy observation.
class TKEVR9Reader : public TObservationsReader {
public:
  using TObservationsReader::TObservationsReader;
  bool DoReadOneLine() override;
};

namespace ImportKEVR {
// The new mixture of a constants file; the caller owns it.
std::unique_ptr<TMixture> ImportKEVRFile(TTextStream& Stream);
void Init();
} // namespace ImportKEVR
