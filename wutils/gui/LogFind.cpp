/*
 * Keeps texts and options while no form exists, and ties a non-modal form to the component that
 * ran last. Execute goes through LoadDialog, which makes or reuses the form, hands it callbacks
 * and enters the component as its Binder. The form's requests come back to DoFind or DoReplace,
 * which adjust the kept options and raise OnFind or OnReplace. Two static slots hold the program's
 * components; constructing one does not fill a slot, SetLocal(false) or the LogFind functions do.
 */
#include "wutils/gui/LogFind.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScreen>

#include "wutils/gui/LogFiDlg.h"
#include "wutils/gui/WCompat.h"

namespace {

TLogFindDialog*& FindComponent() {
  static TLogFindDialog* c = nullptr;
  return c;
}

TLogReplaceDialog*& ReplaceComponent() {
  static TLogReplaceDialog* c = nullptr;
  return c;
}

// Below the main window's right edge, kept on the screen.
void PlaceForm(TLogFindDlg& form) {
  QWidget* main = WCompat::MainForm();
  // A form already on show stays where the user put it.
  if (!main || form.isVisible()) return;
  const QRect m = main->frameGeometry();
  const QRect screen = WCompat::ScreenAreaFor(main);
  int left = m.left() + m.width() - form.width(), top = m.top() + m.height();
  // Applies when less than half the form would fit below. With a form 200 high and a screen bottom
  // of 1079 the limit is 979, so a top of 1000 becomes 1079 - 240 = 839.
  if (top > screen.bottom() - form.height() / 2) top = screen.bottom() - form.height() * 12 / 10;
  if (left > screen.right() - form.width() / 2) left = screen.right() - form.width();
  form.move(left, top);
}

} // namespace

TLogFindDialog::TLogFindDialog(QObject* parent) : QObject(parent) {}

// The shared form can outlive this component and its callbacks capture this, so they are cleared
// here, but only while this component is still the Binder; another one may have bound the form
// since.
TLogFindDialog::~TLogFindDialog() {
  if (FindComponent() == this) FindComponent() = nullptr;
  if (TLogFindDlg* f = LogFiDlg::LogFindDlg(); f && f->Binder == this) {
    f->FindRequest = nullptr;
    f->ReplaceRequest = nullptr;
    f->Binder = nullptr;
  }
  delete m_ownedForm.data();
}

TLogFindDlg* TLogFindDialog::GetLogFindDlg() const {
  return OwnDialog ? m_ownedForm.data() : LogFiDlg::LogFindDlg();
}

void TLogFindDialog::SetLocal(bool on) {
  m_local = on;
  if (on) {
    if (FindComponent() == this) FindComponent() = nullptr;
  } else if (!FindComponent() && !qobject_cast<TLogReplaceDialog*>(this)) {
    FindComponent() = this;
  }
}

// A live form's text wins and refreshes the kept copy, so the last text read survives the form.
// That write is why a const getter casts const away.
std::string TLogFindDialog::FindText() const {
  if (TLogFindDlg* f = GetLogFindDlg())
    const_cast<TLogFindDialog*>(this)->m_keptFindText = f->FindTextValue().toStdString();
  return m_keptFindText;
}

void TLogFindDialog::SetFindText(const std::string& s) {
  if (TLogFindDlg* f = GetLogFindDlg()) f->SetFindTextValue(QString::fromStdString(s));
  m_keptFindText = s;
}

TFindOptions TLogFindDialog::Options() const {
  if (TLogFindDlg* f = GetLogFindDlg())
    const_cast<TLogFindDialog*>(this)->m_keptOptions = f->Options(m_keptOptions);
  return m_keptOptions;
}

void TLogFindDialog::SetOptions(TFindOptions o) {
  if (TLogFindDlg* f = GetLogFindDlg()) f->SetOptions(o);
  m_keptOptions = o;
}

// Kept values go only into a form made here; an existing one keeps what it shows.
void TLogFindDialog::LoadDialog() {
  TLogFindDlg* f = GetLogFindDlg();
  if (!f) {
    if (OwnDialog) {
      m_ownedForm = new TLogFindDlg;
      f = m_ownedForm.data();
    } else {
      f = &LogFiDlg::GetOrCreate();
    }
    f->SetOptions(m_keptOptions);
    f->SetFindTextValue(QString::fromStdString(m_keptFindText));
  }
  f->SetIsReplace(qobject_cast<TLogReplaceDialog*>(this) != nullptr);
  f->FindRequest = [this] { DoFind(); };
  // Drops the callback of an earlier replace run; TLogReplaceDialog::Execute sets its own after
  // this returns.
  f->ReplaceRequest = nullptr;
  f->Binder = this;
  PlaceForm(*f);
  f->ActiveMemo = f->FindText;
}

bool TLogFindDialog::Execute() {
  LoadDialog();
  TLogFindDlg* f = GetLogFindDlg();
  f->show();
  f->raise();
  f->FindText->setFocus();
  f->FindText->selectAll();
  if (f->IsReplace()) f->ReplaceText->selectAll();
  return false;
}

void TLogFindDialog::CloseDialog() {
  if (TLogFindDlg* f = GetLogFindDlg()) f->close();
}

void TLogFindDialog::DoFind() {
  m_keptOptions.Exclude(TFindOption::frReplace).Exclude(TFindOption::frReplaceAll);
  m_keptOptions.Include(TFindOption::frFindNext);
  if (OnFind) OnFind(*this);
}

TLogReplaceDialog::TLogReplaceDialog(QObject* parent) : TLogFindDialog(parent) {}

TLogReplaceDialog::~TLogReplaceDialog() {
  if (ReplaceComponent() == this) ReplaceComponent() = nullptr;
}

void TLogReplaceDialog::SetLocal(bool on) {
  m_local = on;
  if (on) {
    if (ReplaceComponent() == this) ReplaceComponent() = nullptr;
  } else if (!ReplaceComponent()) {
    ReplaceComponent() = this;
  }
}

std::string TLogReplaceDialog::ReplaceText() const {
  if (TLogFindDlg* f = GetLogFindDlg())
    const_cast<TLogReplaceDialog*>(this)->m_keptReplaceText = f->ReplaceTextValue().toStdString();
  return m_keptReplaceText;
}

void TLogReplaceDialog::SetReplaceText(const std::string& s) {
  if (TLogFindDlg* f = GetLogFindDlg()) f->SetReplaceTextValue(QString::fromStdString(s));
  m_keptReplaceText = s;
}

bool TLogReplaceDialog::Execute() {
  // Must be asked before the base Execute, which creates the form. LoadDialog does not fill in the
  // replace text, so a new form gets it here.
  const bool existed = GetLogFindDlg() != nullptr;
  TLogFindDialog::Execute();
  TLogFindDlg* f = GetLogFindDlg();
  if (!existed) f->SetReplaceTextValue(QString::fromStdString(m_keptReplaceText));
  f->ReplaceRequest = [this] { DoReplace(); };
  return false;
}

void TLogReplaceDialog::DoReplace() {
  // All three flags go first, so the kind of an earlier request cannot linger beside the new one.
  m_keptOptions.Exclude(TFindOption::frFindNext)
      .Exclude(TFindOption::frReplace)
      .Exclude(TFindOption::frReplaceAll);
  if (TLogFindDlg* f = GetLogFindDlg()) m_keptOptions.Include(f->ReplaceKind);
  if (OnReplace) OnReplace(*this);
}

namespace LogFind {

// The application object becomes the parent and deletes the component; the destructor then empties
// the slot.
TLogFindDialog& LogFindDialog() {
  if (!FindComponent()) FindComponent() = new TLogFindDialog(QCoreApplication::instance());
  return *FindComponent();
}

TLogReplaceDialog& LogReplaceDialog() {
  if (!ReplaceComponent()) ReplaceComponent() = new TLogReplaceDialog(QCoreApplication::instance());
  return *ReplaceComponent();
}

TLogFindDialog* ExistingFindDialog() {
  return FindComponent();
}

TLogReplaceDialog* ExistingReplaceDialog() {
  return ReplaceComponent();
}

} // namespace LogFind
