// The main window's menus as tables: each row holds the item's name,
// caption, shortcut, hint and check kind, in the menus' order. A row's
// handler is attached by name; the main window attaches its own, and the
// issues that bring further commands register theirs before the window is
// built. A row without a handler is hidden until it has one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class TMainForm;

namespace MainMenus {

enum class TRowKind : uint8_t {
  rkItem,      // a command
  rkCheck,     // a command the platform checks and unchecks when clicked
  rkRadio,     // one of an exclusive group (the rows that follow each other)
  rkSubmenu,   // opens the rows of the next level
  rkSeparator, // a line
  rkEnd        // ends a submenu
};

struct TRow {
  TRowKind Kind;
  const char* Name; // the item's object name; "" for separators and ends
  const char* Caption;
  const char* Shortcut; // in QKeySequence's portable text, "" for none
  const char* Hint;
  int32_t Tag = 0;
};

// The menus of the menu bar, in order; each is a top-level submenu row.
const std::vector<TRow>& Rows();

using THandler = std::function<void(TMainForm& form, QAction* item)>;
// Registers the handler of a row (by item name) for every main window built
// from then on; an unknown name raises.
void RegisterHandler(const std::string& name, THandler handler);
const THandler* FindHandler(const std::string& name);

// Builds the menus into the bar; items with a registered handler are
// connected (through the window framework's command wrapper) and shown,
// the others hidden; a menu with no visible item is hidden too.
void Build(QMenuBar* bar, TMainForm& form);
// Connects a built item to a handler and shows it (and the menus holding it).
void Connect(QMenuBar* bar, const std::string& name, THandler handler, TMainForm& form);
// A built item by name, nullptr when there is none.
QAction* Item(const QMenuBar* bar, const std::string& name);
QMenu* Menu(const QMenuBar* bar, const std::string& name);
// Hides menus whose items are all hidden, shows the others.
void UpdateMenuVisibility(QMenuBar* bar);

} // namespace MainMenus
