// Data files of the system's own earlier versions: a linear molecule in one
// or two manifolds of Hund's case (a) states, with hyperfine constants,
// perturbations and transition moments, in list-directed text records.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "orvante/engine/ModelTypes.h"
#include "orvante/molecules/linear/HundA.h"

class TMixture;
class TTextStream;

namespace OrvanteImport {

// How one old perturbation type becomes a term of the present model.
enum class TPertRule : uint8_t {
  Plain,
  NegSqrtTwoThirds, // Value := -Value * sqrt(2/3)
  FixLS,            // the L+S- scaling, with its warning
  WarnHomog5,       // warning, one problem
  WarnHomog6        // warning, one problem
};

// One row of the conversion table: the types From..To (inclusive) become
// operator Op; a setting of -1 (OmegaSelect: OmegaBase of INT32_MIN) keeps
// its default. OmegaSelect is the type less OmegaBase.
struct TPertRow {
  int32_t From, To;
  HundA::TLinearOperator Op;
  int32_t Nucleus, N, Npower;
  int32_t OmegaBase;
  int32_t SymSelect;
  TPertRule Rule;
};
inline constexpr int32_t kNoOmega = INT32_MIN;

// The table, in the order it is searched; a type it lacks is not
// implemented.
std::span<const TPertRow> PerturbationTypes();
// The row of a type, nullptr when none.
const TPertRow* PerturbationType(int32_t type);

// The simulation's life model of an ordinal read from the stream; one that
// names none is an error on the stream's line.
TLifeModel LifeModel(TTextStream& s, int32_t ordinal);

// Reads a whole data file (opened in free format) into a new mixture, which
// the caller owns. Doubtful conversions are logged one per line and counted;
// the count is told through the prompts at the end.
std::unique_ptr<TMixture> ImportOrvanteFile(TTextStream& Stream);

// Fills the importer slot of the registry.
void Init();

} // namespace OrvanteImport
