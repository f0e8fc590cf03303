// Transition-moment groups: transition matrices between two eigenvalue
// blocks and the lines made from them.
#include <algorithm>
#include <cmath>
#include <typeinfo>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/OscFields.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/node/MNodeColour.h"
#include "utils/ComplexMatrix.h"
#include "utils/MathSup.h"
#include "utils/Profile.h"
#include "utils/UCompat.h"
#include "utils/Vector.h"
#include "utils/Worker.h"

ORV_CLASS_INFO(TTransitionMoments, ",Colour=None", Props::Setting("Colour", sColour))

namespace {

Profile::TSectionName g_makeTime(Mixture::MakeTransitionMatrixTime);
Profile::TSectionName g_transformTime(Mixture::TransitionMatrixTime);
Profile::TSectionName g_multiplyTime(Mixture::MatrixMultiplyTime);
Profile::TSectionName g_postMultiplyTime(Mixture::PostMultiplyTime);
Profile::TSectionName g_addTime(Mixture::AddMatrixToSpectrumTime);

// The position of a state among its manifold's states, -1 when absent.
int32_t StateIndex(const TManifold* m, const TState* s) {
  if (!m) return -1;
  const auto& v = m->States;
  const auto it = std::find(v.begin(), v.end(), s);
  return it == v.end() ? -1 : int32_t(it - v.begin());
}

// Replaces plDefault by the mixture's own level; without a mixture plDefault is passed on
// unchanged.
TPrintLevel ResolvedLevel(TPrintLevel level, const TMixture* x) {
  if (level == TPrintLevel::plDefault && x) return x->GetPrintLevel();
  return level;
}

} // namespace

// ---------------------------------------------------------------------------
// TTransitionMatrices

void TTransitionMatrices::Clear(bool) {
  // The matrices are shared with the cache entry that made them: a reader's
  // reference going away frees nothing the cache still holds.
  Matrices[0].reset();
  Matrices[1].reset();
  Count = 0;
}

// ---------------------------------------------------------------------------
// TTransitionMoments: the node

TMNodeClass TTransitionMoments::BraKetClass() const {
  return &TManifold::StaticClassInfo();
}

std::string TTransitionMoments::PairName() const {
  // Numbers the name only when there are several groups: the first of two is mu1 and the second
  // mu2, while a sole group stays mu.
  if (GroupIndex > 0 || NextGroup) return "mu" + IntToStr(GroupIndex + 1);
  return "mu";
}

std::string TTransitionMoments::HelpOnSetting(int32_t i) const {
  if (i == sColour) return "Colour - set to \"None\" to take value from elsewhere.";
  return TRootedMNodePair::HelpOnSetting(i);
}

TTransitionMoment* TTransitionMoments::GetTransitionMoment(int32_t i) const {
  // A walk asks each moment of a group for every pair: the class-record
  // cast, not the language's with its name compares.
  auto* t = ClassCast<TTransitionMoment>(GetItem(i));
  if (!t) throw EInvalidCast("Invalid class typecast");
  return t;
}

// Walks up from the owner to the molecule, species and mixture and remembers them with the owner
// they were found from. The three accessors below use the remembered pointers while the owner is
// still that one, and otherwise walk and cast again.
void TTransitionMoments::CacheOwners() {
  m_ownerSeen = Owner();
  m_molecule = ClassCast<TMolecule>(m_ownerSeen);
  TMNode* s = m_ownerSeen ? m_ownerSeen->Owner() : nullptr;
  m_species = ClassCast<TSpecies>(s);
  m_mixture = ClassCast<TMixture>(s ? s->Owner() : nullptr);
}

TMolecule* TTransitionMoments::Molecule() const {
  if (m_ownerSeen && Owner() == m_ownerSeen) return m_molecule;
  return ClassCast<TMolecule>(Owner());
}

TSpecies* TTransitionMoments::Species() const {
  if (m_ownerSeen && Owner() == m_ownerSeen) return m_species;
  TMNode* m = Owner();
  return ClassCast<TSpecies>(m ? m->Owner() : nullptr);
}

TMixture* TTransitionMoments::Mixture() const {
  if (m_ownerSeen && Owner() == m_ownerSeen) return m_mixture;
  TMNode* m = Owner();
  TMNode* s = m ? m->Owner() : nullptr;
  return ClassCast<TMixture>(s ? s->Owner() : nullptr);
}

// Rebuilds what the matrix routines rely on: the owner pointers, the number of distinct ranks, the
// highest rank and the per-state lists of moments. An error from the base class is returned before
// the ranks and lists are touched.
std::unique_ptr<Exception> TTransitionMoments::FixupProperties() {
  CacheOwners();
  NQuadrupole = 0;
  NoTriangleTest = false;
  if (auto e = TRootedMNodePair::FixupProperties()) return e;
  auto* bra = ClassCast<TManifold>(Bra());
  auto* ket = ClassCast<TManifold>(Ket());

  std::vector<int32_t> perRank;
  int32_t rank4 = 0;
  for (int32_t c = 0; c < Count(); ++c) {
    const int32_t k = GetTransitionMoment(c)->Rank;
    if (k < 0) continue;
    if (size_t(k) >= perRank.size()) perRank.resize(size_t(k) + 1, 0);
    ++perRank[size_t(k)];
    // Ranks are doubled like the other quantum numbers, so 4 is the second-rank tensor of a
    // quadrupole.
    if (k == 4) ++rank4;
  }
  NRanks = 0;
  // A group without a moment of rank 0 or more keeps -2 here; TransitionMatrix clamps it before
  // sizing its table.
  MaxRank = -2;
  for (size_t k = 0; k < perRank.size(); ++k)
    if (perRank[k] > 0) {
      ++NRanks;
      MaxRank = int32_t(k);
    }

  // The heads of two sets of linked lists, indexed by a state's position in its manifold: side 0
  // for the bra states, side 1 for the ket states. A moment is linked into one list of each side
  // through Next[0] and Next[1], so a matrix row can visit just the moments of its state.
  FirstMoment[0].assign(bra ? bra->States.size() : 0, nullptr);
  FirstMoment[1].assign(ket ? ket->States.size() : 0, nullptr);
  for (int32_t c = 0; c < Count(); ++c) {
    TTransitionMoment* t = GetTransitionMoment(c);
    t->Next = {nullptr, nullptr};
    if (ClassCast<TQuadrupoleTransitionMoment>(t)) ++NQuadrupole;
    auto* b = ClassCast<TState>(t->Bra());
    auto* k = ClassCast<TState>(t->Ket());
    if (!b || !k) break; // the rest stay out of the lists
    // A moment may name its states in either order. The swap affects the local pointers alone, so
    // that b indexes the bra manifold's lists; the moment keeps its own order, which the element
    // routine tests later. Within one manifold both orders are valid and nothing is swapped.
    if (bra != ket && b->Owner() != bra) std::swap(b, k);
    const int32_t ib = StateIndex(bra, b), ik = StateIndex(ket, k);
    if (ib < 0 || ik < 0) continue;
    // Prepending: each list runs in reverse child order.
    t->Next[0] = FirstMoment[0][size_t(ib)];
    FirstMoment[0][size_t(ib)] = t;
    t->Next[1] = FirstMoment[1][size_t(ik)];
    FirstMoment[1][size_t(ik)] = t;
  }
  // If there is a quadrupole moment, the number of quadrupole moments must equal the number of
  // rank 4 moments. One quadrupole beside one other rank 4 moment gives 1 against 2 and is
  // refused. TransitionMatrix sums a whole rank into one matrix and picks its slot from the first
  // moment of that rank, so a mixture could not be separated there.
  if (NQuadrupole > 0 && NQuadrupole != rank4)
    return std::make_unique<EReportException>(
        ReportException("Can't mix Quadrupole and multiphoton transitions in "));
  return nullptr;
}

TSphericalTransitionMoment* TTransitionMoments::AddTM(const std::string& ClassName,
                                                      const std::string& BraName,
                                                      const std::string& KetName,
                                                      int32_t Component) {
  TMNode* n = NewNode(ClassName);
  auto* m = ClassCast<TSphericalTransitionMoment>(n);
  if (!m) {
    // The node was created under this group, so a node of the wrong class is deleted before the
    // exception leaves.
    n->DeleteNode(false, false);
    throw EInvalidCast("Invalid class typecast");
  }
  m->SetSetting(TSphericalTransitionMoment::sComponent, Component);
  m->SetBraKetName(BraName, KetName);
  return m;
}

TForbiddenTransitionMoment* TTransitionMoments::AddForbidden(const std::string& BraName,
                                                             const std::string& KetName,
                                                             int32_t Component, bool Magnetic) {
  // The node comes from this class's own record, so the static cast needs no check, unlike the
  // creation by name in AddTM.
  auto* m = static_cast<TForbiddenTransitionMoment*>(
      TForbiddenTransitionMoment::StaticClassInfo().Create(this));
  m->SetBraKetName(BraName, KetName);
  m->SetSetting(TSphericalTransitionMoment::sComponent, Component);
  m->SetFlag(TForbiddenTransitionMoment::sMagnetic, Magnetic);
  return m;
}

// One moment that passes both tests is enough. With doubled values J1 = 2, J2 = 4 and rank 2 form
// a triangle, while J2 = 6 does not; NoTriangleTest leaves just the symmetry test.
bool TTransitionMoments::Allowed(int32_t J1, int32_t Sym1, int32_t J2, int32_t Sym2) {
  for (int32_t c = 0; c < Count(); ++c) {
    TTransitionMoment* t = GetTransitionMoment(c);
    if ((NoTriangleTest || QuantumNumber::IsTriangle(J1, J2, t->Rank)) && t->Allowed(Sym1, Sym2))
      return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Transition matrices

std::unique_ptr<TComplexMatrix> TTransitionMoments::OriginalTransitionMatrix(
    TEigenvalues* Ei, TEigenvalues* Ef, int32_t Rank, TTransitionMoment* TransitionMoment,
    bool ScaleMagnetic, bool Electric, bool Magnetic, TSimulation* Simulation, bool NilIfZero) {
  Profile::TTimedSection timed(g_makeTime);
  // Builds the matrix between the basis functions of the two blocks, before any eigenvectors are
  // applied. Rows belong to Ei and columns to Ef, both counted from 1. All wanted moments of the
  // one rank are summed with their signs, so they interfere.
  const int32_t ni = std::max(Ei->NBasis, 0), nf = std::max(Ef->NBasis, 0);
  const bool fields = Ei->HasFields;
  // Blocks with different spin weights should not be connected. The test is left out with fields,
  // for an empty block, and when either block has identical nuclei.
  if (!fields && ni > 0 && nf > 0 && Ei->SpinSpecies(1) != Ef->SpinSpecies(1) &&
      !Ei->IdenticalNuclei && !Ef->IdenticalNuclei) {
    TMolecule* mol = Molecule();
    throw EReportException(
        Format("Inconsistent statistical weights for %s in %s. Is the transition forbidden?",
               GetName(), mol ? mol->UniqueName(false) : std::string()));
  }
  std::unique_ptr<TComplexMatrix> result;
  // With NilIfZero the matrix is not allocated until the first nonzero element, and null then
  // stands for a matrix of zeros. Without it the caller gets a matrix of the right size even when
  // no moment is wanted.
  if (!NilIfZero) result = std::make_unique<TComplexMatrix>(ni, nf, cmReal);

  auto wanted = [&](const TTransitionMoment* t) {
    return t->Rank == Rank && (t->Magnetic ? Magnetic : Electric);
  };
  TTransitionMoment* single = nullptr;
  if (TransitionMoment) {
    if (!wanted(TransitionMoment)) return result;
    // A sole wanted moment, whether named by the caller or the only one of its rank, is evaluated
    // directly; the linked lists are needed only from two moments on.
    single = TransitionMoment;
  } else {
    int32_t n = 0;
    for (int32_t c = 0; c < Count(); ++c) {
      TTransitionMoment* t = GetTransitionMoment(c);
      if (wanted(t)) {
        ++n;
        single = t;
      }
    }
    if (n == 0) return result;
    if (n > 1) single = nullptr;
  }

  auto* braManifold = ClassCast<TManifold>(Bra());
  const bool sameManifolds = Bra() == Ket();
  // Ei may belong to the bra or the ket manifold, and this picks the side whose lists are indexed
  // by the row states.
  const int32_t startSide = Ei->Manifold == braManifold ? 0 : 1;
  // Rank is doubled, so Rank + 1 is 2k + 1: rank 2 gives the square root of 1/3, which becomes 1/3
  // once the elements are squared. With fields the factor is 1 and each element is multiplied by
  // its own MFactor instead.
  const double scale = fields ? 1.0 : std::sqrt(1.0 / (Rank + 1));

  // One element of a visited moment between basis functions i and j.
  auto term = [&](TTransitionMoment* t, TBasisState* bi, TBasisState* bj) -> Complex {
    if (t->Bra() == bi->State && t->Ket() == bj->State) {
      Complex v = t->MatrixElement(bi, bj, ScaleMagnetic);
      if (fields) v = v.Times(OscFields::MFactor(bi->F, Ei->J, t->Rank, bj->F, Ef->J, Simulation));
      return v;
    }
    // The moment is defined the other way round from this pair of blocks. Its element is computed
    // in the moment's own order, then given the conjugation sign and the J phase and finally
    // conjugated. With fields MFactor also takes its arguments in the moment's order, and the J
    // phase is not applied.
    if (t->Bra() == bj->State && t->Ket() == bi->State) {
      Complex v = t->MatrixElement(bj, bi, ScaleMagnetic);
      if (fields)
        v = v.Times(t->ConjugationSign *
                    OscFields::MFactor(bj->F, Ef->J, t->Rank, bi->F, Ei->J, Simulation));
      else
        v = v.Times(double(QuantumNumber::Minus(Ei->J - Ef->J) * t->ConjugationSign));
      return v.Conjg();
    }
    return Complex();
  };

  try {
    // The row state's lists; the memo saves the lookup for the usual run of
    // functions of one state.
    TState* lastState = nullptr;
    int32_t lastIndex = -1;
    auto head = [&](TState* a, int32_t side) -> TTransitionMoment* {
      if (a != lastState) {
        lastState = a;
        lastIndex = StateIndex(a->Manifold(), a);
      }
      const auto& list = FirstMoment[size_t(side)];
      // A state that is not found in its manifold, or lies beyond this side's list, has no moments
      // here and its row stays zero.
      if (lastIndex < 0 || size_t(lastIndex) >= list.size()) return nullptr;
      return list[size_t(lastIndex)];
    };
    // The first wanted moment from t on; at the end of the row state's list
    // on one side, once, the list on the other side (a group within one
    // manifold).
    auto nextWanted = [&](TTransitionMoment* t, int32_t& side, bool& maySwitch, TState* a) {
      for (;;) {
        while (t && !wanted(t))
          t = t->Next[size_t(side)];
        if (t || !maySwitch) return t;
        // The side is passed by reference because the caller must follow the Next link of the list
        // it is now on. Clearing maySwitch makes the change happen once, so the walk ends.
        side = 1 - side;
        maySwitch = false;
        t = head(a, side);
      }
    };

    for (int32_t i = 1; i <= ni; ++i) {
      TBasisState* bi = Ei->Basis[size_t(i)];
      TState* a = bi->State;
      TTransitionMoment* rowFirst = nullptr;
      int32_t rowSide = startSide;
      if (single) {
        if (single->Bra() != a && single->Ket() != a) continue;
      } else {
        bool maySwitch = sameManifolds;
        // The first wanted moment is looked up once per row and reused for all columns. rowSide
        // records which list it came from, since the search may already have crossed to the other
        // side.
        rowFirst = nextWanted(head(a, rowSide), rowSide, maySwitch, a);
        if (!rowFirst) continue;
      }
      for (int32_t j = 1; j <= nf; ++j) {
        TBasisState* bj = Ef->Basis[size_t(j)];
        Complex sum;
        if (single) {
          sum = term(single, bi, bj);
        } else {
          TState* b = bj->State;
          int32_t side = rowSide;
          // Within one manifold a moment from a state to itself hangs in both of that state's
          // lists, so crossing over for a == b would add it twice. For a != b the lists supply the
          // two orders of the pair, and a moment that does not match the column contributes 0
          // through term.
          bool maySwitch = sameManifolds && a != b;
          for (TTransitionMoment* t = rowFirst; t;
               t = nextWanted(t->Next[size_t(side)], side, maySwitch, a))
            sum = sum.Add(term(t, bi, bj));
        }
        if (MathSup::IsZero(sum)) continue;
        if (!result) result = std::make_unique<TComplexMatrix>(ni, nf, cmReal);
        result->AutoSetValue(i, j, sum.Times(scale));
      }
    }
  } catch (...) {
    result.reset();
    throw;
  }
  return result;
}

TTransitionMatrices TTransitionMoments::TransitionMatrix(TEigenvalues* Ei, TEigenvalues* Ef,
                                                         bool WantResult, bool UseCache,
                                                         TTransitionMoment* TransitionMoment,
                                                         TSimulation* Simulation,
                                                         TPrintLevel PrintLevel) {
  // Without a result the call is useful only for filling the cache, so it needs UseCache and no
  // named moment; other combinations raise.
  if (!WantResult && (!UseCache || TransitionMoment))
    throw Exception("TTransitionMoments.TransitionMatrix");
  TMixture* x = Mixture();
  PrintLevel = ResolvedLevel(PrintLevel, x);
  if (!TransitionMoment && UseCache) {
    TMolecule* mol = Molecule();
    TMRWLock* lock = mol ? mol->TransitionMatrixLock.get() : nullptr;
    TCachedTransitionMatrix* entry = nullptr;
    // Ei owns the list, so the final block, the group and the simulation complete the key. The
    // print level is not part of it: an existing entry keeps the level it was created with.
    auto find = [&](size_t from) -> TCachedTransitionMatrix* {
      auto& list = Ei->TransitionMatrices;
      for (size_t k = from; k < list.size(); ++k) {
        TCachedTransitionMatrix* e = list[k].get();
        if (e->Final == Ef && e->TransitionMoments == this && e->Simulation == Simulation) return e;
      }
      return nullptr;
    };
    // The number of entries seen under the read lock lets the second search start where the first
    // stopped. Another thread may add the same pair between the two locks, and without the second
    // search there would be two entries for it.
    size_t seen;
    {
      TMRWReadHold hold(lock);
      entry = find(0);
      seen = Ei->TransitionMatrices.size();
    }
    if (!entry) {
      TMRWWriteHold hold(lock);
      // Only entries appended since the first look can be new.
      entry = find(std::min(seen, Ei->TransitionMatrices.size()));
      if (!entry) {
        auto e = std::make_unique<TCachedTransitionMatrix>();
        e->Initial = Ei;
        e->Final = Ef;
        e->TransitionMoments = this;
        e->Simulation = Simulation;
        e->PrintLevel = PrintLevel;
        // The raw pointer stays valid when the vector grows, because the entry itself is held by a
        // unique_ptr and does not move.
        entry = e.get();
        Ei->TransitionMatrices.push_back(std::move(e));
        SetCachedInformationPresent();
      }
    }
    // The entry is made after both locks are released, so the long calculation does not hold up
    // searches for other pairs. Without WantResult the call only starts the work and returns an
    // empty set.
    entry->Make(WantResult, 0);
    if (WantResult) return entry->Matrices;
    return {};
  }

  Profile::TTimedSection timed(g_transformTime);
  const TMatElemTypes types{TMatElemType::meHrot, TMatElemType::meWidth};
  // From here on the matrices are computed directly and not entered in the cache. Both blocks are
  // made first, because their eigenvectors are used below.
  Ei->Make(true, types);
  Ef->Make(true, types);
  TTransitionMatrices result;
  std::vector<bool> done(size_t(std::max(MaxRank, 0)) + 1, false);
  std::unique_ptr<TComplexMatrix> M;
  try {
    for (int32_t c = 0; c < Count(); ++c) {
      TTransitionMoment* t = GetTransitionMoment(c);
      const int32_t k = t->Rank;
      if (k < 0) continue;
      if (size_t(k) >= done.size()) done.resize(size_t(k) + 1, false);
      // One pass of OriginalTransitionMatrix covers a whole rank. Three moments with ranks 2, 2
      // and 4 therefore give two passes, the second moment being skipped. With a named moment that
      // moment alone is taken.
      if (TransitionMoment ? t != TransitionMoment : bool(done[size_t(k)])) continue;
      const int32_t slot = ClassCast<TQuadrupoleTransitionMoment>(t) ? 1 : 0;
      done[size_t(k)] = true;
      M = OriginalTransitionMatrix(Ei, Ef, k, TransitionMoment, true, true, true, Simulation, true);
      const std::string rank = TMixtureMNode::QuantumNumberToStr(x, k);
      if (PrintLevel >= TPrintLevel::plMatrices)
        Ei->ShowTransitionMatrix(Ef, M.get(), Format("Rank %s Transition Matrix for ", rank), 0,
                                 true, 0);
      // Null means that no element of this rank differs from 0, so there is nothing to transform
      // and no slot is filled.
      if (!M) continue;
      {
        // U(Ei)^H M U(Ef); the shared eigenvectors are read, never converted.
        Profile::TTimedSection multiply(g_multiplyTime);
        Ei->Multiply(*M);
      }
      if (Ef->NBasis > 0) {
        Profile::TTimedSection post(g_postMultiplyTime);
        M->PostMultiply(*Ef->Vectors);
      }
      if (PrintLevel >= TPrintLevel::plMatrices)
        Ei->ShowTransitionMatrix(
            Ef, M.get(), Format("Transformed Rank %s Transition Matrix for ", rank), 0, false, 0);
      // Squaring comes after the transformation, where the moments of one rank have already
      // interfered. Different ranks are added as squares below, so they do not interfere with each
      // other.
      M->Sqr();
      if (PrintLevel >= TPrintLevel::plAll)
        Ei->ShowTransitionMatrix(
            Ef, M.get(), Format("Squared Rank %s Transition Matrix for ", rank), 0, false, 0);
      auto& target = result.Matrices[slot];
      if (!target) {
        target = std::shared_ptr<TComplexMatrix>(M.release());
        // Count is the number of filled slots, not of ranks: two ranks that share slot 0 leave it
        // at 1. The line makers use it to tell a single kind of transition from a mixture.
        ++result.Count;
      } else {
        target->Add(*M);
        M.reset();
      }
    }
  } catch (...) {
    result.Clear(true);
    throw;
  }
  return result;
}

// ---------------------------------------------------------------------------
// Lines

TLevelExchange LevelExchange(TMolecule* Mol, TManifold* Mi, TManifold* Mf) {
  // Decides which block is the upper one for a line. With absolute energies, or when the final
  // manifold is an initial one, the sign of the position decides for each line. Otherwise the
  // manifolds' lowest origins decide for the whole pair, so a line may then keep a negative
  // position.
  if ((Mol && Mol->GetFlag(TMolecule::sAbsoluteE)) || (Mf && Mf->GetFlag(TManifold::sInitial)))
    return TLevelExchange::leWhereBelow;
  if (Mf && Mi && Mf->LowestOrigin < Mi->LowestOrigin) return TLevelExchange::leAlways;
  return TLevelExchange::leNever;
}

// Makes the single line between level i of Ei and level j of Ef and returns whether its direction
// was reversed. Upper and Lower stay Ef and Ei even then, so the caller has to use the returned
// flag. On an early exit for a zero line, only the levels and the zero strength have been set.
bool TTransitionMoments::MakeLine(TLine& Line, const TTransitionMatrices& Matrices,
                                  TEigenvalues* Ei, TEigenvalues* Ef, int32_t i, int32_t j,
                                  const TExcitation& Excitation, bool KeepZeroLines) {
  Line.Upper = Ef;
  Line.SetUpperIndex(j);
  Line.Lower = Ei;
  Line.SetLowerIndex(i);
  double position = Ef->GetEnergy(j) - Ei->GetEnergy(i);
  bool swapped = false;
  TMolecule* mol = Molecule();
  const TLevelExchange exchange = LevelExchange(mol, Ei->Manifold, Ef->Manifold);
  if (exchange == TLevelExchange::leAlways ||
      (exchange == TLevelExchange::leWhereBelow && position < 0)) {
    position = -position;
    swapped = true;
  }

  TMixture* x = Mixture();
  const TResonanceUnits units = x ? x->GetEUnits() : TResonanceUnits::cm1;
  const TComplexMatrix* m0 = Matrices.Matrices[0].get();
  const TComplexMatrix* m1 = Matrices.Matrices[1].get();
  double strength = 0;
  TTransitionType type = TTransitionType::ttDipole;
  if (Matrices.Count == 1) {
    if (m0) {
      strength = m0->GetRe(i, j);
    } else if (m1) {
      strength = m1->GetRe(i, j);
      type = TTransitionType::ttQuadrupole;
    }
  } else if (Matrices.Count > 1) {
    const double s0 = m0 ? m0->GetRe(i, j) : 0;
    const double s1 = m1 ? m1->GetRe(i, j) : 0;
    // A line without a dipole part is marked as quadrupole and keeps its strength unconverted.
    // When both parts exist, the quadrupole part is first converted to the dipole's scale, which
    // depends on the line position.
    if (s0 == 0) {
      strength = s1;
      type = TTransitionType::ttQuadrupole;
    } else {
      strength = s0 + Units::QuadrupoleConversion(position, units) * s1;
    }
  }
  if (!KeepZeroLines && strength == 0) {
    Line.Strength = 0;
    return swapped;
  }
  Line.Position = position;

  int32_t colour = GetColour(sColour);
  if (colour == MNodeColour::clNoColour) {
    // The colour is taken first from the state on the line's lower side: Ei normally, Ef when the
    // line is reversed. With sOldColourOrder Ei comes first in both cases. The other state is
    // asked only if the first gives no colour, and 0 is the last resort.
    const bool upperSide = swapped && !(x && x->GetFlag(TMixture::sOldColourOrder));
    TBasisState* first = upperSide ? Ef->GetDominantBasisState(j) : Ei->GetDominantBasisState(i);
    TBasisState* other = upperSide ? Ei->GetDominantBasisState(i) : Ef->GetDominantBasisState(j);
    if (first->State) colour = first->State->FindColour();
    if (colour == MNodeColour::clNoColour && other->State) colour = other->State->FindColour();
    if (colour == MNodeColour::clNoColour) colour = 0;
  }

  double factor = double(std::max(Ei->StatisticalWeight(i), Ef->StatisticalWeight(j)));
  if (mol) factor *= mol->GetParameter(TMolecule::pAbundance);
  if (TSpecies* sp = mol ? Species() : nullptr)
    factor *= sp->GetParameter(TSpecies::pConcentration);
  if (!KeepZeroLines && factor == 0) {
    Line.Strength = 0;
    return swapped;
  }
  Line.Strength = factor * strength * DRintensity::IntensityCorrection(Ef->J, Ei->J, Excitation);

  double width = Ef->Widths ? Ef->Widths->GetValue(j) : 0;
  if (Ei->Widths && width >= 0) {
    const double w = Ei->Widths->GetValue(i);
    // Widths add, so 0.1 and 0.2 give 0.3, but a negative width is a marker and replaces the sum:
    // 0.1 and -1 give -1. If Ef's width is already negative, Ei's is not consulted. MakeLines
    // drops lines with a negative width.
    width = w < 0 ? w : width + w;
  }
  Line.Width = float(width);
  Line.SetColourAndType(colour, type);
  return swapped;
}

bool TTransitionMoments::MakeLine(TLine& Line, TEigenvalues* Ei, TEigenvalues* Ef, int32_t i,
                                  int32_t j, TSimulation* Simulation, bool KeepZeroLines) {
  // Takes the matrices through the cache, so calling this for many lines of one pair computes them
  // once. Excitation is fixed to the random one.
  const TTransitionMatrices m =
      TransitionMatrix(Ei, Ef, true, true, nullptr, Simulation, TPrintLevel::plDefault);
  return MakeLine(Line, m, Ei, Ef, i, j, DRintensity::RandomExcitation, KeepZeroLines);
}

// Serves both phases of a walk: with AddLines false it prepares the pair, with AddLines true it
// adds the pair's lines. If the thread has a job set and no single moment is named, the work goes
// through queued jobs; otherwise it is done here.
void TTransitionMoments::AddToSpectrum(TSpectrum* Spectrum, TEigenvalues* Ei, TEigenvalues* Ef,
                                       TTransitionMoment* TransitionMoment, TSimulation* Simulation,
                                       bool AddLines, TPrintLevel PrintLevel,
                                       const TExcitation& Excitation,
                                       std::unique_ptr<Exception>& Problem, bool KeepZeroLines,
                                       const TOnAddLine* OnAddLine) {
  // On the pool a walk queues the pair's matrix and lines together, and
  // takes the lines made when it comes back for them.
  TPairLineJobs* jobs = TransitionMoment ? nullptr : TPairLineJobs::Current();
  if (jobs && !AddLines) {
    jobs->Queue(this, Ei, Ef, Simulation, PrintLevel, Excitation, KeepZeroLines);
    return;
  }
  if (jobs) {
    if (TPairLineJob* job = jobs->Take(this, Ei, Ef, Simulation, KeepZeroLines)) {
      TMixture* x = Mixture();
      TSimulation* sim = x ? x->GetSimulation(0) : nullptr;
      // Lines can be collected in batches only when nobody has to see them one by one: no
      // callback, no listing, and a spectrum that is exactly a TLineList rather than a class
      // derived from it.
      if (!(OnAddLine && *OnAddLine) && !(sim && Mixture::LineListWanted(PrintLevel)) &&
          typeid(*Spectrum) == typeid(TLineList)) {
        TMolecule* mol = Molecule();
        jobs->Collect(static_cast<TLineList*>(Spectrum), job,
                      x ? x->GetEUnits() : TResonanceUnits::cm1, mol && mol->HasLineShape);
        return;
      }
      // The lines collected for earlier pairs go in first, otherwise this pair's lines would
      // overtake them in the list.
      jobs->Flush();
      EmitLines(job->Lines, Spectrum, PrintLevel, Problem, OnAddLine);
      return;
    }
    // This pair was not queued and is computed below, so the earlier pairs' lines must be in the
    // list before it.
    jobs->Flush();
  }
  // A preparing call has to keep its matrices, since it returns none, so the thread's unkept
  // setting counts only when lines are added. A named moment is not cached in either phase, and
  // naming one in the preparing phase makes TransitionMatrix raise.
  const bool keep = TransitionMoment == nullptr && !(AddLines && TUnkeptMatrices::On());
  TTransitionMatrices m =
      TransitionMatrix(Ei, Ef, AddLines, keep, TransitionMoment, Simulation, PrintLevel);
  // A named moment's matrices are never cached: they go with this call.
  if (AddLines && m.Count > 0)
    AddMatrixToSpectrum(m, Spectrum, Ei, Ef, PrintLevel, Excitation, Problem, KeepZeroLines,
                        OnAddLine);
  m.Clear(true);
}

void TTransitionMoments::AddMatrixToSpectrum(const TTransitionMatrices& Matrices,
                                             TSpectrum* Spectrum, TEigenvalues* Ei,
                                             TEigenvalues* Ef, TPrintLevel PrintLevel,
                                             const TExcitation& Excitation,
                                             std::unique_ptr<Exception>& Problem,
                                             bool KeepZeroLines, const TOnAddLine* OnAddLine) {
  Profile::TTimedSection timed(g_addTime);
  TPairLines lines;
  // A failure in MakeLines is stored in lines instead of being thrown. EmitLines raises it after
  // the lines made before it have been added.
  MakeLines(Matrices, Ei, Ef, Excitation, KeepZeroLines, lines);
  EmitLines(lines, Spectrum, PrintLevel, Problem, OnAddLine);
}

void TPairLines::Clear() {
  // Swapping with an empty vector releases the buffer, whereas clear() would keep its capacity.
  std::vector<TLine>().swap(Lines);
  std::vector<uint8_t>().swap(Swapped);
  Error = nullptr;
}

namespace {

// What the lines of one pair of blocks share, looked up once for the pair:
// the owners' flags and factors, and the levels' energies, weights, widths
// and dominant states (one virtual call per level, not per line).
struct TPairFacts {
  std::vector<double> EnergyI, EnergyF;
  std::vector<int32_t> WeightI, WeightF;
  std::vector<TState*> StateI, StateF;
  std::vector<std::pair<const TState*, int32_t>> Colours; // FindColour per state met
  int32_t StateColour(TState* s) {
    // A linear search suits the handful of states met in a pair, and FindColour runs once for each
    // of them.
    for (const auto& [state, colour] : Colours)
      if (state == s) return colour;
    const int32_t c = s->FindColour();
    Colours.emplace_back(s, c);
    return c;
  }
};

void LevelFacts(TEigenvalues* E, int32_t n, bool states, std::vector<double>& energy,
                std::vector<int32_t>& weight, std::vector<TState*>& state) {
  energy.resize(size_t(n) + 1);
  weight.resize(size_t(n) + 1);
  // The states are needed only for colouring by state. Otherwise the array is left empty and must
  // not be indexed.
  state.assign(states ? size_t(n) + 1 : 0, nullptr);
  for (int32_t i = 1; i <= n; ++i) {
    energy[size_t(i)] = E->GetEnergy(i);
    weight[size_t(i)] = E->StatisticalWeight(i);
    if (states) state[size_t(i)] = E->GetDominantBasisState(i)->State;
  }
}

} // namespace

// Makes all lines of a pair by the same steps as MakeLine, but with the pair's shared facts looked
// up once. Reversed lines are stored with their levels exchanged and flagged in Swapped, which
// runs parallel to Lines. No exception leaves this function: it is stored in Out.Error and the
// lines made so far are kept.
void TTransitionMoments::MakeLines(const TTransitionMatrices& Matrices, TEigenvalues* Ei,
                                   TEigenvalues* Ef, const TExcitation& Excitation,
                                   bool KeepZeroLines, TPairLines& Out) {
  try {
    const int32_t ni = std::max(Ei->NBasis, 0), nf = std::max(Ef->NBasis, 0);
    // One size check, then raw columns: the squared elements are tested
    // before any line is made.
    const double* col0 = nullptr;
    const double* col1 = nullptr;
    for (int32_t s = 0; s < 2; ++s) {
      const TComplexMatrix* m = Matrices.Matrices[s].get();
      if (!m) continue;
      // The loops below index the raw data without bounds checks and read one double per element,
      // so a matrix of another shape or mode must be refused here.
      if (m->RowCount() != ni || m->ColCount() != nf || m->Mode() != cmReal)
        throw Exception("TTransitionMoments.AddMatrixToSpectrum: Size mismatch");
      (s == 0 ? col0 : col1) = m->Data();
    }
    // With no matrices there can be only zero lines, so the pair ends here unless those are
    // wanted.
    if (Matrices.Count <= 0 && !KeepZeroLines) return;
    TMixture* x = Mixture();
    TMolecule* mol = Molecule();
    TSpecies* sp = mol ? Species() : nullptr;
    TManifold* mf = Ef->Manifold;
    TManifold* mi = Ei->Manifold;
    const TResonanceUnits units = x ? x->GetEUnits() : TResonanceUnits::cm1;
    const bool sameManifold = mi == mf;
    const bool finalInitial = mf && mf->GetFlag(TManifold::sInitial);
    // The direction: negate negative positions only, or every position.
    const TLevelExchange exchange = LevelExchange(mol, mi, mf);
    const bool byValue = exchange == TLevelExchange::leWhereBelow;
    const bool always = exchange == TLevelExchange::leAlways;
    const int32_t groupColour = GetColour(sColour);
    const bool byState = groupColour == MNodeColour::clNoColour;
    const bool oldOrder = x && x->GetFlag(TMixture::sOldColourOrder);
    const double abundance = mol ? mol->GetParameter(TMolecule::pAbundance) : 1;
    const double concentration = sp ? sp->GetParameter(TSpecies::pConcentration) : 1;
    const TComplexMatrix* m0 = Matrices.Matrices[0].get();
    const TComplexMatrix* m1 = Matrices.Matrices[1].get();
    const TColumnVector* widthF = Ef->Widths.get();
    const TColumnVector* widthI = Ei->Widths.get();
    // Per-thread scratch: a pair allocates nothing but its lines.
    thread_local TPairFacts facts;
    // The scratch outlives the pair, and its state pointers and colours may be out of date by the
    // next call.
    facts.Colours.clear();
    LevelFacts(Ei, ni, byState, facts.EnergyI, facts.WeightI, facts.StateI);
    LevelFacts(Ef, nf, byState, facts.EnergyF, facts.WeightF, facts.StateF);
    bool haveCorrection = false;
    double correction = 0;
    {
      size_t candidates = 0;
      const size_t cells = size_t(ni) * size_t(nf);
      if (KeepZeroLines) {
        // This counts the elements that can become lines, an upper bound since later tests drop
        // some. One reservation then avoids repeated growth of both vectors.
        candidates = cells;
      } else {
        for (size_t k = 0; k < cells; ++k)
          candidates += (col0 && col0[k] != 0) || (col1 && col1[k] != 0);
      }
      Out.Lines.reserve(Out.Lines.size() + candidates);
      Out.Swapped.reserve(Out.Swapped.size() + candidates);
    }

    TLine line;
    for (int32_t i = 1; i <= ni; ++i) {
      for (int32_t j = 1; j <= nf; ++j) {
        // The elements are stored column by column from 0, while i and j count from 1. With ni =
        // 3, i = 2 and j = 3 the index is 2 * 3 + 1 = 7.
        const size_t k = size_t(j - 1) * size_t(ni) + size_t(i - 1);
        const double e0 = col0 ? col0[k] : 0, e1 = col1 ? col1[k] : 0;
        if (!KeepZeroLines && e0 == 0 && e1 == 0) continue;
        line.Upper = Ef;
        line.SetUpperIndex(j);
        line.Lower = Ei;
        line.SetLowerIndex(i);
        double position = facts.EnergyF[size_t(j)] - facts.EnergyI[size_t(i)];
        bool swapped = false;
        if (always || (byValue && position < 0)) {
          position = -position;
          swapped = true;
        }
        double strength = 0;
        TTransitionType type = TTransitionType::ttDipole;
        if (Matrices.Count == 1) {
          if (m0) {
            strength = e0;
          } else if (m1) {
            strength = e1;
            type = TTransitionType::ttQuadrupole;
          }
        } else if (Matrices.Count > 1) {
          if (e0 == 0) {
            strength = e1;
            type = TTransitionType::ttQuadrupole;
          } else {
            strength = e0 + Units::QuadrupoleConversion(position, units) * e1;
          }
        }
        if (!KeepZeroLines && strength == 0) continue;
        line.Position = position;
        int32_t colour = groupColour;
        if (byState) {
          const bool upperSide = swapped && !oldOrder;
          TState* first = upperSide ? facts.StateF[size_t(j)] : facts.StateI[size_t(i)];
          TState* other = upperSide ? facts.StateI[size_t(i)] : facts.StateF[size_t(j)];
          if (first) colour = facts.StateColour(first);
          if (colour == MNodeColour::clNoColour && other) colour = facts.StateColour(other);
          if (colour == MNodeColour::clNoColour) colour = 0;
        }
        double factor = double(std::max(facts.WeightI[size_t(i)], facts.WeightF[size_t(j)]));
        if (mol) factor *= abundance;
        if (sp) factor *= concentration;
        if (!KeepZeroLines && factor == 0) continue;
        // The correction depends only on the two blocks' J and the excitation, so one value serves
        // the pair. It is computed when the first line gets this far, and not at all if none does.
        if (!haveCorrection) {
          correction = DRintensity::IntensityCorrection(Ef->J, Ei->J, Excitation);
          haveCorrection = true;
        }
        line.Strength = factor * strength * correction;
        double width = widthF ? widthF->GetValue(j) : 0;
        if (widthI && width >= 0) {
          const double w = widthI->GetValue(i);
          width = w < 0 ? w : width + w;
        }
        line.Width = float(width);
        line.SetColourAndType(colour, type);
        // A negative width removes the line even when zero lines are kept; KeepZeroLines protects
        // only lines without strength.
        if (line.Width < 0 || (!KeepZeroLines && line.Strength == 0)) continue;
        if (!swapped) {
          // Within one manifold a level combined with itself has position 0, and two levels taken
          // in opposite order have positions of opposite sign. Keeping only positive positions
          // avoids listing such a transition twice.
          if (sameManifold && line.Position <= 0) continue;
        } else {
          // When both blocks belong to the same initial manifold, the reversed line is the one the
          // opposite order yields directly, so it is dropped here.
          if (finalInitial && sameManifold) continue;
          // The line now points from the lower to the upper level by energy. Both ends and indices
          // are set again at the top of the loop, so the exchange does not leak into the next
          // line.
          line.Upper = Ei;
          line.SetUpperIndex(i);
          line.Lower = Ef;
          line.SetLowerIndex(j);
        }
        Out.Lines.push_back(line);
        Out.Swapped.push_back(swapped ? 1 : 0);
      }
    }
  } catch (...) {
    Out.Error = std::current_exception();
  }
}

// Passes finished lines to the spectrum, in bulk if possible and otherwise one at a time with the
// callback and listing. A stored error is raised at the end, so the lines made before the failure
// are in the spectrum first. The line buffers are freed on every way out.
void TTransitionMoments::EmitLines(TPairLines& Lines, TSpectrum* Spectrum, TPrintLevel PrintLevel,
                                   std::unique_ptr<Exception>& Problem,
                                   const TOnAddLine* OnAddLine) {
  TMixture* x = Mixture();
  TSimulation* sim = x ? x->GetSimulation(0) : nullptr;
  const TResonanceUnits units = x ? x->GetEUnits() : TResonanceUnits::cm1;
  TMolecule* mol = Molecule();
  const bool lineshape = mol && mol->HasLineShape;
  const bool onAdd = OnAddLine && *OnAddLine;
  const bool listing = sim && Mixture::LineListWanted(PrintLevel);
  struct TUsedUp {
    TPairLines& L;
    ~TUsedUp() {
      // Clear also resets Error, so it is saved and put back. An error still pending when adding a
      // line throws is therefore not lost.
      std::exception_ptr e = L.Error;
      L.Clear();
      L.Error = e;
    }
  } usedUp{Lines};
  if (!onAdd && !listing && typeid(*Spectrum) == typeid(TLineList)) {
    static_cast<TLineList*>(Spectrum)->AddLines(Lines.Lines, units, lineshape);
  } else {
    const double threshold = sim ? sim->GetParameter(TSimulation::pOThreshold) : 0;
    const TResonanceUnits showUnits = sim ? sim->GetUnits(TSimulation::sPlotUnits) : units;
    for (size_t k = 0; k < Lines.Lines.size(); ++k) {
      TLine& line = Lines.Lines[k];
      // A callback that returns false keeps the line out of both the listing and the spectrum.
      if (onAdd && !(*OnAddLine)(line, Lines.Swapped[k] != 0)) continue;
      if (listing)
        Spectrum->ShowLine(line, units, threshold, showUnits, false, Problem, TIntensityType::itI);
      Spectrum->AddLine(line, sim, units, Problem, lineshape, -1);
    }
  }
  if (Lines.Error) {
    std::exception_ptr e = Lines.Error;
    Lines.Error = nullptr;
    std::rethrow_exception(e);
  }
}

// ---------------------------------------------------------------------------
// Pair jobs of a walk on the pool

TPairLineJob::~TPairLineJob() {
  // DoMake writes the members of this class.
  BeforeDestruction();
}

// Runs the whole pair, matrix and lines, and keeps any exception in Lines.Error. The job counts as
// made even after a failure, so that a waiting thread wakes up and finds the error.
void TPairLineJob::DoMake(uintptr_t) {
  try {
    const TTransitionMatrices m =
        Group->TransitionMatrix(Ei, Ef, true, KeepMatrix, nullptr, Simulation, PrintLevel);
    // A pair without any matrix yields no lines, even when zero lines are to be kept.
    if (m.Count > 0) Group->MakeLines(m, Ei, Ef, Excitation, KeepZeroLines, Lines);
  } catch (...) {
    // Raised where the lines go out, in walk order, as without the pool.
    Lines.Error = std::current_exception();
  }
  // The release store pairs with the acquire load in HasCorrectAttributes: a thread that reads
  // true also sees the complete Lines.
  m_made.store(true, std::memory_order_release);
}

bool TPairLineJob::HasCorrectAttributes(uintptr_t) {
  return m_made.load(std::memory_order_acquire);
}

namespace {
// Both settings belong to one thread. A pool worker does not see the job set of the walking
// thread, so work it runs does not queue into that set.
thread_local TPairLineJobs* t_pairJobs = nullptr;
thread_local bool t_unkeptMatrices = false;
} // namespace

// Changes the thread's setting for the lifetime of the object. The previous value is restored
// afterwards, so such scopes can be nested but must end in reverse order.
TUnkeptMatrices::TUnkeptMatrices(bool on) : m_outer(t_unkeptMatrices) {
  t_unkeptMatrices = on;
}

TUnkeptMatrices::~TUnkeptMatrices() {
  t_unkeptMatrices = m_outer;
}

bool TUnkeptMatrices::On() {
  return t_unkeptMatrices;
}

TPairLineJobs::TPairLineJobs() : m_outer(t_pairJobs) {
  // Makes this set the thread's current one; a set that was already active is remembered and
  // becomes current again on destruction.
  t_pairJobs = this;
}

TPairLineJobs::~TPairLineJobs() {
  t_pairJobs = m_outer;
  // The jobs' lines may still be being copied from.
  try {
    // An exception must not leave a destructor, so a failure of the last copies is swallowed.
    // Callers who need to know of it have to call Flush or FinishCopies beforehand.
    FinishCopies();
  } catch (...) {
  }
#ifdef __GLIBC__
  // Trims if at least 16 MiB of line buffers have been handed over since the last trim in Take;
  // for less the call is not worth its time.
  if (m_handedBytes >= size_t(16) << 20) malloc_trim(0); // the last buffers' pages
#endif
}

TPairLineJobs* TPairLineJobs::Current() {
  return t_pairJobs;
}

void TPairLineJobs::Queue(TTransitionMoments* Group, TEigenvalues* Ei, TEigenvalues* Ef,
                          TSimulation* Simulation, TPrintLevel PrintLevel,
                          const TExcitation& Excitation, bool KeepZeroLines) {
  // Jobs live in blocks of fixed size that do not move when more are queued. Workers and the
  // collected lists hold plain pointers to them, which a growing vector of jobs would invalidate.
  if (m_queued % JobBlock == 0) m_jobBlocks.push_back(std::make_unique<TPairLineJob[]>(JobBlock));
  TPairLineJob* job = JobAt(m_queued);
  job->Group = Group;
  job->Ei = Ei;
  job->Ef = Ef;
  job->Simulation = Simulation;
  job->PrintLevel = PrintLevel;
  job->Excitation = Excitation;
  job->KeepZeroLines = KeepZeroLines;
  // The setting is read here, on the walking thread, and stored in the job, because it is
  // thread-local and a worker would read its own value.
  job->KeepMatrix = !TUnkeptMatrices::On();
  ++m_queued;
  // The job is started without waiting for it, so all its inputs must be set before this line.
  job->Make(false, 0);
}

// Waits for the untaken jobs before End, counts their lines and makes room for them in the list.
// Copies still running are finished first, since the list's storage may change.
void TPairLineJobs::ReserveIn(TLineList* List, size_t End, size_t Stretches) {
  FinishCopies();
  int64_t n = 0;
  for (size_t k = m_next; k < std::min(End, m_queued); ++k) {
    TPairLineJob* j = JobAt(k);
    if (j->Taken) continue;
    // The number of lines is known only once the job is made, so this waits for it.
    j->Make(true, 0);
    n += int64_t(j->Lines.Lines.size());
  }
  // The later stretches of a band hold more lines than the earlier ones:
  // twice this one's each is a guess that mostly lies above the end, and
  // room not reached costs no memory.
  if (Stretches > 0)
    List->ExpectLines(int64_t(List->NLines) + n +
                      2 * n * int64_t(std::min<size_t>(Stretches, 1u << 20)));
  // The next stretch's room is faulted in meanwhile, for the same guess.
  List->ReserveFor(n, Stretches > 0 ? 2 * n : 0);
}

void TPairLineJobs::Collect(TLineList* List, TPairLineJob* Job, TResonanceUnits Units,
                            bool Lineshape) {
  // A batch goes into the list in one call with one set of units and one lineshape flag, so a
  // change in any of them sends off what has been gathered.
  if (!m_collected.empty() &&
      (List != m_collectList || Units != m_collectUnits || Lineshape != m_collectLineshape))
    Flush();
  m_collectList = List;
  m_collectUnits = Units;
  m_collectLineshape = Lineshape;
  m_collected.push_back(Job);
  // A failure ends the lines: what came before it goes in now.
  if (Job->Lines.Error) Flush();
}

// Ends the copies that Flush left running. The list reads straight from the jobs' buffers until
// FinishRuns returns, so they are freed only after it. The batch is taken out of m_going first, so
// a failure is reported once and the buffers are freed all the same.
void TPairLineJobs::FinishCopies() {
  if (m_going.empty()) return;
  std::vector<TPairLineJob*> jobs;
  jobs.swap(m_going);
  std::exception_ptr error;
  try {
    m_goingList->FinishRuns();
  } catch (...) {
    error = std::current_exception();
  }
  for (TPairLineJob* j : jobs)
    j->Lines.Clear();
  if (error) std::rethrow_exception(error);
}

// Adds the collected jobs' lines in the order they were collected. With leave set the copying may
// continue after the return; the previous batch is finished first, so no more than one is under
// way.
void TPairLineJobs::Flush(bool leave) {
  FinishCopies();
  if (m_collected.empty()) return;
  std::vector<TPairLineJob*> jobs;
  jobs.swap(m_collected);
  std::vector<std::vector<TLine>*> runs;
  runs.reserve(jobs.size());
  for (TPairLineJob* j : jobs) {
    // The runs point into the jobs' own vectors, which must stay unchanged until the copying is
    // done.
    runs.push_back(&j->Lines.Lines);
    // A failure is raised once the lines before it are in.
    if (j->Lines.Error) leave = false;
  }
  std::exception_ptr error;
  try {
    m_collectList->AddLineRuns(runs, m_collectUnits, m_collectLineshape, leave);
  } catch (...) {
    error = std::current_exception();
  }
  if (leave && !error) {
    // The jobs keep their buffers and are remembered with their list until FinishCopies. Nothing
    // is lost by returning here, because leave was turned off if a job carried an error.
    m_going = std::move(jobs);
    m_goingList = m_collectList;
    return;
  }
  for (TPairLineJob* j : jobs) {
    // A failure of the list itself comes first, then the earliest job's error. It has to be read
    // before Clear, which resets it.
    if (!error) error = j->Lines.Error;
    j->Lines.Clear();
  }
  if (error) std::rethrow_exception(error);
}

// Finds the queued job of a pair, marks it as taken and waits until it is made. Null means that
// the pair was not queued with the same simulation and KeepZeroLines, or was taken already, and
// the caller computes it itself.
TPairLineJob* TPairLineJobs::Take(TTransitionMoments* Group, TEigenvalues* Ei, TEigenvalues* Ef,
                                  TSimulation* Simulation, bool KeepZeroLines) {
  auto matches = [&](const TPairLineJob* j) {
    return !j->Taken && j->Group == Group && j->Ei == Ei && j->Ef == Ef &&
           j->Simulation == Simulation && j->KeepZeroLines == KeepZeroLines;
  };
  TPairLineJob* found = nullptr;
  // The walk comes back in the order it queued.
  if (m_next < m_queued && matches(JobAt(m_next))) {
    found = JobAt(m_next);
  } else {
    // A walk that comes back in another order costs a search. It can start at m_next because all
    // jobs before that index are taken.
    for (size_t k = m_next; k < m_queued && !found; ++k)
      if (matches(JobAt(k))) found = JobAt(k);
  }
  if (!found) return nullptr;
  found->Taken = true;
  // Jobs taken out of order leave gaps, and m_next moves past them once the job in front is taken
  // as well. With jobs 0 and 2 taken it stands at 1; taking 1 moves it to 3.
  while (m_next < m_queued && JobAt(m_next)->Taken)
    ++m_next;
  // Its lines are read only once the job is made: a worker may still be
  // filling them.
  found->Make(true, 0);
  // The buffers of the jobs taken are freed as their lines go into the
  // list, but the allocator keeps their pages for the next allocation: the
  // list would grow beside buffers nobody uses, to twice the lines. Now and
  // then the freed pages go back to the system.
  m_handedBytes += found->Lines.Lines.capacity() * sizeof(TLine);
  // The limit is 64 MiB, 67,108,864 bytes of buffer capacity handed over since the last reset.
  // With KeepFreedPages set no trimming happens here and the count runs on.
  if (!KeepFreedPages && m_handedBytes >= size_t(64) << 20) {
    m_handedBytes = 0;
#ifdef __GLIBC__
    malloc_trim(0);
#endif
  }
  return found;
}
