// The clipboard side that the number grid and the string grid share: while
// a cell is being edited, copy and paste work on the cell editor's text.
#pragma once

#include <string>

class QLineEdit;

namespace GridClipboard {

// Copies the text selected in the editor when the editor is shown, and
// says so; false when no editor is shown and the grid copies its cells.
bool CopyFromEditor(QLineEdit* editor);

// While a cell is edited, copying needs text selected in its editor.
bool CanCopy(bool editing, const QLineEdit* editor);

// The clipboard's text, as the grids load it (when it holds text).
std::string Text();

// Inserts one pasted item into the editor: the text up to a NUL, without
// the line ends at its end.
void InsertInEditor(QLineEdit* editor, const std::string& text);

} // namespace GridClipboard
