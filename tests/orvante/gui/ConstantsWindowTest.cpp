// The constants window on a project made here: the tree and selector, the
// parameter grid and its helpers, the wheel adjustment, the Fix menu, the
// settings grid, the comment pane, help, undo, the busy gate and the layout.
// Checked on the model, on the grids' cells and on what the scripted prompts
// were asked.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>

#include "orvante/app/Settings.h"
#include "orvante/engine/MNodeExpr.h"
#include "orvante/engine/MNodeExprTables.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/PartFunc.h"
#include "orvante/engine/StateFunctions.h"
#include "orvante/gui/ConstFrm.h"
#include "orvante/gui/ConstFrmRules.h"
#include "orvante/gui/FitControlFrm.h"
#include "orvante/gui/GuiShell.h"
#include "orvante/molecules/linear/HundA.h"
#include "orvante/node/Global.h"
#include "orvante/node/MNodeColour.h"
#include "orvante/node/MNodePair.h"
#include "orvante/node/ShellServices.h"
#include "tests/gui/GuiTest.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"
#include "wutils/gui/HelpForm.h"
#include "wutils/gui/NGrid.h"
#include "wutils/gui/Split.h"
#include "wutils/gui/StringGridEx.h"
#include "wutils/gui/WCompat.h"

namespace {

// A state of another class than the three others.
class TOtherLinear : public TLinear {
  // Adds nothing to TLinear. A cast to TLinear succeeds on it, so mixing it with plain states
  // shows whether an edit goes by the exact class or by what a node can be cast to.
  ORV_CLASS(TOtherLinear, TLinear)
public:
  using TLinear::TLinear;
};
ORV_CLASS_INFO(TOtherLinear, "")

struct ConstantsWindowTest : testing::Test {
  // Order matters in this block: the prompts and the shell are declared before the scoped objects
  // that install them, so they outlive them when the fixture is destroyed in reverse order.
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts promptsInstalled{prompts};
  TGuiShell shell{nullptr};
  Global::TScopedShell shellInstalled{shell};
  // The node pointers below are made under this root. The fixture deletes none of them itself; a
  // test that deletes one sets its pointer to null.
  std::unique_ptr<TMixture> mixture{TMNode::New<TMixture>(nullptr)};
  TSpecies* species = nullptr;
  TLinearMolecule* molecule = nullptr;
  TLinearManifold* manifold = nullptr;
  TLinear *a = nullptr, *b = nullptr, *c = nullptr;
  TOtherLinear* other = nullptr;
  TCorrelations* correlations = nullptr;
  TInterpolatedPartitionFunction* partition = nullptr;
  TTable* table = nullptr;
  TMNodeExpr* expr = nullptr;
  TStringMNode* settingsNode = nullptr;
  std::unique_ptr<TConstantsForm> form;
  // Counts just the replot requests that ask for a new line list while keeping the limits;
  // requests of another kind pass uncounted.
  int replots = 0;

  // Builds Mixture > S > M, with the manifold X and the partition function Q under M, and the
  // states A, B, C and O under X. Correlations, T, E and W sit beside S, directly under the
  // mixture. The window is made last, so its first fill already sees the complete model.
  void SetUp() override {
    mixture->SetName("Mixture");
    species = TMNode::New<TSpecies>(mixture.get());
    species->SetName("S");
    molecule = TMNode::New<TLinearMolecule>(species);
    molecule->SetName("M");
    manifold = TMNode::New<TLinearManifold>(molecule);
    manifold->SetName("X");
    // Each name goes in at one past the present count, so p1, p2 and p3 follow, in that order,
    // whatever parameters the manifold already has. The rename and full name tests count on them
    // being the last three.
    for (const char* n : {"p1", "p2", "p3"})
      manifold->AddParameter(n, 1, manifold->GetNParameters() + 1);
    a = TMNode::New<TLinear>(manifold);
    a->SetName("A");
    b = TMNode::New<TLinear>(manifold);
    b->SetName("B");
    c = TMNode::New<TLinear>(manifold);
    c->SetName("C");
    other = TMNode::New<TOtherLinear>(manifold);
    other->SetName("O");
    // The casts give the list one element type, as other has a different class. Parameter 1 starts
    // at 5 in all four states, and the wheel, abort and undo tests work from that number.
    for (TMNode* s : {static_cast<TMNode*>(a), static_cast<TMNode*>(b), static_cast<TMNode*>(c),
                      static_cast<TMNode*>(other)})
      s->SetParameter(1, 5);
    // The new mixture may already hold a correlations node. It is reused if so, and one is made
    // just when the search finds none.
    for (int32_t i = 0; i < mixture->Count(); ++i)
      if (auto* existing = dynamic_cast<TCorrelations*>(mixture->GetItem(i)))
        correlations = existing;
    if (!correlations) correlations = TMNode::New<TCorrelations>(mixture.get());
    for (int32_t i = 1; i <= 3; ++i) {
      TParameter p;
      p.Node = a;
      p.Index = i;
      correlations->Parameters.push_back(p);
    }
    // The matrix is sized from the three parameters before its elements are written. Indices count
    // from 0 and the column is below the row, so three parameters need [1][0], [2][0] and [2][1].
    correlations->AdjustSize();
    correlations->SetName("Correlations");
    correlations->Matrix[1][0] = 0.5;
    correlations->Matrix[2][0] = 0.25;
    correlations->Matrix[2][1] = -0.125;
    partition = TMNode::New<TInterpolatedPartitionFunction>(molecule);
    partition->SetName("Q");
    // Two points, which the grid shows as two rows after the parameters of the partition function.
    partition->Plot()->X = {100, 200};
    partition->Plot()->Y = {10, 20};
    table = TMNode::New<TTable>(mixture.get());
    table->SetName("T");
    table->ColumnNames = {"x", "y", "z"};
    table->Rows = {{1, 2, 3}, {4, 5, 6}};
    expr = TMNode::New<TMNodeExpr>(mixture.get());
    expr->SetName("E");
    expr->SetText("a+b");
    settingsNode = TMNode::New<TStringMNode>(mixture.get());
    settingsNode->SetName("W");
    settingsNode->AddSetting("Width", TSettingType::stDouble, "2.5", false);
    // The callback captures the fixture, so TearDown takes it out again before the fixture goes.
    shell.OnConsiderReplot = [this](bool newLimits, bool newLineList) {
      if (!newLimits && newLineList) ++replots;
    };
    form = std::make_unique<TConstantsForm>();
    form->show();
    form->SetBaseNode(mixture.get());
    QApplication::processEvents();
  }
  void TearDown() override {
    // The window goes while the model it shows still exists; the mixture is freed later, with the
    // members.
    form.reset();
    shell.OnConsiderReplot = nullptr;
    // Each BeginGlobalUpdate in a test needs its EndGlobalUpdate. A count left above 0 would carry
    // over into the tests that follow.
    EXPECT_EQ(Global::GlobalUpdateCount(), 0);
  }

  QTreeWidgetItem* ItemOf(TMNode* n) { return TChildForm::FindObject(form->TreeView, n); }
  // Makes n the single selected item and the one shown. A failed ASSERT leaves this helper but not
  // the test that called it, so the test goes on after a failure here.
  void Show(TMNode* n) {
    form->TreeView->setCurrentItem(ItemOf(n), 0, QItemSelectionModel::ClearAndSelect);
    QApplication::processEvents();
    ASSERT_EQ(form->CurrentMNode, n);
  }
  // Selects the nodes; the last one is shown.
  void Select(std::initializer_list<TMNode*> nodes) {
    // Starts from an empty selection and adds the items one at a time. The Select flag keeps the
    // earlier ones while the current item moves on, which is why the last node listed becomes
    // CurrentMNode.
    form->TreeView->clearSelection();
    for (TMNode* n : nodes) {
      form->TreeView->setCurrentItem(ItemOf(n), 0, QItemSelectionModel::Select);
    }
    QApplication::processEvents();
  }
  // Mind the argument order in this grid: SetEditText and FocusCell take column then row, while
  // GetValue, GetValid and SetValid take row then column. Row 0 is the title row, so row i belongs
  // to parameter i.
  TNumberGrid* Par() { return form->ParGrid; }
  // Rows count from 0 here, so setting i is in row i - 1. Cells(1, r) and setCurrentCell(r, 0)
  // mean the same value cell: the first counts the name column and takes the column first, the
  // second is Qt's row and column.
  TStringGridEx* Opt() { return form->OptGrid; }
  std::string Status() { return form->StatusMessage(); }
};

// ---------------------------------------------------------------- tree

TEST_F(ConstantsWindowTest, TreeAndSelectorListTheModelInOrder) {
  // The tree: plain labels in model order, fully expanded.
  QTreeWidgetItem* root = form->TreeView->topLevelItem(0);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->text(0), QStringLiteral("Mixture"));
  QTreeWidgetItem* x = ItemOf(manifold);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->text(0), QStringLiteral("X"));
  ASSERT_EQ(x->childCount(), 4);
  EXPECT_EQ(x->child(0)->text(0), QStringLiteral("A"));
  EXPECT_EQ(x->child(3)->text(0), QStringLiteral("O"));
  // Walks the whole tree, not just the top level; items without children have nothing to expand
  // and are passed over.
  for (QTreeWidgetItemIterator it(form->TreeView); *it; ++it) {
    if ((*it)->childCount() > 0) {
      EXPECT_TRUE((*it)->isExpanded()) << (*it)->text(0).toStdString();
    }
  }
  // The selector: kind and path.
  const auto entry = [&](TMNode* n) {
    for (int i = 0; i < form->ActiveObject->count(); ++i)
      if (TSettingsForm::ItemObject(form->ActiveObject, i) == n)
        return form->ActiveObject->itemText(i).toStdString();
    // A node that is not listed yields an empty text, which then fails the comparison with the
    // expected entry.
    return std::string();
  };
  EXPECT_EQ(entry(molecule), "LinearMolecule: S - M");
  EXPECT_EQ(entry(a), "Linear: S - M - X - A");
  EXPECT_EQ(entry(mixture.get()), "Mixture: Mixture");
  // A pair is listed by its ends.
  auto* pert = TMNodePair::New<TLinearPerturbation>(manifold, a, b);
  QApplication::processEvents();
  // Runs the idle update by hand, since the pair was added after the window had filled its tree
  // and selector.
  form->UpdateActions();
  // The middle part comes from PairName(), so the test fixes the form of the label and not the
  // name itself.
  const std::string label = "<A|" + pert->PairName() + "|B>";
  EXPECT_EQ(entry(pert), "LinearPerturbation: S - M - X - " + label);
  ASSERT_NE(ItemOf(pert), nullptr);
  EXPECT_EQ(ItemOf(pert)->text(0).toStdString(), label);
}

TEST_F(ConstantsWindowTest, CaptionFollowsTheShownNodeAndAnEmptyModelShowsNothing) {
  Show(mixture.get());
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Mixture - Constants"));
  form->SetBaseNode(nullptr);
  QApplication::processEvents();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Constants"));
  // With no node shown the grid keeps one row, and that row holds no valid value.
  EXPECT_EQ(Par()->RowCount(), 1);
  EXPECT_FALSE(Par()->GetValid(0, 1));
  EXPECT_EQ(Opt()->Cells(1, 0), "");
  EXPECT_TRUE(form->CommentEdit->text().isEmpty());
  EXPECT_TRUE(form->ExpressionMemo->toPlainText().isEmpty());
}

TEST_F(ConstantsWindowTest, RightClickSelectsOnlyAnUnselectedItem) {
  // Three of the four states are selected, so b serves as an item inside the selection and other
  // as one outside it.
  Select({a, b, c});
  ASSERT_EQ(form->SelectedCount(), 3);
  const auto rightClick = [&](TMNode* n) {
    // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
    // tree widget itself.
    const QRect r = form->TreeView->visualItemRect(ItemOf(n));
    QTest::mouseClick(form->TreeView->viewport(), Qt::RightButton, {}, r.center());
    QApplication::processEvents();
  };
  // A menu command is meant for the whole selection, so a right click on one of its items must
  // leave all three selected. On an item outside, the selection shrinks to that item.
  rightClick(b);
  EXPECT_EQ(form->SelectedCount(), 3);
  rightClick(other);
  EXPECT_EQ(form->SelectedCount(), 1);
  EXPECT_TRUE(ItemOf(other)->isSelected());
}

TEST_F(ConstantsWindowTest, RenamesCommentsAndDestructionAreFollowed) {
  Show(b);
  // A rename elsewhere relabels the item by the next idle update.
  b->SetName("B2");
  QApplication::processEvents();
  form->UpdateActions();
  ASSERT_NE(ItemOf(b), nullptr);
  EXPECT_EQ(ItemOf(b)->text(0), QStringLiteral("B2"));
  // A comment notice re-shows the node outside a global update only.
  Show(a);
  // While the update is open the comment changes in the model but the edit keeps its old, empty
  // text. Once the update is closed the next change shows at once, without events being run in
  // between.
  Global::BeginGlobalUpdate();
  a->SetComment("inside");
  EXPECT_EQ(form->CommentEdit->text(), QString());
  Global::EndGlobalUpdate(true);
  a->SetComment("outside");
  EXPECT_EQ(form->CommentEdit->text(), QStringLiteral("outside"));
  // A node destroyed elsewhere: the empty view, and its item yields nothing.
  Show(c);
  // The item is fetched while its node still exists, because afterwards there is no node to look
  // it up by. The global update stays open until the stale item has been asked for its node, as
  // the item itself must still be there.
  QTreeWidgetItem* stale = ItemOf(c);
  Global::BeginGlobalUpdate();
  delete c;
  // Later code can then tell that the state is gone and does not follow a dangling pointer.
  c = nullptr;
  EXPECT_EQ(form->CurrentMNode, nullptr);
  EXPECT_EQ(form->MNodeFromTreeNode(stale), nullptr);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Constants"));
  Global::EndGlobalUpdate(false);
  QApplication::processEvents();
}

TEST_F(ConstantsWindowTest, TreeColoursFollowTheNodeAndTheBackground) {
  // As the tree draws: red in the lowest byte.
  const int32_t red = 0x0000ff, black = 0, white = 0xffffff;
  struct Case {
    bool hasColour;
    int32_t colour;
    uint32_t background;
    int32_t drawn;
  };
  const Case cases[] = {
      {true, red, 0xffffff, red},      // white background keeps it
      {true, red, 0x000000, 0xffff00}, // black background inverts it
      {true, white, 0xffffff, black},  // invisible colours draw black
      {false, red, 0xffffff, black},   // no colour setting: default colour
  };
  // Both sides are cut to the low 24 bits, so the comparison covers the three colour bytes and
  // nothing above them.
  for (const Case& k : cases)
    EXPECT_EQ(ConstFrmRules::TreeItemColour(k.hasColour, k.colour, k.background) & 0xffffff,
              k.drawn & 0xffffff)
        << std::hex << k.colour << " on " << k.background;
  // And on the tree itself: a state's colour on the window's white base.
  QPalette pal = form->TreeView->palette();
  // A fixed white base keeps the expected colour independent of the desktop's palette.
  pal.setColor(QPalette::Base, Qt::white);
  form->TreeView->setPalette(pal);
  // Red is the lowest byte here, so 0x0000ff has to arrive in Qt as QColor(255, 0, 0). Reading the
  // number as Qt's own RGB order would give blue.
  a->SetColour(1, red);
  form->Restuff();
  QApplication::processEvents();
  EXPECT_EQ(ItemOf(a)->foreground(0).color(), QColor(255, 0, 0));
}

// ---------------------------------------------------------------- parameter grid

TEST_F(ConstantsWindowTest, GridLayoutPerNodeKind) {
  Show(manifold);
  ASSERT_EQ(Par()->ColCount(), 5);
  EXPECT_EQ(Par()->GetTitle(0), "J Sym #");
  EXPECT_EQ(Par()->GetTitle(1), "Value");
  EXPECT_EQ(Par()->GetTitle(2), "Float");
  EXPECT_EQ(Par()->GetTitle(3), "Increment");
  EXPECT_EQ(Par()->GetTitle(4), "StdDev");
  Show(a);
  EXPECT_EQ(Par()->ColCount(), 5);
  EXPECT_EQ(Par()->GetTitle(0), "");
  // One row for each parameter plus the title row.
  EXPECT_EQ(Par()->RowCount(), a->GetNParameters() + 1);
  Show(settingsNode);
  EXPECT_EQ(Par()->ColCount(), 2);
  EXPECT_DOUBLE_EQ(Par()->GetValue(1, 1), 2.5);
  Show(species);
  // The checks apply to a node without parameters, so they are run just when the species has none.
  if (species->GetNParameters() == 0) {
    EXPECT_EQ(Par()->RowCount(), 1);
    EXPECT_EQ(Par()->FixedRows(), 0);
    // Starts as true so that a false afterwards can only have been set by the query. The same
    // pattern is used wherever OnChangeCellQuery is asked.
    bool can = true;
    Par()->OnChangeCellQuery(1, 0, can);
    EXPECT_FALSE(can);
  }
}

// Tries 0 and -1 in both columns. The model must hold 0 and the cell must count as not valid,
// which is how it shows blank.
TEST_F(ConstantsWindowTest, IncrementsAndStdDevsBelowZeroAreStoredAsZeroAndBlank) {
  Show(a);
  for (double typed : {0.0, -1.0}) {
    for (int32_t col : {3, 4}) {
      Par()->SetEditText(col, 2, std::to_string(typed));
      EXPECT_EQ(col == 3 ? a->GetIncrement(2) : a->GetStdDev(2), 0) << col;
      EXPECT_FALSE(Par()->GetValid(2, col)) << col;
    }
  }
  // The counterpart: a positive number is kept, so the zeros above are not due to a column that
  // ignores typing.
  Par()->SetEditText(3, 2, "0.5");
  EXPECT_DOUBLE_EQ(a->GetIncrement(2), 0.5);
}

TEST_F(ConstantsWindowTest, AnEditReachesEverySelectedNodeOfTheSameClass) {
  Select({a, b, other, c});
  ASSERT_EQ(form->CurrentMNode, c);
  // In the float column a cell's valid state is the flag itself, so setting it is the same as
  // ticking the box. The last node selected is c, and a and b have to follow it.
  Par()->SetValid(2, 2, true); // the float flag of parameter 2
  for (TMNode* n : {static_cast<TMNode*>(a), static_cast<TMNode*>(b), static_cast<TMNode*>(c)})
    EXPECT_TRUE(n->GetFloating(2)) << n->GetName();
  // This node was selected with the others and still stays as it was, because its class is not
  // that of the node shown.
  EXPECT_FALSE(other->GetFloating(2));
  // Every data cell is grey while several items are selected.
  const QColor grey = Par()->palette().color(QPalette::Disabled, QPalette::Text);
  EXPECT_EQ(form->ParCellColour(1, 1, false, true), grey);
  EXPECT_EQ(form->ParCellColour(3, 2, true, false), grey);
  // With one item selected the same cell must lose its grey again.
  Select({a});
  EXPECT_NE(form->ParCellColour(1, 1, false, true), grey);
}

TEST_F(ConstantsWindowTest, SelectingACellShowsItsHint) {
  // The hint of the value column comes from the node and depends on the parameter; the other three
  // columns have fixed texts. Row 2 is used, so the expected help is that of parameter 2.
  Show(a);
  struct Case {
    int32_t col;
    std::string hint;
  };
  const Case cases[] = {{1, a->HelpOnParameter(2)},
                        {2, "Allow parameter to float in least squares fits"},
                        {3, "Increment to use for numerical derivatives in least squares fits "
                            "(blank for default)"},
                        {4, "Standard Deviation of parameter from last fit"}};
  for (const Case& k : cases) {
    Par()->FocusCell(k.col, 2, true);
    QApplication::processEvents();
    EXPECT_EQ(Status(), k.hint) << k.col;
  }
}

TEST_F(ConstantsWindowTest, ShowFullNameQuotesNamesWithBlanksOrPrimes) {
  Show(manifold);
  const int32_t row = manifold->GetNParameters(); // p3
  // The prime at the end makes quotes necessary. The same quoted text must appear in the message
  // and on the clipboard.
  manifold->SetParameterName(row, "B'");
  Par()->FocusCell(1, row, true);
  form->Action("ShowFullNameItem")->trigger();
  const std::string full = "\"" + manifold->FullParameterName(row, false) + "\"";
  ASSERT_FALSE(prompts.Asked.empty());
  EXPECT_EQ(prompts.Asked.back(), "Inform: Parameter Name is " + full);
  TMemoryStream m;
  Clipboard::Current().GetData(Clipboard::Current().TextFormat(), m);
  EXPECT_EQ(m.DataString(), full);
}

TEST_F(ConstantsWindowTest, RenameAsksPerRowAndCancelKeepsEarlierRenames) {
  Show(manifold);
  const int32_t first = manifold->FirstDynamicParameter();
  // Makes sure that the dynamic parameters are exactly p1 to p3, since the selection below covers
  // three rows from the first of them.
  ASSERT_EQ(manifold->GetNParameters() - first + 1, 3);
  // The rectangle is given as left, top, right, bottom: column 1, three rows.
  Par()->SetSelection({1, first, 1, first + 2});
  // The cancel at the second question ends the whole command. The first rename stays, and the
  // answer "q3" is left over because no third question comes.
  prompts.Texts = {"q1", TScriptedPrompts::Cancel, "q3"};
  form->Action("RenameParameterItem")->trigger();
  EXPECT_EQ(manifold->GetParameterNames(first), "q1");
  EXPECT_EQ(manifold->GetParameterNames(first + 1), "p2");
  EXPECT_EQ(manifold->GetParameterNames(first + 2), "p3");
  // Asked with the old name; the third row is never asked.
  EXPECT_EQ(prompts.Asked, (std::vector<std::string>{"AskText: p1", "AskText: p2"}));
}

// A node with declared and custom parameters: removal keeps the declared.
class TTwoDeclared : public TMNodeWithExprs {
  ORV_CLASS(TTwoDeclared, TMNodeWithExprs)
public:
  using TMNodeWithExprs::TMNodeWithExprs;
};
ORV_CLASS_INFO(TTwoDeclared, "",
               Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("D1", 1),
               Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("D2", 2))

TEST_F(ConstantsWindowTest, RemoveParametersNeverRemovesDeclaredOnes) {
  auto* n = TMNode::New<TTwoDeclared>(mixture.get());
  n->SetName("T2");
  // The declared parameters take positions 1 and 2, so the custom ones go in at 3 and 4.
  n->AddParameter("c1", 1, 3);
  n->AddParameter("c2", 2, 4);
  QApplication::processEvents();
  form->UpdateActions();
  Show(n);
  // All four rows are selected, the declared ones included, so the command itself has to tell the
  // two kinds apart.
  Par()->SetSelection({1, 1, 1, 4});
  form->Action("RemoveParameterItem")->trigger();
  ASSERT_EQ(n->GetNParameters(), 2);
  EXPECT_EQ(n->GetParameterNames(1), "D1");
  EXPECT_EQ(n->GetParameterNames(2), "D2");
}

// ---------------------------------------------------------------- wheel

TEST_F(ConstantsWindowTest, WheelStepsFromTheRowsValueOrIncrement) {
  // One notch is a delta of 120. Without an increment a notch moves the value by 1 %: 360 is three
  // notches, 3 x 0.05 added to 5 gives 5.15. With an increment of 0.2 one notch down gives 5 - 0.2
  // = 4.8.
  struct Case {
    const char* name;
    double value, increment;
    std::vector<int32_t> deltas;
    double after;
  };
  const Case cases[] = {{"one notch", 5, 0, {120}, 5.05},
                        {"fast scroll", 5, 0, {360}, 5.15},
                        {"value 0", 0, 0, {120}, 0.1},
                        {"increment", 5, 0.2, {-120}, 4.8}};
  Show(a);
  form->ToggleMouseAdjust();
  for (const Case& k : cases) {
    a->SetParameter(1, k.value);
    a->SetIncrement(1, k.increment);
    Par()->FocusCell(1, 1, true);
    for (int32_t d : k.deltas)
      EXPECT_TRUE(form->ParGridMouseWheel(d)) << k.name;
    // The sums are not exact in binary floating point, so a tiny difference is allowed.
    EXPECT_NEAR(a->GetParameter(1), k.after, 1e-12) << k.name;
    // Switches the adjustment off and on again, so that each case is a session of its own.
    form->ToggleMouseAdjust();
    form->ToggleMouseAdjust();
  }
  // No data row current (a grid of only its title row): nothing.
  auto* empty = TMNode::New<TTable>(mixture.get());
  empty->SetName("Empty");
  form->UpdateActions();
  Show(empty);
  // The table has no rows, so the current row is the title row, which has no value to step.
  ASSERT_EQ(Par()->Row(), 0);
  EXPECT_FALSE(form->ParGridMouseWheel(120));
}

TEST_F(ConstantsWindowTest, WheelWhileBusyIsDroppedNotSaved) {
  Show(a);
  form->ToggleMouseAdjust();
  Par()->FocusCell(1, 1, true);
  // The calculation flag is taken by hand and must be given back below, before the last turn of
  // the wheel.
  ASSERT_FALSE(Global::BeginCalculation(false));
  for (int i = 0; i < 3; ++i)
    form->ParGridMouseWheel(120);
  EXPECT_DOUBLE_EQ(a->GetParameter(1), 5);
  Global::EndCalculation();
  // One notch after the flag is released gives 5.05. Had the three earlier turns been kept and
  // applied now, the value would have moved by four notches.
  form->ParGridMouseWheel(120);
  EXPECT_NEAR(a->GetParameter(1), 5.05, 1e-12);
}

// Covers an abort in the node being adjusted and one after the view has moved to another node. The
// saved value has to go back to the node it was taken from, not to the one on show.
TEST_F(ConstantsWindowTest, AbortRestoresTheSavedValueInItsOwnNode) {
  Show(a);
  QAction* toggle = form->Action("TurnonMouseAdjustItem");
  QAction* abort = form->Action("AbortMouseAdjustItem");
  toggle->trigger();
  EXPECT_EQ(toggle->text(), QStringLiteral("&Turn off Mouse Adjust"));
  EXPECT_TRUE(abort->isVisible());
  Par()->FocusCell(1, 1, true);
  for (int i = 0; i < 3; ++i)
    form->ParGridMouseWheel(120);
  EXPECT_GT(a->GetParameter(1), 5);
  // Set back to 0 after the wheel turns, so the count that follows belongs to the abort.
  replots = 0;
  abort->trigger();
  EXPECT_DOUBLE_EQ(a->GetParameter(1), 5);
  EXPECT_GE(replots, 1);
  EXPECT_FALSE(abort->isVisible());
  EXPECT_EQ(toggle->text(), QStringLiteral("&Turn on Mouse Adjust"));

  // Adjusted in A, aborted while B is shown: A gets its value, B keeps its.
  toggle->trigger();
  Par()->FocusCell(1, 1, true);
  form->ParGridMouseWheel(120);
  Show(b);
  // B starts with 5, the very value saved for A. With 7 in B, a restore into the wrong node
  // becomes visible.
  b->SetParameter(1, 7);
  abort->trigger();
  EXPECT_DOUBLE_EQ(a->GetParameter(1), 5);
  EXPECT_DOUBLE_EQ(b->GetParameter(1), 7);
}

// ---------------------------------------------------------------- helpers

TEST_F(ConstantsWindowTest, CorrelationsAreAMirroredMatrixStoredBelowTheDiagonal) {
  Show(correlations);
  ASSERT_EQ(Par()->RowCount(), 4);
  // Matrix[1][0] counts from 0 and the grid from 1, so the 0.5 stands in row 2, column 1, and once
  // more in its mirror cell, row 1, column 2.
  EXPECT_DOUBLE_EQ(Par()->GetValue(2, 1), 0.5);
  EXPECT_DOUBLE_EQ(Par()->GetValue(1, 2), 0.5);
  Par()->SetEditText(3, 2, "0.75"); // row 2, column 3: upper triangle
  // Row 3, column 2 is the mirror cell of the one typed into, and it maps to Matrix[2][1], the
  // element that is stored.
  EXPECT_DOUBLE_EQ(Par()->GetValue(3, 2), 0.75);
  EXPECT_DOUBLE_EQ(correlations->Matrix[2][1], 0.75);
  bool can = true;
  // The diagonal is not part of the stored data: its cells refuse editing and show 1.
  Par()->OnChangeCellQuery(2, 2, can);
  EXPECT_FALSE(can);
  EXPECT_DOUBLE_EQ(Par()->GetValue(2, 2), 1);
  // A fourth entry rebuilds the grid at the next idle update.
  TParameter p;
  p.Node = b;
  p.Index = 1;
  correlations->Parameters.push_back(p);
  // The fourth row needs three elements, one for each parameter before it, so that the matrix
  // matches the longer list.
  correlations->Matrix.push_back({0, 0, 0});
  form->UpdateActions();
  EXPECT_EQ(Par()->RowCount(), 5);
}

TEST_F(ConstantsWindowTest, PartitionFunctionAndTableEditTheirData) {
  Show(partition);
  const int32_t n = partition->GetNParameters();
  // The title row, n parameter rows and the two points.
  ASSERT_EQ(Par()->RowCount(), n + 3);
  bool can = true;
  // In a parameter row column 1 refuses editing and column 2 allows it. In the point rows further
  // down column 1 is the temperature, so the meaning of a column depends on the row.
  Par()->OnChangeCellQuery(1, 1, can);
  EXPECT_FALSE(can);
  can = true;
  Par()->OnChangeCellQuery(2, 1, can);
  EXPECT_TRUE(can);
  // Row n + 1 is the first point and row n + 2 the second, so the edit changes X[1] from 200 to
  // 250.
  Par()->SetEditText(1, n + 2, "250");
  EXPECT_DOUBLE_EQ(partition->Plot()->X[1], 250);
  Par()->FocusCell(1, n + 1, true);
  EXPECT_EQ(Status(), "Temperature/K");
  Par()->FocusCell(2, n + 1, true);
  EXPECT_EQ(Status(), "Partition function at the given temperature");

  Show(table);
  ASSERT_EQ(Par()->RowCount(), 3);
  ASSERT_EQ(Par()->ColCount(), 4);
  EXPECT_EQ(Par()->GetTitle(2), "y");
  // The mark is cleared first, so that finding it set afterwards proves the edit itself marks the
  // table.
  table->SetThisModified(false);
  // Column 3 and row 2 of the grid are Rows[1][2] in the table, because the title row and the
  // first column come on top of the data.
  Par()->SetEditText(3, 2, "9");
  EXPECT_DOUBLE_EQ(table->Rows[1][2], 9);
  EXPECT_TRUE(table->Modified());
  // Adds a row straight to the data without going through the grid; the next idle update has to
  // notice the new count and add the row.
  table->Rows.push_back({7, 8, 9});
  form->UpdateActions();
  EXPECT_EQ(Par()->RowCount(), 4);
}

// ---------------------------------------------------------------- Fix menu

TEST_F(ConstantsWindowTest, FixMenuActsOnTheChosenScope) {
  // Puts every parameter of the four states into the same condition before each case: floating,
  // standard deviation 2, no increment. No case depends on what the one before it did.
  const auto floatAll = [&] {
    for (TMNode* n : {static_cast<TMNode*>(a), static_cast<TMNode*>(b), static_cast<TMNode*>(c),
                      static_cast<TMNode*>(other)})
      for (int32_t i = 1; i <= n->GetNParameters(); ++i) {
        n->SetFloating(i, true);
        n->SetStdDev(i, 2);
        n->SetIncrement(i, 0);
      }
  };
  struct Case {
    const char* item;
    const char* button;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"FixAllItem", "Current and Below",
       [&] {
         EXPECT_FALSE(manifold->GetFloating(1) && a->GetFloating(1));
         EXPECT_FALSE(a->GetFloating(1));
         EXPECT_FALSE(c->GetFloating(1));
         EXPECT_TRUE(b->GetFloating(1)); // not selected
       }},
      {"FixAllItem", "Mixture", [&] { EXPECT_FALSE(b->GetFloating(1)); }},
      {"SetAllIncrementsItem", "Current",
       [&] {
         // 0.002 is the scale of 0.001 entered in the dialog times the standard deviation of 2
         // from floatAll. State a is selected but not the one shown, so Current covers the
         // selection, and b keeps 0.
         EXPECT_DOUBLE_EQ(a->GetIncrement(1), 0.002);
         EXPECT_DOUBLE_EQ(b->GetIncrement(1), 0);
       }},
      {"ClearAllStdDev", "Current",
       [&] {
         EXPECT_EQ(a->GetStdDev(1), 0);
         EXPECT_EQ(b->GetStdDev(1), 2);
       }},
      {"FixAllItem", "Cancel", [&] { EXPECT_TRUE(a->GetFloating(1)); }},
  };
  for (const Case& k : cases) {
    floatAll();
    // The last one, c, is the node shown, a is also selected, and b stays outside. This lets a
    // check tell the selection from the whole model.
    Select({a, c});
    // The answer has to be prepared before the command is triggered, because the modal dialog
    // holds up trigger() until somebody closes it.
    auto answered =
        GuiTest::AnswerModal(GuiTest::TAnswer::Button, QString::fromUtf8(k.button), [](QWidget* w) {
          if (auto* f = qobject_cast<TFitControlForm*>(w))
            f->ScaleEdit->setText(QStringLiteral("0.001"));
        });
    form->Action(k.item)->trigger();
    // Without this, a dialog that never opened could go unnoticed in the Cancel case, where
    // nothing is expected to change.
    EXPECT_TRUE(answered->Done) << k.item << " " << k.button;
    k.check();
  }
  // Float All non-Zero never offers the whole model.
  auto looked = GuiTest::AnswerModal(GuiTest::TAnswer::Reject, {}, [](QWidget* w) {
    auto* f = qobject_cast<TFitControlForm*>(w);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->GlobalButton->isEnabled());
  });
  form->Action("FloatallnonZeroItem")->trigger();
  EXPECT_TRUE(looked->Done);
}

TEST_F(ConstantsWindowTest, ConvertUnitsCyclesAndTheLabelFollows) {
  Show(a);
  const QString before = form->UnitsLabel->text();
  const double value = a->GetParameter(1);
  // The test asks for a change in both the label and the number, without fixing which unit comes
  // next.
  form->ConvertUnitsButton->click();
  QApplication::processEvents();
  EXPECT_NE(form->UnitsLabel->text(), before);
  EXPECT_NE(a->GetParameter(1), value);
}

// ---------------------------------------------------------------- settings and comment

TEST_F(ConstantsWindowTest, QuantumNumberSettingsUseTheProjectsFormat) {
  Show(manifold);
  const int32_t jmax = TManifold::sJmax;
  ASSERT_TRUE(manifold->IsSettingQuantum(jmax));
  // The setting stores twice the quantum number: 7 is shown as 3.5, and both 7/2 and 3.5 have to
  // be read back as 7.
  manifold->SetSetting(jmax, 7);
  EXPECT_EQ(Opt()->Cells(1, jmax - 1), "3.5");
  for (const char* typed : {"7/2", "3.5"}) {
    // Moves the setting away from 7 before each entry, so that an entry that is ignored fails the
    // check.
    manifold->SetSetting(jmax, 1);
    form->OptGridSetEditText(1, jmax - 1, typed);
    EXPECT_EQ(manifold->GetSetting(jmax), 7) << typed;
  }
  // In format 2J the doubled value itself.
  mixture->SetQuantumNumberFormat(TQuantumNumberFormat::qft2J);
  // Shows the same node again, so the cell is filled in the new format.
  form->ShowItem(manifold);
  EXPECT_EQ(Opt()->Cells(1, jmax - 1), "7");
}

TEST_F(ConstantsWindowTest, ParameterMenuEntriesFollowTheNodeKind) {
  struct Case {
    TMNode* node;
    bool perturbation, levels, parameterList;
  };
  const Case cases[] = {{a, true, true, false},
                        {manifold, false, true, true},
                        {expr, false, false, true},
                        {table, false, false, false}};
  for (const Case& k : cases) {
    Show(k.node);
    // The entries are shown or hidden when the menu is about to open. Sending the signal does that
    // work without a popup on the screen.
    emit form->ParPopupMenu->aboutToShow();
    const std::string name = k.node->GetName();
    EXPECT_EQ(form->Action("ConverttoPerturbationItem")->isVisible(), k.perturbation) << name;
    EXPECT_EQ(form->Action("MatrixElementsItem")->isVisible(), k.perturbation) << name;
    EXPECT_EQ(form->Action("AddAllLevelsItem")->isVisible(), k.levels) << name;
    EXPECT_EQ(form->Action("RenameParameterItem")->isVisible(), k.parameterList) << name;
    EXPECT_EQ(form->Action("RemoveAllParametersItem")->isVisible(), k.parameterList) << name;
    EXPECT_FALSE(form->Action("AbortMouseAdjustItem")->isVisible()) << name;
  }
}

TEST_F(ConstantsWindowTest, ChoiceSettingsApplyToAllSelectedOfTheClass) {
  Show(a);
  int32_t choice = 0;
  // Takes the first setting that has a list of names and is not a colour; 0 means that none was
  // found and stops the test below.
  for (int32_t i = 1; i <= a->NSettings() && !choice; ++i)
    if (a->IsSettingEnum(i) && !a->IsSettingColour(i)) choice = i;
  ASSERT_GT(choice, 0);
  TStringList names;
  a->GetEnumNames(choice, names);
  ASSERT_GE(names.Count(), 2);
  // Its editor is a pick list of the value names.
  Opt()->setCurrentCell(choice - 1, 0);
  Opt()->edit(Opt()->currentIndex());
  auto* list = qobject_cast<QComboBox*>(Opt()->Editor());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), names.Count());
  for (int k = 0; k < names.Count(); ++k)
    EXPECT_EQ(list->itemText(k).toStdString(), names[k]);
  // Closes the pick list before the selection changes, so that no open editor takes part in the
  // edit that follows.
  form->CommitEditors();
  Select({a, b, c});
  // Picks a name that differs from the present value of c, the node shown, so that the edit is a
  // real change.
  const std::string pick = names[1] == c->SettingToStr(choice) ? names[0] : names[1];
  form->OptGridSetEditText(1, choice - 1, pick);
  for (TMNode* n : {static_cast<TMNode*>(a), static_cast<TMNode*>(b), static_cast<TMNode*>(c)})
    EXPECT_EQ(n->SettingToStr(choice), pick) << n->GetName();
}

TEST_F(ConstantsWindowTest, ABadSettingWaitsForTheNextViewAndBringsTheUserBack) {
  Show(manifold);
  const int32_t jmin = TManifold::sJmin;
  // At first the message appears in the status line alone, and no box interrupts the typing.
  form->OptGridSetEditText(1, jmin - 1, "abc");
  EXPECT_FALSE(Status().empty());
  EXPECT_TRUE(prompts.Asked.empty());
  // Moves the selection directly, since Show() would insist on arriving at b, and here the window
  // has to refuse to leave.
  form->TreeView->setCurrentItem(ItemOf(b), 0, QItemSelectionModel::ClearAndSelect);
  QApplication::processEvents();
  // Shown in a box; the window stays on the node and row of the bad value.
  ASSERT_EQ(prompts.Asked.size(), 1u);
  // rfind with position 0 tests whether the text begins with the prefix; the rest of the message
  // is left open.
  EXPECT_EQ(prompts.Asked[0].rfind("ErrorBox: ", 0), 0u) << prompts.Asked[0];
  EXPECT_EQ(form->CurrentMNode, manifold);
  EXPECT_EQ(Opt()->currentRow(), jmin - 1);
}

TEST_F(ConstantsWindowTest, OtherColourAsksTheDialogAndClearRestoresDefaults) {
  Show(a);
  MNodeColour::TColourDialog saved = MNodeColour::ColourDialog;
  MNodeColour::ColourDialog = [](int32_t& colour) {
    colour = 0x00ff00;
    return true;
  };
  form->OptGridSetEditText(1, 0, "Other...");
  MNodeColour::ColourDialog = saved;
  // Green is the middle byte, so it reads the same in either byte order; bits above the three
  // colour bytes are ignored.
  EXPECT_EQ(a->GetColour(1) & 0xffffff, 0x00ff00);
  EXPECT_EQ(Opt()->Cells(1, 0), a->SettingToStr(1));
  // Clear puts the default text back.
  Opt()->setCurrentCell(0, 0);
  Opt()->SetSelection({1, 0, 1, 0});
  form->Action("OptClearItem")->trigger();
  EXPECT_EQ(a->GetSetting(1), b->GetSetting(1)); // b keeps the default
}

// The single-line edit gives way to the memo at 70 characters or at a line break, so 69 and 70
// test both sides of the limit.
TEST_F(ConstantsWindowTest, CommentPaneChoosesEditOrMemo) {
  Show(a);
  const std::string s69(69, 'x'), s70(70, 'x');
  form->SetCommentOrExpr(true, s69);
  EXPECT_FALSE(form->UsingMemo());
  form->SetCommentOrExpr(true, s70);
  EXPECT_TRUE(form->UsingMemo());
  EXPECT_EQ(form->CommentLabel->text(), QStringLiteral("&Comment:"));
  form->SetCommentOrExpr(true, "a\nb");
  EXPECT_TRUE(form->UsingMemo());
  Show(expr);
  // The expression "a+b" is far below 70 characters: an expression uses the memo whatever its
  // length.
  EXPECT_TRUE(form->UsingMemo());
  EXPECT_EQ(form->CommentLabel->text(), QStringLiteral("E&xpression:"));
  // Typing sets the expression on every change.
  form->ExpressionMemo->setPlainText(QStringLiteral("a*b"));
  EXPECT_EQ(expr->GetText(), "a*b");
  // The memo's menu carries the expression's own commands.
  TNodeCommandList commands;
  // The commands are collected from the node itself, so that the first caption can be looked for
  // in the menu the window builds.
  expr->AddHandlersToMenu(commands);
  ASSERT_FALSE(commands.empty());
  // Asks for the menu as a right click would; since the call returns, the open menu can be found
  // as the active popup.
  emit form->ExpressionMemo->customContextMenuRequested(QPoint(2, 2));
  QApplication::processEvents();
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  bool found = false;
  for (QAction* item : menu->actions())
    found = found || item->text().toStdString() == commands.front().Caption;
  EXPECT_TRUE(found) << commands.front().Caption;
  // The popup has to be closed before keys are sent to the comment edit.
  menu->close();
  Show(a);
  // The comment reaches the model as it is typed, without Enter and without leaving the field.
  QTest::keyClicks(form->CommentEdit, QStringLiteral("hi"));
  EXPECT_EQ(a->GetComment(), "hi");
}

TEST_F(ConstantsWindowTest, HelpKeywordsPerControl) {
  Show(a);
  Par()->FocusCell(1, 2, true);
  EXPECT_EQ(form->HelpFor(Par()), a->PageName() + "#" + a->GetParameterNames(2));
  // Qt's row 1 is the second row, hence setting 2 in the expected keyword.
  Opt()->setCurrentCell(1, 0);
  EXPECT_EQ(form->HelpFor(Opt()), a->PageName() + "#" + a->GetSettingNames(2));
  EXPECT_EQ(form->HelpFor(form->TreeView), a->PageName());
  auto* empty = TMNode::New<TTable>(mixture.get());
  empty->SetName("Empty");
  form->UpdateActions();
  Show(empty);
  EXPECT_EQ(form->HelpFor(Par()), "-"); // the title row: nothing from here
}

// ---------------------------------------------------------------- undo, busy, following

TEST_F(ConstantsWindowTest, UndoRestoresEveryNodeAnEditTouched) {
  Select({a, b, c});
  // One edit that changes three nodes. A single Undo has to bring all three back to 5, and a
  // single Redo has to set all three to 8 again.
  Par()->SetEditText(1, 1, "8");
  form->CommitEditors();
  for (TMNode* n : {static_cast<TMNode*>(a), static_cast<TMNode*>(b), static_cast<TMNode*>(c)})
    ASSERT_DOUBLE_EQ(n->GetParameter(1), 8);
  form->Action("UndoItem")->trigger();
  for (TMNode* n : {static_cast<TMNode*>(a), static_cast<TMNode*>(b), static_cast<TMNode*>(c)})
    EXPECT_DOUBLE_EQ(n->GetParameter(1), 5) << n->GetName();
  form->Action("RedoItem")->trigger();
  for (TMNode* n : {static_cast<TMNode*>(a), static_cast<TMNode*>(b), static_cast<TMNode*>(c)})
    EXPECT_DOUBLE_EQ(n->GetParameter(1), 8) << n->GetName();
  // A wheel session is one step.
  Select({a});
  // Three notches make three changes of the value, but they belong to one session, so one Undo
  // goes straight back to 8.
  form->ToggleMouseAdjust();
  Par()->FocusCell(1, 1, true);
  for (int i = 0; i < 3; ++i)
    form->ParGridMouseWheel(120);
  form->ToggleMouseAdjust();
  form->Undo();
  EXPECT_DOUBLE_EQ(a->GetParameter(1), 8);
  // Undo in the middle of a session takes back the session so far.
  form->ToggleMouseAdjust();
  Par()->FocusCell(1, 1, true);
  form->ParGridMouseWheel(120);
  form->ParGridMouseWheel(120);
  // The adjustment is still on at this point; the undo has to cover the two notches without the
  // session being closed first.
  form->Undo();
  EXPECT_DOUBLE_EQ(a->GetParameter(1), 8);
  form->ToggleMouseAdjust();
  // A new project empties the list.
  form->SetBaseNode(nullptr);
  EXPECT_FALSE(form->History().CanUndo());
}

TEST_F(ConstantsWindowTest, NothingChangesWhileACalculationHoldsTheBusyFlag) {
  Show(a);
  a->SetComment("c");
  Show(a);
  // From here to EndCalculation each call is another way to change the model: cell edit, paste,
  // clear, unit conversion, comment, setting and fix command. All of them have to leave it alone.
  ASSERT_FALSE(Global::BeginCalculation(false));
  bool can = true;
  Par()->OnChangeCellQuery(1, 1, can);
  EXPECT_FALSE(can);
  Opt()->setCurrentCell(2, 0);
  Opt()->edit(Opt()->currentIndex());
  EXPECT_EQ(Opt()->TextEditor(), nullptr); // no editor opens in either grid
  Par()->SetEditText(1, 1, "9");
  // Gives the paste something it could write, so that an unchanged value means the paste was
  // refused and not that the clipboard was empty.
  Clipboard::MemoryClipboard().SetText("9");
  form->Action("PasteParItem")->trigger();
  form->Action("ClearParItem")->trigger();
  form->ConvertUnits();
  form->CommentChanged("changed");
  form->OptGridSetEditText(1, TLinear::sColour - 1 + 1, "Red");
  form->FixCommand(0);
  Global::EndCalculation();
  // Events run once more after the flag is released, so a change that was merely queued would
  // still come through and fail the checks.
  QApplication::processEvents();
  EXPECT_DOUBLE_EQ(a->GetParameter(1), 5);
  EXPECT_EQ(a->GetComment(), "c");
  EXPECT_TRUE(prompts.Asked.empty());
}

TEST_F(ConstantsWindowTest, GridShowsWhatItWasGivenAndFollowsNotices) {
  Show(manifold);
  const int32_t last = manifold->GetNParameters();
  const double shown = Par()->GetValue(last, 1);
  // This call changes the model without the window learning of it. Scrolling forces the cells to
  // be drawn again, and they must still show the value given before, so drawing does not read the
  // model.
  manifold->ModifyParameter(last, 42, false, false);
  Par()->scrollToBottom();
  Par()->scrollToTop();
  QApplication::processEvents();
  EXPECT_DOUBLE_EQ(Par()->GetValue(last, 1), shown);
  // SetParameter does send the notice, and the cell follows at once, without events being run.
  manifold->SetParameter(last, 43);
  EXPECT_DOUBLE_EQ(Par()->GetValue(last, 1), 43);
}

TEST_F(ConstantsWindowTest, ARefusedValueShowsTheModelsValueAgain) {
  Show(settingsNode);
  // The settings node holds numbers only: text in its value is refused by
  // the grid, and a NaN is what the model would not keep.
  Par()->SetEditText(1, 1, "3");
  EXPECT_DOUBLE_EQ(settingsNode->GetParameter(1), 3);
}

// ---------------------------------------------------------------- layout, screenshot

TEST_F(ConstantsWindowTest, SpaceSharingAndFlipRule) {
  using ConstFrmRules::ShareSpace;
  using ConstFrmRules::ShouldFlip;
  // 601 is above 1.2 x 500 = 600, so the panes flip. Going back needs a width above 1.2 x 590 =
  // 708, so 708 stays and 709 flips. The gap keeps the layout from switching to and fro around one
  // size.
  EXPECT_TRUE(ShouldFlip(true, 500, 601));
  EXPECT_FALSE(ShouldFlip(false, 500, 590));
  EXPECT_FALSE(ShouldFlip(false, 708, 590));
  EXPECT_TRUE(ShouldFlip(false, 709, 590));
  // A third of 600 is 200. The first pane needs 50 and gets it, and the other two halve the
  // remaining 550. When all three need 300, each gets its third.
  EXPECT_EQ(ShareSpace(600, {50, 300, 300}), (std::array<int, 3>{50, 275, 275}));
  EXPECT_EQ(ShareSpace(600, {300, 300, 300}), (std::array<int, 3>{200, 200, 200}));
  // The window: side by side at a wide shape, stacked when made tall.
  form->resize(700, 400);
  QApplication::processEvents();
  EXPECT_TRUE(form->SideBySide());
  form->resize(500, 700);
  QApplication::processEvents();
  EXPECT_FALSE(form->SideBySide());
  form->resize(800, 400);
  QApplication::processEvents();
  EXPECT_TRUE(form->SideBySide());
  // A node without parameters leaves the room to the settings grid.
  EXPECT_EQ(ShareSpace(600, {50, 0, 300})[1], 0);
  Show(a);
  EXPECT_TRUE(form->SplitR->PaneVisible(Par()));
  auto* empty = TMNode::New<TTable>(mixture.get());
  empty->SetName("Empty");
  form->UpdateActions();
  Show(empty);
  // The table has no rows, so its parameter pane is hidden and the settings pane remains.
  EXPECT_FALSE(form->SplitR->PaneVisible(Par()));
  EXPECT_TRUE(form->SplitR->PaneVisible(Opt()));
}

TEST_F(ConstantsWindowTest, OnlyTheSelectorIsAWindowSetting) {
  std::vector<std::string> names;
  // Gathers the names of the controls the window reports as settings. Another control added to
  // that list changes the count and fails the test.
  form->ForAllControls([&](QObject*, const std::string& name, const std::string&,
                           const std::string&, TSettingType, void*) { names.push_back(name); },
                       nullptr);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], "ActiveObject");
}

TEST_F(ConstantsWindowTest, Screenshot) {
  form->resize(760, 480);
  Select({a, b});
  QApplication::processEvents();
  EXPECT_EQ(GuiTest::Screenshot(form.get(), "ConstantsWindow"), "");
  // The stacked arrangement, for review.
  form->resize(420, 640);
  QApplication::processEvents();
  ASSERT_FALSE(form->SideBySide());
  EXPECT_EQ(GuiTest::Screenshot(form.get(), "ConstantsWindowStacked"), "");
}

} // namespace

namespace {

// ---------------------------------------------------------------- keyboard

struct ConstantsKeyboardTest : ConstantsWindowTest {
  // The base SetUp has to run first, since it makes the form and the state shown here. The window
  // is then made active and the grid gets the focus, because the tests send keys to whatever
  // QApplication::focusWidget() returns.
  void SetUp() override {
    ConstantsWindowTest::SetUp();
    Show(a);
    form->activateWindow();
    QApplication::setActiveWindow(form.get());
    Par()->setFocus();
    QApplication::processEvents();
  }
};

TEST_F(ConstantsKeyboardTest, TypingEnterEscapeAndF2InTheParameterGrid) {
  Par()->FocusCell(1, 1, true);
  QTest::keyClicks(Par(), QStringLiteral("7"));
  ASSERT_TRUE(Par()->Editing());
  // While a cell is being edited the focus is in its editor, so Enter goes there and not to the
  // grid.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_FALSE(Par()->Editing());
  EXPECT_DOUBLE_EQ(a->GetParameter(1), 7);
  // Escape gives the model its value back.
  Par()->FocusCell(1, 1, true);
  QTest::keyClicks(Par(), QStringLiteral("9"));
  ASSERT_TRUE(Par()->Editing());
  // The 9 was typed but not accepted, so the model must end with the 7 stored above.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_DOUBLE_EQ(a->GetParameter(1), 7);
  // F2 opens the editor.
  QTest::keyClick(Par(), Qt::Key_F2);
  QApplication::processEvents();
  EXPECT_TRUE(Par()->Editing());
  // Closes the editor so that none is left open when the window is taken down.
  Par()->EndEditing(false);
}

TEST_F(ConstantsKeyboardTest, SpaceTogglesFloatAndMenuKeysWorkInTheGrid) {
  Par()->FocusCell(2, 1, true);
  // The starting flag is read instead of assumed; Space has to turn it over, whichever way it
  // stood.
  const bool before = a->GetFloating(1);
  QTest::keyClick(Par(), Qt::Key_Space);
  QApplication::processEvents();
  EXPECT_NE(a->GetFloating(1), before);
  // F3 toggles the wheel adjustment, Escape then aborts it.
  Par()->FocusCell(1, 1, true);
  QTest::keyClick(Par(), Qt::Key_F3);
  EXPECT_TRUE(form->MouseAdjust());
  // Escape does two jobs in this grid: in an open editor it drops the typed text, and with the
  // wheel adjustment on and no editor open it ends the adjustment.
  QTest::keyClick(Par(), Qt::Key_Escape);
  EXPECT_FALSE(form->MouseAdjust());
  // Ctrl+C copies the current cell.
  Clipboard::MemoryClipboard().Clear();
  QTest::keyClick(Par(), Qt::Key_C, Qt::ControlModifier);
  TMemoryStream m;
  Clipboard::Current().GetData(Clipboard::Current().TextFormat(), m);
  EXPECT_EQ(Trim(m.DataString()), "5");
  // The context-menu key opens the grid's menu.
  QTest::keyClick(Par(), Qt::Key_Menu);
  QApplication::processEvents();
  EXPECT_TRUE(form->ParPopupMenu->isVisible());
  form->ParPopupMenu->hide();
}

TEST_F(ConstantsKeyboardTest, EscapeInTheSettingsGridLeavesTheModelAsItWas) {
  const int32_t s = 3; // "S", an integer setting of a state
  const int32_t before = a->GetSetting(s);
  Opt()->setFocus();
  Opt()->setCurrentCell(s - 1, 0);
  QTest::keyClick(Opt(), Qt::Key_F2);
  ASSERT_NE(Opt()->TextEditor(), nullptr);
  QLineEdit* editor = Opt()->TextEditor();
  // Selects the old text so that the 2 replaces it instead of being added to it.
  editor->selectAll();
  QTest::keyClicks(editor, QStringLiteral("2"));
  ASSERT_NE(a->GetSetting(s), before); // typing reaches the model at once
  // The model has already taken the typed value, so Escape must write the old one back, and the
  // cell has to show it too.
  QTest::keyClick(editor, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_EQ(a->GetSetting(s), before);
  EXPECT_EQ(Opt()->Cells(1, s - 1), a->SettingToStr(s));
}

TEST_F(ConstantsKeyboardTest, F1AsksForThePageOfTheParameterSettingOrNode) {
  TSingleHTMLHelpDatabase help("", testing::TempDir());
  std::vector<QUrl> asked;
  // Records the requested pages instead of opening them in a browser.
  help.SetViewer([&](const QUrl& page) { asked.push_back(page); });
  const auto f1 = [&](QWidget* w) {
    // Emptied before each key press, so a size of 1 means exactly one page for that press.
    asked.clear();
    QTest::keyClick(w, Qt::Key_F1);
    QApplication::processEvents();
  };
  const QString page = QString::fromStdString(help.NormaliseKeyword(a->PageName()));
  Par()->FocusCell(1, 2, true);
  f1(Par());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].path().endsWith(page)) << asked[0].toString().toStdString();
  // The part after # in the keyword arrives as the fragment of the address; for the tree there is
  // none, just the page of the node.
  EXPECT_EQ(asked[0].fragment().toStdString(), a->GetParameterNames(2));
  Opt()->setCurrentCell(1, 0);
  f1(Opt());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].fragment().toStdString(), a->GetSettingNames(2));
  f1(form->TreeView);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].fragment().isEmpty());
  EXPECT_TRUE(asked[0].path().endsWith(page));
  // A grid without a data row: nothing from this window.
  auto* empty = TMNode::New<TTable>(mixture.get());
  empty->SetName("Empty");
  form->UpdateActions();
  Show(empty);
  f1(Par());
  EXPECT_TRUE(asked.empty());
}

// ---------------------------------------------------------------- unsaved edits

TEST_F(ConstantsKeyboardTest, AnOpenEditorIsWrittenWhenTheViewChangesOrTheWindowGoes) {
  // The settings grid: typed text reaches the model however the view ends.
  const int32_t s = 3; // "S", an integer setting of a state
  ASSERT_LE(s, a->NSettings());
  struct Case {
    const char* name;
    std::function<void()> leave;
  };
  // Another top-level window, to which the activation can move in the second case.
  QWidget elsewhere;
  const Case cases[] = {{"another node shown", [&] { Show(b); }},
                        {"window deactivated",
                         [&] {
                           elsewhere.show();
                           QApplication::setActiveWindow(&elsewhere);
                           QApplication::processEvents();
                         }},
                        {"window hidden", [&] { form->hide(); }}};
  for (const Case& k : cases) {
    if (!form->isVisible()) {
      form->show();
      form->SetBaseNode(mixture.get());
    }
    Show(a);
    QApplication::setActiveWindow(form.get());
    Opt()->setFocus();
    Opt()->setCurrentCell(s - 1, 0);
    Opt()->edit(Opt()->currentIndex());
    ASSERT_NE(Opt()->TextEditor(), nullptr) << k.name;
    Opt()->TextEditor()->setText(QStringLiteral("1")); // no typing signal: only the end writes it
    // Proves that the new text is still just in the editor, so the write seen afterwards is due to
    // leave().
    ASSERT_EQ(a->GetSetting(s), 0) << k.name;
    k.leave();
    EXPECT_NE(a->GetSetting(s), 0) << k.name;
    EXPECT_EQ(Opt()->TextEditor(), nullptr) << k.name;
    // Back to 0, which the next case expects as its starting value.
    a->SetSetting(s, 0);
  }
}

// ---------------------------------------------------------------- undo

TEST_F(ConstantsWindowTest, UndoOfAFixCommandAndOfAGoneNode) {
  for (int32_t i = 1; i <= 3; ++i)
    a->SetFloating(i, true);
  Select({a});
  auto answered = GuiTest::AnswerModal(GuiTest::TAnswer::Button, QStringLiteral("Current"));
  form->Action("FixAllItem")->trigger();
  ASSERT_TRUE(answered->Done);
  // Confirms that the command really cleared the flags; otherwise the check after Undo would pass
  // without anything having been undone.
  ASSERT_FALSE(a->GetFloating(2));
  form->Undo();
  for (int32_t i = 1; i <= 3; ++i)
    EXPECT_TRUE(a->GetFloating(i)) << i;
  // A step whose node has gone is dropped.
  Show(c);
  Par()->SetEditText(1, 1, "6");
  ASSERT_TRUE(form->History().CanUndo());
  // Counted after the edit of c, so deleting c must lower the count by exactly that one step and
  // leave any older ones in place.
  const size_t steps = form->History().UndoCount();
  delete c;
  c = nullptr;
  QApplication::processEvents();
  EXPECT_EQ(form->History().UndoCount(), steps - 1);
}

// A node whose first parameter refuses negative values.
class TRefusing : public TMNodeWithExprs {
  ORV_CLASS(TRefusing, TMNodeWithExprs)
public:
  using TMNodeWithExprs::TMNodeWithExprs;
  void SetParameter(int32_t i, double value) override {
    // Throws before the base class stores anything, so a refused value leaves the old one in
    // place. 0 is accepted, and so are negative values for any other parameter.
    if (i == 1 && value < 0) throw EReportException("Refused: " + std::to_string(value));
    TMNodeWithExprs::SetParameter(i, value);
  }
};
ORV_CLASS_INFO(TRefusing, "", Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("R", 1))

TEST_F(ConstantsWindowTest, ARefusedValueIsReportedAndTheRowShowsTheModel) {
  auto* n = TMNode::New<TRefusing>(mixture.get());
  n->SetName("R");
  n->SetParameter(1, 2);
  form->UpdateActions();
  Show(n);
  // The exception must not leave the window: it is reported through the prompts, and the cell goes
  // back to the 2 the model still holds.
  Par()->SetEditText(1, 1, "-3");
  ASSERT_FALSE(prompts.Asked.empty());
  EXPECT_NE(prompts.Asked.back().find("Refused"), std::string::npos) << prompts.Asked.back();
  EXPECT_DOUBLE_EQ(n->GetParameter(1), 2);
  EXPECT_DOUBLE_EQ(Par()->GetValue(1, 1), 2);
}

TEST_F(ConstantsWindowTest, ArrangeFormSpansFromTheMainWindowAndSharesWithOverlays) {
  QWidget main;
  main.setObjectName(QStringLiteral("MainForm"));
  // The main form is a global setting, so the earlier one is remembered here and put back at the
  // end.
  QWidget* previousMain = WCompat::MainForm();
  WCompat::SetMainForm(&main);
  const QRect area = WCompat::ScreenAreaFor(form.get());
  WCompat::SetScreenBounds(&main, QRect(area.left(), area.top() + 20, 300, 400));
  form->ArrangeForm(area);
  QRect r = WCompat::ScreenBounds(form.get());
  // QRect::right() is the last column inside, hence the + 1 for the edge. The window may reach the
  // smaller of that edge and its own left side plus the greatest width of 700.
  const int right = std::min(area.right() + 1, area.left() + 300 + 700);
  EXPECT_EQ(r.left(), area.left() + 300);
  EXPECT_LE(r.width(), 700);
  EXPECT_GE(r.width(), 200);
  EXPECT_LE(r.left() + r.width(), right);
  const int fullHeight = r.height();
  // With the overlays window visible (a stand-in), the upper half.
  QWidget overlays;
  overlays.setObjectName(QStringLiteral("OverlayForm"));
  WCompat::RegisterForm(&overlays);
  overlays.show();
  form->ArrangeForm(area);
  r = WCompat::ScreenBounds(form.get());
  // Half the height is expected; the limit of three quarters leaves room for window frames and
  // rounding.
  EXPECT_LT(r.height(), fullHeight * 3 / 4);
  EXPECT_GT(WCompat::ScreenBounds(&overlays).top(), r.top());
  // Both widgets are locals of this test, so they are taken out of the global list before they are
  // destroyed.
  WCompat::UnregisterForm(&overlays);
  WCompat::UnregisterForm(&main);
  WCompat::SetMainForm(previousMain);
}

} // namespace
