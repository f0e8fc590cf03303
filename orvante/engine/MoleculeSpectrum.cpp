// The spectrum of one molecule: the walk over pairs of manifolds, J values
// and symmetries that hands pairs of eigenvalue blocks to the
// transition-moment groups, in one pass or in three on the worker pool;
// one line's strength recomputed and its Einstein A coefficient.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lutils/Units.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/PartFunc.h"
#include "orvante/engine/Progress.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/node/MNodeNotify.h"
#include "utils/Worker.h"

namespace {

constexpr int32_t AnyJ = INT_MIN;

// The symmetries of one side of a pair of blocks, in walk order.
void Symmetries(std::vector<int32_t>& out, TMolecule* mol, TManifold* m, int32_t J, int32_t Sym,
                bool fields) {
  out.clear();
  if (fields) {
    out.push_back(0);
  } else if (Sym >= 0) {
    out.push_back(mol->JAdjustSym() ? mol->JAdjustedSym(J, Sym) : Sym);
  } else {
    for (int32_t s = m->FirstSym(); s >= 0; s = m->NextSym(s))
      out.push_back(s);
  }
}

const char* const PassTitles[4] = {"", "Energy Levels ", "Transition Matrices ", ""};

} // namespace

namespace Mixture {
TTransitionMoments* PopulationConnection = nullptr;
} // namespace Mixture

bool TMolecule::AddToSpectrum(TSpectrum* Spectrum, std::unique_ptr<Exception>& E,
                              TSimulation* Sim) {
  TMixture* x = GetMixture();
  return AddToSpectrum(Spectrum, x ? x->GetPrintLevel() : TPrintLevel::plDefault,
                       DRintensity::RandomExcitation, E, Sim, AnyJ, -1, AnyJ, -1, nullptr, nullptr,
                       -10000, nullptr, nullptr, nullptr, nullptr, true, false, 0, nullptr);
}

bool TMolecule::CanExchangeLevels(TManifold* InitialManifold, TManifold* FinalManifold) {
  // By the rule the pairs' lines follow, over the manifolds of the walk that
  // a group joins; with absolute energies any pair can exchange them.
  if (GetFlag(sAbsoluteE)) return true;
  UpdateManifolds();
  for (TManifold* mi : Manifolds) {
    if (InitialManifold ? mi != InitialManifold
                        : !FinalManifold && !mi->GetFlag(TManifold::sInitial))
      continue;
    for (TManifold* mf : Manifolds) {
      if (FinalManifold && mf != FinalManifold) continue;
      if (!FirstTransitionMoments(mi, mf)) continue;
      if (LevelExchange(this, mi, mf) != TLevelExchange::leNever) return true;
    }
  }
  return false;
}

namespace {

// One transition-moment group of a pair of manifolds, in walk order, with
// the J ranges of its initial and final blocks and how far in J a final
// block lies from its initial one.
struct TWalkGroup {
  TManifold* Mi;
  TManifold* Mf;
  TTransitionMoments* G;
  int32_t R;
  int64_t Reach;
  int32_t JiLo, JiHi, JfLo, JfHi;
};

// Initial J values Lo..Hi of one group: the walk's unit of work.
struct TWalkPiece {
  size_t Group;
  int64_t Lo, Hi;
};

// Blocks per stretch of initial J: a few batches for the pool (the
// stretches overlap, so a stretch need not keep every worker busy), few
// enough that a run keeps the vectors of a band of J, not of the model.
// In the catalogue benchmark 16 blocks against 64 halved the vectors held
// at J = 80 and cost no time. 0: the default for the pool's size.
int32_t g_windowBlocks = 0;

int32_t WindowBlocks() {
  if (g_windowBlocks > 0) return g_windowBlocks;
  return std::max(16, 2 * Worker::NWorkers());
}

} // namespace

namespace Mixture {
void SetLineWindowBlocks(int32_t blocks) {
  g_windowBlocks = std::max(blocks, 0);
}
} // namespace Mixture

bool TMolecule::AddToSpectrum(TSpectrum* Spectrum, TPrintLevel PrintLevel,
                              const TExcitation& Excitation, std::unique_ptr<Exception>& Problem,
                              TSimulation* Simulation, int32_t InitialJ, int32_t InitialSym,
                              int32_t FinalJ, int32_t FinalSym, TManifold* InitialManifold,
                              TManifold* FinalManifold, int32_t DeltaJ,
                              TTransitionMoments* TransitionMoments,
                              TTransitionMoment* TransitionMoment, TState* InitialState,
                              TState* FinalState, bool WithPerturbations, bool KeepZeroLines,
                              uint8_t OmitNuclei, const TOnAddLine* OnAddLine) {
  if (GetParameter(pAbundance) == 0) return false;
  const bool fields = Simulation->HasFields();
  if (!fields) {
    if (InitialJ < 0) InitialJ = AnyJ;
    if (FinalJ < 0) FinalJ = AnyJ;
  }
  const bool popDist = Spectrum->PopDist;
  if (popDist) {
    TransitionMoment = nullptr;
    FinalJ = InitialJ;
    FinalSym = InitialSym;
    FinalState = InitialState;
  }
  const int32_t mode = Worker::NWorkers() >= 1 && PrintLevel <= TPrintLevel::plLineList ? 1 : 3;
  const int32_t lastPass = mode == 1 && TransitionMoment ? 2 : 3;
  // Each pair's lines are made on the worker that makes its transition
  // matrix and taken back in walk order by the third pass. The jobs go
  // only once no worker is left on them.
  std::optional<TPairLineJobs> pairJobs;
  if (mode == 1 && lastPass == 3 && !popDist && MNode::IsMainThread()) pairJobs.emplace();
  // Each pair is visited once for its lines: serially, or through its job.
  // Only a second pass that fills the cache for the third keeps them.
  const bool linesOnce = lastPass == 3 && (mode == 3 || pairJobs);
  TUnkeptMatrices unkept(linesOnce);
  // Blocks handed out are done when they are waited for, but their workers
  // may still be on their way back to the pool: the caller may clear the
  // caches next, which needs an idle pool.
  struct TIdleAtEnd {
    bool On;
    ~TIdleAtEnd() {
      if (!On) return;
      try {
        // After a failure chunks of the walk may still wait for workers.
        Interlock::Drop();
        Worker::WaitNoBusyWorkers({}, INFINITE);
      } catch (...) {
      }
    }
  } idleAtEnd{mode == 1 && MNode::IsMainThread()};
  const bool deltaFixed = std::abs(DeltaJ) < 100;
  const bool deltaOdd = (DeltaJ & 1) != 0;
  const TMatElemTypes types{TMatElemType::meHrot, TMatElemType::meWidth,
                            TMatElemType::meFloatedDerivatives, TMatElemType::meAllDerivatives};
  const TStaticFields exField = Simulation->GetExField();
  UpdateManifolds();
  const int32_t nm = NManifolds();

  // The groups in walk order.
  std::vector<TWalkGroup> walkGroups;
  int32_t initials = 0;
  for (int32_t i = 0; i < nm; ++i) {
    TManifold* mi = Manifolds[size_t(i)];
    if (InitialManifold ? mi != InitialManifold
                        : !FinalManifold && !mi->GetFlag(TManifold::sInitial))
      continue;
    ++initials;
    for (int32_t j = 0; j < nm; ++j) {
      TManifold* mf = Manifolds[size_t(j)];
      if (FinalManifold) {
        if (mf != FinalManifold) continue;
      } else if (!InitialManifold && j < i && mf->GetFlag(TManifold::sInitial)) {
        continue;
      }
      TTransitionMoments* chain;
      if (popDist) {
        if (i != j) continue;
        chain = Mixture::PopulationConnection;
        if (!chain) throw Mixture::NotYet();
      } else {
        chain = FirstTransitionMoments(mi, mf);
      }
      if (TransitionMoments) {
        while (chain && chain != TransitionMoments)
          chain = chain->NextGroup;
      }
      for (TTransitionMoments* g = chain; g; g = popDist ? nullptr : g->NextGroup) {
        // A level connects only to itself in a population spectrum,
        // whatever rank the standing-in group reports.
        const int32_t R = popDist ? 0 : TransitionMoment ? TransitionMoment->Rank : g->MaxRank;
        int32_t jiLo, jiHi, jfLo, jfHi;
        if (InitialJ != AnyJ) {
          jiLo = jiHi = InitialJ;
          if (FinalJ != AnyJ) {
            jfLo = jfHi = FinalJ;
          } else if (deltaFixed && !deltaOdd) {
            jfLo = jfHi = InitialJ + DeltaJ;
            if (!fields && jfLo < 0) return false;
          } else {
            jfLo = InitialJ - R;
            if (!fields) jfLo = std::max(jfLo, QuantumNumber::SmallestProjection(InitialJ));
            jfHi = InitialJ + R;
          }
        } else if (FinalJ != AnyJ) {
          jfLo = jfHi = FinalJ;
          if (deltaFixed) {
            jiLo = jiHi = FinalJ - DeltaJ;
            if (!fields && jiLo < 0) return false;
          } else {
            jiLo = FinalJ - R;
            if (!fields) jiLo = std::max(jiLo, QuantumNumber::SmallestProjection(FinalJ));
            jiHi = FinalJ + R;
          }
        } else {
          jiHi = mi->FindJMax(-1, 0);
          jiLo = fields ? -jiHi : mi->FindJMin(BaseJ, 0);
          jfHi = mf->FindJMax(jiHi + R, 0);
          jfLo = fields ? -jfHi : mf->FindJMin(jiLo - R, 0);
        }
        const int64_t reach = deltaFixed ? std::abs(int64_t(DeltaJ)) : int64_t(std::abs(R));
        walkGroups.push_back({mi, mf, g, R, reach, jiLo, jiHi, jfLo, jfHi});
      }
    }
  }
  if (nm > 0 && initials == 0) throw ReportException("No Initial States set for ");

  // A whole spectrum whose pairs are each visited once goes J stretch by J
  // stretch, and the vectors of the blocks no later stretch needs are let
  // go: the run holds the vectors of a band of J, not of the whole model.
  // The lines come out in the same order, since the stretches follow the
  // walk. Otherwise each pass covers every group at once.
  const bool stretches = linesOnce && InitialJ == AnyJ && FinalJ == AnyJ && !popDist;
  if (pairJobs) pairJobs->KeepFreedPages = stretches;
  std::vector<std::vector<TWalkPiece>> units;
  std::vector<size_t> lastUnitOf(walkGroups.size(), 0);
  if (stretches) {
    const int32_t target = WindowBlocks();
    for (size_t t = 0; t < walkGroups.size(); ++t) {
      const TWalkGroup& w = walkGroups[t];
      const int64_t perJ = InitialSym < 0 && !fields ? std::max(w.Mi->NSym(), 1) : 1;
      const int64_t width = 2 * std::max<int64_t>(1, (target + perJ - 1) / perJ);
      for (int64_t lo = w.JiLo; lo <= w.JiHi; lo += width)
        units.push_back({{t, lo, std::min<int64_t>(lo + width - 2, w.JiHi)}});
      lastUnitOf[t] = units.empty() ? 0 : units.size() - 1;
    }
  } else {
    units.emplace_back();
    for (size_t t = 0; t < walkGroups.size(); ++t)
      units.back().push_back({t, walkGroups[t].JiLo, walkGroups[t].JiHi});
  }

  // The blocks met so far whose vectors may still be wanted, and whether a
  // piece from unit `from` on asks for a block.
  std::vector<TEigenvalues*> held;
  std::unordered_set<TEigenvalues*> seen;
  // The squared basis sizes of the blocks each stretch met first: what its
  // vectors hold, and about what making them and their pairs costs.
  std::vector<int64_t> squares(units.size(), 0);
  size_t current = 0;
  // On the pool the workers build the bases of the blocks handed out: the
  // first pass does not know which have levels and hands out the final
  // blocks of every initial one that may; the second asks each size (and
  // waits for it, or builds it) before it queues a pair.
  std::optional<TEigenvalues::TBasisOnWorkers> basisOnWorkers;
  if (mode == 1 && MNode::IsMainThread()) basisOnWorkers.emplace();
  std::unordered_set<TEigenvalues*> sized;
  auto hold = [&](TEigenvalues* e) {
    if (!stretches || !e || !seen.insert(e).second) return;
    held.push_back(e);
    if (!basisOnWorkers && e->NBasis > 0) squares[current] += int64_t(e->NBasis) * e->NBasis;
  };
  auto levels = [&](TEigenvalues* e, int32_t pass) {
    if (!e) return false;
    if (!basisOnWorkers || pass == 3) return e->NBasis > 0;
    if (pass == 1) return e->KnownBasisSize() != 0;
    const int32_t n = e->BasisSize();
    if (stretches && n > 0 && sized.insert(e).second) squares[current] += int64_t(n) * n;
    return n > 0;
  };
  auto neededFrom = [&](const TEigenvalues* e, size_t from) {
    for (size_t v = from; v < units.size(); ++v) {
      const TWalkPiece& p = units[v].front();
      const TWalkGroup& w = walkGroups[p.Group];
      const bool asI = e->Manifold == w.Mi, asF = e->Manifold == w.Mf;
      // The later stretches of a group lie higher in J still.
      if ((!asI && !asF) || p.Lo - w.Reach > e->J) {
        v = lastUnitOf[p.Group];
        continue;
      }
      if ((asI && e->J >= p.Lo && e->J <= p.Hi) ||
          (asF && e->J >= p.Lo - w.Reach && e->J <= p.Hi + w.Reach))
        return true;
    }
    return false;
  };
  auto release = [&](size_t from) {
    size_t kept = 0;
    for (TEigenvalues* e : held) {
      if (neededFrom(e, from))
        held[kept++] = e;
      else
        e->ReleaseVectors();
    }
    held.resize(kept);
  };

  // What the second pass met, unit by unit, when it queues the pairs' jobs:
  // every initial block in walk order and the pairs it went on to. The third
  // pass then goes through these again without walking the blocks (a third
  // of the calling thread's walk was looking up blocks, symmetries and
  // allowed pairs a third time): it still waits for each initial block, and
  // for each final one whose pair queued no job, where the walk would; a
  // final block of a job is made by its job.
  struct TPairStep {
    TEigenvalues* Ef;
    int32_t Jf, Sf;
    bool Queued;
  };
  struct TStep {
    size_t Group;
    int32_t J, Sym;
    size_t PairsEnd;
  };
  std::vector<std::vector<TStep>> steps(pairJobs ? units.size() : 0);
  std::vector<std::vector<TPairStep>> pairsMet(steps.size());
  // With derivatives asked for, the walk's final blocks are made for more
  // than a job makes them for.
  const TMixture* mixture = GetMixture();
  const bool jobsMakeFinals = !(mixture && (mixture->GetFlag(TMixture::sShowDerivatives) ||
                                            mixture->GetFlag(TMixture::sShowEstUnc)));
  std::vector<int32_t> symsI, symsF, allF;
  std::unordered_map<uint64_t, TEigenvalues*> finals;
  auto walkPiece = [&](int32_t pass, const TWalkPiece& piece) {
    const TWalkGroup& w = walkGroups[piece.Group];
    TManifold* mi = w.Mi;
    TManifold* mf = w.Mf;
    TTransitionMoments* g = w.G;
    const int32_t R = w.R;
    // A pair's job makes its two blocks first where no worker has yet: the
    // second pass queues the jobs as soon as the blocks have their basis
    // (which the first gave them), without waiting for their vectors.
    const bool wait = pass == 3 || (pass == 2 && !pairJobs);
    Progress::TStage stage(PassTitles[pass] + mf->GetName() + " - " + mi->GetName(), w.JiHi / 2);
    const bool allSymI = fields ? false : InitialSym < 0;
    const bool allSymF = fields ? false : FinalSym < 0;
    const int64_t nJi = w.JiHi >= w.JiLo ? (int64_t(w.JiHi) - w.JiLo) / 2 + 1 : 0;
    const int64_t perJ = allSymI ? mi->NSym() : 1;
    // Every final symmetry, when all are walked, is the same list at every J.
    if (allSymF) Symmetries(allF, this, mf, 0, -1, false);
    // A final block comes up once for each initial block that reaches it:
    // asked of the manifold again, it was looked up, locked and queued
    // again each time (a tenth of the calling thread's walk). The pass's
    // first request did all that needs doing.
    finals.clear();
    const int64_t n = nJi * perJ;
    int64_t a = (piece.Lo - w.JiLo) / 2 * perJ;
    for (int64_t ji64 = piece.Lo; ji64 <= piece.Hi; ji64 += 2) {
      const int32_t Ji = int32_t(ji64);
      Symmetries(symsI, this, mi, Ji, InitialSym, fields);
      for (int32_t Si : symsI) {
        TEigenvalues* Ei = mi->Eigenvalues(Ji, Si, types, exField, wait, PrintLevel, InitialState,
                                           WithPerturbations, OmitNuclei, true);
        if (pass == mode) hold(Ei);
        const bool recording = pass == 2 && pairJobs;
        auto record = [&]() {
          if (recording) steps[current].push_back({piece.Group, Ji, Si, pairsMet[current].size()});
        };
        if (!levels(Ei, pass)) {
          record();
          ++a;
          continue;
        }
        int64_t start = deltaFixed ? int64_t(Ji) + DeltaJ : int64_t(Ji) - R;
        const int64_t end =
            std::min<int64_t>(deltaFixed ? int64_t(Ji) + DeltaJ : int64_t(Ji) + R, w.JfHi);
        start = std::max<int64_t>(start, w.JfLo);
        int64_t nJf = 0;
        for (int64_t jf = start; jf <= end; jf += 2)
          if (!(deltaOdd && jf == Ji)) ++nJf;
        const int64_t m = nJf * (allSymF ? mf->NSym() : 1);
        const int64_t total = 2 * n * m;
        const int32_t total32 = int32_t(std::min<int64_t>(total, INT32_MAX));
        auto report = [&](int64_t pos) {
          Progress::SetProgress(int32_t(std::min<int64_t>(pos, INT32_MAX)), total32, true);
        };
        int64_t b = 0;
        for (int64_t jf64 = start; jf64 <= end; jf64 += 2) {
          const int32_t Jf = int32_t(jf64);
          if (deltaOdd && Jf == Ji) continue;
          report(2 * (m * a + b));
          if (!allSymF) Symmetries(symsF, this, mf, Jf, FinalSym, fields);
          for (int32_t Sf : allSymF ? allF : symsF) {
            const int64_t k = m * a + b;
            ++b;
            if (!fields && !g->Allowed(Ji, Si, Jf, Sf)) continue;
            report(2 * k);
            auto [known, fresh] =
                finals.try_emplace(uint64_t(uint32_t(Jf)) << 32 | uint32_t(Sf), nullptr);
            if (fresh)
              known->second = mf->Eigenvalues(Jf, Sf, types, exField, wait, PrintLevel, FinalState,
                                              WithPerturbations, OmitNuclei, true);
            TEigenvalues* Ef = known->second;
            if (pass == mode) hold(Ef);
            if (pass >= 2 && levels(Ef, pass)) {
              const size_t queued = recording ? pairJobs->Queued() : 0;
              g->AddToSpectrum(Spectrum, Ei, Ef, TransitionMoment, Simulation,
                               pass == 3 || TransitionMoment, PrintLevel, Excitation, Problem,
                               KeepZeroLines, OnAddLine);
              if (recording) pairsMet[current].push_back({Ef, Jf, Sf, pairJobs->Queued() > queued});
            }
            report(2 * k + 1);
          }
        }
        record();
        ++a;
      }
    }
  };
  // The third pass of a unit whose pairs the second queued.
  auto takeJobs = [&](size_t v) {
    const std::vector<TStep>& met = steps[v];
    const std::vector<TPairStep>& pairs = pairsMet[v];
    size_t k = 0;
    const int32_t n = int32_t(std::min<size_t>(met.size(), INT32_MAX));
    size_t s = 0;
    for (const TWalkPiece& piece : units[v]) {
      const TWalkGroup& w = walkGroups[piece.Group];
      Progress::TStage stage(PassTitles[3] + w.Mf->GetName() + " - " + w.Mi->GetName(), w.JiHi / 2);
      for (; s < met.size() && met[s].Group == piece.Group; ++s) {
        const TStep& step = met[s];
        Progress::SetProgress(int32_t(std::min<size_t>(s, INT32_MAX)), n, true);
        TEigenvalues* Ei = w.Mi->Eigenvalues(step.J, step.Sym, types, exField, true, PrintLevel,
                                             InitialState, WithPerturbations, OmitNuclei, true);
        for (; k < step.PairsEnd; ++k) {
          const TPairStep& p = pairs[k];
          TEigenvalues* Ef = p.Ef;
          if (!p.Queued || !jobsMakeFinals) {
            Ef = w.Mf->Eigenvalues(p.Jf, p.Sf, types, exField, true, PrintLevel, FinalState,
                                   WithPerturbations, OmitNuclei, true);
            if (!Ef || Ef->NBasis <= 0) continue;
          }
          w.G->AddToSpectrum(Spectrum, Ei, Ef, nullptr, Simulation, true, PrintLevel, Excitation,
                             Problem, KeepZeroLines, OnAddLine);
        }
      }
    }
    std::vector<TStep>().swap(steps[v]);
    std::vector<TPairStep>().swap(pairsMet[v]);
  };
  const bool reserve = pairJobs && !(OnAddLine && *OnAddLine) &&
                       !Mixture::LineListWanted(PrintLevel) &&
                       typeid(*Spectrum) == typeid(TLineList);
  std::vector<size_t> queuedBy(units.size(), 0);
  const bool overlap = mode == 1 && stretches && lastPass == 3;
  // Stretches [u, end) go together.
  auto runPass = [&](int32_t pass, size_t u, size_t end) {
    // Overlapping stretches leave the chunks of their blocks and pairs
    // queued for the workers and go on; a chunk none was free for when it
    // came goes out now.
    if (overlap) Interlock::Pump(false);
    // Blocks and pairs go out four to a worker (one hand-over each, two
    // thread wake-ups, left the workers idle a third of the time), the last
    // of the walk first: the largest blocks and pairs come last in J, and
    // started last they ran on alone at the end of each pass.
    std::optional<Interlock::TBatch> batch;
    if (pass < 3 && mode == 1 && MNode::IsMainThread()) batch.emplace(4, true, overlap);
    if (pass == 3 && reserve)
      pairJobs->ReserveIn(static_cast<TLineList*>(Spectrum), queuedBy[u],
                          (units.size() - end) / (end - u));
    for (size_t v = u; v < end; ++v) {
      current = v;
      if (pass == 3 && pairJobs) {
        takeJobs(v);
        continue;
      }
      for (const TWalkPiece& piece : units[v])
        walkPiece(pass, piece);
    }
    // Overlapping stretches leave the lines going in while the walk goes on.
    if (pass == 3 && pairJobs) pairJobs->Flush(overlap);
    batch.reset();
    if (pass == 2 && pairJobs) queuedBy[u] = pairJobs->Queued();
  };

  const size_t nu = units.size();
  if (overlap) {
    // On the pool the stretches overlap: while the calling thread takes the
    // lines of one stretch, the pairs of the next and the blocks of the one
    // after it are made.
    // Stretches of small blocks go several together, till they hold about
    // 2^16 vector elements (guessed from the last stretch met): each
    // stretch costs the calling thread about the same to hand out, and a
    // model of small blocks left it the busiest thread. Beyond that the
    // catalogue held more vectors and lines at no gain. A size asked for
    // keeps its stretches; a walk of a few stretches in all still overlaps
    // them.
    constexpr int64_t Together = int64_t(1) << 16;
    const bool merge = g_windowBlocks == 0;
    std::vector<std::pair<size_t, size_t>> together;
    // The stretches whose sizes are known: those the second pass has seen.
    size_t sizedEnd = 0;
    auto next = [&]() {
      const size_t b = together.empty() ? 0 : together.back().second;
      size_t e = b + 1;
      const size_t last = basisOnWorkers ? sizedEnd : b;
      const int64_t guess = last > 0 ? squares[last - 1] : 0;
      const size_t most = std::max<size_t>(1, nu / 3);
      for (int64_t sum = guess; merge && guess > 0 && e < nu && e - b < most && sum < Together;
           sum += guess)
        ++e;
      together.emplace_back(b, e);
    };
    for (size_t k = 0;; ++k) {
      const bool more = nu > 0 && (together.empty() || together.back().second < nu);
      if (more) {
        next();
        runPass(1, together[k].first, together[k].second);
      }
      if (k >= 1 && k - 1 < together.size()) {
        runPass(2, together[k - 1].first, together[k - 1].second);
        sizedEnd = together[k - 1].second;
      }
      if (k >= 2 && k - 2 < together.size()) {
        runPass(3, together[k - 2].first, together[k - 2].second);
        release(k - 1 < together.size() ? together[k - 1].first : nu);
      }
      if (k >= 2 && k - 2 + 1 >= together.size() && !more) break;
    }
    if (pairJobs) pairJobs->FinishCopies();
    Interlock::Pump(true);
  } else {
    for (size_t u = 0; u < nu; ++u) {
      for (int32_t pass = mode; pass <= lastPass; ++pass)
        runPass(pass, u, u + 1);
      if (stretches) release(u + 1);
    }
  }
  return !walkGroups.empty();
}

int32_t TMolecule::MakeLineStrength(TLine& Line, TSimulation* Simulation) {
  Line.Strength = 0;
  if (GetParameter(pAbundance) == 0) return 0;
  TEigenvalues* first = Line.Lower;
  TEigenvalues* second = Line.Upper;
  if (!first || !second) return 0;
  const int32_t i = Line.LowerIndex, j = Line.UpperIndex;
  // The squared element does not depend on which block goes first; the
  // lower one does, as the walk's initial block mostly did, so the matrices
  // the walk cached serve again.
  TTransitionMoments* chain = FirstTransitionMoments(first->Manifold, second->Manifold);
  const bool fields = Simulation->HasFields();
  int32_t count = 0;
  for (TTransitionMoments* g = chain; g; g = g->NextGroup) {
    if (!fields && !g->Allowed(first->J, first->Symmetry, second->J, second->Symmetry)) continue;
    TLine fresh;
    g->MakeLine(fresh, first, second, i, j, Simulation, false);
    if (fresh.Strength > 0) {
      Line.Strength += fresh.Strength;
      ++count;
    }
  }
  return count;
}

double TMolecule::EinsteinA(const TLine& Line, TResonanceUnits Units) {
  if (!Line.Upper) return 0;
  const double factor = Units::IntensityFactor(Line.Position, Units, TIntensityUnits::HzperMolecule,
                                               Line.TransitionType());
  return factor * Line.Strength / Line.Upper->Degeneracy(Line.UpperIndex);
}
