// Tables of parameter values imported into a family of sibling nodes: one
// line per object (a state v=0, v=1, ... or a transition moment between two
// states), one column per parameter, standard deviation or setting; the
// objects missing from the model are made as copies of a template. The
// table comes from a file, a spreadsheet or the clipboard.
#pragma once

#include <string>

class TMNode;
class TMixture;
class TItemStream;
class TextChannel;

namespace Importer {

// The help text the import dialog shows until its first test, one line per
// line; its two examples are the tables the tests start from.
extern const char* const HelpText;

// The table engine. Every message goes to Log; Start fixes the class of the
// objects, their owner and the names the headings may use. Overwrite
// updates existing objects, Create makes missing ones, Clear resets every
// parameter of an object to its default before its values, Verbose echoes
// every action and value. Objects that must not change are parsed into a
// scratch object, so the whole table is still checked; after the first
// error the rest of the run only parses and reports. True when there was
// no error and no warning. The stream stays the caller's.
bool ImportMNodes(TextChannel& Log, TMNode* Start, TItemStream& Items, const std::string& FileName,
                  bool Overwrite, bool Create, bool Verbose, bool Clear);
// The table of the file (an empty name: the clipboard) into the current
// thread's log, updating and creating; "No data found in " + file name
// when the file is no table.
bool ImportMNodes(TMNode* Node, const std::string& FileName, bool Verbose);
// The starting node found by name in the mixture: the one node of that
// name, else the node of the path name + ".Origin", ".Strength" or
// ".Value"; "Can't find " + name when there is none.
bool ImportMNodes(TMixture* Mixture, const std::string& ObjectName, const std::string& FileName,
                  bool Verbose);

// The import dialog's Test and Apply, inside one global update closed on
// every path. Test (Apply false) changes nothing and writes every value it
// would set into PaneLog; Apply runs with the given switches into the
// current thread's log. Both echo every value.
bool RunImport(TMNode* Node, const std::string& FileName, bool Apply, bool Overwrite, bool Create,
               bool Clear, TextChannel& PaneLog);

} // namespace Importer
