/*
 * Carries measured points from a data file into the grid of a data table. ImportDataFile opens the
 * file and passes it, with the connector's class record, to the loader registry, which can build
 * connectors through MakeDataChildConnector. Each connector holds its trace in the three Data
 * arrays until Commit calls Transfer, which rewrites the grid. LoadError, once set by ReportError,
 * makes Transfer do nothing.
 */
#include "lforms/DataLoad.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "lforms/Axes.h"
#include "lforms/BaseDataC.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/Worker.h"
#include "wutils/gui/FormGrid.h"

namespace {

// Either kind of slash ends the folder part, so "C:\data\scan.dat" and "/data/scan.dat" both give
// "scan.dat"; a path without one comes back whole.
std::string WithoutFolder(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::unique_ptr<TExperimentalPlotLoaderConnector>
MakeDataChildConnector(void* owner, const std::string& fileName) {
  return std::make_unique<TDataChildPlotLoaderConnector>(static_cast<TBaseDataChild*>(owner),
                                                         fileName);
}

} // namespace

const TPlotLoaderConnectorClass TDataChildPlotLoaderConnector::Class{
    "TDataChildPlotLoaderConnector", &MakeDataChildConnector};

TDataChildPlotLoaderConnector::TDataChildPlotLoaderConnector(TBaseDataChild* target,
                                                             const std::string& fileName)
    : TInteractivePlotLoaderConnector(target, fileName), Target(target) {
  // A null owner passes through the cast in MakeDataChildConnector unchanged and is stopped here,
  // before a method can use Target.
  if (!Target) throw EInvalidCast("Invalid class typecast");
  // The order fixes the indexes Transfer reads: Data[0] is x, Data[1] is y and Data[2] is Sigma.
  Destinations = {"x", "y", "Sigma"};
}

TDataChildPlotLoaderConnector::~TDataChildPlotLoaderConnector() {
  // A try that did not succeed leaves no window of its own behind.
  if (!Committed())
    for (TBaseDataChild* w : m_made) {
      w->SetModified(false);
      delete w;
    }
}

std::string TDataChildPlotLoaderConnector::GetComment() {
  return Axes::AxesDlg()->GetString(105);
}

void TDataChildPlotLoaderConnector::SetComment(const std::string& s) {
  Axes::AxesDlg()->SetString(105, s);
}

void TDataChildPlotLoaderConnector::ReportError(const std::string& msg, bool fatal) {
  // Fatal errors stick: a later non-fatal report does not clear the flag.
  LoadError = LoadError || fatal;
  TInteractivePlotLoaderConnector::ReportError(msg, fatal);
}

void TDataChildPlotLoaderConnector::SetUnits(int index, TResonanceUnits units) {
  TInteractivePlotLoaderConnector::SetUnits(index, units);
  Target->SetXLabel(Units::TypeOfUnit(units) + "/" + Units::NameOfUnit(units));
}

std::unique_ptr<TExperimentalPlotLoaderConnector> TDataChildPlotLoaderConnector::Another(int n) {
  TBaseDataChild* w = Target->MakeAnother();
  m_made.push_back(w);
  w->SetFileName(WithoutFolder(m_fileName) + "_" + std::to_string(n + 1));
  auto c = std::make_unique<TDataChildPlotLoaderConnector>(w, m_fileName);
  return c;
}

void TDataChildPlotLoaderConnector::Commit() {
  if (Committed()) return;
  Transfer();
  // The further traces commit (and transfer) after this one.
  TInteractivePlotLoaderConnector::Commit();
}

void TDataChildPlotLoaderConnector::Transfer() {
  if (LoadError) return;
  const TDoubleArray& x = Data[0];
  const TDoubleArray& y = Data[1];
  const TDoubleArray& w = Data[2];
  TBaseDataChild& t = *Target;
  // A Sigma array of one value or none counts as no weights; column 3 is then emptied with the
  // other remaining columns.
  t.SetWeighted(w.size() > 1);
  TFormulaGrid& g = *t.Data;
  const size_t n = std::min(x.size(), y.size());
  // Keeps 2 * (n + 1) below within int32_t.
  if (n >= size_t(std::numeric_limits<int32_t>::max() / 2 - 2))
    throw ERangeError("Too many points for a data table");
  g.EndEditing();
  g.BeginUpdate();
  // Leaves spare rows after the data: 10 points in a grid of 11 rows make it grow to 22, while a
  // grid of 12 stays as it is.
  if (g.RowCount() <= int32_t(n) + 1) g.SetRowCount(2 * (int32_t(n) + 1));
  TMatrix& m = g.Matrix();
  const size_t rows = size_t(m.RowCount());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Every editable column: the loaded values, then empty cells, so nothing
  // of what the table held before stays mixed into the loaded data.
  const auto fill = [&](int32_t col, const TDoubleArray* values) {
    if (col > m.ColCount()) return;
    double* p = m.GetPointer(1, col);
    size_t k = 0;
    if (values)
      for (; k < std::min(n, values->size()); ++k)
        p[k] = std::isfinite((*values)[k]) ? (*values)[k] : nan;
    std::fill(p + k, p + rows, nan);
  };
  fill(1, &x);
  fill(2, &y);
  if (t.Weighted()) fill(3, &w);
  for (int32_t c = t.Weighted() ? 4 : 3; c <= t.NEditableCols(); ++c)
    fill(c, nullptr);
  g.EndUpdate();
  // Comes after EndUpdate, when the columns hold their final values.
  t.TableRewritten();
}

namespace DataLoad {

bool ImportDataFile(TBaseDataChild& target, const std::string& fileName) {
  // Opening comes first, so a file that cannot be opened raises before a connector exists.
  TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
  return ExpPlotLoader::TryPlotLoader(Worker::Log(), TDataChildPlotLoaderConnector::Class, &target,
                                      TResonanceUnits::cm1, TIntensityUnits::Arbitrary, false,
                                      false, true, fileName, file);
}

} // namespace DataLoad
