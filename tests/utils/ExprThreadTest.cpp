// One compiled program on several threads, suspension, and add-on libraries.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "utils/Expr.h"
#include "utils/Worker.h"

namespace {

class TJobWorker : public TWorkerThread {
public:
  using TWorkerThread::TWorkerThread;
  static TWorkerThread* Create(int32_t index, TextChannel& log) {
    return new TJobWorker(index, log);
  }
  std::function<void()> Job;

protected:
  void DoWork() override {
    if (Job) Job();
  }
};

struct PoolGuard {
  explicit PoolGuard(int32_t n) { Worker::StartWorkers(n, &TJobWorker::Create); }
  ~PoolGuard() { Worker::StartWorkers(0); }
};

void RunOnWorker(std::function<void()> job) {
  auto* w = dynamic_cast<TJobWorker*>(Worker::FindWorkerWait());
  ASSERT_NE(w, nullptr);
  w->Job = std::move(job);
  w->StartWork();
}

struct Formula {
  explicit Formula(const std::string& text) {
    lex = new TLex;
    x = new TVariable("x");
    vars.Add(x);
    lex->AddVariables(vars);
    e = std::make_unique<TExpr>(lex, true);
    e->SetText(text);
  }
  TVariableList vars{true, true};
  TVariable* x;
  TLex* lex;
  std::unique_ptr<TExpr> e;
};

// Raises the silent abort on its first call on each thread that arms it.
thread_local bool t_abortNext = false;
double AbortOnce(double x) {
  if (t_abortNext) {
    t_abortNext = false;
    throw EAbort("Operation aborted");
  }
  return x + 1;
}

} // namespace

TEST(ExprThreadTest, TwoThreadsOwnValuesOfOneProgram) {
  PoolGuard pool(2);
  Formula f("x*2");
  std::atomic<int> ready{0}, bad{0};
  double results[2] = {};
  for (int w = 0; w < 2; ++w) {
    RunOnWorker([&, w] {
      f.x->SetValue(10.0 * (w + 1));
      ready.fetch_add(1);
      while (ready.load() < 2)
        std::this_thread::yield();
      // Both threads run the program at the same time, many times over.
      for (int k = 0; k < 20000; ++k) {
        const double v = f.e->Value();
        if (v != 20.0 * (w + 1)) bad.fetch_add(1);
        results[w] = v;
      }
    });
  }
  Worker::WaitNoBusyWorkers({}, 1000);
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(results[0], 20);
  EXPECT_EQ(results[1], 40);
  f.x->SetValue(1);
  EXPECT_EQ(f.e->Value(), 2);

  // Loops and accumulators of one program run on both threads at once.
  f.lex->Options.Include(TLexOption::xImplicitLoopVariables);
  f.e->SetText("sum(1:x, i) + max(1:x, 0-(i-2)^2)");
  ready = 0;
  for (int w = 0; w < 2; ++w) {
    RunOnWorker([&, w] {
      const double n = w == 0 ? 10 : 100;
      f.x->SetValue(n);
      ready.fetch_add(1);
      while (ready.load() < 2)
        std::this_thread::yield();
      for (int k = 0; k < 2000; ++k) {
        const double v = f.e->Value();
        if (v != n * (n + 1) / 2) bad.fetch_add(1);
      }
    });
  }
  Worker::WaitNoBusyWorkers({}, 1000);
  EXPECT_EQ(bad.load(), 0);
}

// A program compiled with no workers addresses the main thread's slots;
// after the pool has started, workers must not run it (they would share
// one slot), and the main thread recompiles it for the pool.
TEST(ExprThreadTest, ProgramCompiledBeforeThePoolIsRecompiled) {
  Worker::StartWorkers(0);
  Formula f("let t := x + 1; t*2");
  f.x->SetValue(3);
  EXPECT_EQ(f.e->Value(), 8);
  EXPECT_FALSE(f.e->Stale());
  PoolGuard pool(2);
  EXPECT_TRUE(f.e->Stale());
  EXPECT_EQ(f.e->Value(), 8); // still right on the main thread
  std::string error;
  RunOnWorker([&] {
    try {
      f.e->Value();
    } catch (const EExprError& e) {
      error = e.Message;
    }
  });
  Worker::WaitNoBusyWorkers({}, 1000);
  EXPECT_EQ(error, "TExpr: Expression compiled for another worker pool; recompile it");
  // A thread the pool never named has no slot of its own at all.
  std::thread([&] {
    try {
      f.e->Value();
      error.clear();
    } catch (const EExprError& e) {
      error = e.Message;
    }
  }).join();
  EXPECT_EQ(error, "TExpr: Evaluation on a thread without a value slot");

  EXPECT_TRUE(f.e->CheckPool());
  EXPECT_FALSE(f.e->Stale());
  EXPECT_FALSE(f.e->CheckPool());
  f.vars.CheckThreadVars();
  std::atomic<int> ready{0};
  double results[2] = {};
  for (int w = 0; w < 2; ++w)
    RunOnWorker([&, w] {
      f.x->SetValue(w + 1);
      ready.fetch_add(1);
      while (ready.load() < 2)
        std::this_thread::yield();
      for (int k = 0; k < 5000; ++k)
        results[w] = f.e->Value();
    });
  Worker::WaitNoBusyWorkers({}, 1000);
  EXPECT_EQ(results[0], 4);
  EXPECT_EQ(results[1], 6);
  EXPECT_EQ(f.e->Value(), 8);
}

// A suspended evaluation belongs to the thread that was interrupted.
TEST(ExprThreadTest, SuspensionIsPerThread) {
  PoolGuard pool(2);
  TMonadicFunction abortOnce(&AbortOnce, "abortonce", "");
  Formula f("x");
  f.lex->AddFunction(&abortOnce, false);
  f.e->SetText("2 * abortonce(x) + 1");
  f.x->SetValue(4);
  f.vars.CheckThreadVars();
  t_abortNext = true;
  EXPECT_THROW(f.e->Value(), EAbort);
  EXPECT_TRUE(f.e->Suspended());
  bool workerSuspended = true;
  double workerValue = 0;
  std::string workerResume;
  RunOnWorker([&] {
    workerSuspended = f.e->Suspended();
    workerValue = f.e->Value();
    try {
      f.e->Value(true);
    } catch (const EExprError& e) {
      workerResume = e.Message;
    }
  });
  Worker::WaitNoBusyWorkers({}, 1000);
  EXPECT_FALSE(workerSuspended);
  EXPECT_EQ(workerValue, 11);
  EXPECT_EQ(workerResume, "TExpr: Not suspended");
  // The main thread picks up where it stopped: the interrupted call again.
  EXPECT_EQ(f.e->Value(true), 11);
  EXPECT_FALSE(f.e->Suspended());
  EXPECT_THROW(f.e->Value(true), EExprError);
}

TEST(ExprThreadTest, AddOnLibraries) {
  Expr::SetAddOnFolder(EXPR_TEST_ADDON_DIR);
  struct Reset {
    ~Reset() { Expr::SetAddOnFolder(""); }
  } reset;
  const TLexOptions addOns{TLexOption::xLoadedFunctions};
  // Arguments arrive last first: 3 + 2*10 + 1*100, and 3 arguments.
  EXPECT_EQ(Expr::EvaluateExpression("'expr_test_addon'(1, 2, 3)", nullptr, addOns), 3123);
  EXPECT_EQ(Expr::EvaluateExpression("\"expr_test_addon\"(7)", nullptr, addOns), 1007);
  int i;
  ASSERT_TRUE(Expr::LoadedFunctions->Find("expr_test_addon", i, true));
  auto* f = dynamic_cast<TLoadedFunction*>(Expr::LoadedFunctions->Objects(i));
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->HasStatus());
  const TLoadedFunction::TStatus st = f->Status();
  EXPECT_EQ(st.LastErr, "ok");
  EXPECT_EQ(st.Info, std::string(255, 'x')); // a full short string comes back whole
  EXPECT_GE(st.Calls, 2);
  EXPECT_EQ(st.Errs, 0);
  EXPECT_EQ(st.Extra, 2.5);

  auto error = [&](const std::string& text) {
    try {
      Expr::EvaluateExpression(text, nullptr, addOns);
    } catch (const EExprFormatError& e) {
      return e.Message;
    }
    return std::string("no error");
  };
  EXPECT_EQ(error("'no_such_addon'(1)"), "TLoadedFunction: Can't load no_such_addon");
  // A formula cannot name a library by path, so opening a file cannot load one.
  EXPECT_EQ(error("'/tmp/evil.so'(1)"),
            "Add-on functions are named by base name only, not by path: /tmp/evil.so");
  EXPECT_EQ(error("'..\\evil'(1)"),
            "Add-on functions are named by base name only, not by path: ..\\evil");
  // Without a folder, a bare name is never handed to the system's loader.
  Expr::SetAddOnFolder("");
  EXPECT_EQ(error("'libm'(1)"), "TLoadedFunction: Can't load libm");
  // Loading by path stays the user's explicit action.
  try {
    Expr::LoadAddOn(std::string(EXPR_TEST_ADDON_DIR) + "/expr_test_addon.so");
    ADD_FAILURE();
  } catch (const EExprFormatError& e) {
    EXPECT_EQ(e.Message, "expr_test_addon already loaded");
  }
  EXPECT_THROW(Expr::LoadAddOn("/nonexistent/dir/other_addon.so"), EExprFormatError);
}
