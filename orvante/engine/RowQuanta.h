// What the quanta of a row of another program's catalogue or line list mean
// for a molecule kind: the readers ask the kind at hand (TMolecule::RowQuanta,
// TManifold::RowQuanta), never which kind it is; this base answers for a kind
// no reader knows.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orvante/engine/Molecule.h"

// What the two levels of one row share while they are converted.
struct TRowPair {
  static constexpr int32_t Unset = INT_MIN;
  // The doubled rank of the branch joining the levels (-1: not known), the
  // reader's code for a symmetry the row leaves open, and whether a
  // negative K-type quantum stands for |K| with the "-" sign code.
  int32_t BranchRank = -1;
  int32_t DefaultSymmetry = -1;
  bool NegativeKEncoded = false;
  // A level the row does not pin down may wait for the other one: the
  // upper level then goes second, with the lower level's symmetry known.
  bool Deferrable = true;
  // The K-type label of the level converted last, and what its kind passes
  // on to the other level (Unset for nothing).
  int32_t CarriedK = Unset;
  int32_t CarriedG = Unset;
};

// One level of a row on its way to the model. The conversion has found the
// manifold and state and read J, the inner J and the hyperfine steps; the
// kind reads its rotational labels from the row, and after a failed search
// says what to search for next.
struct TRowLevel {
  static constexpr int32_t Unset = TRowPair::Unset;
  explicit TRowLevel(TRowPair& Pair) : Pair(Pair) {}
  TRowPair& Pair;

  // The row: the doubled quanta of this level, how many there are, how
  // many rotational quanta lead it, where J stands (counted from 1), and
  // whether it is the extra-quantum form (code + 10000).
  const int32_t* Qnos = nullptr;
  int32_t NQN = 0;
  int32_t NV = 0;
  int32_t JPos = 0;
  bool AltJ = false;
  // The state map named the upper component of a degenerate state.
  bool UpperComponent = false;
  // The other level's symmetry, -1 while it is not known.
  int32_t OtherSym = -1;

  // Where the level is looked for. Molecule is the row's (the reader's
  // when it names one), which need not be the manifold's.
  TMolecule* Molecule = nullptr;
  TManifold* Manifold = nullptr;
  TState* State = nullptr;

  // The search: J, the inner J and N (-1 matches any), the labels after N
  // (the lookup's qtA and qtB; Unset for none), the symmetry hint (-1 for
  // any) and the signed K-type quantum of the row (0 when it has none).
  int32_t J = 0, InnerJ = 0, N = -1;
  int32_t L1 = Unset, L2 = Unset;
  int32_t Sym = -1;
  int32_t K = 0;
  THyperfineBasis Hyperfine;
  const TStaticFields* Fields = nullptr;
  uint8_t OmitNuclei = 0;
  TQuantumNumberFormat Format = TQuantumNumberFormat::qftJ;

  // The labels the searches use, and the last search's outcome.
  std::vector<int32_t> Labels;
  TManifold::TLevelMatch Match;
  bool Found = false;

  // L1 and L2 as the lookup's labels, trailing unset ones left out.
  std::vector<int32_t> MakeLabels() const;
  // Searches the manifold for the level of symmetry Sym (-1: any) with the
  // current values and Labels; true (and Found) on exactly one match.
  bool Lookup(int32_t Sym);
  // Two levels of two symmetries fit.
  bool Ambiguous() const { return Match.Level == -3 && Match.Sym2 >= 0; }
};

// How a HITRAN record's quanta name the levels of a manifold of the kind.
struct THitranQuanta {
  // The local-quanta layouts the reader knows.
  enum class TLocal : uint8_t {
    ByGlobalClass, // the layouts of linear molecules, chosen by the global class
    SymmetricTop,  // J, K, l, symmetry and F, through the catalogue conversion
    AsymmetricTop  // J, Ka, Kc, F and the spin sign
  };
  TLocal Local = TLocal::ByGlobalClass;
  // For the layouts chosen by the global class: whether the manifold holds
  // the levels of a linear molecule, and whether its first state is a state
  // of one, with that state's doubled electron spin, its Lambda setting and
  // the doubled N - J of its F1 levels (+1 when A is negative or no number).
  bool Linear = false;
  bool LinearState = false;
  int32_t StateS = 0;
  int32_t StateLambda = 0;
  int32_t F1Offset = 0;
};

// How a symmetry label from a column of its own joins the row's quanta.
enum class TSymmetryLabel : uint8_t { Coded, NotCoded, BadSymmetry, BadQuanta, WrongCount };

class TRowQuanta {
public:
  virtual ~TRowQuanta() = default;
  // The answers of a kind no reader knows; the kind of a node, or those
  // answers for none.
  static const TRowQuanta& Unknown();
  static const TRowQuanta& Of(TMolecule* Molecule);
  static const TRowQuanta& Of(TManifold* Manifold);

  // ---- Catalogue rows

  // The rotational quanta that lead a row for the kind (before a state
  // number); with LinearParity a parity of Lambda-doubled levels counts as
  // one. -1 when the kind has no catalogue form.
  virtual int32_t LeadingQuanta(TMolecule* Molecule, bool LinearParity) const;
  // A word of quanta in the kind's catalogue form (Index: its place in the
  // row; MaxIndex is raised to it when the word is a coded form).
  virtual bool TryStrToQuantum(TMolecule* Molecule, std::string_view Word, int32_t& Value,
                               TQuantumNumberFormat Format, int32_t& MaxIndex, int32_t Index) const;
  // A symmetry label read from a column of its own, joined to the row's
  // quanta Q (N of them, J first) in the kind's coded form; MaxQuantum
  // bounds a quantum the code may carry.
  virtual TSymmetryLabel CodeSymmetryLabel(TMolecule* Molecule, std::string_view Text, int32_t* Q,
                                           int32_t& N, int32_t MaxQuantum,
                                           int32_t& ExtraCode) const;

  // ---- A row's level (asked of the level's manifold, except where a
  // rule of the molecule is asked for)

  // Reads the kind's labels (N, the inner J, L1, L2, the symmetry hint, K)
  // from the row; false, after saying why in the log, when the row
  // contradicts itself.
  virtual bool ReadLabels(TRowLevel& Level) const;
  // After a failed search: the symmetry to search for next (-1: none),
  // whether the failure may wait for the other level, and any search of
  // the kind's own with other labels (Level.Found and Level.Match then
  // hold its outcome).
  virtual int32_t RetrySymmetry(TRowLevel& Level) const;
  // What the level found passes on to the other level of the row (the
  // pair's CarriedG); Unset for nothing.
  virtual int32_t CarriedLabel(const TRowLevel& Level) const;
  // Asked of the row's molecule: how one level's symmetry follows from the
  // other's. False when the kind has no such rule (a level the row does not
  // pin down then fails at once); else Sym is the symmetry that the other
  // level's OtherSym implies across a branch of doubled rank BranchRank (-1
  // when none does, or OtherSym is not known).
  virtual bool SymmetryFromOtherLevel(TMolecule* Molecule, int32_t OtherSym, int32_t BranchRank,
                                      int32_t& Sym) const;

  // ---- HITRAN records

  // The layout and the facts the layouts need of the manifold (null: the
  // layout alone).
  virtual THitranQuanta HitranQuanta(TManifold* Manifold) const;
  // The row's K quantum for K with an l sign code (0 none, 1 "+", 2 "-")
  // and a symmetry text of the level of doubled J, in the kind's coded
  // form: Value is left as it is when there is nothing to code. False when
  // the text names no symmetry of the kind.
  virtual bool CodeKLabel(TMolecule* Molecule, int32_t J, int32_t K, int32_t LCode,
                          const std::string& Symmetry, int32_t& Value) const;
  // Whether a catalogue's line to a level of this symmetry in the state
  // counts one of a pair of levels the catalogue merged into one (its
  // intensity then halved when the levels are doubled); asked of the kind
  // of the upper manifold. The base: never.
  virtual bool MergedLevelPair(TState* LowerState, int32_t LowerSym) const;
};
