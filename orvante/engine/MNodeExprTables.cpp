/*
 * Holds tabular data in two forms and makes it usable by formulas. TTable parses text into named
 * numeric columns, and AddTableFunctions wraps each table child of a node as a function that
 * matches its arguments against the leading columns and returns the last one. TMNodeWithArray
 * keeps rows of text cells instead; HandleValue turns a cell into a number on demand, compiling it
 * as a formula where necessary. Cell errors are gathered in ErrorText, which ApplyOK clears before
 * Apply and tests afterwards. Both forms are stored as CDATA sections of the node's element.
 */
#include "orvante/engine/MNodeExprTables.h"

#include <algorithm>
#include <cmath>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/node/MNodeFunc.h"
#include "orvante/node/MNodeNotify.h"
#include "utils/MathSup.h"
#include "utils/Streams.h"
#include "utils/TextFile.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"

namespace {

using PT = TTable;
using PA = TActiveMNodeWithArray;

const char* const HelpDebug = "True to print out details of each table lookup.";
const char* const HelpActive = "If this object is to be used.";
// Marks a stored names line whose first name would read as a number.
const char* const NamesMarker = "ColumnNames:";

// Default names count from 1: the column at index 0 is called "1".
bool IsDefaultName(const std::string& name, size_t i) {
  return name == std::to_string(i + 1);
}

std::string RightAligned(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// The items of every line of a text read the way data tables are read.
struct TScannedLine {
  std::vector<double> Numbers; // the leading numbers
  std::vector<std::string> Items;
  bool FirstIsText = false;
};

// Splits each line into all its items and, apart from them, the numbers before the first item that
// is not a number. "1,2,x,3" gives four Items and the Numbers 1 and 2; "a,b" gives no Numbers and
// sets FirstIsText. The result has at least one line, even for an empty text.
std::vector<TScannedLine> ScanLines(const std::string& text) {
  TMemoryStream m(text);
  TTextStream t(&m);
  t.Separators = {TItemSeparator::isTab, TItemSeparator::isComma};
  std::vector<TScannedLine> lines;
  TScannedLine line;
  bool numbersEnded = false;
  auto item = [&](const std::string& s) {
    line.Items.push_back(s);
    double x;
    if (!numbersEnded && MathSup::TryStrToFloatEx(s, x)) {
      line.Numbers.push_back(x);
      return;
    }
    // A line counts as text first only if no number came before this item; a remark behind some
    // numbers does not make it a candidate for column names.
    if (!numbersEnded && line.Numbers.empty()) line.FirstIsText = true;
    numbersEnded = true;
  };
  for (;;) {
    if (t.GetFreeItem()) {
      item(t.Token);
    } else if (!t.AtEndOfLine()) {
      // No item, yet not the end of the line: the field between two separators is empty. It is
      // kept as an item so that the following ones stay in their columns.
      item(std::string());
    } else {
      const bool end = t.NextLine();
      // Stored before the test for the end, so a last line without a line break is kept too.
      lines.push_back(std::move(line));
      // Moving from the line leaves FirstIsText as it was, so a fresh object is needed for the
      // next line.
      line = TScannedLine();
      numbersEnded = false;
      if (end) break;
    }
  }
  return lines;
}

} // namespace

ORV_CLASS_INFO(TMNodeWithArray, "")
ORV_CLASS_INFO(TActiveMNodeWithArray, ",Active=True",
               Props::Boolean<&PA::GetFlag, &PA::SetFlag>("Active", 1))
ORV_CLASS_INFO(TTable, ",Debug=False", Props::Boolean<&PT::GetFlag, &PT::SetFlag>("Debug", 1))
ORV_CLASS_INFO(TMNodeExprVarsNoConstants, "")

// ---------------------------------------------------------------------------
// TMNodeWithArray

void TMNodeWithArray::ClearArray() {
  MainArray.clear();
  SetThisModified(true);
}

void TMNodeWithArray::ClearFArray() {
  FArray.clear();
  SetThisModified(true);
}

// Splits the line at tabs and keeps empty cells: "a", tab, tab, "b" gives three cells, and an
// empty line gives a row with one empty cell.
void TMNodeWithArray::Append(TStringArrayArray& table, const std::string& line) {
  MNode::TrimArray(table);
  TStringArray row;
  size_t p = 0;
  for (;;) {
    const size_t e = line.find('\t', p);
    row.push_back(line.substr(p, e == std::string::npos ? std::string::npos : e - p));
    if (e == std::string::npos) break;
    p = e + 1;
  }
  table.push_back(std::move(row));
  MNode::TrimArray(table);
  SetThisModified(true);
}

void TMNodeWithArray::AddRow(const std::string& line) {
  Append(MainArray, line);
}
void TMNodeWithArray::AddFRow(const std::string& line) {
  Append(FArray, line);
}

std::string TMNodeWithArray::Percent(int32_t i) const {
  return std::to_string(i);
}

// Adds one message to ErrorText after replacing each "%%" label number by what Percent returns for
// it. Row and column are zero-based and shown from 1; a negative one is left out. With an empty
// ErrorText, row 0, column 1 and "Bad %%3" give "Row 1:Col 2:Bad 3" when Percent returns the
// number itself.
void TMNodeWithArray::HandleError(int32_t row, int32_t col, const std::string& msg) {
  // "%%" without digits is plain text: it stays as it is.
  std::string m = msg;
  size_t from = 0;
  for (;;) {
    const size_t p = m.find("%%", from);
    if (p == std::string::npos) break;
    size_t e = p + 2;
    while (e < m.size() && (m[e] >= '0' && m[e] <= '9'))
      ++e;
    if (e == p + 2) {
      // Moves on by one character, not two, so that in "%%%5" the label starting at the second
      // sign is still found.
      from = p + 1;
      continue;
    }
    int32_t n = 0;
    try {
      n = int32_t(std::stol(m.substr(p + 2, e - p - 2)));
    } catch (const std::exception&) {
      from = p + 1; // too many digits for a label number
      continue;
    }
    m = m.substr(0, p) + Percent(n) + m.substr(e);
    // The search starts over because the inserted text may hold labels of its own. Percent must
    // therefore not return a text that leads back to the same label, or the loop would not end.
    from = 0;
  }
  if (ErrorText.empty()) {
    // ErrorCount is the number of errors after the first. The second is appended behind "; ",
    // later ones are just counted, so the text holds two messages at most.
    ErrorCount = 0;
  } else {
    ++ErrorCount;
    if (ErrorCount > 1) return;
    ErrorText += "; ";
  }
  if (row >= 0) ErrorText += "Row " + std::to_string(row + 1) + ":";
  if (col >= 0) ErrorText += "Col " + std::to_string(col + 1) + ":";
  ErrorText += m;
}

// Returns the number in a cell. A failure does not raise for the cell's content: it is recorded
// through HandleError and the result is NaN, so the caller can go on and collect further errors.
// Row numbers out of range do raise.
double TMNodeWithArray::HandleValue(int32_t row, int32_t col, bool useF, bool allowBlank) {
  double v;
  MathSup::SetNaN(v);
  const TStringArray* r = nullptr;
  if (useF) {
    RangeCheck(row, 0, int64_t(FArray.size()) - 1);
    r = &FArray[size_t(row)];
  } else {
    RangeCheck(row, 0, int64_t(RowMap.size()) - 1);
    // Rows of MainArray are addressed through RowMap: with RowMap[2] equal to 5, row 2 reads
    // MainArray[5], while an error message still says row 3. FArray is indexed directly.
    const int32_t mapped = RowMap[size_t(row)];
    RangeCheck(mapped, 0, int64_t(MainArray.size()) - 1);
    r = &MainArray[size_t(mapped)];
  }
  // A column beyond the end of a short row reads as a blank cell and follows the same rules.
  const std::string cell = col >= 0 && size_t(col) < r->size() ? (*r)[size_t(col)] : std::string();
  if (Trim(cell).empty()) {
    // Blank means 0 in FArray, or where the caller allows it; elsewhere it is an error.
    if (useF || allowBlank) return 0;
    HandleError(row, col, "Missing Value");
    return v;
  }
  double x;
  // Plain numbers return here and spare the cost of building a lexer and a program for each cell.
  if (MathSup::TryStrToFloatEx(cell, x)) return x;
  try {
    std::unique_ptr<TExpr> expr;
    // This form of ParseString adds undefined names as parameters, so a cell "r[1]" that resolves
    // to nothing creates a parameter r[1] of value 0 on this node instead of failing. The program
    // is used once and discarded.
    if (auto e = ParseString(cell, expr)) throw EReportException(e->Message);
    v = expr->Value(false, nullptr);
  } catch (const Exception&) {
    MathSup::SetNaN(v);
    HandleError(row, col, "Bad expression:" + cell);
  }
  return v;
}

// Leaving out the base call keeps table functions away from the cells. Pi remains, because MakeLex
// adds it itself.
void TMNodeWithArray::AddVariables(TLex&) {
  // Cell formulas see parameters and named values only.
}

TLex* TMNodeWithArray::MakeLex() {
  TLex* lex = TMNodeWithExprs::MakeLex();
  // So that r[1] is one name.
  lex->ExtraIdentifierChars += "[]";
  lex->Options.Exclude(TLexOption::xFundamentalConstants);
  return lex;
}

int32_t TMNodeWithArray::ReadProperties(TDOMElement* element, bool reportUnread) {
  int32_t count = TMNodeWithExprs::ReadProperties(element, false);
  // Cleared first, so an element with fewer than two sections leaves the missing array empty and
  // not with its earlier rows.
  MainArray.clear();
  FArray.clear();
  int32_t found = 0;
  TDOMNode* next;
  for (TDOMNode* c = element->GetFirstChild(); c && found < 2; c = next) {
    // Fetched before the section is removed and deleted, after which c can no longer be asked for
    // its sibling.
    next = c->NextSibling();
    if (c->NodeType() != CDATA_SECTION_NODE) continue;
    // The arrays are told apart by order alone: the first CDATA section is MainArray, the second
    // FArray. Each is removed once read, so it does not count as unread.
    MNode::ReadArray(found == 0 ? MainArray : FArray, c->GetNodeValue());
    delete element->RemoveChild(c);
    ++found;
  }
  if (reportUnread) count += NUnreadProperties(element);
  return count;
}

TDOMElement* TMNodeWithArray::WriteProperties(TDOMNode* parent, bool allDynamic,
                                              bool withChildren) {
  TDOMElement* e = TMNodeWithExprs::WriteProperties(parent, allDynamic, withChildren);
  MNode::TrimArray(MainArray);
  // Written even when MainArray is empty: otherwise a section with FArray would come first and be
  // read back as MainArray. An empty FArray needs no section.
  e->AppendChild(e->OwnerDocument()->CreateCDATASection(MNode::StringRep(MainArray)));
  const std::string f = MNode::StringRep(FArray);
  if (!f.empty()) e->AppendChild(e->OwnerDocument()->CreateCDATASection(f));
  return e;
}

// ---------------------------------------------------------------------------
// TActiveMNodeWithArray

TActiveMNodeWithArray::TActiveMNodeWithArray(TMNode* owner)
    : TMNodeWithArray(owner), Context(owner) {}

TActiveMNodeWithArray::~TActiveMNodeWithArray() = default;

bool TActiveMNodeWithArray::ReallyActive() const {
  // One row in either array is enough; a node that is switched on but has no rows counts as
  // inactive.
  return GetFlag(sActive) && MainArray.size() + FArray.size() > 0;
}

// Apply can report trouble in two ways, by HandleError or by raising, and both end up in
// ErrorText. The message of a raised exception replaces what was gathered before it.
bool TActiveMNodeWithArray::ApplyOK(bool b) {
  ErrorText.clear();
  try {
    Apply(b);
  } catch (const Exception& e) {
    ErrorText = e.Message;
  }
  return ErrorText.empty();
}

TActiveMNodeWithArray* TActiveMNodeWithArray::MakeDummy(const TClassInfo& cls, TMNode* ctx) {
  // The check makes the static_cast below valid.
  if (!cls.InheritsFrom(&StaticClassInfo())) throw EInvalidCast("Invalid class typecast");
  auto* node = static_cast<TActiveMNodeWithArray*>(cls.Create(nullptr));
  // Created without an owner, the node got a null Context from its constructor, so the context is
  // set by hand. Having no owner, the node is left to the caller.
  node->Context = ctx;
  return node;
}

std::string TActiveMNodeWithArray::HelpOnSetting(int32_t i) const {
  if (i == sActive) return HelpActive;
  return TMNodeWithArray::HelpOnSetting(i);
}

// ---------------------------------------------------------------------------
// TTable

void TTable::LoadFromStream(TStream& stream) {
  TMemoryStream m;
  m.LoadFromStream(stream);
  LoadFromText(m.DataString());
}

// Takes the rows from the leading numbers of each line and the names from the last text line above
// the first row. The widest line sets the column count and narrower ones are dropped: "x,y", "1,2"
// and "3,4,5" on three lines give the columns x, y and 3 and the single row 3, 4, 5.
void TTable::LoadFromText(const std::string& text) {
  const std::vector<TScannedLine> lines = ScanLines(text);
  size_t columns = 0, dataLines = 0;
  for (const TScannedLine& l : lines) {
    if (l.Numbers.empty()) {
      if (l.FirstIsText && dataLines == 0) ColumnNames = l.Items;
      continue;
    }
    ++dataLines;
    columns = std::max(columns, l.Numbers.size());
  }
  if (dataLines == 0) return;
  // Surplus names are cut off; missing ones come in empty and get their position as name below.
  ColumnNames.resize(columns);
  for (size_t i = 0; i < columns; ++i)
    if (ColumnNames[i].empty()) ColumnNames[i] = std::to_string(i + 1);
  Rows.clear();
  Rows.reserve(dataLines);
  for (const TScannedLine& l : lines)
    if (l.Numbers.size() == columns) Rows.push_back(l.Numbers);
}

int32_t TTable::ReadProperties(TDOMElement* element, bool reportUnread) {
  int32_t count = TMNode::ReadProperties(element, false);
  TDOMNode* c = element->GetFirstChild();
  // The data is looked for in the first child alone; a section further back would stay unread.
  if (c && c->NodeType() == CDATA_SECTION_NODE) {
    std::string text = c->GetNodeValue();
    // Names that would read as data come behind a marker line.
    std::vector<std::string> names;
    const std::string marker = std::string(NamesMarker) + "\t";
    const bool marked = text.compare(0, marker.size(), marker) == 0;
    if (marked) {
      size_t e = text.find_first_of("\r\n");
      std::string line = text.substr(marker.size(), e == std::string::npos ? e : e - marker.size());
      // The rest still begins with the line break, which the scan reads as an empty line and
      // skips. For the marker line with "1.5" and "b" above a row 1, 2, names holds both texts and
      // the rest is the row.
      text = e == std::string::npos ? std::string() : text.substr(e);
      size_t p = 0;
      for (;;) {
        const size_t t = line.find('\t', p);
        names.push_back(line.substr(p, t == std::string::npos ? t : t - p));
        if (t == std::string::npos) break;
        p = t + 1;
      }
    }
    LoadFromText(text);
    // The names go on after the load, which sizes ColumnNames to the data. An empty stored name
    // keeps the one the load has given.
    if (marked)
      for (size_t i = 0; i < ColumnNames.size() && i < names.size(); ++i)
        if (!names[i].empty()) ColumnNames[i] = names[i];
    delete element->RemoveChild(c);
  }
  if (reportUnread) count += NUnreadProperties(element);
  return count;
}

TDOMElement* TTable::WriteProperties(TDOMNode* parent, bool allDynamic, bool withChildren) {
  TDOMElement* e = TMNode::WriteProperties(parent, allDynamic, withChildren);
  // A table without rows is saved without a section, and so without its column names.
  if (Rows.empty()) return e;
  std::string text;
  bool defaults = true;
  for (size_t i = 0; i < ColumnNames.size(); ++i)
    defaults = defaults && IsDefaultName(ColumnNames[i], i);
  // Default names are made again on loading; a first name that reads as a
  // number would make the names line a row.
  if (!defaults) {
    // Testing the first name is enough, since LoadFromText takes a line for data as soon as its
    // first item is a number.
    double x;
    if (!ColumnNames.empty() && MathSup::TryStrToFloatEx(ColumnNames[0], x))
      text += std::string(NamesMarker) + "\t";
    for (size_t i = 0; i < ColumnNames.size(); ++i)
      text += (i ? "\t" : "") + ColumnNames[i];
    text += "\n";
  }
  // Values keep every bit through a save and load.
  for (const std::vector<double>& r : Rows) {
    for (size_t i = 0; i < r.size(); ++i)
      text += (i ? "\t" : "") + MNode::FloatToFileStr(r[i]);
    text += "\n";
  }
  e->AppendChild(e->OwnerDocument()->CreateCDATASection(text));
  return e;
}

void TTable::PrettyPrint(TextChannel& out, TPrintLevel level, const std::string& indent) const {
  TMNode::PrettyPrint(out, level, indent);
  if (!ColumnNames.empty()) {
    std::string line = indent + "  ";
    for (const std::string& n : ColumnNames)
      line += RightAligned(n, 20);
    out.WriteLn(line);
  }
  for (const std::vector<double>& r : Rows) {
    std::string line = indent + "  ";
    for (double v : r)
      line += RightAligned(FloatToStr(v), 20);
    out.WriteLn(line);
  }
}

std::string TTable::HelpOnSetting(int32_t i) const {
  if (i == sDebug) return HelpDebug;
  return TMNode::HelpOnSetting(i);
}

void TTable::AddHandlers() {
  TMNode::AddHandlers();
  AddHandler("Load...", "Load from file", [this] { LoadCommand(); });
  AddHandler("Paste", "Paste from clipboard", [this] { PasteCommand(); });
}

// Called by the two commands but not by LoadFromText itself, so reading a table from a project or
// a stream does not mark it modified.
void TTable::Loaded() {
  SetThisModified(true);
  MNode::PerformMNodeNotification(this, TMNodeChange::mnPropNameChange, -1);
}

void TTable::LoadCommand() {
  std::string fileName;
  if (!Prompts::Current().ChooseOpenFile(
          "Load Table", "Text File (*.txt;*.dat;*.csv)|*.txt;*.dat;*.csv|All Files|*", fileName))
    return;
  TMemoryStream m;
  UCompat::UnlockedLoadFromFile(m, fileName);
  LoadFromText(m.DataString());
  Loaded();
}

void TTable::PasteCommand() {
  TClipboard& clip = Clipboard::Current();
  if (!clip.HasFormat(clip.TextFormat())) return;
  TMemoryStream m;
  // A clipboard without text, or one that fails to deliver it, leaves the table as it is, with no
  // message.
  if (!clip.GetData(clip.TextFormat(), m)) return;
  std::string text = m.DataString();
  // Text formats may carry their terminating zero.
  while (!text.empty() && text.back() == '\0')
    text.pop_back();
  LoadFromText(text);
  Loaded();
}

// ---------------------------------------------------------------------------
// TTableFunction

TTableFunction::TTableFunction(TTable* table)
    : TFunction(table->GetName(), table->Rows.empty() ? 0 : table->ColumnCount() - 1,
                std::string()),
      Table(table) {}

// Looks for the first row whose leading columns equal the arguments and returns its last column;
// without a match the result is 0. The comparison is exact, with no interpolation. For the rows 1,
// 10, 5 and 1, 20, 7 the call with 1 and 20 arrives as args {20, 1}, matches the second row and
// returns 7. A table of one column takes no arguments and gives the value of its first row.
double TTableFunction::Value(std::span<const double> args) {
  const bool debug = Table->Debug();
  TextChannel* log = nullptr;
  if (debug) {
    log = &Worker::Log();
    std::string line = Table->FullHeirarchicName(false, false) + " ";
    for (double a : args)
      line += FloatToStr(a) + " ";
    // Written without a line end; the entry found, or the note that there is none, completes the
    // line below.
    log->Write(line);
  }
  // Element 0 of the arguments is the call's last one.
  const size_t n = args.size();
  for (size_t r = 0; r < Table->Rows.size(); ++r) {
    const std::vector<double>& row = Table->Rows[r];
    // A row needs one value for each argument and one more for the result; shorter rows cannot
    // match.
    if (row.size() < n + 1) continue;
    bool match = true;
    for (size_t k = 0; k < n && match; ++k)
      match = args[n - 1 - k] == row[k];
    if (!match) continue;
    const double v = row.back();
    if (log) log->WriteLn("Entry " + std::to_string(r) + " = " + FloatToStr(v));
    return v;
  }
  if (log) log->WriteLn(" *** Not Found");
  return 0;
}

// ---------------------------------------------------------------------------
// TMNodeExprVarsNoConstants

TLex* TMNodeExprVarsNoConstants::MakeLex() {
  // Formulas of this class keep their inputs and tables; the lexer option is taken out just as for
  // the cells of TMNodeWithArray.
  TLex* lex = TMNodeExprVars::MakeLex();
  lex->Options.Exclude(TLexOption::xFundamentalConstants);
  return lex;
}

// ---------------------------------------------------------------------------

namespace MNodeExprTables {

void AddTableFunctions(TMNode* node, TLex& lex) {
  if (!node) return;
  // Only direct children are offered, under the names they have at this moment. Each function
  // keeps a pointer to its table and reads the rows at every call, so the table has to outlive the
  // programs compiled with this lexer.
  for (int32_t i = 0; i < node->Count(); ++i)
    if (auto* t = dynamic_cast<TTable*>(node->GetItem(i)))
      lex.AddFunction(new TTableFunction(t), true);
}

void RegisterClasses() {
  // After the named values, as with them (the overlays register theirs).
  MNode::RegisterClass<TTable, TMixture>();
  // Scripts fill the text tables of the geometry nodes by name.
  MNodeFunc::Register<TMNodeWithArray, &TMNodeWithArray::AddRow>("AddRow");
  MNodeFunc::Register<TMNodeWithArray, &TMNodeWithArray::AddFRow>("AddFRow");
  MNodeFunc::Register<TMNodeWithArray, &TMNodeWithArray::ClearArray>("ClearArray");
  MNodeFunc::Register<TMNodeWithArray, &TMNodeWithArray::ClearFArray>("ClearFArray");
}

} // namespace MNodeExprTables
