// The add-on status window: a loaded library's report, the refusal of a
// second load, a library without a report, and the description copy.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "lforms/AddStat.h"
#include "lutils/AddOnStatus.h"
#include "tests/gui/GuiTest.h"
#include "utils/Expr.h"
#include "utils/Streams.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"
#include "wutils/gui/QtPrompts.h"
#include "wutils/gui/StringGridEx.h"

namespace {

// Scripted answers that also keep the file filter each question gave.
class TFilterPrompts : public TScriptedPrompts {
public:
  std::vector<std::string> Filters;
  bool ChooseOpenFile(const std::string& title, const std::string& filter,
                      std::string& fileName) override {
    Filters.push_back(filter);
    return TScriptedPrompts::ChooseOpenFile(title, filter, fileName);
  }
};

// The libraries the test loaded go again, so every test starts with none.
struct TUnloadAddOns {
  ~TUnloadAddOns() {
    TCaseStringList* l = Expr::LoadedFunctions;
    for (int i = l ? l->Count() - 1 : -1; i >= 0; --i)
      delete l->Extract(i);
  }
};

std::string ClipboardText() {
  TMemoryStream m;
  if (!Clipboard::Current().GetData(Clipboard::Current().TextFormat(), m)) return "(none)";
  return std::string(static_cast<const char*>(m.Memory()), size_t(m.Size()));
}

} // namespace

TEST(AddOnStatusDlg, ListsLoadsAndCopies) {
  TUnloadAddOns unload;
  ASSERT_EQ(Expr::LoadedFunctions->Count(), 0);
  TFilterPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  Clipboard::MemoryClipboard().Clear();
  auto* d = new TAddOnStatusDlg;
  d->show();
  // Nothing loaded: the title row stays as it was.
  EXPECT_EQ(d->S->Cells(0, 0), "dll");
  EXPECT_EQ(d->S->Cells(5, 0), "Extra");
  EXPECT_EQ(d->S->RowCount(), 2);
  EXPECT_EQ(d->S->Cells(0, 1), "");

  prompts.Files = {ORVANTE_TEST_ADDON_FOO};
  QTest::mouseClick(d->BrowseBtn, Qt::LeftButton);
  ASSERT_EQ(prompts.Filters.size(), 1u);
  EXPECT_EQ(prompts.Filters[0], "Addons (lib*.so)|lib*.so|All Files (*.*)|*");
  EXPECT_EQ(QtPrompts::QtFilter(prompts.Filters[0]),
            "Addons (lib*.so) (lib*.so);;All Files (*.*) (*)");
  ASSERT_EQ(d->S->RowCount(), 2);
  EXPECT_EQ(d->S->Cells(0, 1), "libfoo");
  EXPECT_EQ(d->S->Cells(1, 1), "");
  EXPECT_EQ(d->S->Cells(2, 1), "7");
  EXPECT_EQ(d->S->Cells(3, 1), "");
  EXPECT_EQ(d->S->Cells(4, 1), "-1");
  EXPECT_EQ(d->S->Cells(5, 1), "-1");
  EXPECT_EQ(GuiTest::Screenshot(d, "AddOnStatusDlg"), "");
  // A call shows in the next refresh.
  auto* foo = dynamic_cast<TLoadedFunction*>(Expr::LoadedFunctions->Objects(0));
  ASSERT_TRUE(foo);
  const double arg = 21;
  EXPECT_EQ(foo->Value(std::span<const double>(&arg, 1)), 42.0);
  QTest::mouseClick(d->RefreshBtn, Qt::LeftButton);
  EXPECT_EQ(d->S->Cells(2, 1), "8");

  prompts.Files = {ORVANTE_TEST_ADDON_FOO};
  QTest::mouseClick(d->BrowseBtn, Qt::LeftButton);
  ASSERT_FALSE(prompts.Asked.empty());
  EXPECT_NE(prompts.Asked.back().find("libfoo already loaded"), std::string::npos)
      << prompts.Asked.back();
  EXPECT_EQ(Expr::LoadedFunctions->Count(), 1);

  prompts.Files = {ORVANTE_TEST_ADDON_BAR};
  QTest::mouseClick(d->BrowseBtn, Qt::LeftButton);
  ASSERT_EQ(d->S->RowCount(), 3);
  // The list is kept by name: libbar now comes first.
  EXPECT_EQ(d->S->Cells(0, 1), "libbar");
  for (int32_t c = 1; c < 6; ++c)
    EXPECT_EQ(d->S->Cells(c, 1), "") << c;
  EXPECT_EQ(d->S->Cells(0, 2), "libfoo");
  EXPECT_EQ(d->S->Cells(2, 2), "8");

  // A library that cannot be loaded is named by its full path, and not added.
  prompts.Files = {testing::TempDir() + "/libnone.so"};
  QTest::mouseClick(d->BrowseBtn, Qt::LeftButton);
  EXPECT_NE(prompts.Asked.back().find(testing::TempDir() + "/libnone.so"), std::string::npos)
      << prompts.Asked.back();
  EXPECT_EQ(Expr::LoadedFunctions->Count(), 2);

  // Copy: nothing without a library row, the Description with one.
  d->S->setCurrentCell(-1, -1);
  QTest::mouseClick(d->CopyBtn, Qt::LeftButton);
  EXPECT_EQ(ClipboardText(), "(none)");
  d->S->setCurrentCell(1, 3);
  QTest::mouseClick(d->CopyBtn, Qt::LeftButton);
  EXPECT_EQ(ClipboardText(), ""); // libfoo's Description, which it leaves empty

  QTest::mouseClick(d->DoneBtn, Qt::LeftButton);
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(AddOnStatusDlg, nullptr);
}
