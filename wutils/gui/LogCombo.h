// The input line of a log: an editable drop-down box under the last line,
// in the log's font, like a command prompt. Each entered line goes to the
// log (TLog::DoNewLine), which hands it to its owner, may echo it and keeps
// it in the drop-down history.
#pragma once

#include <QComboBox>

class TLog;

class TLogComboBox : public QComboBox {
  Q_OBJECT
public:
  explicit TLogComboBox(TLog* log);
  TLog* Log;
  bool HasFocus = false;
  Q_INVOKABLE bool CanCopyToClipboard() const;
  Q_INVOKABLE void CopyToClipboard();

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};
