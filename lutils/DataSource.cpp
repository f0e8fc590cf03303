/*
 * Keeps the global list of live data sources, which construction and destruction maintain, and
 * registers the fitter's exception type as an expected one.
 */
#include "lutils/DataSource.h"

#include <algorithm>

#include "utils/UCompat.h"

namespace DataSource {

std::vector<TDataSource*> DataSources;

void Init() {
  UCompat::AddExpectedException<EFitError>();
}

} // namespace DataSource

TDataSource::TDataSource(TComponent* Owner) : m_owner(Owner) {
  DataSource::DataSources.push_back(this);
}

TDataSource::~TDataSource() {
  auto& list = DataSource::DataSources;
  auto it = std::find(list.begin(), list.end(), this);
  if (it != list.end()) list.erase(it);
}
