// A table data source for the fitter tests: arrays of x, observed and sigma,
// a weighted flag, rows that can be switched off, and a probe that records
// what the function sees in each evaluating pass.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lutils/DataFitter.h"
#include "utils/Expr.h"
#include "utils/Worker.h"

template <class Base> class TTableSourceT : public Base {
public:
  TTableSourceT() : Base(nullptr) {}
  TTableSourceT(std::vector<double> x, std::vector<double> y, std::vector<double> sigma = {},
                bool weighted = false)
      : Base(nullptr), X(std::move(x)), Y(std::move(y)), Sigma(std::move(sigma)),
        IsWeighted(weighted) {}

  std::vector<double> X, Y, Sigma;
  std::vector<char> Off; // rows (0-based) that GetData refuses
  bool IsWeighted = false;
  std::string Name = "Table";

  // Probe: with ProbeOn, every row handed out with SetVariables records the
  // values of the fitter's variables (in the fitter's order) and its x.
  bool ProbeOn = false;
  std::vector<std::vector<double>> Seen;
  std::vector<double> SeenX;
  // Sets the abort flag when this many evaluating rows were handed out.
  int64_t AbortAfter = -1;
  int64_t EvalRows = 0;
  // The last SetFitExpr and how often it came.
  TExpr* LastExpr = nullptr;
  int32_t LastN = -2;
  int32_t FitExprCalls = 0;

  TDataSourceFitter* CurrentFitter() const {
    return DataFitter::GlobalFitter ? DataFitter::GlobalFitter : this->Fitter();
  }

  // One x for every table: a global fit's function is parsed with its
  // owner's variables only, so the sources share theirs.
  static TVariable& SharedX() {
    static TVariable x("x");
    return x;
  }
  void AddIndependentVariables(TLex& Lex) override { Lex.AddVariable(&SharedX()); }
  int32_t NRows() override { return int32_t(X.size()); }
  bool GetData(int32_t Row, double& x, double& Observed, double& Weight, bool SetVariables,
               int32_t) override {
    const size_t i = size_t(Row - 1);
    if (i < Off.size() && Off[i]) return false;
    x = X[i];
    Observed = Y[i];
    Weight = i < Sigma.size() ? Sigma[i] : 1.0;
    if (SetVariables) {
      TDataSourceFitter* f = CurrentFitter();
      SharedX().SetValue(x);
      if (f) {
        f->ObservedVariable()->SetValue(Observed);
        f->WeightVariable()->SetValue(Weight);
        if (ProbeOn) {
          std::vector<double> v;
          for (TVariable* var : f->Variables)
            v.push_back(var->GetValue());
          Seen.push_back(std::move(v));
          SeenX.push_back(x);
        }
      }
      if (++EvalRows == AbortAfter) Worker::Aborted = true;
    }
    return true;
  }
  bool Weighted() override { return IsWeighted; }
  std::string Caption() override { return Name; }
  void SetFitExpr(TExpr* E, int32_t N) override {
    LastExpr = E;
    LastN = N;
    ++FitExprCalls;
  }
};

using TTableSource = TTableSourceT<TFitterDataSource>;

// Evenly spaced x from x0 in steps of dx, n points, y = f(x).
template <class F>
inline void FillTable(std::vector<double>& x, std::vector<double>& y, int n, double x0, double dx,
                      F f) {
  x.clear();
  y.clear();
  for (int i = 0; i < n; ++i) {
    x.push_back(x0 + dx * i);
    y.push_back(f(x.back()));
  }
}
