/*
 * Turns key presses in the input line into calls on the owning log, which does the copying, the
 * line handling and the placing of this box. A key press first brings the box into view, then is
 * handled as Enter or a copy key, or goes to QComboBox. Focus changes set HasFocus and repaint the
 * log if it hides its selection.
 */
#include "wutils/gui/LogCombo.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>

#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/Log.h"

TLogComboBox::TLogComboBox(TLog* log) : QComboBox(log), Log(log) {
  setObjectName("LogComboBox");
  setEditable(true);
  // The log keeps the history itself.
  setInsertPolicy(QComboBox::NoInsert);
  setFocusPolicy(Qt::ClickFocus);
  setFont(log->CellFont());
}

bool TLogComboBox::CanCopyToClipboard() const {
  return Log->CanCopyToClipboard();
}

void TLogComboBox::CopyToClipboard() {
  Log->CopyToClipboard();
}

void TLogComboBox::keyPressEvent(QKeyEvent* event) {
  GuiCommand::Run([&] {
    Log->ForceInputWindowVisible();
    const auto mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                            Qt::AltModifier | Qt::MetaModifier);
    // With the drop-down list open, Enter closes the list and enters no line. Otherwise the text
    // is copied first, because DoNewLine changes the box's items and current index, and the box is
    // then moved below the new last line or hidden.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      if (view() && view()->isVisible()) {
        hidePopup();
      } else {
        const std::string text = currentText().toStdString();
        Log->DoNewLine(text);
        setEditText(QString());
        if (Log->AlwaysShowComboBox())
          Log->ForceInputWindowVisible();
        else
          Log->SetAcceptingInput(false);
      }
      event->accept();
      return;
    }
    if (mods == Qt::ControlModifier &&
        (event->key() == Qt::Key_Insert || event->key() == Qt::Key_C)) {
      Log->CopyToClipboard();
      event->accept();
      return;
    }
    QComboBox::keyPressEvent(event);
  });
}

void TLogComboBox::focusInEvent(QFocusEvent* event) {
  QComboBox::focusInEvent(event);
  HasFocus = true;
  // The log's selection stays in view while the input line has the focus.
  if (Log->HideSelection()) Log->update();
}

void TLogComboBox::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  HasFocus = false;
  if (Log->HideSelection()) Log->update();
}
