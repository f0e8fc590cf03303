/*
 * Turns each prompt into a modal Qt dialog and its outcome into the engine's terms. Message boxes
 * pass through Box, the plain file choices through FileDialog and those with menu options through
 * OptionsDialog, while AskText builds its own input dialog. Strings go in and out as UTF-8
 * std::string. Where a prompt has an in-out argument, it supplies the starting value and is
 * written only when the user accepts.
 */
#include "wutils/gui/QtPrompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QStringList>

#include <utility>
#include <vector>

#include "lutils/ExpPlotLoader.h"

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// An open modal dialog comes before the active window, so a question raised from within a dialog
// belongs to that dialog and not to the window it blocks. With neither, the result is null and the
// box has no parent.
QWidget* DialogParent() {
  if (QWidget* w = QApplication::activeModalWidget()) return w;
  return QApplication::activeWindow();
}

// Every box is shown modal through exec(), so that window tests can answer
// it with the harness's single-shot helper.
QMessageBox::StandardButton Box(QMessageBox::Icon icon, const QString& title,
                                const std::string& text, QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton) {
  QMessageBox box(icon, title, Q(text), buttons, DialogParent());
  box.setDefaultButton(defaultButton);
  return QMessageBox::StandardButton(box.exec());
}

// The name passed in is preselected, and it is replaced only after an accepted, non-empty choice.
// On false the caller still holds the old name.
bool FileDialog(QFileDialog::AcceptMode mode, const std::string& title, const std::string& filter,
                std::string& fileName) {
  QFileDialog dialog(DialogParent(), Q(title));
  dialog.setAcceptMode(mode);
  // Opening demands a file that exists; saving must also take a name that does not exist yet.
  dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                     : QFileDialog::AnyFile);
  // The same dialog on every desktop and under the offscreen platform.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  const QString f = QtPrompts::QtFilter(filter);
  // Without a usable filter no name filter is set and the dialog keeps its own default.
  if (!f.isEmpty()) dialog.setNameFilter(f);
  if (!fileName.empty()) dialog.selectFile(Q(fileName));
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return false;
  fileName = chosen.front().toStdString();
  return true;
}

// The dialog with the options a File menu sets: the filter entry shown
// first, the extension of a name typed without one, several files, the
// overwrite question.
bool OptionsDialog(QFileDialog::AcceptMode mode, const std::string& title,
                   const std::string& filter, const TFileDialogOptions& options,
                   std::vector<std::string>& files) {
  QFileDialog dialog(DialogParent(), Q(title));
  dialog.setAcceptMode(mode);
  if (mode == QFileDialog::AcceptOpen)
    dialog.setFileMode(options.Multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  else
    dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  // The Qt option is the negative one, hence the inversion: it is switched on when no overwrite
  // question is wanted.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.OverwritePrompt);
  std::string ext = options.DefaultExt;
  // The extension may come with or without its dot: ".txt" and "txt" both give the suffix "txt".
  // An empty one, or a lone dot, sets no suffix.
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  if (!ext.empty()) dialog.setDefaultSuffix(Q(ext));
  const QString f = QtPrompts::QtFilter(filter);
  if (!f.isEmpty()) {
    dialog.setNameFilter(f);
    // FilterIndex counts from 1 over the entries that QtFilter produced. With "Text (*.txt);;All
    // (*)" an index of 2 selects entries[1], "All (*)"; 0 or 3 falls outside the range and leaves
    // the dialog's own first choice.
    const QStringList entries = f.split(QStringLiteral(";;"));
    const qsizetype i = options.FilterIndex - 1;
    if (i >= 0 && i < entries.size()) dialog.selectNameFilter(entries[i]);
  }
  // Only the first name given is preselected, also when several files may be chosen.
  if (!files.empty() && !files.front().empty()) dialog.selectFile(Q(files.front()));
  if (dialog.exec() != QDialog::Accepted) return false;
  // The names are gathered in a local list, so the caller's list stays untouched when nothing
  // usable was chosen.
  std::vector<std::string> chosen;
  for (const QString& name : dialog.selectedFiles())
    if (!name.isEmpty()) chosen.push_back(name.toStdString());
  if (chosen.empty()) return false;
  files = std::move(chosen);
  return true;
}

} // namespace

bool TQtPrompts::ChooseOpenFiles(const std::string& title, const std::string& filter,
                                 const TFileDialogOptions& options,
                                 std::vector<std::string>& files) {
  return OptionsDialog(QFileDialog::AcceptOpen, title, filter, options, files);
}

bool TQtPrompts::ChooseSaveFileAs(const std::string& title, const std::string& filter,
                                  const TFileDialogOptions& options, std::string& fileName) {
  // The single name travels as a list of one. OptionsDialog returns true only with at least one
  // name in the list, which makes front() valid afterwards.
  std::vector<std::string> files{fileName};
  if (!OptionsDialog(QFileDialog::AcceptSave, title, filter, options, files)) return false;
  fileName = files.front();
  return true;
}

TPromptButton TQtPrompts::Ask(const std::string& question, TPromptButtons buttons,
                              TPromptButton defaultButton) {
  return AskCaptioned("Confirm", question, buttons, defaultButton);
}

TPromptButton TQtPrompts::AskCaptioned(const std::string& caption, const std::string& question,
                                       TPromptButtons buttons, TPromptButton defaultButton) {
  // One table serves both directions: the requested set is translated into Qt buttons, and the
  // button pressed is translated back. A new prompt button needs a row here, or it is neither
  // shown nor recognised.
  static constexpr std::pair<TPromptButton, QMessageBox::StandardButton> kButtons[] = {
      {TPromptButton::pbYes, QMessageBox::Yes},
      {TPromptButton::pbNo, QMessageBox::No},
      {TPromptButton::pbOK, QMessageBox::Ok},
      {TPromptButton::pbCancel, QMessageBox::Cancel},
      {TPromptButton::pbAbort, QMessageBox::Abort},
      {TPromptButton::pbYesToAll, QMessageBox::YesToAll},
      {TPromptButton::pbNoToAll, QMessageBox::NoToAll}};
  QMessageBox::StandardButtons qt;
  // Stays NoButton when the default asked for has no row in the table, so no button is named as
  // the default.
  QMessageBox::StandardButton qtDefault = QMessageBox::NoButton;
  for (const auto& [b, q] : kButtons) {
    if (buttons.Contains(b)) qt |= q;
    if (b == defaultButton) qtDefault = q;
  }
  const QMessageBox::StandardButton answer =
      Box(QMessageBox::Question, Q(caption), question, qt, qtDefault);
  for (const auto& [b, q] : kButtons)
    if (q == answer) return b;
  // Closed by the window's frame: the refusal, as the headless answer.
  return THeadlessPrompts().Ask(question, buttons, defaultButton);
}

// The text is both the initial value and the result. Accepting an empty field returns true with an
// empty text, so a caller that needs content must check for it; cancelling returns false and
// leaves the text alone.
bool TQtPrompts::AskText(const std::string& caption, const std::string& prompt, std::string& text) {
  QInputDialog dialog(DialogParent());
  dialog.setWindowTitle(caption.empty() ? QStringLiteral("Question") : Q(caption));
  dialog.setLabelText(Q(prompt));
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setTextValue(Q(text));
  if (dialog.exec() != QDialog::Accepted) return false;
  text = dialog.textValue().toStdString();
  return true;
}

bool TQtPrompts::ChooseOpenFile(const std::string& title, const std::string& filter,
                                std::string& fileName) {
  return FileDialog(QFileDialog::AcceptOpen, title, filter, fileName);
}

bool TQtPrompts::ChooseSaveFile(const std::string& title, const std::string& filter,
                                std::string& fileName) {
  return FileDialog(QFileDialog::AcceptSave, title, filter, fileName);
}

// Only Yes gives true; any other way out of the box counts as abort.
bool TQtPrompts::AskYesAbort(const std::string& question) {
  return Box(QMessageBox::Question, QStringLiteral("Confirm"), question,
             QMessageBox::Yes | QMessageBox::Abort, QMessageBox::Yes) == QMessageBox::Yes;
}

// The flag only decides which button is preset. The result is true for Yes alone, whatever the
// default was.
bool TQtPrompts::ConfirmYesNo(const std::string& question, bool defaultYes) {
  return Box(QMessageBox::Question, QStringLiteral("Confirm"), question,
             QMessageBox::Yes | QMessageBox::No,
             defaultYes ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
}

bool TQtPrompts::ConfirmOKCancel(const std::string& question, bool defaultOK) {
  return Box(QMessageBox::Question, QStringLiteral("Confirm"), question,
             QMessageBox::Ok | QMessageBox::Cancel,
             defaultOK ? QMessageBox::Ok : QMessageBox::Cancel) == QMessageBox::Ok;
}

// Returns only after the box is closed; with a single button there is no answer to pass on.
void TQtPrompts::Inform(const std::string& text) {
  Box(QMessageBox::Information, QStringLiteral("Information"), text, QMessageBox::Ok,
      QMessageBox::Ok);
}

void TQtPrompts::ErrorBox(const std::string& title, const std::string& text) {
  Box(QMessageBox::Critical, Q(title), text, QMessageBox::Ok, QMessageBox::Ok);
}

void TQtPrompts::Warn(const std::string& text) {
  Box(QMessageBox::Warning, QStringLiteral("Warning"), text, QMessageBox::Ok, QMessageBox::Ok);
}

namespace QtPrompts {

// Walks the pieces in pairs of name and patterns. "Text|*.txt;*.csv|All|*|" splits into five
// pieces, the last one empty; the loop takes those at 0 and 2 and stops at 4, because a piece
// without a partner is dropped. The result is "Text (*.txt *.csv);;All (*)".
QString QtFilter(const std::string& filter) {
  const QStringList parts = Q(filter).split(QLatin1Char('|'));
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    // A pair with both halves empty would show as a blank entry " ()". A pair with only one half
    // empty is kept.
    if (parts[i].isEmpty() && parts[i + 1].isEmpty()) continue;
    // Empty patterns are skipped, so a doubled or trailing semicolon leaves no stray blanks
    // between the patterns.
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    out << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
  }
  return out.join(QStringLiteral(";;"));
}

void InstallLoaderQuestion(bool install) {
  using ExpPlotLoader::TQuestionAnswer;
  if (!install) {
    ExpPlotLoader::SetQuestionHook(nullptr);
    return;
  }
  // The hook captures nothing, so it depends on no prompt object staying alive.
  ExpPlotLoader::SetQuestionHook([](const std::string& question) {
    switch (Box(QMessageBox::Question, QStringLiteral("Confirm"), question,
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes)) {
    case QMessageBox::Yes:
      return TQuestionAnswer::Yes;
    case QMessageBox::No:
      return TQuestionAnswer::No;
    // Anything but a plain Yes or No, closing the box included, is reported as Cancel.
    default:
      return TQuestionAnswer::Cancel;
    }
  });
}

} // namespace QtPrompts
