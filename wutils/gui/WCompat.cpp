/*
 * Does the text, window and menu work behind the WCompat functions. The text part walks UTF-8 from
 * the start one character at a time, so its positions and counts cost time in proportion to the
 * text before them. The window part rests on two shared variables, the list of registered forms
 * and the main form: screen areas fall back on the main form, and shortcut adjustment and the
 * window commands go through the list. Forms therefore have to be registered before the main menu
 * is adjusted, and unregistered before they are destroyed.
 */
#include "wutils/gui/WCompat.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QChar>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QWidget>

#include "wutils/Clipboard.h"
#include "wutils/gui/MDIFix.h"

namespace WCompat {

namespace {

// The code point at pos and its length in bytes; a malformed byte counts as
// one character of one byte.
char32_t Decode(std::string_view s, size_t pos, int32_t& length) {
  // The lead byte gives the length and the top bits, and each following byte adds six more. For C3
  // A9, n is 2 and c starts as 3; then (3 << 6) | 29 hex gives E9 hex, the letter é.
  const auto b = static_cast<unsigned char>(s[pos]);
  int32_t n = 1;
  char32_t c = b;
  if (b >= 0xF0 && b < 0xF8) {
    n = 4;
    c = b & 0x07;
  } else if (b >= 0xE0) {
    n = 3;
    c = b & 0x0F;
  } else if (b >= 0xC0) {
    n = 2;
    c = b & 0x1F;
  }
  if (b >= 0x80 && b < 0xC0) n = 1;
  // A sequence cut off by the end of the text falls back to one byte, so the loop below never
  // reads past s.
  if (pos + size_t(n) > s.size()) n = 1;
  for (int32_t i = 1; i < n; ++i) {
    const auto t = static_cast<unsigned char>(s[pos + size_t(i)]);
    if ((t & 0xC0) != 0x80) {
      length = 1;
      return b;
    }
    c = (c << 6) | (t & 0x3F);
  }
  length = n;
  // With n cut to 1, c may already have lost the lead's high bits, so the raw byte is returned
  // instead.
  return n == 1 ? char32_t(b) : c;
}

// Steps over one character, and with ignoreCombining the marks after it.
size_t Step(std::string_view s, size_t pos, bool ignoreCombining) {
  // The first code point is taken whatever it is, so a mark at the very start of a text counts as
  // a character of its own. Before the end of the text the step is at least one byte, which is
  // what ends the callers' loops.
  pos += size_t(CodePointCharacterLength(s, pos));
  if (ignoreCombining)
    while (pos < s.size() && IsCombining(s, pos))
      pos += size_t(CodePointCharacterLength(s, pos));
  return pos;
}

// Plain pointers, not owned. A form left in here after its destruction would be dereferenced by
// the menu and window commands.
std::vector<QWidget*> g_forms;
QWidget* g_mainForm = nullptr;

// Null while no window of the application is active. The result can also be a window that was
// never registered, such as a dialog.
QWidget* ActiveForm() {
  QWidget* w = QApplication::activeWindow();
  if (w) return w;
  return nullptr;
}

} // namespace

bool IsCombining(std::string_view s, size_t pos) {
  if (pos >= s.size()) return false;
  int32_t n = 0;
  const char32_t c = Decode(s, pos, n);
  switch (QChar::category(c)) {
  case QChar::Mark_NonSpacing:
  case QChar::Mark_SpacingCombining:
  case QChar::Mark_Enclosing:
    return true;
  default:
    return false;
  }
}

int32_t CodePointCharacterLength(std::string_view s, size_t pos) {
  if (pos >= s.size()) return 0;
  int32_t n = 0;
  Decode(s, pos, n);
  return n;
}

int32_t CodePointLength(std::string_view s, bool ignoreCombining) {
  int32_t count = 0;
  for (size_t pos = 0; pos < s.size(); pos = Step(s, pos, ignoreCombining))
    ++count;
  return count;
}

// Stops at the end of the text, so too large a charIndex gives s.size(), and zero or less gives 0.
int32_t CodePointCharToElementIndex(std::string_view s, int32_t charIndex, bool ignoreCombining) {
  size_t pos = 0;
  for (int32_t i = 0; i < charIndex && pos < s.size(); ++i)
    pos = Step(s, pos, ignoreCombining);
  return int32_t(pos);
}

int32_t CodePointElementToCharIndex(std::string_view s, int32_t elementIndex,
                                    bool ignoreCombining) {
  if (elementIndex <= 0) return 0;
  const size_t limit = std::min(size_t(elementIndex), s.size());
  int32_t count = 0;
  // A character counts as soon as its first byte lies before limit. For é followed by a (three
  // bytes), elementIndex 1 and 2 both give 1, and 3 gives 2.
  for (size_t pos = 0; pos < limit; pos = Step(s, pos, ignoreCombining))
    ++count;
  return count;
}

// An index below 1 is moved to 1 with count unchanged, and a range past the end is cut short. For
// e, a two-byte combining accent and x, index 2 and count 1 give from = 3 and to = 4, which is the
// x alone.
std::string CodePointCopy(std::string_view s, int32_t index, int32_t count) {
  if (index < 1) index = 1;
  if (count <= 0) return {};
  const size_t from = size_t(CodePointCharToElementIndex(s, index - 1, true));
  const size_t to = size_t(CodePointCharToElementIndex(s.substr(from), count, true)) + from;
  return std::string(s.substr(from, to - from));
}

// Unlike CodePointCopy, an index below 1 changes nothing here.
void CodePointDelete(std::string& s, int32_t index, int32_t count) {
  if (index < 1 || count <= 0) return;
  const size_t from = size_t(CodePointCharToElementIndex(s, index - 1, true));
  if (from >= s.size()) return;
  const size_t n =
      size_t(CodePointCharToElementIndex(std::string_view(s).substr(from), count, true));
  s.erase(from, n);
}

bool ClipboardHasText() {
  TClipboard& clip = Clipboard::Current();
  return clip.HasFormat(clip.TextFormat());
}

void DragAcceptFiles(QWidget* form, bool accept) {
  if (form) form->setAcceptDrops(accept);
}

void RegisterForm(QWidget* form) {
  if (form && std::find(g_forms.begin(), g_forms.end(), form) == g_forms.end())
    g_forms.push_back(form);
}

void UnregisterForm(QWidget* form) {
  g_forms.erase(std::remove(g_forms.begin(), g_forms.end(), form), g_forms.end());
  if (g_mainForm == form) g_mainForm = nullptr;
}

const std::vector<QWidget*>& Forms() {
  return g_forms;
}

// Null clears the main form but leaves the list as it is.
void SetMainForm(QWidget* form) {
  g_mainForm = form;
  if (form) RegisterForm(form);
}

QWidget* MainForm() {
  return g_mainForm;
}

QWidget* MainWindow() {
  if (g_mainForm && g_mainForm->windowHandle()) return g_mainForm;
  return nullptr;
}

QRect ScreenAreaFor(const QWidget* form) {
  if (form && form->windowHandle() && form->screen()) return form->screen()->availableGeometry();
  // Recurses at most once, because the second call gets g_mainForm itself and fails this test.
  if (form != g_mainForm && MainWindow()) return ScreenAreaFor(g_mainForm);
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (!screens.isEmpty()) return screens.front()->availableGeometry();
  // Used when no screen is reported. Both corners are inclusive, so this is 1024 wide and 728
  // high, from y = 20 to 747.
  return QRect(QPoint(0, 20), QPoint(1023, 767 - 20));
}

QRect ScreenBounds(const QWidget* form) {
  return form->frameGeometry();
}

void SetScreenBounds(QWidget* form, const QRect& bounds) {
  // The frame's size is the window's plus its decorations.
  const QRect frame = form->frameGeometry();
  const QRect inner = form->geometry();
  const int dw = frame.width() - inner.width();
  const int dh = frame.height() - inner.height();
  // move() places the frame, while resize() takes the size without it, hence the subtraction. With
  // a frame of 808 x 630 around 800 x 600, bounds of 408 x 330 resize the window to 400 x 300.
  form->move(bounds.topLeft());
  form->resize(std::max(0, bounds.width() - dw), std::max(0, bounds.height() - dh));
}

QKeySequence AdjustShortcut(const QKeySequence& shortcut) {
  return shortcut;
}

// An action that is both listed by a widget and owned by an object in the tree is visited twice,
// so AdjustShortcut has to leave its own result unchanged.
void AdjustShortcuts(QObject* component) {
  if (!component) return;
  if (auto* action = qobject_cast<QAction*>(component))
    action->setShortcut(AdjustShortcut(action->shortcut()));
  if (auto* widget = qobject_cast<QWidget*>(component))
    for (QAction* a : widget->actions())
      a->setShortcut(AdjustShortcut(a->shortcut()));
  for (QObject* child : component->children())
    AdjustShortcuts(child);
}

void AdjustMainMenu(QMenuBar* menu) {
  for (QWidget* form : g_forms)
    AdjustShortcuts(form);
  const QList<QAction*> top = menu->actions();
  // With an empty menu bar this is null, and insertMenu then appends. Each call adds another
  // Window menu, so call it once per menu bar.
  QAction* before = top.isEmpty() ? nullptr : top.back();
  auto* window = new QMenu(QStringLiteral("Window"), menu);
  window->setObjectName(QStringLiteral("WindowMenu"));
  // Ctrl+M is File > Merge here, so Minimize has no shortcut.
  QAction* minimize = window->addAction(QStringLiteral("Minimize"));
  QObject::connect(minimize, &QAction::triggered, [] { MinimizeActive(); });
  QAction* zoom = window->addAction(QStringLiteral("Zoom"));
  QObject::connect(zoom, &QAction::triggered, [] { ZoomActive(); });
  QAction* cycle = window->addAction(QStringLiteral("Cycle Through Windows"));
  cycle->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_QuoteLeft));
  QObject::connect(cycle, &QAction::triggered, [] { CycleThroughWindows(); });
  window->addSeparator();
  QAction* front = window->addAction(QStringLiteral("Bring All to Front"));
  QObject::connect(front, &QAction::triggered, [] { BringAllToFront(); });
  MDIFix::AddArrangeActions(window);
  menu->insertMenu(before, window);
}

void MinimizeActive() {
  QWidget* form = ActiveForm();
  if (!form) return;
  if (form->isMinimized())
    form->showNormal();
  else
    form->showMinimized();
}

void ZoomActive() {
  QWidget* form = ActiveForm();
  if (!form) return;
  if (form->windowState() != Qt::WindowNoState)
    form->showNormal();
  else
    form->showMaximized();
}

void CycleThroughWindows() {
  QWidget* active = ActiveForm();
  if (!active) return;
  const auto it = std::find(g_forms.begin(), g_forms.end(), active);
  if (it == g_forms.end()) return;
  const size_t start = size_t(it - g_forms.begin());
  // Starts after the active form and wraps round, skipping hidden ones. With three forms and the
  // last active, start is 2 and the indices tried are 0, then 1.
  for (size_t k = 1; k < g_forms.size(); ++k) {
    QWidget* form = g_forms[(start + k) % g_forms.size()];
    if (form->isVisible()) {
      form->raise();
      form->activateWindow();
      return;
    }
  }
}

void BringAllToFront() {
  QWidget* active = ActiveForm();
  if (!active) return;
  for (QWidget* form : g_forms)
    if (form->isVisible()) form->raise();
  // Raised last, so the active form ends up above the others.
  active->raise();
  active->activateWindow();
}

} // namespace WCompat
