// Edit > Copy and Paste of the main window act on the focused control.
#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QMenu>

#include "orvante/app/Main.h"
#include "orvante/gui/MainForm.h"
#include "tests/orvante/gui/FreshHome.h"
#include "utils/Streams.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"
#include "wutils/gui/ExActn.h"
#include "wutils/gui/Log.h"
#include "wutils/gui/NGrid.h"

namespace {
// Returns whatever text the in-memory clipboard holds, as raw bytes, so the tests can compare tabs
// and line ends exactly.
std::string Clip() {
  TMemoryStream m;
  Clipboard::MemoryClipboard().GetData(Clipboard::MemoryClipboard().TextFormat(), m);
  return m.DataString();
}
} // namespace

TEST(MainEditMenu, CopyActsOnTheFocusedControl) {
  TFreshHome home;
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts installed(prompts);
  Clipboard::SetClipboard(nullptr);
  auto document = std::make_unique<TMainDocument>();
  auto form = std::make_unique<TMainForm>(*document);
  form->resize(900, 600);
  form->show();
  QApplication::setActiveWindow(form.get());
  ASSERT_NE(form->ExCopy, nullptr);
  ASSERT_NE(form->ExPaste, nullptr);
  EXPECT_EQ(form->ExCopy->text(), "&Copy");
  EXPECT_EQ(form->ExCopy->shortcut(), QKeySequence("Ctrl+C"));
  EXPECT_EQ(form->ExPaste->text(), "&Paste");
  EXPECT_EQ(form->ExPaste->shortcut(), QKeySequence("Ctrl+V"));
  // They are the Edit menu's items.
  QMenu* edit = form->findChild<QMenu*>("EditMenu");
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->actions().contains(form->ExCopy));
  EXPECT_TRUE(edit->actions().contains(form->ExPaste));

  auto* log = new TLog(form.get());
  log->setGeometry(10, 40, 300, 120);
  log->show();
  log->Add("first");
  log->Add("second");
  auto* grid = new TNumberGrid(form.get());
  grid->setGeometry(320, 40, 300, 200);
  grid->show();
  grid->SetValue(1, 1, 2.5);
  grid->SetValue(1, 2, 7);
  QApplication::processEvents();

  log->setFocus();
  QApplication::processEvents();
  log->Selection().SetSelRect({0, 1, 0, 2});
  form->ExCopy->Update();
  ASSERT_TRUE(form->ExCopy->isEnabled());
  form->ExCopy->trigger();
  EXPECT_EQ(Clip(), "second\n");

  grid->setFocus();
  QApplication::processEvents();
  // Here the corners are grid cells: columns 1 to 2 of row 1. The two values set above share that
  // row, so the copy joins them with a tab and ends the row with a line break.
  grid->SetSelection({1, 1, 2, 1});
  form->ExCopy->Update();
  ASSERT_TRUE(form->ExCopy->isEnabled());
  form->ExCopy->trigger();
  EXPECT_EQ(Clip(), "2.5\t7\n");
  // The form was built on a reference to the document, so it has to go first. Deleting it also
  // deletes the log and the grid, which are its children.
  form.reset();
  document.reset();
}
