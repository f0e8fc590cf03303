// Tables in the model: loading data tables from text, lookups from formulas
// and their log, storage in project files (names that look like data
// included), the load and paste commands, and the text tables of cells with
// their error collection.
#include <gtest/gtest.h>

#include "tests/LogCapture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/MNodeExpr.h"
#include "orvante/engine/MNodeExprTables.h"
#include "orvante/engine/OVWork.h"
#include "orvante/node/MNodeNotify.h"
#include "orvante/node/MNodeRegistry.h"
#include "orvante/spectrum/Overlay.h"
#include "utils/Streams.h"
#include "utils/TextFile.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"
#include "utils/xml/ovXMLWrite.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"

namespace {

// The smallest applying subclass: it sums the main table's cells.
class TSumArray : public TActiveMNodeWithArray {
  ORV_CLASS(TSumArray, TActiveMNodeWithArray)
public:
  using TActiveMNodeWithArray::TActiveMNodeWithArray;
  void ClearArrays() override { Sum = 0; }
  // Adds up the cells through HandleValue, which also records cell errors in ErrorText. The empty
  // result means that Apply itself reports no failure; a blank or malformed cell gives NaN, which
  // carries through into Sum.
  std::string Apply(bool) override {
    // Thrown before Sum is reset, so a raised failure leaves the previous sum in place.
    if (Raise) throw EReportException("cannot apply");
    Sum = 0;
    // Rows may differ in length, so the inner loop asks each row for its own size.
    for (size_t r = 0; r < MainArray.size(); ++r)
      for (size_t c = 0; c < MainArray[r].size(); ++c)
        Sum += HandleValue(int32_t(r), int32_t(c), false, false);
    return std::string();
  }
  double Sum = 0;
  bool Raise = false;
};

// Records the source of the last change that reached it.
class TSourceRoot : public TRootMNode {
  ORV_CLASS(TSourceRoot, TRootMNode)
public:
  using TRootMNode::TRootMNode;
  // Notes the source first and then passes the change on, so the normal root behaviour still takes
  // place. LastSource is a plain pointer that owns nothing and keeps just the latest source.
  void SetModified(bool value, TMNode* source) override {
    LastSource = source;
    TRootMNode::SetModified(value, source);
  }
  TMNode* LastSource = nullptr;
};

} // namespace
ORV_CLASS_INFO(TSumArray, "")
ORV_CLASS_INFO(TSourceRoot, "")

namespace {

class MNodeExprTablesTest : public testing::Test {
protected:
  // Startup runs before the first node is made, and each test gets a fresh mixture as the root of
  // its nodes.
  void SetUp() override {
    Startup::InitOrvante();
    m.reset(TMNode::New<TMixture>(nullptr));
  }
  void TearDown() override { OVWork::StartWorkers(0); }

  // The table is made as a child of the mixture, so the returned pointer is for use while m lives
  // and is not to be deleted through a second owner.
  TTable* AddTable(const std::string& name, const std::string& text) {
    auto* t = TMNode::New<TTable>(m.get());
    t->SetName(name);
    t->LoadFromText(text);
    return t;
  }
  // Starts from -1 so that a result never written cannot pass for the 0 that a failed lookup
  // returns. An error text fails the test, but the value is still handed back.
  double Eval(const std::string& text) {
    double v = -1;
    const std::string err = MNodeExpr::EvaluateExpression(text, m.get(), v);
    EXPECT_EQ(err, "") << text;
    return v;
  }
  // Writes the node into a document and that into a memory stream. The string is built with the
  // stream's size and copies the bytes before the stream goes out of scope.
  static std::string ToText(TMNode* node) {
    TXMLDocument doc;
    node->WriteProperties(&doc, false, true);
    auto ms = ovXMLWrite::WriteXMLMemStream(&doc);
    return std::string(static_cast<const char*>(ms->Memory()), size_t(ms->GetSize()));
  }
  // Parses the text and lets a new parentless T read itself from the document element. The caller
  // owns the result, and with it the nodes found below it.
  template <class T> static std::unique_ptr<T> Load(const std::string& text) {
    TMemoryStream ms(text);
    ovXMLRead::TDocumentPtr doc;
    ovXMLRead::ReadXMLFile(doc, ms, "t");
    std::unique_ptr<T> root(TMNode::New<T>(nullptr));
    EXPECT_EQ(root->ReadProperties(doc->GetDocumentElement(), true), 0);
    return root;
  }
  std::unique_ptr<TMixture> m;
};

} // namespace

TEST_F(MNodeExprTablesTest, LoadingTextFindsNamesRowsAndColumns) {
  TTable* t = AddTable("Tab", "T\tQ\n100\t2.5\n200\t3.1\n");
  // The first line does not read as numbers, so it supplies the names and is not counted as a row:
  // Rows[1] is the line starting with 200.
  EXPECT_EQ(t->ColumnNames, (std::vector<std::string>{"T", "Q"}));
  ASSERT_EQ(t->Rows.size(), 2u);
  EXPECT_EQ(t->Rows[1], (std::vector<double>{200, 3.1}));

  // Rows narrower than the widest are skipped; blanks, tabs and commas all
  // separate; default names are the column numbers.
  TTable* u = AddTable("U", "1 2 3\n4 5\n6,7,8");
  EXPECT_EQ(u->ColumnCount(), 3);
  // The widest line has three values, so "4 5" is dropped without an error and the row after it
  // moves up to index 1.
  EXPECT_EQ(u->Rows, (std::vector<std::vector<double>>{{1, 2, 3}, {6, 7, 8}}));
  EXPECT_EQ(u->ColumnNames, (std::vector<std::string>{"1", "2", "3"}));

  // Only a names line: names change, rows stay.
  u->LoadFromText("a b c\n");
  EXPECT_EQ(u->ColumnNames, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(u->Rows.size(), 2u);
}

TEST_F(MNodeExprTablesTest, FormulasCallTablesByNameWithExactMatches) {
  AddTable("Tab", "T\tQ\n100\t2.5\n200\t3.1\n");
  // The last column is the value and those before it are the arguments. The rows 1 2 12 and 2 1 21
  // differ in argument order, so swapped arguments would give 21 where 12 is expected.
  AddTable("Two", "1 1 10\n1 2 12\n2 1 21\n");
  AddTable("One", "7.5\n8\n");
  EXPECT_EQ(Eval("Tab(200)"), 3.1);
  // A missing key yields 0 and no error text, since Eval would fail the test on one.
  EXPECT_EQ(Eval("Tab(150)"), 0); // no interpolation
  // The first argument is the first column.
  EXPECT_EQ(Eval("Two(1,2)"), 12);
  EXPECT_EQ(Eval("Two(2,1)"), 21);
  // A one-column table is a function without arguments.
  EXPECT_EQ(Eval("One"), 7.5);

  // A bound formula sees the model's tables and its own, its own first.
  auto* f = TMNode::New<TMNodeExprVars>(m.get());
  // This table is a child of the formula, not of the mixture, and shares its name with the
  // mixture's own table.
  auto* own = TMNode::New<TTable>(f);
  own->SetName("One");
  own->LoadFromText("100\n");
  f->SetText("Tab(100) + One");
  // 2.5 from the model's Tab plus 100 from the formula's own One. Had the model's One been found
  // first, the sum would be 10.
  EXPECT_DOUBLE_EQ(f->Evaluate(), 102.5);
}

TEST_F(MNodeExprTablesTest, DebugWritesEachLookup) {
  TTable* t = AddTable("Tab", "T\tQ\n100\t2.5\n200\t3.1\n");
  TTable* two = AddTable("Two", "1 2 12\n");
  t->SetFlag(TTable::sDebug, true);
  two->SetFlag(TTable::sDebug, true);
  // Capturing starts after the tables are set up, so the text compared below holds just the three
  // lookups.
  LogCapture log;
  Eval("Tab(200)");
  Eval("Tab(150)");
  Eval("Two(1,2)");
  const std::string path = t->FullHeirarchicName(false, false);
  const std::string path2 = two->FullHeirarchicName(false, false);
  // Each line has the path, the arguments from last to first, and the row found, counted from 0.
  // Two(1,2) is therefore logged as "2 1", and the second row of Tab as Entry 1.
  EXPECT_EQ(log.Text(), path + " 200 Entry 1 = 3.1\n" + path + " 150  *** Not Found\n" + path2 +
                            " 2 1 Entry 0 = 12\n");
}

TEST_F(MNodeExprTablesTest, TablesRoundTripThroughTheProjectFile) {
  struct TCase {
    std::string text;
    std::vector<std::string> names;
  } cases[] = {
      {"T\tQ\n100\t2.5\n200\t3.1\n", {"T", "Q"}},
      {"1 2\n0.1 0.30000000000000004\n", {"1", "2"}}, // default names
      {"1.5 Q\n1 2\n", {"1.5", "Q"}},                 // a name that reads as a number
  };
  for (const TCase& c : cases) {
    std::unique_ptr<TMixture> root(TMNode::New<TMixture>(nullptr));
    auto* t = TMNode::New<TTable>(root.get());
    t->SetName("Tab");
    t->LoadFromText(c.text);
    if (c.names[0] == "1.5") t->ColumnNames = c.names; // not reachable from text
    // The rows are taken from the loaded table, not from the case text, so the comparison below
    // tests storage alone. It is exact, which is why 0.30000000000000004 must be written with all
    // its digits.
    const auto rows = t->Rows;
    auto back = Load<TMixture>(ToText(root.get()));
    TTable* b = nullptr;
    for (int32_t i = 0; i < back->Count(); ++i)
      if (auto* x = dynamic_cast<TTable*>(back->GetItem(i))) b = x;
    ASSERT_NE(b, nullptr) << c.text;
    EXPECT_EQ(b->ColumnNames, c.names) << c.text;
    EXPECT_EQ(b->Rows, rows) << c.text;
  }
}

TEST_F(MNodeExprTablesTest, LoadAndPasteGoThroughTheSeamsAndAnnounce) {
  TTable* t = AddTable("Tab", "");
  int32_t announced = 0;
  // Notifications are registered for nodes in general, so the listener filters by sender and
  // counts changes of this one table.
  struct TListener {
    int32_t* count;
    TTable* table;
    void Changed(TMNode* sender, TMNodeChange change, int32_t) {
      if (sender == table && change == TMNodeChange::mnPropNameChange) ++*count;
    }
  } listener{&announced, t};
  // The registration points at a local object and must be removed before the test ends. The checks
  // in between are EXPECT, which carry on after a failure; an ASSERT would return early and leave
  // a dangling listener.
  MNode::AddMNodeNotification(OnMNodeChange::Of<&TListener::Changed>(&listener),
                              {TMNodeChange::mnPropNameChange});

  const std::string file = testing::TempDir() + "h14_table.txt";
  // The temporary stream closes at the end of the statement, so the file is complete before
  // LoadCommand reads it.
  std::ofstream(file) << "x y\n1 10\n2 20\n";
  TScriptedPrompts prompts;
  // The file prompt is answered in this order: the first load gets the path, the second an empty
  // name, which counts as cancelled.
  prompts.Files = {file, ""};
  Prompts::TScopedPrompts scope(prompts);
  t->LoadCommand();
  EXPECT_EQ(t->Rows.size(), 2u);
  EXPECT_EQ(announced, 1);
  t->LoadCommand(); // cancelled: nothing happens
  EXPECT_EQ(announced, 1);

  Clipboard::MemoryClipboard().Clear();
  t->PasteCommand(); // no text: nothing happens
  EXPECT_EQ(announced, 1);
  // Numbers alone, without a names line: the two loaded rows are replaced by this one, not added
  // to.
  Clipboard::Current().SetText("3\t30\n");
  t->PasteCommand();
  EXPECT_EQ(t->Rows, (std::vector<std::vector<double>>{{3, 30}}));
  EXPECT_EQ(t->ColumnNames, (std::vector<std::string>{"x", "y"})); // kept
  EXPECT_EQ(announced, 2);
  MNode::RemoveMNodeNotification(OnMNodeChange::Of<&TListener::Changed>(&listener));
  std::remove(file.c_str());
}

TEST_F(MNodeExprTablesTest, CellValuesAndTheirErrors) {
  auto* a = TMNode::New<TSumArray>(m.get());
  a->AddRow("1\t2");
  a->AddRow("3\t4");
  // Two tabs in a row keep an empty cell between them, so this row has three cells and the blank
  // is in column 1, counted from 0.
  a->AddRow("5\t\t7");
  a->AddRow(""); // adds nothing
  EXPECT_EQ(a->MainArray.size(), 3u);
  a->AddFRow("5\t\t7");
  // One entry for each of the three rows. Indices count from 0 but messages from 1, so cell (2, 1)
  // is reported as Row 3:Col 2.
  a->RowMap = {0, 1, 2};

  EXPECT_TRUE(std::isnan(a->HandleValue(2, 1, false, false)));
  EXPECT_EQ(a->ErrorText, "Row 3:Col 2:Missing Value");
  EXPECT_EQ(a->HandleValue(0, 1, true, false), 0); // the second table: blank is 0
  // With the last argument true, the same blank cell of the main table that gave NaN above gives
  // 0.
  EXPECT_EQ(a->HandleValue(2, 1, false, true), 0);

  // An unknown name in a formula becomes a parameter of value 0.
  a->ErrorText.clear();
  a->MainArray[0][0] = "2*a";
  // This evaluation has to come first, because it is what creates the parameter. Once a is set to
  // 1.5, the same cell gives 2 * 1.5 = 3.
  EXPECT_EQ(a->HandleValue(0, 0, false, false), 0);
  EXPECT_GT(a->IndexOfParameter("a"), 0);
  a->SetParameter(a->IndexOfParameter("a"), 1.5);
  EXPECT_EQ(a->HandleValue(0, 0, false, false), 3);
  EXPECT_EQ(a->ErrorText, "");

  // Brackets continue a name in a cell formula.
  a->MainArray[0][0] = "2*r[1]";
  EXPECT_EQ(a->HandleValue(0, 0, false, false), 0);
  // An ASSERT, since the index is used to set the parameter on the next line.
  ASSERT_GT(a->IndexOfParameter("r[1]"), 0);
  a->SetParameter(a->IndexOfParameter("r[1]"), 0.75);
  EXPECT_EQ(a->HandleValue(0, 0, false, false), 1.5);
  EXPECT_EQ(a->ErrorText, "");

  a->MainArray[0][1] = "2*(";
  EXPECT_TRUE(std::isnan(a->HandleValue(0, 1, false, false)));
  EXPECT_EQ(a->ErrorText, "Row 1:Col 2:Bad expression:2*(");

  // Three errors: two messages kept, the count of the dropped ones.
  a->ErrorText.clear();
  // Row and column count from 0, and -1 leaves that part out of the message: (0, -1) gives "Row
  // 1:" and (-1, 1) gives "Col 2:". Kept messages are joined with "; ".
  a->HandleError(0, -1, "one");
  a->HandleError(-1, 1, "two");
  a->HandleError(-1, -1, "three");
  EXPECT_EQ(a->ErrorText, "Row 1:one; Col 2:two");
  EXPECT_EQ(a->ErrorCount, 2);

  // "%%" + digits is a label; without digits it stays text.
  a->ErrorText.clear();
  a->HandleError(-1, -1, "atom %%12 and %%x, %%3");
  EXPECT_EQ(a->ErrorText, "atom 12 and %%x, 3");
}

TEST_F(MNodeExprTablesTest, ApplyActivityAndStorage) {
  auto* a = TMNode::New<TSumArray>(m.get());
  EXPECT_EQ(a->Context, m.get());
  EXPECT_FALSE(a->ReallyActive()); // active but empty
  a->AddRow("1\t2");
  a->RowMap = {0};
  EXPECT_TRUE(a->ReallyActive());
  EXPECT_TRUE(a->ApplyOK(false));
  EXPECT_EQ(a->Sum, 3);
  a->Raise = true;
  // ApplyOK turns the exception into a false result and keeps its message in ErrorText; nothing
  // reaches the caller as an exception.
  EXPECT_FALSE(a->ApplyOK(false));
  EXPECT_EQ(a->ErrorText, "cannot apply");
  a->Raise = false;
  a->AddRow("x\t");
  a->RowMap = {0, 1};
  a->MainArray[1][0] = "";
  a->MainArray[1].push_back("5");
  EXPECT_FALSE(a->ApplyOK(false)); // a recorded cell error is a failure too
  // Apply returned an empty string here, so the failure comes from the recorded cell error. The
  // text no longer contains "cannot apply", so the message of the previous run was not carried
  // over.
  EXPECT_EQ(a->ErrorText, "Row 2:Col 1:Missing Value");

  a->ClearArray();
  a->AddRow("1\t2*b");
  a->AddFRow("9");
  std::unique_ptr<TMixture> root(TMNode::New<TMixture>(nullptr));
  auto* b = TMNode::New<TSumArray>(root.get());
  // The tables are copied to a node under a separate root, so the written text holds none of the
  // other nodes of m.
  b->MainArray = a->MainArray;
  b->FArray = a->FArray;
  const std::string text = ToText(root.get());
  // Cells are stored as their text, formula included, with tabs between cells and a newline after
  // the row; 2*b is not evaluated on writing.
  EXPECT_NE(text.find("<![CDATA[1\t2*b\n]]>"), std::string::npos) << text;
  // Registers the class as a child of TMixture before loading, so that the reader can create it
  // from its element.
  MNode::RegisterClass<TSumArray, TMixture>();
  auto back = Load<TMixture>(text);
  auto* c = dynamic_cast<TSumArray*>(back->GetItem(back->Count() - 1));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->MainArray, a->MainArray);
  EXPECT_EQ(c->FArray, a->FArray);

  // The tables can be filled by name.
  c->HandleExpression("ClearArray()");
  c->HandleExpression("AddRow(\"3\t4\")");
  c->HandleExpression("ClearFArray()");
  c->HandleExpression("AddFRow(7)");
  EXPECT_EQ(c->MainArray, (TStringArrayArray{{"3", "4"}}));
  EXPECT_EQ(c->FArray, (TStringArrayArray{{"7"}}));

  // The dummy takes its context from the node passed in but is not made its child, so the
  // unique_ptr is its sole owner.
  std::unique_ptr<TActiveMNodeWithArray> dummy(
      TActiveMNodeWithArray::MakeDummy(TSumArray::StaticClassInfo(), m.get()));
  EXPECT_EQ(dummy->Context, m.get());
  EXPECT_EQ(dummy->Owner(), nullptr);
}

TEST(TVariablesTest, NamedValuesAndTablesStandUnderOverlaysAndTheModel) {
  Startup::InitOrvante();
  std::unique_ptr<TOverlays> overlays(TMNode::New<TOverlays>(nullptr));
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  for (const TClassInfo* c : {&TVariables::StaticClassInfo(), &TTable::StaticClassInfo()}) {
    EXPECT_TRUE(MNode::CanBeChildOf(c, overlays.get())) << c->Name();
    EXPECT_TRUE(MNode::CanBeChildOf(c, mix.get())) << c->Name();
  }
}

TEST(TVariablesTest, AChangeOfANamedValueIsAChangeOfTheModel) {
  Startup::InitOrvante();
  std::unique_ptr<TSourceRoot> root(TMNode::New<TSourceRoot>(nullptr));
  auto* v = TMNode::New<TVariables>(root.get());
  const int32_t i = v->AddParameter("x", 1, -1);
  auto* other = TMNode::New<TTable>(root.get());
  // A control case: an ordinary table reports itself as the source. The named value changed next
  // reports the root instead, although it is the child that changed.
  other->SetThisModified(true);
  EXPECT_EQ(root->LastSource, other);
  v->SetParameter(i, 2);
  EXPECT_EQ(root->LastSource, root.get());
  EXPECT_EQ(v->HelpOnSetting(TVariables::sGlobal),
            "If variables are to be available in all expressions without the name as prefix.");
}

TEST_F(MNodeExprTablesTest, ListingShowsNamesAndRowsInColumnsOfTwenty) {
  TTable* t = AddTable("Tab", "T\tQ\n100\t2.5\n");
  std::string text; // outlives the channel, which flushes on closing
  {
    TextChannel out;
    // Takes the buffered bytes into the string and sets BufPos back to 0; without that the same
    // bytes would be appended again on the next call. Returning 0 reports success.
    out.InOutFunc = [&text](TextChannel& c) {
      text.append(c.BufPtr, size_t(c.BufPos));
      c.BufPos = 0;
      return 0;
    };
    // Flushing uses the same function, so text still in the buffer reaches the string too. Both
    // functions are set before Rewrite opens the channel.
    out.FlushFunc = out.InOutFunc;
    out.Rewrite();
    t->PrettyPrint(out, TPrintLevel::plDefault, "  ");
    out.Flush();
  }
  // Each column is right-aligned to 20 characters: 19 blanks and T, or 17 blanks and 100. The
  // lines start with four blanks, two more than the indent passed in.
  const std::string names = "    " + std::string(19, ' ') + "T" + std::string(19, ' ') + "Q\n";
  const std::string row = "    " + std::string(17, ' ') + "100" + std::string(17, ' ') + "2.5\n";
  EXPECT_NE(text.find(names + row), std::string::npos) << text;
}
