/*
 * Reads a table into the siblings of a start node, updating those whose name matches a row and
 * creating the rest as copies of a template. The outer functions open the table, find the node and
 * choose the log; TTableRun does the work. It turns the top line into name templates and column
 * meanings, then resolves each later line to a destination and applies its values column by
 * column. When changes are not allowed, or a fatal error has switched them off, the same path runs
 * on an unowned scratch node, so that checks and messages still happen.
 */
#include "orvante/import/Importer.h"

#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lutils/ItemStrm.h"
#include "orvante/engine/DeferredClears.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/node/Global.h"
#include "orvante/node/MNode.h"
#include "orvante/node/MNodePair.h"
#include "utils/RunTime.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"

namespace Importer {

// Describes the rules that TTemplate, Resolve and SetValue carry out, so a change there has to be
// reflected in this text.
const char* const HelpText =
    "To import parameters or settings for a set of objects, set up a text file looking like this,\n"
    "with one line per object:\n"
    "\n"
    "v=*,Origin,B,D\n"
    "0,15724.5949,2.892498E-0002,6.2323E-0009\n"
    "1,15848.7499,2.877430E-0002,6.3444E-0009\n"
    "\n"
    "Items can be separated by commas, to give a CSV file as above, tabs, or spaces.\n"
    "They can also be copied and pasted from a spreadsheet; leave the file name field blank \n"
    "to use the clipboard.\n"
    "\n"
    "The first item in the top line is the template for the state name; the * in the template is \n"
    "replaced by the first item on the subsequent lines to make up the state name for each line.\n"
    "If the template is simply \"v\", the template is found by replacing any digits on the end of "
    "name \n"
    "of the template state with *.\n"
    "\n"
    "The subsequent items on the first line give the names of the parameters or settings in\n"
    "successive columns. As a convenience parameters may be prefixed by \"-\" to change the \n"
    "sign of the value read, or followed by \"^2\" to take the square root of the value read. "
    "Empty\n"
    "columns are ignored; unrecognized names will give a warning message.\n"
    "\n"
    "To import standard deviations, include a column after the parameter headed \"StdDev\", or\n"
    "add \" StdDev\" to the parameter name. (Note the space required for the latter.)\n"
    "\n"
    "When importing transitions or perturbations, the first two non-blank columns on each line are "
    "state\n"
    "names, with the same logic as above used to work out each state name:\n"
    "\n"
    "v=*,v=*,Strength^2\n"
    "0,0,4.09E-5\n"
    "0,1,0.0001555\n"
    "\n"
    "Note that importing settings that change the displayed name of the object may give\n"
    "unexpected results.\n";

namespace {

// "v=12" gives "v=", and a name made of digits alone gives an empty string. The result serves as
// the family key that ties numbered siblings together.
std::string WithoutTrailingDigits(std::string s) {
  while (!s.empty() && s.back() >= '0' && s.back() <= '9')
    s.pop_back();
  return s;
}

// Text that is already wide enough is returned whole, not cut.
std::string RightAligned(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// A name template: its text, and where a number goes (npos: at the end).
struct TTemplate {
  std::string Text;
  size_t Star = std::string::npos;

  TTemplate() = default;
  // With a state called "v=0", the item "v" gives the text "v=", and the number 3 then makes
  // "v=3". An item such as "v=*,J" keeps what follows the star. Without a star, digits at the end
  // of the item are dropped to make room for the number.
  TTemplate(const std::string& item, const std::string& stateName) {
    if (item == "v" || item == "v'" || item == "v\"") {
      Text = WithoutTrailingDigits(stateName);
    } else if ((Star = item.find('*')) != std::string::npos) {
      Text = item;
    } else {
      Text = WithoutTrailingDigits(item);
    }
  }
  std::string Name(int32_t n) const {
    const std::string number = std::to_string(n);
    // The first star alone is replaced; a second one would stay in the name.
    if (Star == std::string::npos) return Text + number;
    return Text.substr(0, Star) + number + Text.substr(Star + 1);
  }
};

// Ignored stands for an empty heading, whose values are dropped silently. Unrecognised has already
// cost a warning in the header, and its values are skipped, with a note when verbose.
enum class TColumnKind { Ignored, Parameter, Setting, StdDev, Unrecognised };

struct TColumn {
  TColumnKind Kind = TColumnKind::Ignored;
  // Passed to the node's parameter or setting calls; a lookup result above 0 means found.
  int32_t Index = 0;
  bool Negate = false;
  bool Root = false;
  std::string Heading;
};

// Children of a node by lower-cased name, the first in child order winning,
// so that a row's lookup does not walk the siblings.
class TChildIndex {
public:
  void Build(TMNode* owner, TMNodeClass cls) {
    // Set before the owner is checked, so a missing owner counts as an empty index and is not
    // tried again.
    m_built = true;
    if (!owner) return;
    for (int32_t i = 0; i < owner->Count(); ++i) {
      TMNode* c = owner->GetItem(i);
      if (!cls || c->InheritsFrom(cls)) Add(c);
    }
  }
  bool Built() const { return m_built; }
  // emplace leaves an existing entry alone, which is what makes the first child win and lets a
  // node be added twice without harm.
  void Add(TMNode* node) { m_byName.emplace(LowerCase(node->GetName()), node); }
  // A node renamed since it was indexed is not taken for its old name.
  TMNode* Find(const std::string& name) const {
    auto it = m_byName.find(LowerCase(name));
    if (it == m_byName.end() || !SameText(it->second->GetName(), name)) return nullptr;
    return it->second;
  }

private:
  std::unordered_map<std::string, TMNode*> m_byName;
  bool m_built = false;
};

// One pass over one table. It keeps references to the log and the item stream, so both must
// outlive it; counters, indexes and the scratch node belong to this single run.
class TTableRun {
public:
  TTableRun(TextChannel& log, TMNode* start, TItemStream& items, const std::string& fileName,
            bool overwrite, bool create, bool verbose, bool clear)
      : m_log(log), m_start(start), m_items(items), m_file(fileName), m_overwrite(overwrite),
        m_create(create), m_verbose(verbose), m_clear(clear),
        m_pair(dynamic_cast<TMNodePair*>(start)), m_owner(start->Owner()) {}

  bool Run() {
    if (!m_owner)
      throw EReportException("Can't import into " + m_start->UniqueName(false) +
                             ": it has no owner");
    // The header comes first, because its columns and templates are needed by the rows, and it
    // leaves the stream on the first of them. Both indexes are filled before rows are read, so
    // that a row is matched against the existing children without walking them.
    ReadHeader();
    m_siblings.Build(m_owner, nullptr);
    for (int32_t i = 0; i < m_owner->Count(); ++i) {
      TMNode* c = m_owner->GetItem(i);
      m_families.emplace(WithoutTrailingDigits(c->GetName()), c);
    }
    while (!m_items.AtEndOfFile()) {
      ReadObject();
      m_items.NextLine();
    }
    m_log.WriteLn(IntToStr(m_updated) + " objects updated");
    m_log.WriteLn(IntToStr(m_created) + " objects created");
    if (m_skipped > 0) m_log.WriteLn(IntToStr(m_skipped) + " objects skipped");
    m_log.WriteLn(IntToStr(m_errors) + " errors");
    // Warnings count as errors here, so one bad cell makes the result false although the other
    // values were applied. Skipped pairs do not count.
    return m_errors == 0;
  }

private:
  // Warnings skip one value; an error also makes the rest of the run parse
  // and report only, so nothing after a broken line changes the model.
  void Error(const std::string& message, bool fatal) {
    m_log.WriteLn("Error on line " + IntToStr(m_items.Line()) + " of " + m_file + ": " + message);
    ++m_errors;
    // The flags are consulted when an object's destination is chosen, so after a fatal error in
    // the middle of a line the rest of that line still goes to the destination already picked.
    if (fatal) m_overwrite = m_create = false;
  }
  void Warning(const std::string& message) { Error(message, false); }

  // Prefers the name of the linked state and falls back on the stored name when no state is
  // linked.
  std::string BraStateName() const {
    return m_pair->Bra() ? m_pair->Bra()->GetName() : m_pair->BraName();
  }
  std::string KetStateName() const {
    return m_pair->Ket() ? m_pair->Ket()->GetName() : m_pair->KetName();
  }

  void ReadHeader() {
    m_items.SkipBlankLines();
    bool any = false;
    while (m_items.GetFreeItem()) {
      if (!m_items.IsEmptyToken()) {
        any = true;
        break;
      }
      // Empty cells before the first heading are counted, and ReadObject drops as many from each
      // row. A header ",,v=*,B" gives 2, so the name is taken from the third cell of each line.
      ++m_leading;
    }
    if (any) {
      m_first = TTemplate(m_items.Token(), m_pair ? BraStateName() : m_start->GetName());
      if (m_pair) {
        if (m_items.GetFreeItem())
          m_second = TTemplate(m_items.Token(), KetStateName());
        else
          Error("Second vibrational quantum number not found", true);
      }
      while (m_items.GetFreeItem())
        m_columns.push_back(Resolve(m_items.Token()));
    }
    // Reading goes on after this error, but with changes switched off.
    if (m_columns.empty()) Error("No value names found", true);
    m_items.NextLine();
  }

  // Whole names are tried first, so a parameter whose own name starts with "-" or ends in "^2" is
  // found as it stands. No branch strips both, so "-B^2" is not read as a negated root of B.
  TColumn Resolve(const std::string& h) {
    TColumn c;
    c.Heading = h;
    if (h.empty()) return c;
    const std::string where = m_start->UniqueName(false);
    auto parameter = [&](std::string_view name) { return m_start->IndexOfParameter(name); };
    if ((c.Index = parameter(h)) > 0) {
      c.Kind = TColumnKind::Parameter;
    } else if ((c.Index = m_start->IndexOfSetting(h)) > 0) {
      c.Kind = TColumnKind::Setting;
    } else if (h[0] == '-' && (c.Index = parameter(std::string_view(h).substr(1))) > 0) {
      c.Kind = TColumnKind::Parameter;
      c.Negate = true;
    } else if (h.size() > 2 && h.find("^2") == h.size() - 2 &&
               (c.Index = parameter(std::string_view(h).substr(0, h.size() - 2))) > 0) {
      c.Kind = TColumnKind::Parameter;
      // SetValue takes the root, so the heading "Strength^2" with the value 0.0001 sets Strength
      // to 0.01.
      c.Root = true;
    } else if (!m_columns.empty() && m_columns.back().Kind == TColumnKind::Parameter &&
               (SameText(h, "stddev") ||
                LowerCase(h) == LowerCase(m_columns.back().Heading) + " stddev")) {
      // Only a parameter column can own one: a deviation column after
      // another has nothing to address.
      const TColumn& of = m_columns.back();
      c.Kind = TColumnKind::StdDev;
      // The deviation column looks at the column just before it, so even an empty one in between
      // breaks the link. Neither the sign change nor the root carries over: the deviation is
      // stored as read.
      c.Index = of.Index;
      if (of.Root) Warning(h + " squared not implemented for " + where);
    } else {
      c.Kind = TColumnKind::Unrecognised;
      c.Index = 0;
      Warning(h + " not found in " + where);
    }
    return c;
  }

  // The next item as an object name; false when the line holds none.
  bool NameItem(const TTemplate& t, std::string& name) {
    if (!m_items.GetFreeItem() || m_items.IsEmptyToken()) return false;
    int32_t n;
    name = m_items.IsIntegerToken(n) ? t.Name(n) : m_items.Token();
    return true;
  }

  // Created on first use with the class of the start node and no owner, then reused for later
  // rows. It receives values that must be checked without reaching the model.
  TMNode* Scratch() {
    if (!m_scratch) m_scratch.reset(static_cast<TMNode*>(m_start->ClassInfo()->Create(nullptr)));
    return m_scratch.get();
  }

  // Reads the element into the destination. A scratch pair takes its bra
  // and ket from the element: it has no owner to look them up in.
  void ReadInto(TMNode* dest, TDOMElement* e, bool report) {
    if (dest == m_scratch.get() && m_pair) {
      MNode::WriteValue(e, "Bra", m_braName, "");
      MNode::WriteValue(e, "Ket", m_ketName, "");
    }
    // The result counts properties the destination did not take. With report set, a count above 0
    // is fatal, because an incomplete copy would make a wrong template for the rows after it.
    const int32_t unread = dest->ReadProperties(e, report);
    if (report && unread > 0)
      Error(IntToStr(unread) + " unread properties for " + dest->UniqueName(false), true);
  }

  void NameScratch(const std::string& name) {
    TMNode* s = Scratch();
    if (m_pair) {
      // The scratch pair's own properties are written out, given the new bra and ket by ReadInto,
      // and read back into it.
      TXMLDocument doc;
      ReadInto(s, s->WriteProperties(&doc, true, false), false);
    } else {
      s->SetName(name);
    }
  }

  // A name that is refused costs a warning, not the run: the object stays and the row's values are
  // still set on it. Pairs report the problem as a return value, other nodes by throwing, and both
  // end up in the log.
  void Rename(TMNode* dest, const std::string& name) {
    if (dest == m_scratch.get()) return NameScratch(name);
    try {
      if (m_pair) {
        if (auto e = static_cast<TMNodePair*>(dest)->SetBraKetNameE(m_braName, m_ketName, nullptr))
          Warning(e->what());
      } else {
        dest->SetName(name);
      }
    } catch (const Exception& e) {
      Warning(e.what());
    }
  }

  // Start is preferred when its family matches. With Start "v=0", a row "A3" is copied from the
  // first child whose stripped name is "A", and from Start if there is none. That new child then
  // stands for its family, so "A4" is copied from it.
  TMNode* Template(const std::string& name) {
    if (m_pair) return m_start;
    const std::string family = WithoutTrailingDigits(name);
    if (WithoutTrailingDigits(m_start->GetName()) == family) return m_start;
    auto it = m_families.find(family);
    return it == m_families.end() ? m_start : it->second;
  }

  TMNode* FindState(TChildIndex& index, TMNode* owner, const std::string& name) {
    // Built at the first lookup, when the owner is known; runs without a pair never get here.
    if (!index.Built()) index.Build(owner, m_pair->BraKetClass());
    return owner ? index.Find(name) : nullptr;
  }

  void ReadObject() {
    for (int32_t k = 0; k < m_leading; ++k)
      if (!m_items.GetFreeItem()) return;
    std::string name;
    if (m_pair) {
      // A line with an empty or missing name is passed over without a message and without being
      // counted.
      if (!NameItem(m_first, m_braName) || !NameItem(m_second, m_ketName)) return;
      TMNode* braOwner = m_pair->BraOwner();
      TMNode* ketOwner = m_pair->KetOwner();
      auto owned = [](TMNode* n) { return n ? n->UniqueName(false) : std::string("?"); };
      if (!FindState(m_bras, braOwner, m_braName)) {
        m_log.WriteLn("Can't find Bra(" + m_braName + ") in " + owned(braOwner) + " - skipping");
        ++m_skipped;
        return;
      }
      // When both states have the same owner, one index serves for bra and ket, so the children
      // are indexed once.
      if (!FindState(ketOwner == braOwner ? m_bras : m_kets, ketOwner, m_ketName)) {
        m_log.WriteLn("Can't find Ket(" + m_ketName + ") in " + owned(ketOwner) + " - skipping");
        ++m_skipped;
        return;
      }
      // Compared below with the siblings' own names, so it has to follow the form in which a pair
      // reports its name.
      name = "<" + m_braName + "|" + m_pair->PairName() + "|" + m_ketName + ">";
    } else if (!NameItem(m_first, name)) {
      return;
    }

    // The set holds lower-cased names, so "V=3" after "v=3" is reported. The later line is still
    // applied and goes over the earlier one.
    if (!m_seen.insert(LowerCase(name)).second) Warning(name + " imported twice");

    TMNode* dest;
    if (TMNode* found = m_siblings.Find(name)) {
      // Counted whether or not changes are allowed, as are created objects, so a trial run reports
      // what a real one would do.
      ++m_updated;
      if (m_verbose)
        m_log.WriteLn(std::string(m_overwrite ? "" : "(Skip) ") + "Overwriting parameters in " +
                      found->UniqueName(false));
      if (m_overwrite) {
        dest = found;
      } else {
        NameScratch(name);
        dest = Scratch();
      }
    } else {
      ++m_created;
      TMNode* from = Template(name);
      if (m_verbose)
        m_log.WriteLn(std::string(m_create ? "" : "(Skip) ") + "Creating " + name +
                      " and copying values from " + from->UniqueName(false));
      // Created directly under the common owner, so from here on it is part of the model, even if
      // the copy below fails.
      dest = m_create ? static_cast<TMNode*>(m_start->ClassInfo()->Create(m_owner)) : Scratch();
      try {
        // The copy's document lives only for the copy.
        TXMLDocument doc;
        ReadInto(dest, from->WriteProperties(&doc, true, true), true);
      } catch (const Exception& e) {
        Error(e.what(), true);
      }
      // Renaming follows the copy, so that the row's name has the last word over what came with
      // the template.
      Rename(dest, name);
    }

    // Runs before the row's values are set, so parameters without a column end at their defaults,
    // for updated and new objects alike. Parameters are numbered from 1.
    if (m_clear)
      for (int32_t i = 1; i <= dest->GetNParameters(); ++i)
        dest->SetParameter(i, dest->GetDefaultParameters(i));

    // j counts cells after the name, empty ones included, and so stays in step with m_columns,
    // where empty headings also take a place.
    for (size_t j = 0; m_items.GetFreeItem(); ++j)
      SetValue(dest, j);
    // Indexed under the name it ended with: settings may change it.
    if (dest != m_scratch.get()) {
      m_siblings.Add(dest);
      m_families.emplace(WithoutTrailingDigits(dest->GetName()), dest);
    }
  }

  void SetValue(TMNode* dest, size_t j) {
    // A reference into the stream's current token, so it is good until the next item is read.
    const std::string& item = m_items.Token();
    if (j >= m_columns.size()) {
      // An empty cell past the last column holds no value (a trailing
      // separator, a spreadsheet's padding).
      if (!item.empty()) Error("Excess value for " + dest->UniqueName(false) + ":" + item, true);
      return;
    }
    const TColumn& c = m_columns[j];
    switch (c.Kind) {
    case TColumnKind::Ignored:
      return;
    case TColumnKind::Unrecognised:
      if (m_verbose) m_log.WriteLn("\tSkipping " + c.Heading + " = " + item);
      return;
    case TColumnKind::Setting:
      try {
        dest->SetSettingFromStr(c.Index, item);
        if (m_verbose)
          m_log.WriteLn(std::string(10, ' ') + RightAligned(dest->GetSettingNames(c.Index), 10) +
                        " := " + item);
      } catch (const Exception& e) {
        Warning("Bad value for " + c.Heading + " in " + dest->UniqueName(false) + " (" + e.what() +
                "):" + item);
      }
      return;
    case TColumnKind::Parameter:
    case TColumnKind::StdDev:
      break;
    }
    double x;
    const bool number = m_items.IsRealToken(x);
    // A negative number under a root is rejected here, so sqrt below does not produce a NaN.
    if (!number || (c.Root && x < 0)) {
      Warning("Bad value for " + c.Heading + " in " + dest->UniqueName(false) + ":" + item);
      return;
    }
    // Resolve sets at most one of the two flags, so the order of these steps does not affect the
    // result.
    if (c.Negate) x = -x;
    if (c.Root) x = std::sqrt(x);
    const std::string shown =
        std::string(10, ' ') + RightAligned(dest->GetParameterNames(c.Index), 10);
    if (c.Kind == TColumnKind::StdDev) {
      dest->SetStdDev(c.Index, x);
      if (m_verbose) m_log.WriteLn(shown + ".StdDev := " + FloatToStr(x));
    } else {
      dest->SetParameter(c.Index, x);
      if (m_verbose) m_log.WriteLn(shown + " := " + FloatToStr(x));
    }
  }

  TextChannel& m_log;
  TMNode* m_start;
  TItemStream& m_items;
  const std::string m_file;
  // Not const, because a fatal error clears both for the rest of the run.
  bool m_overwrite, m_create;
  const bool m_verbose, m_clear;
  // Null when the start node is not a pair; this decides whether a row begins with one name or
  // two.
  TMNodePair* m_pair;
  TMNode* m_owner;

  int32_t m_leading = 0;
  TTemplate m_first, m_second;
  std::vector<TColumn> m_columns;
  std::unordered_set<std::string> m_seen;
  TChildIndex m_siblings, m_bras, m_kets;
  // The first child of each digit-stripped name: the template of new ones.
  std::unordered_map<std::string, TMNode*> m_families;
  std::unique_ptr<TMNode> m_scratch;
  std::string m_braName, m_ketName;
  int32_t m_updated = 0, m_created = 0, m_skipped = 0, m_errors = 0;
};

// Opens the file's item stream; the name becomes "<clipboard>" for the
// clipboard.
std::unique_ptr<TItemStream> OpenTable(std::string& fileName) {
  // The stream setup may change the name, and callers pass the changed one on for use in messages.
  std::unique_ptr<TItemStream> items = ItemStrm::SetupImportStream(fileName);
  if (!items) throw EReportException("No data found in " + fileName);
  return items;
}

} // namespace

bool ImportMNodes(TextChannel& Log, TMNode* Start, TItemStream& Items, const std::string& FileName,
                  bool Overwrite, bool Create, bool Verbose, bool Clear) {
  // Nothing is calculated while the table is read: the caches need clearing
  // once, not at every value.
  TDeferSpeciesClears defer(Start->Root());
  // defer must stay alive until Run returns, which its place in this scope ensures, also when Run
  // throws.
  return TTableRun(Log, Start, Items, FileName, Overwrite, Create, Verbose, Clear).Run();
}

// Overwrites and creates without clearing, and logs to the worker's log.
bool ImportMNodes(TMNode* Node, const std::string& FileName, bool Verbose) {
  std::string name = FileName;
  std::unique_ptr<TItemStream> items = OpenTable(name);
  return ImportMNodes(Worker::Log(), Node, *items, name, true, true, Verbose, false);
}

bool ImportMNodes(TMixture* Mixture, const std::string& ObjectName, const std::string& FileName,
                  bool Verbose) {
  TMNode* node = nullptr;
  // More than one match is treated like none, so an ambiguous name is not settled by picking one
  // of them.
  if (Mixture->NComponentsWithName(ObjectName, node, nullptr) != 1) node = nullptr;
  // Tried in this order, with the first hit winning. This lets the name of a parameter's owner
  // stand in for the node; the lookup message is dropped, since a miss here is expected.
  for (const char* value : {".Origin", ".Strength", ".Value"}) {
    if (node) break;
    std::string message;
    node = Mixture->SubPropInfo(ObjectName + value, message, true).Node;
  }
  if (!node) throw EReportException("Can't find " + ObjectName);
  return ImportMNodes(node, FileName, Verbose);
}

bool RunImport(TMNode* Node, const std::string& FileName, bool Apply, bool Overwrite, bool Create,
               bool Clear, TextChannel& PaneLog) {
  Global::BeginGlobalUpdate();
  struct TEnd {
    // Ends the update when the function is left, including when OpenTable or the import throws, so
    // the two global calls stay paired.
    ~TEnd() { Global::EndGlobalUpdate(false); }
  } end;
  std::string name = FileName;
  std::unique_ptr<TItemStream> items = OpenTable(name);
  if (Apply) return ImportMNodes(Worker::Log(), Node, *items, name, Overwrite, Create, true, Clear);
  // The trial run: with overwriting and creating both off, values go to the scratch node. It is
  // verbose and writes to the pane, and the caller's Overwrite, Create and Clear are not used.
  return ImportMNodes(PaneLog, Node, *items, name, false, false, true, false);
}

} // namespace Importer
