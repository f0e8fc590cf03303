// The one modeless find and replace form of the program, shared by the find
// and the replace component: "Find" shows the text to find, the options
// and Find Next; "Replace" adds the replacement and the replace buttons.
// The line under the buttons shows the last search's result ("Cannot find
// ...", the replace count); it is empty after a match.
#pragma once

#include <functional>

#include <QString>

#include "utils/SrchStrs.h"
#include "wutils/gui/HelpForm.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class TLogFindDlg : public THelpForm {
  Q_OBJECT
public:
  explicit TLogFindDlg(QWidget* parent = nullptr);
  ~TLogFindDlg() override;

  bool IsReplace() const { return m_isReplace; }
  void SetIsReplace(bool on);
  QString FindTextValue() const;
  void SetFindTextValue(const QString& s);
  QString ReplaceTextValue() const;
  void SetReplaceTextValue(const QString& s);
  // The options shown: direction, case, whole word and their hide and
  // disable states; others are kept by the components.
  TFindOptions Options(TFindOptions kept) const;
  void SetOptions(TFindOptions o);
  void SetResultText(const QString& s);
  QString ResultText() const;

  std::function<void()> FindRequest, ReplaceRequest;
  // The component the requests are bound to; it unbinds them when it goes.
  const void* Binder = nullptr;
  TFindOption ReplaceKind = TFindOption::frReplace;

  void FindNextClick();
  void ReplaceClick();
  void ReplaceAllClick();
  void NewLineClick();
  void TabClick();
  void FormResize();

  QLabel *Label1, *Label2, *Result;
  QPlainTextEdit *FindText, *ReplaceText;
  QPushButton *NewLine, *Tab, *FindNext, *Replace, *ReplaceAll, *Cancel;
  QCheckBox *WholeWord, *MatchCase;
  QGroupBox* Direction;
  QRadioButton *Up, *Down;
  // The field the Newline and Tab buttons write into: the one that had the
  // focus last.
  QPlainTextEdit* ActiveMemo;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  // The results of the logs' searches come to the result line.
  void InstallResultHandler();
  bool m_isReplace = false;
};

namespace LogFiDlg {
// The shared form, made on first use; nullptr before.
TLogFindDlg* LogFindDlg();
TLogFindDlg& GetOrCreate();
} // namespace LogFiDlg
