// The small operations whose behaviour depends on the desktop: character
// positions in UTF-8 text with combining marks kept with their character,
// the clipboard text test, colour packing, the screen's work area and
// window bounds, file dropping, the wheel step, and the adaptation of the
// main menu and shortcuts to the desktop's conventions (on Linux: no
// application menu, Control stays Control, a Window menu before Help).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QKeySequence>
#include <QRect>

class QMenuBar;
class QObject;
class QWidget;

namespace WCompat {

// ---- text positions (a character is a code point; with ignoreCombining a
// combining mark counts as part of the character before it)
bool IsCombining(std::string_view s, size_t pos);
int32_t CodePointCharacterLength(std::string_view s, size_t pos);
int32_t CodePointLength(std::string_view s, bool ignoreCombining);
// Bytes taken by the first charIndex characters.
int32_t CodePointCharToElementIndex(std::string_view s, int32_t charIndex, bool ignoreCombining);
// Characters that start within the first elementIndex bytes.
int32_t CodePointElementToCharIndex(std::string_view s, int32_t elementIndex, bool ignoreCombining);
// Copy and delete by 1-based character position and count; a combining mark
// stays with its character.
std::string CodePointCopy(std::string_view s, int32_t index, int32_t count);
void CodePointDelete(std::string& s, int32_t index, int32_t count);

// ---- clipboard, colours, input
bool ClipboardHasText();
using TColor = uint32_t;
constexpr TColor RGB(uint8_t r, uint8_t g, uint8_t b) {
  return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}
constexpr uint8_t GetRValue(TColor c) {
  return uint8_t(c & 0xFF);
}
constexpr uint8_t GetGValue(TColor c) {
  return uint8_t((c >> 8) & 0xFF);
}
constexpr uint8_t GetBValue(TColor c) {
  return uint8_t((c >> 16) & 0xFF);
}
constexpr int32_t WheelScrollLines() {
  return 3;
}
void DragAcceptFiles(QWidget* form, bool accept);
inline void CheckPrinterOK() {}
// Whether the Mac key conventions apply: off on Linux (Control stays
// Control); tests and a user setting may switch them on.
inline bool MacShortcuts = false;

// ---- the application's forms, in the order they were made
void RegisterForm(QWidget* form);
void UnregisterForm(QWidget* form);
const std::vector<QWidget*>& Forms();
// The main window, or nullptr before there is one.
void SetMainForm(QWidget* form);
QWidget* MainForm();
// The main window's native window when it exists, else nullptr.
QWidget* MainWindow();

// ---- screen geometry
// The work area of the screen the form is on; without a shown form the main
// window's; without that the first screen's.
QRect ScreenAreaFor(const QWidget* form);
// The form's frame in screen coordinates, and setting it. Under Wayland the
// compositor may refuse a position; the window then stays where it put it,
// and nothing here insists.
QRect ScreenBounds(const QWidget* form);
void SetScreenBounds(QWidget* form, const QRect& bounds);

// ---- menus and shortcuts
// The identity on Linux: Control stays Control (the command key is Super).
QKeySequence AdjustShortcut(const QKeySequence& shortcut);
// Adjusts the shortcuts of the object's actions and of everything it owns.
void AdjustShortcuts(QObject* component);
// Adjusts every form's shortcuts, then inserts the Window menu just before
// the last top-level menu. No application menu is made here: About stays in
// the Help menu.
void AdjustMainMenu(QMenuBar* menu);

// The Window menu's commands, on the active form.
void MinimizeActive();
void ZoomActive();
void CycleThroughWindows();
void BringAllToFront();

} // namespace WCompat
