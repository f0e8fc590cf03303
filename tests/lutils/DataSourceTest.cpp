/*
 * Checks that constructing a data source appends it to the shared DataSources list and that
 * destroying it removes it, and that EFitError counts as an expected exception. The table source
 * is a stub that only makes the abstract class constructible.
 */
#include <gtest/gtest.h>

#include "lutils/DataSource.h"
#include "utils/UCompat.h"

namespace {

class TTableSource : public TDataSource {
public:
  TTableSource() : TDataSource(nullptr) {}
  void AddIndependentVariables(TLex&) override {}
  int32_t NRows() override { return 2; }
  bool GetData(int32_t Row, double& X, double& Observed, double& Weight, bool, int32_t) override {
    X = Row, Observed = 2.0 * Row, Weight = 1;
    return true;
  }
  bool Weighted() override { return false; }
  std::string Caption() override { return "Table"; }
  void SetFitExpr(TExpr*, int32_t) override {}
};

} // namespace

TEST(DataSource, RegisterFollowsLifetimes) {
  // Counted first, because the list is shared by the process and may already hold entries.
  const size_t before = DataSource::DataSources.size();
  auto first = std::make_unique<TTableSource>();
  auto second = std::make_unique<TTableSource>();
  auto third = std::make_unique<TTableSource>();
  ASSERT_EQ(DataSource::DataSources.size(), before + 3);
  EXPECT_EQ(DataSource::DataSources[before], first.get());
  first.reset();
  ASSERT_EQ(DataSource::DataSources.size(), before + 2);
  EXPECT_EQ(DataSource::DataSources[before], second.get()); // later entries moved down
  EXPECT_EQ(DataSource::DataSources[before + 1], third.get());
  // Destroyed out of order of creation, so removal is tried at the front, at the end and on the
  // last one left.
  third.reset();
  second.reset();
  EXPECT_EQ(DataSource::DataSources.size(), before);
}

TEST(DataSource, FitErrorIsExpected) {
  EFitError e("no data");
  EXPECT_STREQ(e.ClassName(), "EFitError");
  EXPECT_TRUE(UCompat::IsExpectedException(e));
}
