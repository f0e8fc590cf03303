// The lines window on a 1Sigma+ rotor of the Hund's case (a) kind whose R
// lines lie at 2B(J+1): lines picked from its calculated line list, typed
// into, assigned from the clipboard, sorted, cleared and stepped through the
// window's controls; the column layout, the cell looks, the busy gate, the
// mnemonics, and the project element through the window and through the
// headless reader.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "orvante/app/Main.h"
#include "orvante/app/PlotOC.h"
#include "orvante/app/Settings.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/fit/LineNoForm.h"
#include "orvante/fit/Obs.h"
#include "orvante/gui/GuiShell.h"
#include "orvante/gui/LineForm.h"
#include "orvante/gui/LineFrmOptDlg.h"
#include "orvante/gui/MainForm.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/PointPlot.h"
#include "tests/LogCapture.h"
#include "tests/gui/GuiTest.h"
#include "tests/orvante/LinearRotor.h"
#include "tests/orvante/gui/FreshHome.h"
#include "utils/RunTime.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"
#include "wutils/gui/NewSpin.h"
#include "wutils/gui/QuantumSpin.h"

namespace {

// As a line's StdDev this is a mark and not a size: the grid shows "F" for plus infinity and "C"
// for minus infinity.
const double kInf = std::numeric_limits<double>::infinity();

// Installs scripted prompts for its own lifetime. The destructor leaves no prompts installed
// instead of restoring earlier ones, so two of these must not be nested. Its body runs before P is
// destroyed, so the installed pointer never dangles.
struct TScripted {
  TScripted() { Prompts::SetPrompts(&P); }
  ~TScripted() { Prompts::SetPrompts(nullptr); }
  TScriptedPrompts P;
};

// The memory clipboard for one test.
struct TMemoryClip {
  // Previous is bound before the body replaces the clipboard; taken later, it would refer to the
  // memory clipboard and the destructor would restore the wrong one.
  TMemoryClip() : Previous(Clipboard::Current()) {
    Clipboard::SetClipboard(nullptr);
    Clipboard::MemoryClipboard().Clear();
  }
  ~TMemoryClip() {
    Clipboard::MemoryClipboard().Clear();
    Clipboard::SetClipboard(&Previous);
  }
  void SetText(const std::string& text) {
    Clipboard::MemoryClipboard().Clear();
    Clipboard::TOpen open;
    Clipboard::Current().SetText(text);
  }
  TClipboard& Previous;
};

// The rotor and a window over it, shown, with R(J) picked for the given J.
struct TWindow {
  // The mixture must be in the model before Pick, which adds lines calculated from it. They keep
  // the order given: {3, 1, 2} puts R(3) in grid row 1. The events are processed so that the grid
  // has caught up before a test reads it.
  explicit TWindow(const std::vector<int32_t>& lowerJ) {
    Form.Model.SetMixture(Rotor.M);
    Form.show();
    QApplication::processEvents();
    Rotor.Pick(lowerJ, &Form.Model);
    QApplication::processEvents();
  }
  // A fit leaves the observations it made of the lines; they point into
  // the rotor, which goes with the test.
  ~TWindow() { Obs::ClearObservations(); }
  // Selects grid rows (all columns) as a user would with the mouse.
  void SelectRows(int32_t top, int32_t bottom) {
    // Rows are grid rows, counted from 1 below the titles: row 1 shows Lines[0].
    GridText::TArea a;
    a.Left = 1;
    a.Right = Form.Grid->ColCount() - 1;
    a.Top = top;
    a.Bottom = bottom;
    Form.Grid->FocusCell(1, top, true);
    Form.Grid->SetSelection(a);
    // Takes the grid's selection over into the form at once, so that a button clicked next acts on
    // these rows.
    Form.PullSelection();
  }
  std::string Cell(int32_t col, int32_t row) { return Form.CellText(col, row); }
  // The rotor is declared before the form so that it is destroyed after it: the form's model uses
  // the rotor's mixture to the end. The destructor's body runs before either goes.
  TLinearRotor Rotor;
  TLineForm Form;
};

// One session on one window: each step starts from the lines and the selection left by the step
// before, so the blocks cannot be reordered. The lines are picked out of order to give the later
// sort something to do.
TEST(LineForm, PickTypeAssignSortClearAndStep) {
  TWindow w({3, 1, 2});
  TLineForm& f = w.Form;
  ASSERT_EQ(f.Model.NLines(), 3);
  // The title row counts as a row, so three lines make four.
  EXPECT_EQ(f.Grid->RowCount(), 4);
  EXPECT_EQ(f.Grid->ColCount(), 16);
  EXPECT_EQ(f.Grid->GetTitle(1), "Molecule");
  EXPECT_EQ(f.Grid->GetTitle(12), "Strength");
  EXPECT_EQ(f.Grid->GetTitle(13), "Width");
  // The grid shows the store's texts and the calculated positions.
  EXPECT_EQ(w.Cell(1, 1), "Lin");
  // R(3) goes from lower J 3 to upper J 4: column 3 holds the upper J and column 7 the lower.
  EXPECT_EQ(w.Cell(3, 1), "4");
  EXPECT_EQ(w.Cell(7, 1), "3");
  // GetValue takes the row first, while Cell takes the column first. Column 10 is the position.
  EXPECT_NEAR(f.Grid->GetValue(1, 10), TLinearRotor::R(3), 1e-6);
  EXPECT_NEAR(f.Grid->GetValue(2, 10), TLinearRotor::R(1), 1e-6);
  EXPECT_EQ(w.Cell(11, 1), ""); // unassigned: an empty "Std Dev"

  // Typing into the upper J: "7/2" is the doubled 7, a letter changes nothing.
  struct TTyped {
    const char* Text;
    int32_t J;
  };
  // J is held doubled, so "5" is stored as 10. The entries build on each other: "x" expects the 7
  // that the entry before it left.
  for (const TTyped& t : {TTyped{"7/2", 7}, TTyped{"3.5", 7}, TTyped{"x", 7}, TTyped{"5", 10}}) {
    w.SelectRows(2, 2);
    f.Grid->FocusCell(3, 2, true);
    f.Grid->setFocus();
    QTest::keyClick(f.Grid, Qt::Key_F2);
    QLineEdit* editor = f.Grid->TextEditor();
    ASSERT_NE(editor, nullptr);
    // With the old text selected, the typed text replaces it; otherwise the digits would be added
    // to the J already there.
    editor->selectAll();
    QTest::keyClicks(editor, QString::fromLatin1(t.Text));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(f.Model.Lines[1].Upper.J, t.J) << t.Text;
  }
  EXPECT_FALSE(f.Model.Modified()); // an unassigned line was edited

  // Assign from clipboard text: the selected line is observed there.
  TMemoryClip clip;
  clip.SetText("115.27");
  w.SelectRows(1, 1);
  QTest::mouseClick(f.AssignButton, Qt::LeftButton);
  EXPECT_DOUBLE_EQ(f.Model.Lines[0].Line.Position, 115.27);
  // A positive StdDev is what makes the line an assigned one. Unlike the typing above, this counts
  // as a change to be saved.
  EXPECT_TRUE(f.Model.Lines[0].StdDev > 0);
  EXPECT_TRUE(f.Model.Modified());
  EXPECT_DOUBLE_EQ(f.Grid->GetValue(1, 10), 115.27);
  clip.SetText("abc");
  {
    // The refusal goes through Prompts, so the scripted ones record its text for the check.
    TScripted s;
    QTest::mouseClick(f.AssignButton, Qt::LeftButton);
    ASSERT_FALSE(s.P.Asked.empty());
    EXPECT_NE(s.P.Asked.back().find("abc is not a valid number"), std::string::npos)
        << s.P.Asked.back();
  }
  EXPECT_DOUBLE_EQ(f.Model.Lines[0].Line.Position, 115.27);

  // "&More" > "Sort on" > "&Frequency" over the whole list (one row selected).
  bool found = false;
  // The action is looked up by its visible text, and found makes sure that a renamed entry fails
  // the test instead of skipping the sort.
  for (QAction* a : f.SortMenu->actions())
    if (a->text() == "&Frequency") {
      a->trigger();
      found = true;
    }
  ASSERT_TRUE(found);
  // The former R(3) now stands at 115.27 and sorts last. R(1) still sorts by its calculated
  // position, although its upper J was typed over.
  EXPECT_NEAR(f.Model.Lines[0].Line.Position, TLinearRotor::R(1), 1e-6);
  EXPECT_NEAR(f.Model.Lines[1].Line.Position, TLinearRotor::R(2), 1e-6);
  EXPECT_DOUBLE_EQ(f.Model.Lines[2].Line.Position, 115.27);
  EXPECT_NEAR(f.Grid->GetValue(1, 10), TLinearRotor::R(1), 1e-6);
  EXPECT_EQ(w.Cell(7, 1), "1");

  // "J+" on one unassigned row: R(2) is recalculated and appended.
  w.SelectRows(2, 2);
  QTest::mouseClick(f.JUpButton, Qt::LeftButton);
  ASSERT_EQ(f.Model.NLines(), 4);
  EXPECT_NEAR(f.Model.Lines[3].Line.Position, TLinearRotor::R(3), 1e-6);
  EXPECT_EQ(f.Grid->RowCount(), 5);

  // "&Clear" with one assigned line asks; OK empties the list and the grid.
  {
    TScripted s;
    s.P.Answers = {true};
    QTest::mouseClick(f.ClearButton, Qt::LeftButton);
    // Four lines are in the list, but only the one at 115.27 is counted as assigned.
    ASSERT_EQ(s.P.Asked.size(), 1u);
    EXPECT_NE(s.P.Asked[0].find("1 assigned lines - are you sure"), std::string::npos)
        << s.P.Asked[0];
  }
  EXPECT_EQ(f.Model.NLines(), 0);
  // An empty list still shows one blank row below the titles, so the count is 2 and not 1; the
  // row's cells hold no valid value.
  EXPECT_EQ(f.Grid->RowCount(), 2);
  EXPECT_FALSE(f.Grid->GetValid(1, 10));
}

TEST(LineForm, ADoubleClickCentresTheMainPlotOnTheLine) {
  TWindow w({0, 1, 2});
  TLineForm& f = w.Form;
  double centred = 0;
  // The hook takes the place of the main plot and records the position it would be centred on.
  PlotForm::CentrePlotHook = [&](double x, TResonanceUnits) { centred = x; };
  const QRect cell = f.Grid->visualRect(f.Grid->model()->index(1, 9)); // row 2, "Position"
  QTest::mouseClick(f.Grid->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(f.Grid->viewport(), Qt::LeftButton, {}, cell.center());
  // The hook refers to a local variable, so it must be removed before the test returns.
  PlotForm::CentrePlotHook = nullptr;
  EXPECT_NEAR(centred, TLinearRotor::R(1), 1e-6);
}

TEST(LineForm, ColumnsFollowTheIntensityLayout) {
  TWindow w({0, 1});
  TLineForm& f = w.Form;
  // The column numbers of Lines count from 1 but columnWidth and setColumnWidth count from 0,
  // hence the minus one. The odd width 211 makes the label column recognisable after it has moved.
  f.Grid->setColumnWidth(f.Model.Lines.LabelCol() - 1, 211);
  // Read before the layout changes, because BranchCol() itself moves with it.
  const int branchWidth = f.Grid->columnWidth(f.Model.Lines.BranchCol() - 1);
  const std::string branch = f.Grid->GetTitle(14), label = f.Grid->GetTitle(15);
  // "Set I" alone leaves the layout: it needs the advanced panel.
  f.SetI->setChecked(true);
  EXPECT_EQ(f.Grid->ColCount(), 16);
  f.AdvancedItem->setChecked(true);
  EXPECT_TRUE(f.PanelEx->isVisible());
  // "Intensity" and "Isigma" take the place of "Strength", so every later column moves up by one:
  // "Width" from 13 to 14, the label from 15 to 16. The widths have to move with their columns, so
  // the label's 211 is found at index 15 instead of 14.
  ASSERT_EQ(f.Grid->ColCount(), 17);
  EXPECT_EQ(f.Grid->GetTitle(12), "Intensity");
  EXPECT_EQ(f.Grid->GetTitle(13), "Isigma");
  EXPECT_EQ(f.Grid->GetTitle(14), "Width");
  EXPECT_EQ(f.Grid->GetTitle(15), branch);
  EXPECT_EQ(f.Grid->GetTitle(16), label);
  EXPECT_EQ(f.Grid->columnWidth(15), 211);
  EXPECT_EQ(f.Grid->columnWidth(14), branchWidth);
  // An intensity fit style keeps it on without "Set I".
  f.SetI->setChecked(false);
  EXPECT_EQ(f.Grid->ColCount(), 16);
  f.FitStyle->setCurrentIndex(int(TFitStyle::fsScaledI));
  EXPECT_EQ(f.Grid->ColCount(), 17);
  EXPECT_EQ(f.Grid->GetTitle(16), label);
}

TEST(LineForm, StdDevCellLooks) {
  TWindow w({0});
  TLineForm& f = w.Form;
  struct TCase {
    double StdDev;
    bool Handled;
    std::string Text;
    bool Bold;
    QColor Colour;
  };
  // StdDev carries the state of a line as well as its error. The infinities show as bold letters,
  // a negative value shows its size in grey, and zero and NaN show nothing. An ordinary positive
  // value is not handled specially and is drawn like other cells.
  const std::vector<TCase> cases = {
      {kInf, true, "F", true, {}},
      {-kInf, true, "C", true, {}},
      {-0.25, true, "0.25", false, QColor(128, 128, 128)},
      {std::nan(""), true, "", true, {}},
      {0, true, "", true, {}},
      {0.003, false, "0.003", false, {}},
  };
  for (const TCase& c : cases) {
    f.Model.Lines[0].StdDev = c.StdDev;
    // The store was changed behind the grid's back, so the grid has to be told to read it again.
    f.Model.RedrawAll();
    const TLineCellLook look = f.CellLook(TLines::colStdDev, 1);
    EXPECT_EQ(look.Handled, c.Handled) << c.StdDev;
    EXPECT_EQ(look.Bold, c.Bold) << c.StdDev;
    // The default QColor is an invalid one, which here means that the cell asks for no colour of
    // its own.
    EXPECT_EQ(look.Colour, c.Colour) << c.StdDev;
    EXPECT_EQ(w.Cell(TLines::colStdDev, 1), c.Text) << c.StdDev;
    if (look.Handled && !look.Number) {
      EXPECT_EQ(look.Alignment, Qt::AlignCenter);
    }
  }
  // The J columns are right-aligned text, the label in the fixed-pitch font.
  EXPECT_EQ(f.CellLook(3, 1).Alignment, Qt::AlignRight);
  EXPECT_TRUE(f.CellLook(f.Model.Lines.LabelCol(), 1).FixedPitch);
  EXPECT_TRUE(f.CellLook(TLines::colPosition, 1).FixedSizeNumber);
  EXPECT_FALSE(f.CellLook(f.Model.Lines.WidthCol(), 1).FixedSizeNumber);
}

TEST(LineForm, EveryButtonByItsMnemonicAndTheGridMenuByItsKey) {
  TWindow w({0, 1, 2});
  TLineForm& f = w.Form;
  for (QPushButton* b : {f.TestFitButton, f.FitButton, f.UndoFitButton, f.ClearButton, f.MoreButton,
                         f.AllButton, f.NoneButton, f.MinusButton}) {
    const QString text = b->text();
    // Qt takes the letter after the ampersand as the mnemonic: "A&ll" gives Alt+L. A button
    // without one would give -1, and the assertion below stops the test there.
    const int amp = text.indexOf(QLatin1Char('&'));
    ASSERT_GE(amp, 0) << text.toStdString();
    const QKeySequence key(QStringLiteral("Alt+") + text.mid(amp + 1, 1));
    // Each mnemonic belongs to one button of the window only.
    int owners = 0;
    // Check boxes and tool buttons are searched as well, since they share the window's keys. Qt
    // does not click a button whose key is ambiguous. The count includes the button itself, so 1
    // means no clash.
    for (QAbstractButton* o : f.findChildren<QAbstractButton*>()) {
      const int k = o->text().indexOf(QLatin1Char('&'));
      if (k >= 0 && o->text().mid(k + 1, 1).compare(text.mid(amp + 1, 1), Qt::CaseInsensitive) == 0)
        ++owners;
    }
    EXPECT_EQ(owners, 1) << text.toStdString();
    EXPECT_EQ(b->shortcut(), key) << text.toStdString();
  }
  // "A&ll" by its key selects every line.
  f.activateWindow();
  f.Grid->setFocus();
  QTest::keyClick(&f, Qt::Key_L, Qt::AltModifier);
  QApplication::processEvents();
  EXPECT_EQ(f.Model.Selection.Top, 1);
  EXPECT_EQ(f.Model.Selection.Bottom, 3);
  // The context-menu key pops the grid's menu up.
  bool shown = false;
  // aboutToShow comes before the menu is on screen, so closing it is put off to the next turn of
  // the event loop; closed at once, it would still open afterwards and stay up.
  QObject::connect(f.SortPopupMenu, &QMenu::aboutToShow, [&] {
    shown = true;
    QTimer::singleShot(0, f.SortPopupMenu, &QMenu::close);
  });
  QTest::keyClick(f.Grid, Qt::Key_Menu);
  QApplication::processEvents();
  EXPECT_TRUE(shown);
}

TEST(LineForm, ABusyCalculationDisablesEveryEditingCommand) {
  TWindow w({0, 1});
  TLineForm& f = w.Form;
  // The program counts as busy from here until EndCalculation below, so each check in between sees
  // the same state.
  ASSERT_FALSE(Global::BeginCalculation(true));
  // Before the idle update has disabled anything, the commands refuse.
  w.SelectRows(1, 1);
  // These must come before UpdateActions: Qt ignores trigger() and click() on a disabled action or
  // button, so afterwards the checks would pass even if the commands themselves did not refuse.
  f.SortItems[4]->trigger();
  f.ClearButton->click();
  ASSERT_EQ(f.Model.NLines(), 2);
  EXPECT_NEAR(f.Model.Lines[0].Line.Position, TLinearRotor::R(0), 1e-6);
  // Called directly so that the test does not depend on when the idle update runs.
  f.UpdateActions();
  for (QWidget* b : std::vector<QWidget*>{
           f.AssignButton, f.NearestButton, f.FitButton, f.TestFitButton, f.CutButton,
           f.DeleteButton, f.ClearButton, f.DeleteUnassigned, f.UpdateButton, f.MoveUpButton,
           f.MoveDownButton, f.MoveTopButton, f.JUpButton, f.JDownButton})
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  // A submenu is enabled and disabled through its menu action, so that action is the one checked
  // for "Sort on".
  for (QAction* a : {f.SortMenu->menuAction(), f.MarkForAutofitItem, f.UnmarkItem,
                     f.DeleteSelectedItem, f.LowIntensityItem, f.ReassignNearestItem,
                     f.DeleteUnusedItem, f.SuppressAssignedItem, f.BranchFitItem})
    EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
  EXPECT_FALSE(f.Grid->HasOption(goEditing));
  EXPECT_FALSE(f.UndoFitButton->isEnabled());
  // Looking stays possible.
  EXPECT_TRUE(f.CopyButton->isEnabled());
  EXPECT_TRUE(f.AllButton->isEnabled());
  Global::EndCalculation();
  f.UpdateActions();
  EXPECT_TRUE(f.ClearButton->isEnabled());
  EXPECT_TRUE(f.SortMenu->menuAction()->isEnabled());
  EXPECT_TRUE(f.Grid->HasOption(goEditing));
}

// The window's element, written and read by the settings mechanism.
std::unique_ptr<TFormSettings> Written(TLineForm& f) {
  // The new node belongs to the caller, so the form it was written from need not keep it.
  std::unique_ptr<TFormSettings> node(f.MakeFormSettings(f.DefaultSettings(), nullptr));
  f.WriteSettings(node.get(), false, true);
  return node;
}

TEST(LineForm, TheProjectElementRoundTrip) {
  TWindow w({0, 1, 2});
  TLineForm& f = w.Form;
  w.Rotor.M->SetQuantumNumberFormat(TQuantumNumberFormat::qftJph);
  // One ordinary assigned line and one with the infinite mark, so that both kinds of StdDev have
  // to survive being written as text.
  f.Model.Lines[1].StdDev = 0.002;
  f.Model.Lines[1].Line.Position = 7.6001;
  f.Model.Lines[2].StdDev = kInf;
  f.Model.MinIntensity = 0.125;
  f.Model.MinAssignedIntensity = 0.5;
  f.Model.DefaultSortOrder = "Strength";
  f.AdvancedItem->setChecked(true);
  f.BumpKa->setChecked(true);
  f.FitStyle->setCurrentIndex(int(TFitStyle::fsUnwtPosition));
  f.AcceptEdit->setText("0.02");
  f.ExcludeUnset->setChecked(true);
  w.SelectRows(2, 3);
  // Set by hand so that the check after saving shows that SaveSettings cleared it.
  f.Model.SetModified(true);
  // The element as the project file holds it.
  TXMLDocument doc;
  TDOMElement* mixture = doc.CreateElement("Mixture");
  doc.AppendChild(mixture);
  mixture->SetAttribute("Version", "ORVANTE 11.0.0");
  f.SaveSettings(mixture, true, true);
  EXPECT_FALSE(f.Model.Modified());
  // The element found still belongs to doc, which must outlive e and is read again further down.
  auto* e = static_cast<TDOMElement*>(LineNoForm::FindLineWindowNode(mixture));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetAttribute("QuantumNumberFormat"), "J+1/2");
  // The stored rows count from 1, as in the grid: rows 2 to 3 are Lines[1] and Lines[2].
  EXPECT_EQ(e->GetAttribute("FirstLine"), "2");
  EXPECT_EQ(e->GetAttribute("LastLine"), "3");
  EXPECT_EQ(e->GetAttribute("FitStyle"), "Unweighted Position Fit");
  // What only the window reads, which the headless reader passes over.
  EXPECT_EQ(e->GetAttribute("ExcludeUnset"), "True");
  EXPECT_NE(e->GetAttribute("Width"), "");

  // Into a fresh window.
  TLineForm g;
  // The fresh window needs the mixture before it loads: the lines' names and labels are built from
  // it.
  g.Model.SetMixture(w.Rotor.M);
  {
    TXMLDocument copy;
    // A deep copy in a document of its own, which is gone at the end of this block. The checks
    // that follow therefore show that the window keeps nothing that points into the element.
    copy.AppendChild(e->CloneNode(true, &copy));
    LogCapture restoring;
    g.FinishLoading(static_cast<TDOMElement*>(copy.GetFirstChild()), false, true);
    EXPECT_EQ(restoring.Text(), ""); // every value is read back as written
  }
  ASSERT_EQ(g.Model.NLines(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(g.Model.Lines[i].Upper.J, f.Model.Lines[i].Upper.J) << i;
    EXPECT_EQ(g.Model.Lines[i].Lower.J, f.Model.Lines[i].Lower.J) << i;
    EXPECT_EQ(g.Model.Lines[i].Upper.Symmetry, f.Model.Lines[i].Upper.Symmetry) << i;
    EXPECT_EQ(g.Model.Lines[i].Lower.Symmetry, f.Model.Lines[i].Lower.Symmetry) << i;
    for (int32_t c : {f.Model.Lines.BranchCol(), f.Model.Lines.LabelCol()})
      EXPECT_EQ(g.CellText(c, i + 1), f.CellText(c, i + 1)) << i;
  }
  EXPECT_DOUBLE_EQ(g.Model.Lines[1].Line.Position, 7.6001);
  EXPECT_DOUBLE_EQ(g.Model.Lines[1].StdDev, 0.002);
  EXPECT_EQ(g.Model.Lines[2].StdDev, kInf);
  EXPECT_DOUBLE_EQ(g.Model.MinIntensity, 0.125);
  EXPECT_DOUBLE_EQ(g.Model.MinAssignedIntensity, 0.5);
  EXPECT_EQ(g.Model.DefaultSortOrder, "Strength");
  EXPECT_TRUE(g.AdvancedItem->isChecked());
  EXPECT_TRUE(g.BumpKa->isChecked());
  EXPECT_EQ(g.FitStyle->currentIndex(), int(TFitStyle::fsUnwtPosition));
  EXPECT_EQ(g.AcceptEdit->text(), "0.02");
  EXPECT_TRUE(g.ExcludeUnset->isChecked());
  EXPECT_EQ(g.Model.Selection.Top, 2);
  EXPECT_EQ(g.Model.Selection.Bottom, 3);
  EXPECT_FALSE(g.Model.Modified());

  // The same element read without a window.
  LogCapture log;
  std::unique_ptr<TLineNoForm> stored(LineNoForm::LoadLineNoForm(&doc));
  // Only this message is ruled out here, whereas the window's own reading above must log nothing
  // at all.
  EXPECT_EQ(log.Text().find("Unknown attribute"), std::string::npos) << log.Text();
  TLinesModel headless;
  headless.SetMixture(w.Rotor.M);
  headless.LoadFrom(*stored);
  ASSERT_EQ(headless.NLines(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(headless.Lines[i].Upper.J, f.Model.Lines[i].Upper.J) << i;
    EXPECT_EQ(headless.Lines[i].Upper.Symmetry, f.Model.Lines[i].Upper.Symmetry) << i;
    std::string a, b;
    // StringRep takes the line's index from 0 and fills the text passed to it, while CellText
    // takes a grid row from 1.
    headless.Lines.StringRep(i, headless.Lines.LabelCol(), a);
    f.Model.Lines.StringRep(i, f.Model.Lines.LabelCol(), b);
    EXPECT_EQ(a, b) << i;
  }
  EXPECT_DOUBLE_EQ(headless.Lines[1].StdDev, 0.002);
  EXPECT_DOUBLE_EQ(headless.MinIntensity, 0.125);
  EXPECT_DOUBLE_EQ(headless.MinAssignedIntensity, 0.5);
  EXPECT_EQ(headless.DefaultSortOrder, "Strength");
  EXPECT_EQ(headless.FitStyle, TFitStyle::fsUnwtPosition);
  EXPECT_TRUE(headless.Advanced);
  EXPECT_TRUE(headless.BumpKa);
  EXPECT_EQ(headless.AcceptText, "0.02");
  // Values at the window's design, which the element leaves out.
  EXPECT_EQ(headless.IncrementText, "2");
  EXPECT_TRUE(headless.DiscardDuplicates);
  EXPECT_TRUE(headless.Auto);
  EXPECT_FALSE(headless.KeepZeroIntensity);
  EXPECT_EQ(headless.nLinesToShow, 10);
  EXPECT_EQ(headless.Selection.Top, 2);
  EXPECT_EQ(headless.Selection.Bottom, 3);
}

TEST(LineForm, TheOptionsDialogFromTheMenuAndItsSortOrderStoredAtOnce) {
  TWindow w({0});
  TLineForm& f = w.Form;
  // The handler is set up before the trigger, which returns only when the dialog has been closed.
  auto answered = GuiTest::AnswerModal(GuiTest::TAnswer::Accept, {}, [&](QWidget* dialog) {
    EXPECT_EQ(dialog, f.LineFrmOptDlg);
    // Position 7 of the list is "Name", which the model and the stored setting are checked for
    // below.
    f.LineFrmOptDlg->DefaultSortOrder->setCurrentIndex(7);
    f.LineFrmOptDlg->ShowLines->SetValue(4);
  });
  f.OptionsItem->trigger();
  EXPECT_TRUE(answered->Done);
  EXPECT_EQ(answered->Title, "Line Selection Options");
  EXPECT_EQ(f.Model.DefaultSortOrder, "Name");
  EXPECT_EQ(f.Model.nLinesToShow, 4);
  TFormSettings* node = f.GetFormSettings();
  // Nothing has been saved explicitly, so the setting can only have been stored when the dialog
  // was accepted. A negative index would mean that it is absent.
  const int32_t i = node->IndexOfSetting("DefaultSortOrder");
  ASSERT_GE(i, 0);
  EXPECT_EQ(node->SettingToStr(i), "Name");
}

// A batch command writes the element back without a window: the window
// reads what it wrote.
TEST(LineForm, TheElementAsTheHeadlessModelWritesItBack) {
  TWindow w({0, 1});
  TMixture* m = w.Rotor.M;
  TDOMElement* e = m->FormSettings->CreateElement("FormSettings");
  // WriteBack is given only the mixture, so the element has to be in the mixture's settings under
  // this name before the call.
  e->SetAttribute("Name", "LineWindow");
  m->FormSettings->AppendChild(e);
  TLinesModel headless;
  headless.SetMixture(m);
  headless.Lines = w.Form.Model.Lines;
  headless.FitStyle = TFitStyle::fsUnWtI;
  headless.SetI = true;
  headless.Advanced = true;
  headless.IncrementText = "4";
  headless.AcceptText = "0.03";
  // The last number is the bottom row, read back below as 2; 16 is the last column of the 17 that
  // the intensity layout has.
  headless.Selection = {1, 1, 16, 2};
  LineWindow::WriteBack(m, headless);
  TLineForm g;
  g.Model.SetMixture(m);
  LogCapture log;
  g.FinishLoading(e, false, true);
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(g.FitStyle->currentIndex(), int(TFitStyle::fsUnWtI));
  EXPECT_TRUE(g.SetI->isChecked());
  EXPECT_TRUE(g.AdvancedItem->isChecked());
  EXPECT_EQ(g.Increment->GetValue(), 4);
  EXPECT_EQ(g.AcceptEdit->text(), "0.03");
  EXPECT_EQ(g.Model.NLines(), 2);
  EXPECT_EQ(g.Model.Selection.Bottom, 2);
  // "Set I" and the advanced panel are both on in the model, so the window must come up with the
  // wider layout.
  EXPECT_EQ(g.Grid->ColCount(), 17);
}

TEST(LineForm, ABadThresholdInTheElementKeepsTheLines) {
  TWindow w({0, 1});
  TLineForm& f = w.Form;
  // It has to differ from the design value 0.05: a value at its design is left out of the element,
  // and there would be nothing to spoil below.
  f.Model.MinIntensity = 0.125;
  w.SelectRows(1, 2);
  TXMLDocument doc;
  TDOMElement* mixture = doc.CreateElement("Mixture");
  doc.AppendChild(mixture);
  f.SaveSettings(mixture, false, true);
  auto* e = static_cast<TDOMElement*>(LineNoForm::FindLineWindowNode(mixture));
  ASSERT_NE(e, nullptr);
  bool changed = false;
  // Each setting is a child element with a Name and a Value. The cast gives null for other kinds
  // of node, which are passed over.
  for (TDOMNode* c = e->GetFirstChild(); c; c = c->NextSibling())
    if (auto* p = dynamic_cast<TDOMElement*>(c); p && p->GetAttribute("Name") == "MinIntensity") {
      p->SetAttribute("Value", "abc");
      changed = true;
    }
  ASSERT_TRUE(changed);
  TLineForm g;
  g.Model.SetMixture(w.Rotor.M);
  LogCapture log;
  g.FinishLoading(e, false, true);
  EXPECT_EQ(g.Model.NLines(), 2);
  EXPECT_EQ(g.Model.Selection.Top, 1);
  EXPECT_EQ(g.Model.Selection.Bottom, 2);
  // The unreadable number falls back to the design value, not to the 0.125 of the first window,
  // and the rest of the element is still read.
  EXPECT_DOUBLE_EQ(g.Model.MinIntensity, 0.05);
  EXPECT_NE(log.Text().find("Bad number:abc"), std::string::npos) << log.Text();
  // The project's element is left as it was.
  int32_t kept = 0;
  for (TDOMNode* c = e->GetFirstChild(); c; c = c->NextSibling())
    if (auto* p = dynamic_cast<TDOMElement*>(c); p && p->GetAttribute("Value") == "abc") ++kept;
  // Reading must not write the fallback into the element, or the text that could not be read would
  // be lost.
  EXPECT_EQ(kept, 1);
}

TEST(LineForm, OneCellSelectionIsStoredAsNone) {
  TWindow w({0, 1, 2});
  TLineForm& f = w.Form;
  f.Grid->FocusCell(2, 2, true);
  GridText::TArea a;
  // A single cell is only where the focus stands and not a choice of lines, so both stored ends
  // are -1 and row 2 is not restored as a range.
  a.Left = a.Right = 2;
  a.Top = a.Bottom = 2;
  f.Grid->SetSelection(a);
  std::unique_ptr<TFormSettings> node = Written(f);
  EXPECT_EQ(node->GetSetting(node->IndexOfSetting("FirstLine")), -1);
  EXPECT_EQ(node->GetSetting(node->IndexOfSetting("LastLine")), -1);
  TLineForm g;
  g.Model.SetMixture(w.Rotor.M);
  g.LoadSettings(node.get(), false, true);
  EXPECT_EQ(g.Model.NLines(), 3);
  EXPECT_TRUE(g.Model.Selection.OneCell());
}

// The program's own main window over the CO sample: an assignment in the
// lines window is a change of the project, and saving writes the lines.
TEST(LineForm, AnAssignmentIsAnUnsavedChangeUntilSaved) {
  TFreshHome home;
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts installedPrompts(prompts);
  TGuiShell shell(nullptr);
  Global::TScopedShell installedShell(shell);
  // The document is declared before the main window that refers to it, so it also outlives the
  // window if the test stops early.
  auto document = std::make_unique<TMainDocument>();
  auto main = std::make_unique<TMainForm>(*document);
  shell.CaptionWindow = main.get();
  const std::filesystem::path file = home.Folder("projects") / "co.ovt";
  // The test saves over its project, so it works on a copy in the temporary home and leaves the
  // sample alone.
  std::filesystem::copy_file(std::filesystem::path(ORVANTE_SAMPLES_DIR) / "co.ovt", file);
  main->show();
  document->LoadFile(file.string(), false);
  ASSERT_NE(document->Mixture(), nullptr);
  EXPECT_FALSE(document->Mixture()->Modified());

  TLineForm* lines = LineWindow::MakeLineForm(main.get());
  main->Item("LineListItem")->trigger();
  EXPECT_TRUE(lines->isVisible());
  // A line picked on a plot reaches the window through the plot's seams.
  TLine l;
  l.Position = 115.2;
  l.Strength = 1;
  l.Name = "R(0) : X1Sigma+ 1 - X1Sigma+ 0";
  // The hooks are there only while the lines window exists; they are empty again at the end of the
  // test.
  ASSERT_TRUE(LineForm::AddLineHook && LineForm::ShowNewLinesHook);
  LineForm::AddLineHook(l, TResonanceUnits::cm1);
  LineForm::ShowNewLinesHook(nullptr, true, LineForm::DiscardDuplicatesHook(), false);
  ASSERT_EQ(lines->Model.NLines(), 1);
  EXPECT_EQ(lines->Grid->RowCount(), 2);
  TMemoryClip clip;
  clip.SetText("115.27");
  QTest::mouseClick(lines->AssignButton, Qt::LeftButton);
  ASSERT_DOUBLE_EQ(lines->Model.Lines[0].Line.Position, 115.27);

  // The false is Cancel to the discard question: close() is refused and the project stays open.
  // Asked is cleared first so that the count covers this close only.
  prompts.Answers = {false};
  prompts.Asked.clear();
  EXPECT_FALSE(main->close());
  ASSERT_EQ(prompts.Asked.size(), 1u);
  EXPECT_EQ(prompts.Asked[0],
            "ConfirmOKCancel: " + document->Mixture()->GetName() + " has changed: discard?");

  main->Item("SaveItem")->trigger();
  EXPECT_FALSE(lines->Model.Modified());
  // The file holds the lines window's list.
  TLines saved;
  // The list is read straight from the file, so the check does not depend on what the window still
  // holds.
  saved.AddFromFile(file.string());
  ASSERT_EQ(saved.Count(), 1);
  EXPECT_DOUBLE_EQ(saved[0].Line.Position, 115.27);
  // Another project brings its own list (none), and this one its line back.
  const std::filesystem::path other = home.Folder("projects") / "other.ovt";
  std::filesystem::copy_file(std::filesystem::path(ORVANTE_SAMPLES_DIR) / "co.ovt", other);
  document->LoadFile(other.string(), false);
  // The second copy was made from the untouched sample, so a line still listed here would have
  // been carried over from the first project.
  EXPECT_EQ(lines->Model.NLines(), 0);
  document->LoadFile(file.string(), false);
  ASSERT_EQ(lines->Model.NLines(), 1);
  EXPECT_DOUBLE_EQ(lines->Model.Lines[0].Line.Position, 115.27);
  EXPECT_FALSE(lines->Model.Modified());
  prompts.Asked.clear();
  EXPECT_TRUE(main->close());
  // rfind from position 0 matches only at the start of the text, so npos means that this prompt
  // was not a confirmation. Other prompts may appear on closing.
  for (const std::string& a : prompts.Asked)
    EXPECT_EQ(a.rfind("ConfirmOKCancel", 0), std::string::npos) << a;
  // The shell holds a plain pointer to the main window, so it is cleared before the window is
  // destroyed. The lines window goes too, and the pointer lines must not be used after that.
  shell.CaptionWindow = nullptr;
  main.reset();
  EXPECT_EQ(LineWindow::Form(), nullptr);
  EXPECT_FALSE(LineForm::ShowNewLinesHook);
  EXPECT_FALSE(LineWindow::WindowModelHook);
}

// At its designed size, and at its least width, every control of both
// panels lies inside its panel.
TEST(LineForm, ThePanelsWrapWithoutClippingAControl) {
  TWindow w({0});
  TLineForm& f = w.Form;
  f.AdvancedItem->setChecked(true);
  // Both widths are read once, before the first resize, so the first is still the designed one.
  for (int width : {f.width(), f.minimumWidth()}) {
    f.resize(width, f.height());
    // The panels are laid out while events are processed; without this the old positions would be
    // measured.
    QApplication::processEvents();
    for (QWidget* panel : {f.Panel, f.PanelEx})
      for (QWidget* c : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (c->isHidden()) continue;
        EXPECT_LE(c->x() + c->width(), panel->width())
            << c->objectName().toStdString() << " at width " << width;
        EXPECT_LE(c->y() + c->height(), panel->height())
            << c->objectName().toStdString() << " at width " << width;
      }
  }
}

TEST(LineForm, Screenshot) {
  TWindow w({0, 1, 2, 3, 4, 5, 6, 7});
  TLineForm& f = w.Form;
  ASSERT_EQ(f.Model.NLines(), 8);
  // One line for each look of the "Std Dev" cell: plain numbers, both infinite marks and a
  // negative value; the last three lines stay unassigned.
  f.Model.Lines[0].StdDev = 0.001;
  f.Model.Lines[1].StdDev = 0.002;
  f.Model.Lines[2].StdDev = kInf;
  f.Model.Lines[3].StdDev = -kInf;
  f.Model.Lines[4].StdDev = -0.004;
  f.Model.Lines[4].Line.SetColourAndType(0x808080, f.Model.Lines[4].Line.TransitionType());
  f.AdvancedItem->setChecked(true);
  // The lines were changed directly in the store, so the grid is refreshed before the picture is
  // taken.
  f.Model.RedrawAll();
  f.resize(f.width() * 3 / 2, f.height());
  w.SelectRows(2, 2);
  QApplication::processEvents();
  EXPECT_EQ(GuiTest::Screenshot(&f, "LineWindow"), "");
}

} // namespace
