/*
 * Lets copy and paste act on the text of the cell editor that a grid passes in, through the
 * program's current clipboard.
 */
#include "wutils/gui/GridClipboard.h"

#include <QLineEdit>

#include "utils/Streams.h"
#include "utils/UCompat.h"
#include "wutils/Clipboard.h"

namespace GridClipboard {

bool CopyFromEditor(QLineEdit* editor) {
  if (!editor || !editor->isVisible()) return false;
  if (editor->hasSelectedText()) Clipboard::Current().SetText(editor->selectedText().toStdString());
  // Also true with nothing selected: the clipboard then keeps its contents.
  return true;
}

bool CanCopy(bool editing, const QLineEdit* editor) {
  return !editing || (editor && editor->hasSelectedText());
}

std::string Text() {
  TMemoryStream text;
  Clipboard::Current().GetData(UCompat::CF_PREFTEXT, text);
  return std::string(static_cast<const char*>(text.Memory()), size_t(text.Size()));
}

void InsertInEditor(QLineEdit* editor, const std::string& text) {
  // Without a NUL the whole text is taken; "ab\r\n" is inserted as "ab".
  std::string one = text.substr(0, text.find('\0'));
  while (!one.empty() && (one.back() == '\n' || one.back() == '\r'))
    one.pop_back();
  editor->insert(QString::fromStdString(one));
}

} // namespace GridClipboard
