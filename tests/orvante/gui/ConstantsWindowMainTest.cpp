// The constants window in the desktop program: the View menu's item shows
// it bound to the open project, the selector's choice travels in the
// project file, what is being typed is saved, and a new project empties the
// undo list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTreeWidget>

#include "orvante/app/Main.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/gui/ConstFrm.h"
#include "orvante/gui/GuiShell.h"
#include "orvante/gui/MainForm.h"
#include "orvante/molecules/linear/HundA.h"
#include "orvante/node/Global.h"
#include "tests/orvante/gui/FreshHome.h"
#include "wutils/Prompts.h"
#include "wutils/gui/NGrid.h"

namespace fs = std::filesystem;

namespace {

// Runs the constants window inside the real main form instead of on its own. The fixture loads a
// sample project into the document, and Constants() triggers the menu item and hands back the
// window that results. Tests then work on the window, the document or the menu items and read the
// outcome from the model, from a saved file or from the questions the scripted prompts collected.
// Queued events have to be run between an action and its check, which the helpers do for the steps
// they cover.
std::string Read(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ConstantsWindowMain : public testing::Test {
protected:
  // Members are built in declaration order, so prompts and shell exist before the scoped objects
  // that install them. The caption window is set before the file is loaded.
  ConstantsWindowMain() : installedPrompts(prompts), shell(nullptr), installedShell(shell) {
    document = std::make_unique<TMainDocument>();
    form = std::make_unique<TMainForm>(*document);
    shell.CaptionWindow = form.get();
    dir = home.Folder("projects");
    document->LoadFile(std::string(ORVANTE_SAMPLES_DIR) + "/co.ovt", false);
    form->show();
    QApplication::processEvents();
  }
  // The constants window is reached through Instance() and owned by no member, so it is deleted by
  // hand, before the document whose nodes it shows. The form was built on *document and therefore
  // goes first of the two.
  ~ConstantsWindowMain() override {
    if (TConstantsForm* c = TConstantsForm::Instance()) {
      c->hide();
      delete c;
    }
    shell.CaptionWindow = nullptr;
    if (document->Mixture()) document->Mixture()->SetThisModified(false);
    form.reset();
    document.reset();
  }
  TConstantsForm* Constants() {
    form->Item("ConstantsItem")->trigger();
    QApplication::processEvents();
    return TConstantsForm::Instance();
  }
  // The first node of the class in the tree.
  template <class T> T* First(TMNode* n) {
    // Depth first with the node itself tested before its children, so a parent wins over its
    // descendants. n must not be null; a null result means no match in the whole subtree.
    if (auto* t = dynamic_cast<T*>(n)) return t;
    for (int32_t i = 0; i < n->Count(); ++i)
      if (T* t = First<T>(n->GetItem(i))) return t;
    return nullptr;
  }
  void Show(TConstantsForm* c, TMNode* n) {
    c->TreeView->setCurrentItem(TChildForm::FindObject(c->TreeView, n), 0,
                                QItemSelectionModel::ClearAndSelect);
    QApplication::processEvents();
  }

  TFreshHome home;
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts installedPrompts;
  TGuiShell shell;
  Global::TScopedShell installedShell;
  std::unique_ptr<TMainDocument> document;
  std::unique_ptr<TMainForm> form;
  fs::path dir;
};

TEST_F(ConstantsWindowMain, TheViewItemShowsTheWindowBoundToTheProject) {
  TConstantsForm* c = Constants();
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->isVisible());
  EXPECT_EQ(c->BaseNode, document->Mixture());
  ASSERT_GT(c->TreeView->topLevelItemCount(), 0);
  EXPECT_EQ(c->MNodeFromTreeNode(c->TreeView->topLevelItem(0)), document->Mixture());
}

TEST_F(ConstantsWindowMain, TheChosenNodeComesBackWithTheProject) {
  TConstantsForm* c = Constants();
  TState* state = First<TState>(document->Mixture());
  ASSERT_NE(state, nullptr);
  // The name is kept because loading the file again may replace the nodes; after the load, state
  // is not touched and names are compared instead of pointers.
  const std::string name = state->UniqueName(false);
  // Chosen from the selector, as a user does.
  for (int i = 0; i < c->ActiveObject->count(); ++i)
    if (TSettingsForm::ItemObject(c->ActiveObject, i) == state) {
      c->ActiveObject->setCurrentIndex(i);
      // In Qt, setCurrentIndex does not emit activated, which stands for a choice by the user, so
      // the signal is sent by hand.
      emit c->ActiveObject->activated(i);
    }
  QApplication::processEvents();
  ASSERT_EQ(c->CurrentMNode, state);
  const fs::path file = dir / "chosen.ovt";
  document->SaveMixtureTo(file.string());
  // Moves the view off the state after saving, so finding the state again must come from the file
  // and not from a view left unchanged.
  c->ShowItem(document->Mixture());
  document->LoadFile(file.string(), false);
  QApplication::processEvents();
  c->UpdateActions();
  QApplication::processEvents();
  ASSERT_NE(c->CurrentMNode, nullptr);
  EXPECT_EQ(c->CurrentMNode->UniqueName(false), name);
}

TEST_F(ConstantsWindowMain, SaveWhileEditingWritesTheTypedValueAndMarksTheProject) {
  TConstantsForm* c = Constants();
  TState* state = First<TState>(document->Mixture());
  ASSERT_NE(state, nullptr);
  Show(c, state);
  document->Mixture()->SetThisModified(false);
  c->activateWindow();
  c->ParGrid->setFocus();
  c->ParGrid->FocusCell(1, 1, true);
  // The first key opens the editor and takes its place in the text; the remaining keys go to the
  // editor that now has the focus, giving 12345.5.
  QTest::keyClicks(c->ParGrid, QStringLiteral("1"));
  ASSERT_TRUE(c->ParGrid->Editing());
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("2345.5"));
  EXPECT_TRUE(document->Mixture()->Modified());
  const fs::path file = dir / "typed.ovt";
  prompts.Files = {file.string()};
  // No Enter and no change of focus comes before this: the editor is still open when the save
  // starts.
  form->Item("SaveAsItem")->trigger();
  EXPECT_NE(Read(file).find("12345.5"), std::string::npos);
  EXPECT_DOUBLE_EQ(state->GetParameter(1), 12345.5);
}

TEST_F(ConstantsWindowMain, ANewProjectEmptiesTheUndoList) {
  TConstantsForm* c = Constants();
  TState* state = First<TState>(document->Mixture());
  Show(c, state);
  c->ParGrid->SetEditText(1, 1, "3");
  ASSERT_TRUE(c->History().CanUndo());
  // The edit made the project changed: the discard question comes first.
  prompts.Answers = {true};
  form->Item("EmptyMixtureItem")->trigger();
  QApplication::processEvents();
  ASSERT_EQ(prompts.Asked.size(), 1u);
  EXPECT_EQ(prompts.Asked[0], "ConfirmOKCancel: co.ovt has changed: discard?");
  EXPECT_FALSE(c->History().CanUndo());
}

} // namespace
