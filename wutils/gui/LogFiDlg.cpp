/*
 * Builds and runs the form through which the user enters a search and sees its outcome. Buttons
 * and the Return key end in FindRequest and ReplaceRequest, callbacks set from outside, whose
 * receiver reads the texts and Options back from the form. Results return by another way: the form
 * registers itself as the application's result handler and writes what arrives into its result
 * line. Two static pointers hold the shared form and the form that receives results; the
 * destructor clears them if they point to the form being destroyed.
 */
#include "wutils/gui/LogFiDlg.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "wutils/gui/ResActn.h"

namespace {
// Returns a reference to the pointer, so that GetOrCreate can set it and the destructor can clear
// it.
TLogFindDlg*& SharedForm() {
  static TLogFindDlg* f = nullptr;
  return f;
}

// The form whose result line takes the results now.
TLogFindDlg*& ResultForm() {
  static TLogFindDlg* f = nullptr;
  return f;
}
} // namespace

namespace LogFiDlg {
TLogFindDlg* LogFindDlg() {
  return SharedForm();
}
TLogFindDlg& GetOrCreate() {
  // The form has no parent, so no other widget deletes it. If it is destroyed, its destructor
  // resets the pointer and the next call here makes a new form.
  if (!SharedForm()) SharedForm() = new TLogFindDlg;
  return *SharedForm();
}
} // namespace LogFiDlg

TLogFindDlg::TLogFindDlg(QWidget* parent) : THelpForm(parent) {
  setObjectName("LogFindDlg");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setModal(false);
  Label1 = new QLabel(tr("Fi&nd what:"), this);
  FindText = new QPlainTextEdit(this);
  FindText->setObjectName("FindText");
  Label2 = new QLabel(tr("Re&place with:"), this);
  ReplaceText = new QPlainTextEdit(this);
  ReplaceText->setObjectName("ReplaceText");
  Label1->setBuddy(FindText);
  Label2->setBuddy(ReplaceText);
  for (QPlainTextEdit* m : {FindText, ReplaceText}) {
    m->setTabChangesFocus(true);
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The filter tracks which field has the focus and takes the Return key before the field can
    // insert a line break.
    m->installEventFilter(this);
    // The field's own menu, with the two insertions of the buttons.
    m->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m, &QWidget::customContextMenuRequested, this, [this, m](const QPoint& at) {
      // The insertions in the menu write to ActiveMemo, so the field that was clicked must become
      // the active one first, even if the focus was in the other.
      ActiveMemo = m;
      QMenu* menu = m->createStandardContextMenu(at);
      menu->addSeparator();
      menu->addAction(tr("New&line"), this, [this] { NewLineClick(); });
      menu->addAction(tr("&Tab"), this, [this] { TabClick(); });
      // A new menu is created for each request, so it has to delete itself when closed or menus
      // would pile up under the field.
      menu->setAttribute(Qt::WA_DeleteOnClose);
      menu->popup(m->viewport()->mapToGlobal(at));
    });
    // Two lines of text at least: a field that can hold a line break.
    m->setMinimumHeight(m->fontMetrics().lineSpacing() * 2 + 2 * m->frameWidth() + 8);
  }
  NewLine = new QPushButton(tr("New&line"), this);
  Tab = new QPushButton(tr("&Tab"), this);
  FindNext = new QPushButton(tr("&Find Next"), this);
  FindNext->setDefault(true);
  Replace = new QPushButton(tr("&Replace"), this);
  ReplaceAll = new QPushButton(tr("Replace &All"), this);
  Cancel = new QPushButton(tr("Cancel"), this);
  WholeWord = new QCheckBox(tr("Match &whole word only"), this);
  MatchCase = new QCheckBox(tr("Match &case"), this);
  Direction = new QGroupBox(tr("Direction"), this);
  Up = new QRadioButton(tr("&Up"), Direction);
  Down = new QRadioButton(tr("&Down"), Direction);
  Down->setChecked(true);
  auto* dirLayout = new QHBoxLayout(Direction);
  dirLayout->addWidget(Up);
  dirLayout->addWidget(Down);
  Result = new QLabel(this);
  Result->setObjectName("Result");
  Result->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // In a dialog an auto-default button becomes the default when it gets the focus. Switching this
  // off keeps Find Next the default button throughout.
  for (QPushButton* b : {NewLine, Tab, Replace, ReplaceAll, Cancel})
    b->setAutoDefault(false);

  auto* left = new QVBoxLayout;
  left->addWidget(Label1);
  left->addWidget(FindText, 1);
  left->addWidget(Label2);
  left->addWidget(ReplaceText, 1);
  auto* options = new QHBoxLayout;
  auto* checks = new QVBoxLayout;
  checks->addWidget(WholeWord);
  checks->addWidget(MatchCase);
  options->addLayout(checks);
  options->addWidget(Direction);
  left->addLayout(options);
  auto* right = new QVBoxLayout;
  for (QPushButton* b : {FindNext, Replace, ReplaceAll, Cancel})
    right->addWidget(b);
  right->addSpacing(fontMetrics().height() / 2);
  right->addWidget(NewLine);
  right->addWidget(Tab);
  right->addStretch(1);
  auto* columns = new QHBoxLayout;
  columns->addLayout(left, 1);
  columns->addLayout(right);
  auto* top = new QVBoxLayout(this);
  top->addLayout(columns, 1);
  // The result line runs under the buttons across the form.
  top->addWidget(Result);
  Result->setMinimumHeight(fontMetrics().lineSpacing());

  connect(FindNext, &QPushButton::clicked, this, [this] { FindNextClick(); });
  connect(Replace, &QPushButton::clicked, this, [this] { ReplaceClick(); });
  connect(ReplaceAll, &QPushButton::clicked, this, [this] { ReplaceAllClick(); });
  connect(Cancel, &QPushButton::clicked, this, [this] { close(); });
  connect(NewLine, &QPushButton::clicked, this, [this] { NewLineClick(); });
  connect(Tab, &QPushButton::clicked, this, [this] { TabClick(); });
  ActiveMemo = FindText;
  // SetIsReplace returns at once if the mode does not change, so the flag starts as false to make
  // the call below really set the title, visibility and size limits. The call needs the finished
  // layout, which FormResize measures.
  m_isReplace = false;
  SetIsReplace(true);
  InstallResultHandler();
}

// The handler captures this form and replaces the one set before. ResultForm records which form is
// captured, so the destructor can tell whether the handler still refers to it.
void TLogFindDlg::InstallResultHandler() {
  ResultForm() = this;
  ResActn::SetApplicationResultHandler([this](QWidget*, const std::string& text) {
    SetResultText(QString::fromStdString(text));
    return true;
  });
}

TLogFindDlg::~TLogFindDlg() {
  if (SharedForm() == this) SharedForm() = nullptr;
  // Removes the handler only if it is this form's own; if another form has installed its handler
  // since, that one stays. Left in place, the handler would call into a destroyed form.
  if (ResultForm() == this) {
    ResultForm() = nullptr;
    ResActn::SetApplicationResultHandler({});
  }
}

void TLogFindDlg::SetIsReplace(bool on) {
  if (on == m_isReplace) return;
  m_isReplace = on;
  setWindowTitle(on ? tr("Replace") : tr("Find"));
  for (QWidget* w : std::initializer_list<QWidget*>{Replace, ReplaceAll, ReplaceText, Label2})
    w->setVisible(on);
  // Showing or hiding the replace widgets changes the minimum height, so the limits are computed
  // anew before a visible form is fitted to its content.
  FormResize();
  if (isVisible()) adjustSize();
}

void TLogFindDlg::FormResize() {
  // Replace mode may grow; find mode stays at its minimum height.
  layout()->activate();
  const int minHeight = layout()->totalMinimumSize().height();
  setMinimumHeight(minHeight);
  setMinimumWidth(layout()->totalMinimumSize().width());
  if (m_isReplace)
    setMaximumHeight(QWIDGETSIZE_MAX);
  else
    setMaximumHeight(minHeight);
}

QString TLogFindDlg::FindTextValue() const {
  return FindText->toPlainText();
}
void TLogFindDlg::SetFindTextValue(const QString& s) {
  FindText->setPlainText(s);
}
QString TLogFindDlg::ReplaceTextValue() const {
  return ReplaceText->toPlainText();
}
void TLogFindDlg::SetReplaceTextValue(const QString& s) {
  ReplaceText->setPlainText(s);
}

TFindOptions TLogFindDlg::Options(TFindOptions o) const {
  // Sets or clears a single flag in o, the caller's options passed by value. Flags not listed
  // below, such as frReplaceAll, come back as they were given.
  auto set = [&](TFindOption f, bool on) {
    if (on)
      o.Include(f);
    else
      o.Exclude(f);
  };
  set(TFindOption::frDown, Down->isChecked());
  set(TFindOption::frHideMatchCase, MatchCase->isHidden());
  set(TFindOption::frHideWholeWord, WholeWord->isHidden());
  set(TFindOption::frHideUpDown, Direction->isHidden());
  set(TFindOption::frMatchCase, MatchCase->isChecked());
  set(TFindOption::frDisableMatchCase, !MatchCase->isEnabled());
  set(TFindOption::frDisableUpDown, !Direction->isEnabled());
  set(TFindOption::frDisableWholeWord, !WholeWord->isEnabled());
  set(TFindOption::frWholeWord, WholeWord->isChecked());
  return o;
}

void TLogFindDlg::SetOptions(TFindOptions o) {
  // The disable and hide flags are negative, so each one is inverted for setEnabled and goes
  // unchanged to setHidden. Options reads them back the same way, with isHidden, which stays false
  // for a control that is out of sight merely because the form is closed.
  MatchCase->setEnabled(!o.Contains(TFindOption::frDisableMatchCase));
  Direction->setEnabled(!o.Contains(TFindOption::frDisableUpDown));
  WholeWord->setEnabled(!o.Contains(TFindOption::frDisableWholeWord));
  MatchCase->setHidden(o.Contains(TFindOption::frHideMatchCase));
  Direction->setHidden(o.Contains(TFindOption::frHideUpDown));
  WholeWord->setHidden(o.Contains(TFindOption::frHideWholeWord));
  (o.Contains(TFindOption::frDown) ? Down : Up)->setChecked(true);
  MatchCase->setChecked(o.Contains(TFindOption::frMatchCase));
  WholeWord->setChecked(o.Contains(TFindOption::frWholeWord));
}

void TLogFindDlg::SetResultText(const QString& s) {
  Result->setText(s);
}

QString TLogFindDlg::ResultText() const {
  return Result->text();
}

void TLogFindDlg::FindNextClick() {
  // An empty search text makes no request, whether this comes from the button, from Return or from
  // ReplaceClick.
  if (!FindText->toPlainText().isEmpty() && FindRequest) FindRequest();
}

void TLogFindDlg::ReplaceClick() {
  // ReplaceKind must be set before the request, which carries no argument: it is how the receiver
  // learns whether one match or all are to be replaced. After a single replacement the search
  // moves on to the next match.
  ReplaceKind = TFindOption::frReplace;
  if (ReplaceRequest) ReplaceRequest();
  FindNextClick();
}

void TLogFindDlg::ReplaceAllClick() {
  ReplaceKind = TFindOption::frReplaceAll;
  if (ReplaceRequest) ReplaceRequest();
}

void TLogFindDlg::NewLineClick() {
  // Clicking the button takes the focus from the field, so the target is ActiveMemo, not the
  // focused widget. The text goes in at the cursor, replacing a selection, and the focus returns
  // so that typing can go on.
  ActiveMemo->insertPlainText(QStringLiteral("\n"));
  ActiveMemo->setFocus();
}

void TLogFindDlg::TabClick() {
  ActiveMemo->insertPlainText(QStringLiteral("\t"));
  ActiveMemo->setFocus();
}

bool TLogFindDlg::eventFilter(QObject* watched, QEvent* event) {
  auto* memo = qobject_cast<QPlainTextEdit*>(watched);
  // ActiveMemo changes when a field gains the focus and is kept when it loses it, so it still
  // names the last field while a button is focused.
  if (memo && event->type() == QEvent::FocusIn) ActiveMemo = memo;
  if (memo && event->type() == QEvent::KeyPress) {
    const auto* k = static_cast<QKeyEvent*>(event);
    // Return is the default button's, never a line break in the field.
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      FindNextClick();
      // Returning true stops the key here; otherwise the field would also get it and insert a line
      // break. Line breaks are entered with the Newline button or menu item.
      return true;
    }
  }
  return THelpForm::eventFilter(watched, event);
}

void TLogFindDlg::showEvent(QShowEvent* event) {
  THelpForm::showEvent(event);
  // Each showing claims the results again, in case another handler was installed while this form
  // was closed.
  InstallResultHandler();
  FormResize();
}

void TLogFindDlg::resizeEvent(QResizeEvent* event) {
  THelpForm::resizeEvent(event);
}
