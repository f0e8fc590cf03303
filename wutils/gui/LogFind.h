// The find and the replace component: they keep the texts and options of
// the last search and run the shared find form. The program holds one of
// each; a log binds their events to itself when it gets the focus, so they
// act on the log focused last.
#pragma once

#include <functional>
#include <string>

#include <QObject>
#include <QPointer>

#include "utils/SrchStrs.h"

class TLogFindDlg;

class TLogFindDialog : public QObject {
  Q_OBJECT
public:
  explicit TLogFindDialog(QObject* parent = nullptr);
  ~TLogFindDialog() override;

  std::string FindText() const;
  void SetFindText(const std::string& s);
  TFindOptions Options() const;
  void SetOptions(TFindOptions o);
  std::function<void(TLogFindDialog&)> OnFind;
  // The form in use, or nullptr before the first Execute.
  TLogFindDlg* GetLogFindDlg() const;
  // Shows the form (not modal); false, as the form stays open.
  virtual bool Execute();
  void CloseDialog();
  // The form's find request.
  void DoFind();
  // A private form instead of the shared one (set before the first
  // Execute).
  bool OwnDialog = false;
  // Not the program's component: it then leaves that place (and takes it
  // when switched off while no component holds it).
  bool Local() const { return m_local; }
  virtual void SetLocal(bool on);

protected:
  void LoadDialog();
  bool m_local = false;
  QPointer<TLogFindDlg> m_ownedForm;
  std::string m_keptFindText;
  TFindOptions m_keptOptions{TFindOption::frDown};
};

class TLogReplaceDialog : public TLogFindDialog {
  Q_OBJECT
public:
  explicit TLogReplaceDialog(QObject* parent = nullptr);
  ~TLogReplaceDialog() override;
  std::string ReplaceText() const;
  void SetReplaceText(const std::string& s);
  std::function<void(TLogReplaceDialog&)> OnReplace;
  bool Execute() override;
  void DoReplace();
  void SetLocal(bool on) override;

private:
  std::string m_keptReplaceText;
};

namespace LogFind {
// The program's components, made on first use; the Existing forms give
// nullptr before that.
TLogFindDialog& LogFindDialog();
TLogReplaceDialog& LogReplaceDialog();
TLogFindDialog* ExistingFindDialog();
TLogReplaceDialog* ExistingReplaceDialog();
} // namespace LogFind
