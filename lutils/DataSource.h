// The abstract source of (x, observed, weight) rows that the general
// expression fitter consumes, the register of every live source, and the
// fitter's exception class.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "utils/RunTime.h"

// Declared by the component model and the expression language; a data source
// only passes them through.
class TComponent;
class TLex;
class TExpr;

// Raised by the general fitter; shown to the user as an expected error.
ORV_DECLARE_EXCEPTION(EFitError, Exception);

class TDataSource {
public:
  // Owner may be null. The new source is appended to DataSource::DataSources.
  explicit TDataSource(TComponent* Owner);
  // Removes the source from DataSource::DataSources.
  virtual ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  TComponent* Owner() const { return m_owner; }

  // Declares the source's independent variables in the expression scanner.
  virtual void AddIndependentVariables(TLex& Lex) = 0;
  virtual int32_t NRows() = 0;
  // The data of one row (numbered from 1) and whether it is usable.
  virtual bool GetData(int32_t Row, double& X, double& Observed, double& Weight, bool SetVariables,
                       int32_t Index) = 0;
  // Whether the source carries weights.
  virtual bool Weighted() = 0;
  // The name shown to the user.
  virtual std::string Caption() = 0;
  // Hands the source the fitted expression and its index.
  virtual void SetFitExpr(TExpr* Expr, int32_t Index) = 0;

private:
  TComponent* m_owner;
};

namespace DataSource {

// Every live source in order of creation. Touched from the main thread only.
extern std::vector<TDataSource*> DataSources;

// Registers EFitError as an expected exception.
void Init();

} // namespace DataSource
