// The vibration windows on models made here (water with its geometry,
// valence coordinates and force field; hydrogen peroxide for the dihedral;
// two rotated modes for the Dushinsky matrix), driven through the node
// commands, the menus and the grid editors, and checked on the model, on the
// graph's text form and on the pens of the recorded drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include "orvante/gui/GuiShell.h"
#include "orvante/gui/InternalCoordsFrm.h"
#include "orvante/gui/VibForms.h"
#include "orvante/gui/zMatrixFrm.h"
#include "orvante/molecules/vib/FranckCondon.h"
#include "orvante/molecules/vib/VibPerturbation.h"
#include "orvante/node/Global.h"
#include "orvante/node/ShellServices.h"
#include "tests/LogCapture.h"
#include "tests/gui/GuiTest.h"
#include "tests/orvante/molecules/vib/FCModel.h"
#include "tests/orvante/molecules/vib/ICFixture.h"
#include "tests/orvante/molecules/vib/VibPlotFixture.h"
#include "utils/Streams.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/NewSpin.h"

namespace {

using namespace ICTest;
using VibPlotTest::TBlock;
using ZMatrix::TXYZ;
using K = TRecordingCanvas::TCall::TKind;

// Menu entries are matched by exact caption and the first match is called. Events are then
// processed, so a window the command opens has been shown before the caller looks for it. A
// missing caption adds a failure without stopping the test, so callers must still check for the
// window.
void RunCommand(TMNode* node, const std::string& caption) {
  TNodeCommandList menu;
  node->AddHandlersToMenu(menu);
  for (const TNodeCommand& c : menu)
    if (c.Caption == caption) {
      c.Call();
      QApplication::processEvents();
      return;
    }
  ADD_FAILURE() << "no command " << caption;
}

// Hidden forms are skipped, so a window that was closed but not yet destroyed doesn't count. With
// no match the result is null, and with several it is the last one found. The count is an EXPECT
// because a fatal assertion can't be used in a function that returns a value, so callers assert on
// the pointer themselves.
template <class T> T* OnlyForm() {
  const auto& forms = VibGridForm::OpenForms();
  T* found = nullptr;
  int n = 0;
  for (TVibForm* f : forms)
    if (auto* t = qobject_cast<T*>(f); t && t->isVisible()) {
      found = t;
      ++n;
    }
  EXPECT_EQ(n, 1);
  return found;
}

// What the graph draws now: its text form (with marks) and its record.
struct TDrawnPlot {
  std::string Text;
  // Both lists are parsed from Text: Lines holds the joined strokes, Marks the blocks drawn as
  // marks.
  std::vector<TBlock> Lines, Marks;
  std::vector<TRecordingCanvas::TCall> Calls;
  TGraphicsColor Style1, Style2;
  // Strokes are told apart by pen colour alone, so the highlight and dihedral counts are separate
  // only while Style1 and Style2 differ.
  int InPen(TGraphicsColor c) const {
    int n = 0;
    for (const auto& call : Calls)
      if (call.Kind == K::Polyline && call.PenColour == c) ++n;
    return n;
  }
};

// One replot yields both the text form and the recorded calls, so the two describe the same
// drawing and can be compared with each other.
TDrawnPlot Plot(TVibPlotForm* f) {
  TMemoryStream s;
  f->G->SetTextStream(&s, true);
  f->G->ReplotNow();
  // The stream is a local of this function. It has to be detached before returning, or a later
  // replot would write to a dead object.
  f->G->SetTextStream(nullptr, false);
  TDrawnPlot p;
  p.Text = s.DataString();
  p.Lines = VibPlotTest::Blocks(p.Text, false);
  p.Marks = VibPlotTest::Blocks(p.Text, true);
  p.Calls = f->G->Record().Calls;
  p.Style1 = f->G->GetLineStyles(VibPlot::StyleHighlight).Colour();
  p.Style2 = f->G->GetLineStyles(VibPlot::StyleDihedral).Colour();
  return p;
}

// Rows are counted as in Cells, title row included, while setCurrentCell counts from the first row
// below the titles. With one fixed row, row 2 here is table row 1. The current column is kept, and
// a grid without one (column -1) gets column 0.
void SelectRow(TVibGrid* g, int32_t row) {
  g->setCurrentCell(row - g->FixedRows(), std::max(g->currentColumn(), 0));
  QApplication::processEvents();
}

// Types into a cell through the grid's own editor and commits with Return.
void TypeInto(TVibGrid* g, int32_t col, int32_t row, const QString& text) {
  // The arguments come column first, as in Cells, but the Qt calls take the row first and count
  // without the fixed cells.
  g->setCurrentCell(row - g->FixedRows(), col - g->FixedCols());
  QTableWidgetItem* item = g->item(row - g->FixedRows(), col - g->FixedCols());
  // A fatal assertion leaves this function only. The calling test goes on, and its own checks then
  // report a cell that was never changed.
  ASSERT_NE(item, nullptr);
  g->editItem(item);
  QApplication::processEvents();
  QWidget* editor = g->Editor();
  ASSERT_NE(editor, nullptr);
  // Pick-list cells accept only a text already in the list. Return is sent to the combo's line
  // edit, so the combo must be an editable one.
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    const int i = combo->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    combo->setCurrentIndex(i);
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
  } else {
    auto* edit = qobject_cast<QLineEdit*>(editor);
    ASSERT_NE(edit, nullptr);
    // Typing would otherwise add to the old content: "1.2" has to replace "0.9572", not be joined
    // to it.
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
  }
  // A second round delivers work that was queued while the first one ran, so the caller sees the
  // node and the grid after the commit has settled.
  QApplication::processEvents();
  QApplication::processEvents();
}

// Column 0, the row label, is left out. Blank cells at the end are dropped but blanks between
// filled cells stay, so a short row can be compared with a short list. Row 0 gives the column
// titles.
std::vector<std::string> GridRow(TStringGridEx* g, int32_t row) {
  std::vector<std::string> r;
  for (int32_t c = 1; c < g->ColCount(); ++c)
    r.push_back(g->Cells(c, row));
  while (!r.empty() && Trim(r.back()).empty())
    r.pop_back();
  return r;
}

// Member order matters: members are destroyed in reverse, so each scoped installation ends before
// the prompts or the shell it refers to is gone.
struct VibWindowsTest : testing::Test {
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts promptsInstalled{prompts};
  TGuiShell shell{nullptr};
  Global::TScopedShell shellInstalled{shell};

  void TearDown() override {
    // The list is read again on each pass, so the loop ends only because deleting a form takes it
    // off OpenForms.
    while (!VibGridForm::OpenForms().empty())
      delete VibGridForm::OpenForms().back();
    // Forms released with deleteLater wait for a DeferredDelete event, which is sent here
    // explicitly because no event loop runs to deliver it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

// For tests that use the model as it stands. Those that add rows of their own first start from
// Water() and call Fixup() after the last row.
TFF FixedWater(bool withF = true) {
  TFF w = Water(withF);
  w.Fixup();
  return w;
}

} // namespace

// ---------------------------------------------------------------------------
// The geometry window

TEST_F(VibWindowsTest, OneGeometryWindowPerNodeClosedWithIt) {
  TFF w = FixedWater();
  w.G->SetName("Geometry");
  RunCommand(w.G, "View...");
  auto* form = OnlyForm<TZMatrixForm>();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle().toStdString(), "Geometry for " + w.X->UniqueName(false));
  EXPECT_EQ(form->ZMatrix, w.G);
  // Running the command again must find the open window, so the pointer is the same and the list
  // still has one entry.
  RunCommand(w.G, "View...");
  EXPECT_EQ(OnlyForm<TZMatrixForm>(), form);
  EXPECT_EQ(VibGridForm::OpenForms().size(), 1u);

  // A QPointer turns null when its object is destroyed, so the window can still be asked about
  // after the node has gone.
  QPointer<TZMatrixForm> alive(form);
  delete w.G;
  // The model must not keep a pointer to the deleted node.
  w.G = nullptr;
  // At this point the window may be destroyed or merely hidden, and both pass. The deferred
  // deletion that follows has to finish the job.
  EXPECT_FALSE(alive && alive->isVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
}

TEST_F(VibWindowsTest, GeometryGridEditsAndTheDrawingFollows) {
  TFF w = FixedWater();
  auto* form = ZMatrixFrm::ConnectZMatrixForm(w.G);
  const std::vector<std::string> titles = {"Atom",    "Atom1", "Distance/x", "Atom2",
                                           "Angle/y", "Atom3", "Dihedral/z"};
  EXPECT_EQ(GridRow(form->Grid, 0), titles);
  // Two rows more than the table: the titles above and an empty input row below. Three atoms
  // therefore give five rows.
  EXPECT_EQ(form->Grid->RowCount(), int32_t(w.G->MainArray.size()) + 2);
  // isHidden() is true only for a widget that was itself hidden, whereas isVisible() would also be
  // false because a parent isn't shown.
  EXPECT_TRUE(form->MagnificationSpin->isHidden());
  EXPECT_TRUE(form->MagnificationLabel->isHidden());
  EXPECT_TRUE(form->FGrid->isHidden());
  std::vector<std::string> captions;
  for (QAction* a : form->OperateMenu->actions())
    captions.push_back(a->text().toStdString());
  EXPECT_EQ(captions,
            (std::vector<std::string>{"&Check", "&Print", "&Apply to State", "&Load from State"}));

  // The molecule lies in the xz plane of its Z matrix: seen in that plane.
  form->PlotPlane->setCurrentIndex(int(VibPlot::TPlotPlane::ppXZ));
  SelectRow(form->Grid, 2);
  const TDrawnPlot before = Plot(form);
  // A geometry has no displacement arrows to scale, so the magnification must leave the drawing
  // unchanged to the last character.
  form->MagnificationSpin->SetValue(3);
  QApplication::processEvents();
  EXPECT_EQ(Plot(form).Text, before.Text);

  // H1 is 0.9572 from O (at the origin); typed 1.2 it moves out to 1.2.
  ASSERT_EQ(before.Marks.size(), 1u);
  // Measures the drawn length between the first two marks, O and H1. It equals the bond length
  // only because the plane chosen above contains the bond.
  auto distance = [](const TDrawnPlot& p) {
    const VibPlotTest::TRow& o = p.Marks[0][0];
    const VibPlotTest::TRow& h = p.Marks[0][1];
    return std::hypot(h.X - o.X, h.Y - o.Y);
  };
  EXPECT_NEAR(distance(before), 0.9572, 1e-12);
  TypeInto(form->Grid, 3, 2, QStringLiteral("1.2"));
  // Grid cells are one ahead of the table both ways: column 3, row 2 of the grid is
  // MainArray[1][2], the distance of the second atom.
  EXPECT_EQ(w.G->MainArray[1][TzMatrix::cDist], "1.2");
  EXPECT_TRUE(w.G->Modified());
  const TDrawnPlot after = Plot(form);
  ASSERT_EQ(after.Marks.size(), 1u);
  EXPECT_NEAR(distance(after), 1.2, 1e-12);
  EXPECT_EQ(form->Grid->Cells(3, 2), "1.2");

  // A reference to no atom: the geometry's error is the drawing's message.
  TypeInto(form->Grid, 2, 3, QStringLiteral("Nowhere"));
  ASSERT_NE(w.G->ErrorText, "");
  const TDrawnPlot failed = Plot(form);
  EXPECT_TRUE(failed.Marks.empty());
  std::vector<std::string> texts;
  for (const auto& call : failed.Calls)
    if (call.Kind == K::Text) texts.push_back(call.Text);
  ASSERT_FALSE(texts.empty());
  // Only the first line of the error is expected in the drawing. Without a line break find() gives
  // npos and substr() takes the whole text.
  EXPECT_EQ(texts.front(), Trim(w.G->ErrorText.substr(0, w.G->ErrorText.find('\n'))));
}

TEST_F(VibWindowsTest, GeometryToAndFromTheNuclei) {
  TFF w = FixedWater();
  auto* form = ZMatrixFrm::ConnectZMatrixForm(w.G);
  // The positions are wiped first, so whatever is read from the nuclei afterwards must have been
  // put there by the Apply command.
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t c = 0; c < 3; ++c)
      Nuc(w.X, i)->SetParameter(TMolecularNucleus::px + c, 0);
  {
    LogCapture log;
    form->ApplyItem->trigger();
    // The listing of the principal axes comes with it.
    EXPECT_NE(log.Text().find(" Atom positions in the principal axis system"), std::string::npos);
  }
  // The nuclei now hold the geometry about its centre of mass, in its
  // principal axes: the bond, the angle, no first moment and no product of
  // inertia.
  std::vector<TXYZ> r;
  std::vector<double> m;
  for (int32_t i = 0; i < 3; ++i) {
    TMolecularNucleus* n = Nuc(w.X, i);
    r.push_back({n->GetParameter(TMolecularNucleus::px), n->GetParameter(TMolecularNucleus::py),
                 n->GetParameter(TMolecularNucleus::pz)});
    m.push_back(n->Mass());
  }
  EXPECT_NEAR(ZMatrix::Diff(r[0], r[1]), rOH, 1e-12);
  EXPECT_NEAR(ZMatrix::Angle(r[1], r[0], r[2]) * 180 / Pi, thetaHOH, 1e-10);
  for (int c = 0; c < 3; ++c) {
    // The sums run over the atoms for one axis at a time. (c + 1) % 3 pairs x with y, y with z and
    // z with x, which covers the three products of inertia.
    double first = 0, product = 0;
    for (size_t i = 0; i < 3; ++i) {
      first += m[i] * r[i][size_t(c)];
      product += m[i] * r[i][size_t(c)] * r[i][size_t((c + 1) % 3)];
    }
    EXPECT_NEAR(first, 0, 1e-12) << c;
    EXPECT_NEAR(product, 0, 1e-12) << c;
  }

  // Loaded back: Cartesian rows of those positions, shown in the grid.
  Nuc(w.X, 1)->SetParameter(TMolecularNucleus::px, 0.5);
  // The x of H1 was just changed to 0.5, a value the geometry didn't hold, so finding it in the
  // table proves that the load read the nuclei.
  form->LoadItem->trigger();
  ASSERT_EQ(w.G->MainArray.size(), 3u);
  EXPECT_EQ(w.G->MainArray[1][TzMatrix::cLabel], "H1");
  // In a Cartesian row the distance column holds x, as its title "Distance/x" says.
  EXPECT_EQ(w.G->MainArray[1][TzMatrix::cDist], FloatToStr(0.5));
  EXPECT_EQ(form->Grid->Cells(1 + TzMatrix::cDist, 2), FloatToStr(0.5));
  EXPECT_EQ(form->Grid->RowCount(), 5);
}

TEST_F(VibWindowsTest, GeometryRowHighlights) {
  TFF m({{"O1", mO}, {"O2", mO}, {"H1", mH}, {"H2", mH}}, 6);
  // The fields of a row are label, bond partner, distance, angle partner, angle, dihedral partner
  // and dihedral. The first rows leave out what they have no earlier atoms for.
  m.Geometry({"O1", "O2\tO1\t1.45", "H1\tO1\t0.97\tO2\t100", "H2\tO2\t0.97\tO1\t100\tH1\t120"});
  ASSERT_EQ(m.G->Apply(false), "");
  auto* form = ZMatrixFrm::ConnectZMatrixForm(m.G);
  struct TCase {
    int32_t Row, Style1, Style2;
  };
  // O1 refers to no atom and highlights nothing. H1 has a distance and an angle, giving two
  // strokes in the first style. H2 has a dihedral too, which adds two in the second style, so four
  // lines in all.
  for (const TCase& c : {TCase{1, 0, 0}, TCase{3, 2, 0}, TCase{4, 2, 2}}) {
    SelectRow(form->Grid, c.Row);
    const TDrawnPlot p = Plot(form);
    EXPECT_EQ(p.Lines.size(), size_t(c.Style1 + c.Style2)) << c.Row;
    EXPECT_EQ(p.InPen(p.Style1), c.Style1) << c.Row;
    EXPECT_EQ(p.InPen(p.Style2), c.Style2) << c.Row;
  }
  // The angle's reference unknown (not yet evaluated), the dihedral's found.
  m.G->MainArray[3][TzMatrix::cAngleRef] = "Q9";
  // The table was changed directly, with no evaluation, and row 4 is drawn again from it. The
  // unknown partner costs one stroke of each style: 2 + 2 becomes 1 + 1.
  form->Replot(4);
  const TDrawnPlot p = Plot(form);
  EXPECT_EQ(p.Lines.size(), 2u);
  EXPECT_EQ(p.InPen(p.Style1), 1);
  EXPECT_EQ(p.InPen(p.Style2), 1);
}

// ---------------------------------------------------------------------------
// The internal-coordinate window

TEST_F(VibWindowsTest, InternalCoordinateWindowLayout) {
  TFF w = FixedWater();
  // This row has atoms but no kind. It follows the three coordinates of the model, so the grid has
  // four table rows and the input row below them.
  w.IC->AddRow("\tO\tH1");
  RunCommand(w.IC, "View...");
  auto* form = OnlyForm<TInternalCoordsForm>();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle().toStdString(), "IC for " + w.X->UniqueName(false));
  // Five titled columns and the untitled label column in front, which GridRow leaves out.
  EXPECT_EQ(form->Grid->ColCount(), 6);
  EXPECT_EQ(GridRow(form->Grid, 0),
            (std::vector<std::string>{"Mode", "Atom k", "Atom l", "Atom m", "Atom n"}));
  EXPECT_EQ(GridRow(form->FGrid, 0), (std::vector<std::string>{"Value", "1", "2", "3"}));
  EXPECT_EQ(form->FGrid->Cells(0, 0), "f");
  auto* corner = form->FGrid->findChild<QLabel*>(QStringLiteral("CornerLabel"));
  ASSERT_NE(corner, nullptr);
  EXPECT_EQ(corner->text(), QStringLiteral("f"));
  std::vector<std::string> labels;
  for (int32_t r = 1; r < form->Grid->RowCount(); ++r)
    labels.push_back(form->Grid->Cells(0, r));
  // Labels go to rows with a kind: the row added above has none and stays blank, like the input
  // row.
  EXPECT_EQ(labels, (std::vector<std::string>{"R1", "R2", "R3", "", ""}));

  std::vector<std::string> captions;
  for (QAction* a : form->OperateMenu->actions())
    captions.push_back(a->text().toStdString());
  EXPECT_EQ(captions, (std::vector<std::string>{
                          "&Check", "&Print", "Make E&xtra Operators", "Show &VIBCA file",
                          "Calculate &f Matrix from l", "Set  f Matrix from l",
                          "Calculate f matrix from F matrix", "Set f matrix from F matrix",
                          "Sort f Matrix by &Value", "Sort f Matrix by M&ode"}));
  EXPECT_EQ(form->MakeExtraOperatorsItem->toolTip().toStdString(),
            "Create perturbation operators corresponding to extra terms in the potential");

  // The kind column edits through its pick list; the choice goes to the
  // node's table.
  form->Grid->setCurrentCell(4, 0);
  // Table row 4 is grid row 5, the empty input row. Choosing a kind there has to lengthen
  // MainArray from four rows to five.
  form->Grid->editItem(form->Grid->item(4, 0));
  QApplication::processEvents();
  auto* combo = qobject_cast<QComboBox*>(form->Grid->Editor());
  ASSERT_NE(combo, nullptr);
  std::vector<std::string> items;
  for (int i = 0; i < combo->count(); ++i)
    items.push_back(combo->itemText(i).toStdString());
  EXPECT_EQ(items,
            (std::vector<std::string>{"Stretch", "Bend", "Plane", "BondPlane", "Torsion", ""}));
  combo->setCurrentIndex(1);
  QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
  QApplication::processEvents();
  QApplication::processEvents();
  // Asserted before indexing, since MainArray[4] doesn't exist if the choice failed to reach the
  // node.
  ASSERT_GE(w.IC->MainArray.size(), 5u);
  EXPECT_EQ(w.IC->MainArray[4][0], "Bend");
  EXPECT_EQ(form->Grid->Cells(1, 5), "Bend");
}

TEST_F(VibWindowsTest, CoordinateHighlightAndArrows) {
  TFF w = FixedWater();
  auto* form = InternalCoordsFrm::ConnectInternalCoordsForm(w.IC);
  form->PlotPlane->setCurrentIndex(int(VibPlot::TPlotPlane::ppXZ));
  // The bend: its two bonds, and three arrows of shaft and head strokes.
  SelectRow(form->Grid, 3);
  EXPECT_EQ(form->PlotCoordinate, 3);
  const TDrawnPlot bend = Plot(form);
  EXPECT_EQ(bend.InPen(bend.Style1), 2);
  // Two bonds, and for each of the three atoms one block for the shaft and one for the head: 2 + 3
  // * 2 = 8.
  EXPECT_EQ(bend.Lines.size(), 2u + 6u);
  // The input row: the molecule alone.
  SelectRow(form->Grid, 4);
  const TDrawnPlot none = Plot(form);
  EXPECT_TRUE(none.Lines.empty());
  ASSERT_EQ(none.Marks.size(), 1u);
  EXPECT_EQ(none.Marks[0].size(), 3u);

  // Twice the magnification, twice each arrow.
  SelectRow(form->Grid, 1);
  // Both magnifications are set explicitly, so the comparison doesn't depend on the value the
  // window opens with.
  form->MagnificationSpin->SetValue(1);
  QApplication::processEvents();
  const TDrawnPlot one = Plot(form);
  form->MagnificationSpin->SetValue(2);
  QApplication::processEvents();
  const TDrawnPlot two = Plot(form);
  // The stretch's join comes last, after the arrows of O and H1.
  ASSERT_EQ(one.Lines.size(), 5u);
  ASSERT_EQ(two.Lines.size(), one.Lines.size());
  // The last block, the join between the two atoms, is left out because its ends don't move with
  // the magnification. The other four are two arrows of two blocks each.
  for (size_t b = 0; b + 1 < one.Lines.size(); ++b)
    for (size_t k = 1; k < one.Lines[b].size(); ++k) {
      // Offsets are taken from the block's own first point, so a stroke whose start shifts with
      // the magnification still compares as exactly doubled.
      EXPECT_NEAR(two.Lines[b][k].X - two.Lines[b][0].X,
                  2 * (one.Lines[b][k].X - one.Lines[b][0].X), 1e-12);
      EXPECT_NEAR(two.Lines[b][k].Y - two.Lines[b][0].Y,
                  2 * (one.Lines[b][k].Y - one.Lines[b][0].Y), 1e-12);
    }
}

TEST_F(VibWindowsTest, TheCoordinateWindowFollowsAGeometryEdit) {
  TFF w = FixedWater();
  auto* ic = InternalCoordsFrm::ConnectInternalCoordsForm(w.IC);
  auto* z = ZMatrixFrm::ConnectZMatrixForm(w.G);
  auto h1 = [&] {
    const TDrawnPlot p = Plot(ic);
    EXPECT_EQ(p.Marks.size(), 1u);
    // An empty drawing has already been reported by the check above; the default row avoids
    // indexing a block that isn't there.
    return p.Marks.empty() ? VibPlotTest::TRow{} : p.Marks[0][1];
  };
  EXPECT_NEAR(std::hypot(h1().X, h1().Y), rOH, 1e-12);
  const int32_t populated = ic->PopulateCount;
  TypeInto(z->Grid, 3, 2, QStringLiteral("1.1"));
  // The edit was made in the other window, so a higher count shows that the change travelled
  // through the nodes. How many rebuilds it takes is left open.
  EXPECT_GT(ic->PopulateCount, populated);
  EXPECT_NEAR(std::hypot(h1().X, h1().Y), 1.1, 1e-12);
}

TEST_F(VibWindowsTest, ACoordinateWindowWithoutAGeometryNodeDrawsTheNuclei) {
  TFF w = FixedWater();
  // The nuclei must receive their positions before the geometry node is deleted, because the
  // window then has no other source for them.
  w.G->ApplyToStateEx(false, false, w.X);
  delete w.G;
  w.G = nullptr;
  auto* form = InternalCoordsFrm::ConnectInternalCoordsForm(w.IC);
  SelectRow(form->Grid, 1);
  EXPECT_EQ(w.IC->ErrorText, "");
  const TDrawnPlot p = Plot(form);
  ASSERT_EQ(p.Marks.size(), 1u);
  ASSERT_EQ(p.Marks[0].size(), 3u);
  // The stretch O-H1 joins two of them, a bond's length apart.
  EXPECT_EQ(p.InPen(p.Style1), 1);
  ASSERT_FALSE(p.Lines.empty());
  // The join is the last block drawn, after the arrows, so back() is the bond itself.
  const TBlock& bond = p.Lines.back();
  ASSERT_EQ(bond.size(), 2u);
  EXPECT_NEAR(std::hypot(bond[1].X - bond[0].X, bond[1].Y - bond[0].Y), rOH, 1e-9);
}

TEST_F(VibWindowsTest, ForceConstantCommands) {
  // The water force field in a shuffled order.
  TFF w = Water(false);
  for (const char* r :
       {"0.219\t2\t3", "8.454\t2\t2", "-0.101\t1\t2", "0.697\t3\t3", "8.454\t1\t1", "0.219\t1\t3"})
    w.IC->AddFRow(r);
  w.Fixup();
  auto* form = InternalCoordsFrm::ConnectInternalCoordsForm(w.IC);
  // Leaves out the titles and, through i + 1, the input row at the bottom, so the result lines up
  // with the rows of FArray.
  auto gridRows = [&] {
    std::vector<std::vector<std::string>> r;
    for (int32_t i = 1; i + 1 < form->FGrid->RowCount(); ++i)
      r.push_back(GridRow(form->FGrid, i));
    return r;
  };
  auto tableRows = [&] {
    std::vector<std::vector<std::string>> r;
    for (const TStringArray& row : w.IC->FArray) {
      // Trailing blanks are dropped just as GridRow does, or equal rows would differ in length.
      std::vector<std::string> cells(row.begin(), row.end());
      while (!cells.empty() && Trim(cells.back()).empty())
        cells.pop_back();
      r.push_back(cells);
    }
    return r;
  };

  // A constant typed into the grid goes to the node's second table.
  TypeInto(form->FGrid, 1, 4, QStringLiteral("0.7"));
  EXPECT_EQ(w.IC->FArray[3][0], "0.7");
  // The constant is put back directly in the table, since the (3,3) value is expected to be 0.697
  // further down.
  w.IC->FArray[3][0] = "0.697";

  // Listed only: the table stays.
  const TStringArrayArray before = w.IC->FArray;
  {
    LogCapture log;
    form->ShowFMatrixItem->trigger();
    EXPECT_NE(log.Text(), "");
  }
  EXPECT_EQ(w.IC->FArray, before);

  // Back from the normal modes: the diagonal first, then the couplings,
  // each value the one the modes were made from.
  {
    LogCapture log;
    form->MakeFMatrixItem->trigger();
  }
  const auto rows = tableRows();
  ASSERT_EQ(rows.size(), 6u);
  std::map<std::pair<int, int>, double> f;
  // The first three rows must be diagonal and the rest couplings. The key is ordered by size, so a
  // row written as "2 1" counts as the pair (1,2).
  for (size_t k = 0; k < rows.size(); ++k) {
    ASSERT_EQ(rows[k].size(), 3u);
    const int i = std::stoi(rows[k][1]), j = std::stoi(rows[k][2]);
    EXPECT_EQ(i == j, k < 3) << k;
    f[{std::min(i, j), std::max(i, j)}] = std::stod(rows[k][0]);
  }
  const std::map<std::pair<int, int>, double> want = {{{1, 1}, 8.454}, {{2, 2}, 8.454},
                                                      {{3, 3}, 0.697}, {{1, 2}, -0.101},
                                                      {{1, 3}, 0.219}, {{2, 3}, 0.219}};
  // A pair missing from f is created as 0 by the lookup and fails against its nonzero constant, so
  // a lost coupling is caught too.
  for (const auto& [ij, v] : want)
    EXPECT_NEAR(f[ij], v, 1e-8) << ij.first << ij.second;
  EXPECT_EQ(gridRows(), rows);

  // Each sort shows the table in the order it left it.
  form->SortFMatrixbyValueItem->trigger();
  const auto byValue = tableRows();
  EXPECT_EQ(gridRows(), byValue);
  form->SortFMatrixbyModeItem->trigger();
  const auto byMode = tableRows();
  EXPECT_EQ(gridRows(), byMode);
  // Guards the two checks before it: the data must really come out in different orders, or one
  // sort could stand in for the other.
  EXPECT_NE(byValue, byMode);

  // The VIBCA input ends with its END card.
  LogCapture log;
  form->ShowVIBCAfileItem->trigger();
  std::string text = log.Text();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  // Takes what follows the last line break. With no break at all, npos + 1 wraps to 0 and the
  // whole text is compared.
  EXPECT_EQ(text.substr(text.rfind('\n') + 1), "END");
}

TEST_F(VibWindowsTest, PrintWithAnErrorListsItAndFixesTheStateUp) {
  TFF w = FixedWater();
  auto* form = InternalCoordsFrm::ConnectInternalCoordsForm(w.IC);
  // The bad name goes into the second atom of the second coordinate, directly in the table, so
  // nothing is evaluated until Print runs.
  w.IC->MainArray[1][2] = "Nobody";
  int applied = 0;
  w.IC->AddListener(&applied, [&] { ++applied; });
  LogCapture log;
  form->PrintItem->trigger();
  // The listener writes to a local that is destroyed before the model, so it is removed here by
  // the same key it was added with.
  w.IC->RemoveListener(&applied);
  ASSERT_NE(w.IC->ErrorText, "");
  std::string text = log.Text();
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  EXPECT_EQ(text.substr(text.rfind('\n') + 1), "**** " + w.IC->ErrorText);
  // The listing's evaluation and then the state's fix-up.
  EXPECT_EQ(applied, 2);
}

TEST_F(VibWindowsTest, ExtraOperatorsAskWhenSymmetryCoordinatesArePresent) {
  // The rows combine the two stretches and the bend: S1 is their normalised sum, S2 the bend alone
  // and S3 their normalised difference, with 0.7071 being 1/sqrt(2).
  const char* const S1 = "0.70710678118654752\t0.70710678118654752\t0";
  const char* const S2 = "0\t0\t1";
  const char* const S3 = "0.70710678118654752\t-0.70710678118654752\t0";
  struct TCase {
    TPromptButton Answer;
    bool Made, SymmetryWindow;
  };
  // Cancel makes nothing. No makes the operators by the internal route. Yes makes them by way of
  // the symmetry coordinates and opens their window as well.
  for (const TCase& c :
       {TCase{TPromptButton::pbCancel, false, false}, TCase{TPromptButton::pbNo, true, false},
        TCase{TPromptButton::pbYes, true, true}}) {
    TFF w = Water();
    w.IC->AddFRow("0.3\t2\t<X|X>");
    auto* s = TMNode::New<TSymmetryCoords>(w.X);
    s->SetName("S");
    for (const char* r : {S1, S2, S3})
      s->AddRow(r);
    // These are the constants of the model in the new coordinates: 8.454 - 0.101 = 8.353 for the
    // sum, 8.454 + 0.101 = 8.555 for the difference, and sqrt(2) * 0.219 = 0.30971 between the sum
    // and the bend.
    for (const std::string& r :
         {std::string("8.353\t1\t1"), std::string("0.697\t2\t2"), std::string("8.555\t3\t3"),
          std::string("0.30971\t1\t2"), std::string("0.3\t1\t<X|X>")})
      s->AddFRow(r);
    w.Fixup();
    auto* form = InternalCoordsFrm::ConnectInternalCoordsForm(w.IC);
    // Cleared after the fix-up, so that the flag read below can only come from the command.
    w.Mix->SetThisModified(false);
    prompts.Asked.clear();
    prompts.Buttons = {c.Answer};
    const int32_t populated = form->PopulateCount;
    form->MakeExtraOperatorsItem->trigger();
    EXPECT_EQ(prompts.Asked, (std::vector<std::string>{
                                 "Ask: " + std::string(InternalCoordsFrm::SymmetryQuestion)}))
        << int(c.Answer);
    EXPECT_EQ(!w.Mol->VibrationalPerturbations().empty(), c.Made) << int(c.Answer);
    EXPECT_EQ(w.Mix->Modified(), c.Made) << int(c.Answer);
    bool symmetryWindow = false;
    for (TVibForm* f : VibGridForm::OpenForms())
      if (auto* sf = qobject_cast<TSymmetryCoordsForm*>(f); sf && sf->SymmetryCoords == s)
        symmetryWindow = true;
    EXPECT_EQ(symmetryWindow, c.SymmetryWindow) << int(c.Answer);
    // The bulk change ends with one rebuild of the window.
    EXPECT_EQ(form->PopulateCount, populated + (c.Made ? 1 : 0)) << int(c.Answer);
    // Called by hand to close this round's windows while their model is still alive, and to give
    // the next round an empty list. The framework's own call at the end then finds nothing left to
    // close.
    TearDown();
  }

  // The internal route's error is shown.
  TFF w = Water();
  // A term over three coordinates together with an operator is one the internal route refuses, so
  // the question is followed by a second prompt with the error.
  w.IC->AddFRow("0.1\t1\t2\t3\t<X|X>");
  auto* s = TMNode::New<TSymmetryCoords>(w.X);
  for (const char* r : {S1, S2, S3})
    s->AddRow(r);
  auto* form = InternalCoordsFrm::ConnectInternalCoordsForm(w.IC);
  prompts.Asked.clear();
  prompts.Buttons = {TPromptButton::pbNo};
  form->MakeExtraOperatorsItem->trigger();
  ASSERT_EQ(prompts.Asked.size(), 2u);
  EXPECT_EQ(prompts.Asked[1], "Inform: Not Yet Implemented");
}

// ---------------------------------------------------------------------------
// The small windows

TEST_F(VibWindowsTest, LMatrixWindowShowsAndOrthogonalizes) {
  // The modes of the force field, kept as typed-in l matrix once the
  // force field is gone.
  TFF w = FixedWater();
  delete w.IC;
  w.IC = nullptr;
  RunCommand(w.X, "l Matrix...");
  auto* form = OnlyForm<TLMatrixForm>();
  ASSERT_NE(form, nullptr);
  // The l matrix elements of a mode are consecutive parameters starting here. Grid rows and
  // columns count from 1 and Mode() from 0, hence the p + i - 1 and j - 1 below.
  const int32_t p = TVibrationalMode::FirstLParameter;
  // Compares texts, not numbers, so the grid must show exactly what FloatToStr makes of the stored
  // value.
  auto matches = [&] {
    for (int32_t j = 1; j <= 3; ++j)
      for (int32_t i = 1; i <= 9; ++i)
        if (form->Grid->Cells(j, i) != FloatToStr(w.X->Mode(j - 1)->GetParameter(p + i - 1)))
          return false;
    return true;
  };
  // Nine rows for x, y and z of three nuclei, three columns for the modes, and one title line each
  // way.
  EXPECT_EQ(form->Grid->RowCount(), 1 + 9);
  EXPECT_EQ(form->Grid->ColCount(), 1 + 3);
  EXPECT_EQ(form->Grid->Cells(0, 1), w.X->NameNucleusXYZ(1));
  EXPECT_EQ(form->Grid->Cells(1, 0), w.X->NameMode(1));
  EXPECT_TRUE(matches());

  // Typed into the window, the mode's parameter takes it.
  // Not a number: refused, the parameter and its cell as they were.
  const std::string shown = form->Grid->Cells(1, 1);
  TypeInto(form->Grid, 1, 1, QStringLiteral("abc"));
  ASSERT_FALSE(prompts.Asked.empty());
  EXPECT_NE(prompts.Asked.back().find("Invalid number:abc"), std::string::npos)
      << prompts.Asked.back();
  EXPECT_EQ(FloatToStr(w.X->Mode(0)->GetParameter(p)), shown);
  EXPECT_EQ(form->Grid->Cells(1, 1), shown);

  // Every mode moves O along x: a changed component there spoils the
  // orthogonality.
  TypeInto(form->Grid, 1, 1, QStringLiteral("0.3"));
  EXPECT_EQ(w.X->Mode(0)->GetParameter(p), 0.3);
  // The modes' overlaps in the mass metric, off the diagonal.
  auto overlap = [&] {
    // The matrices are rebuilt from the current parameters first; otherwise the product would
    // still describe the modes before the edit.
    w.X->PrepareMatrices(false, true);
    const auto P = Vib::TransposeTimes(*w.X->Madm, *w.X->adm);
    double largest = 0;
    for (int32_t i = 1; i <= 3; ++i)
      for (int32_t j = 1; j <= 3; ++j)
        if (i != j) largest = std::max(largest, std::fabs((*P)(i, j)));
    return largest;
  };
  // Checks that the typed 0.3 really spoiled the orthogonality, since the next check would
  // otherwise pass without the command doing anything.
  EXPECT_GT(overlap(), 1e-3);
  form->OrthogonalizeItem->trigger();
  EXPECT_LT(overlap(), 1e-10);
  EXPECT_TRUE(matches());
}

TEST_F(VibWindowsTest, DushinskyWindowShowsTheRotation) {
  FCTest::TFC m(Vib::TPointGroup::C2v, 2);
  m.Mode(0, 2, 1000, 1000);
  m.Mode(1, 2, 1000, 1000);
  m.Angle(1, 0, 30);
  m.Fixup();
  RunCommand(m.F, "Dushinsky Matrix...");
  auto* form = OnlyForm<TDushinskyForm>();
  ASSERT_NE(form, nullptr);
  const double c = std::cos(std::numbers::pi / 6), s = std::sin(std::numbers::pi / 6);
  // Takes the column first. The expected matrix has rows (c, -s) and (s, c), so cell(2, 1), the
  // second column of the first row, is -s. For 30 degrees c is 0.8660 and s is 0.5.
  auto cell = [&](int32_t col, int32_t row) { return std::stod(form->Grid->Cells(col, row)); };
  auto expectRotation = [&] {
    EXPECT_NEAR(cell(1, 1), c, 1e-14);
    EXPECT_NEAR(cell(2, 1), -s, 1e-14);
    EXPECT_NEAR(cell(1, 2), s, 1e-14);
    EXPECT_NEAR(cell(2, 2), c, 1e-14);
  };
  expectRotation();
  EXPECT_EQ(form->FGrid->Cells(2, 2), FloatToStr(30));
  const int32_t populated = form->PopulateCount;
  form->FullSizeBox->setChecked(true);
  QApplication::processEvents();
  // Changing the box has to fill the grids once, and the values must be the same afterwards.
  EXPECT_EQ(form->PopulateCount, populated + 1);
  expectRotation();

  // An angle typed into the parameters goes to the mode change.
  TypeInto(form->FGrid, 2, 2, QStringLiteral("90"));
  // The typed angle replaces the 30 degrees and is not added to it. The matrix follows at once:
  // cos 90 is 0, up to rounding.
  EXPECT_EQ(m.F->Mode(1)->Angle(0), 90);
  EXPECT_NEAR(cell(1, 1), 0, 1e-14);
}

TEST_F(VibWindowsTest, SymmetryCheckOfRedundantCoordinates) {
  TFF w = Water();
  auto* s = TMNode::New<TSymmetryCoords>(w.X);
  s->SetName("S");
  const char* const S1 = "0.70710678118654752\t0.70710678118654752\t0";
  // The first two rows are the same, so in any matrix formed from products of these rows the
  // leading 2 x 2 block is singular. dpotrf reports the order of the first leading minor that
  // isn't positive, which is the 2 in the message.
  for (const char* r : {S1, S1, "0\t0\t1"})
    s->AddRow(r);
  RunCommand(s, "View...");
  auto* form = OnlyForm<TSymmetryCoordsForm>();
  ASSERT_NE(form, nullptr);
  form->CheckItem->trigger();
  EXPECT_EQ(form->StatusLabel->text().toStdString(),
            "dpotrf fails (code 2) - redundant coordinates?");
  EXPECT_TRUE(form->StatusLabel->isVisible());
}

TEST_F(VibWindowsTest, CartesianDisplacementsFromTheLMatrix) {
  TFF w = FixedWater();
  auto* cd = TMNode::New<TCartesianDisplacements>(w.X);
  cd->SetName("CD");
  RunCommand(cd, "View...");
  auto* form = OnlyForm<TCartesianDisplacementsForm>();
  ASSERT_NE(form, nullptr);
  {
    // This capture has its own scope, so the listing of the conversion doesn't mix with the
    // printout checked at the end.
    LogCapture log;
    form->FromLItem->trigger();
  }
  // One row per normal mode over the nine Cartesian displacements.
  ASSERT_EQ(cd->MainArray.size(), 3u);
  EXPECT_EQ(form->Grid->RowCount(), 5);
  std::vector<std::string> titles;
  for (int32_t i = 1; i <= 9; ++i)
    titles.push_back(w.X->NameNucleusXYZ(i));
  EXPECT_EQ(GridRow(form->Grid, 0), titles);
  for (int32_t r = 0; r < 3; ++r) {
    std::vector<std::string> cells(cd->MainArray[size_t(r)].begin(),
                                   cd->MainArray[size_t(r)].end());
    while (!cells.empty() && Trim(cells.back()).empty())
      cells.pop_back();
    EXPECT_EQ(GridRow(form->Grid, r + 1), cells) << r;
  }
  LogCapture log;
  form->PrintItem->trigger();
  EXPECT_NE(log.Text(), "");
  // Error lines in a listing begin with this prefix, so its absence means the generated rows were
  // evaluated without complaint.
  EXPECT_EQ(log.Text().find("**** "), std::string::npos) << log.Text();
  EXPECT_TRUE(form->StatusLabel->isHidden());
}

TEST_F(VibWindowsTest, Screenshots) {
  TFF w = FixedWater();
  auto* z = ZMatrixFrm::ConnectZMatrixForm(w.G);
  z->PlotPlane->setCurrentIndex(int(VibPlot::TPlotPlane::ppXZ));
  SelectRow(z->Grid, 3);
  // Screenshot returns a message, and an empty one means success. A failure therefore shows its
  // reason in the test output.
  EXPECT_EQ(GuiTest::Screenshot(z, "ZMatrixForm"), "");
  auto* ic = InternalCoordsFrm::ConnectInternalCoordsForm(w.IC);
  ic->PlotPlane->setCurrentIndex(int(VibPlot::TPlotPlane::ppXZ));
  SelectRow(ic->Grid, 3);
  EXPECT_EQ(GuiTest::Screenshot(ic, "InternalCoordsForm"), "");
  auto* l = VibForms::ConnectLMatrixFrm(w.X);
  SelectRow(l->Grid, 2);
  EXPECT_EQ(GuiTest::Screenshot(l, "LMatrixForm"), "");
  auto* cd = TMNode::New<TCartesianDisplacements>(w.X);
  cd->SetName("CD");
  auto* s = TMNode::New<TSymmetryCoords>(w.X);
  s->SetName("S");
  for (const char* r : {"0.70710678118654752\t0.70710678118654752\t0", "0\t0\t1",
                        "0.70710678118654752\t-0.70710678118654752\t0"})
    s->AddRow(r);
  cd->AddRow("1\t0\t0\t0\t0\t0\t0\t0\t0");
  auto* sf = VibForms::ConnectSymmetryCoordsForm(s);
  SelectRow(sf->Grid, 1);
  EXPECT_EQ(GuiTest::Screenshot(sf, "SymmetryCoordsForm"), "");
  auto* cf = VibForms::ConnectCartesianDisplacementsForm(cd);
  SelectRow(cf->Grid, 1);
  EXPECT_EQ(GuiTest::Screenshot(cf, "CartesianDisplacementsForm"), "");

  FCTest::TFC m(Vib::TPointGroup::C2v, 2);
  m.Mode(0, 2, 1000, 1000);
  m.Mode(1, 2, 1000, 1000);
  m.Angle(1, 0, 30);
  m.Fixup();
  auto* d = VibForms::ConnectDushinskyForm(m.F);
  SelectRow(d->Grid, 1);
  EXPECT_EQ(GuiTest::Screenshot(d, "DushinskyForm"), "");
  // Both models are locals and are destroyed when the test body ends, before the framework calls
  // TearDown. Closing the windows here does it while the nodes they show still exist.
  TearDown();
}
