#include "orvante/gui/ProgressForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWindow>

#include "utils/Worker.h"

TProgressForm::TProgressForm(QWidget* parent) : THelpForm(parent) {
  setObjectName(QStringLiteral("ProgressForm"));
  setWindowTitle(QStringLiteral("Progress"));
  setModal(false);
  // Shown from inside a calculation: it must not take the keyboard from the
  // edit the user is typing in.
  setAttribute(Qt::WA_ShowWithoutActivating);

  WasCalculating = new QLabel(this);
  WasCalculating->setObjectName(QStringLiteral("WasCalculating"));
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setTextVisible(false);
  Button = new QPushButton(QStringLiteral("Abort"), this);
  Button->setObjectName(QStringLiteral("Button"));
  Button->setToolTip(QStringLiteral("Stop Calculation"));
  Button->setAutoDefault(false);
  Calculating = new QLabel(this);
  Calculating->setObjectName(QStringLiteral("Calculating"));
  ValueLabel = new QLabel(this);
  ValueLabel->setObjectName(QStringLiteral("ValueLabel"));
  ValueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  // The labels change with every refresh; their room must not make the
  // window jump, so it comes from the font, not from the text shown.
  const QFontMetrics fm(font());
  Calculating->setMinimumWidth(fm.averageCharWidth() * 36);
  Calculating->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  ValueLabel->setMinimumWidth(fm.horizontalAdvance(QStringLiteral("0000000000")));
  ProgressBar->setMinimumHeight(std::max(fm.height() + 8, 25));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Calculating);
  layout->addSpacing(4);
  layout->addWidget(ProgressBar);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(WasCalculating, 1);
  bottom->addWidget(ValueLabel);
  bottom->addSpacing(3);
  bottom->addWidget(Button);
  layout->addLayout(bottom);
  layout->setSizeConstraint(QLayout::SetMinimumSize);

  connect(Button, &QPushButton::clicked, this, [this] { ButtonClick(); });
}

void TProgressForm::ButtonClick() {
  if (m_running) Worker::Aborted.store(true);
}

void TProgressForm::Refresh(const std::string& current, const std::string& enclosing, int32_t total,
                            int32_t position) {
  if (!isVisible()) {
    if (QWidget* main = parentWidget()) move(main->geometry().center() - rect().center());
    show();
  }
  m_running = true;
  if (!isActiveWindow()) raise();
  Calculating->setText(QString::fromStdString(current));
  WasCalculating->setText(QString::fromStdString(enclosing));
  ProgressBar->setMaximum(total);
  ProgressBar->setValue(std::min(position, total));
  ValueLabel->setText(QString::number(position));
  // While busy workers finish after an abort the button has done its work.
  Button->setEnabled(!Worker::Aborted.load());
  ProgressForm::ProcessEventsGuarded();
}

void TProgressForm::HideProgress() {
  m_running = false;
  hide();
  Button->setEnabled(true);
}

void TProgressForm::closeEvent(QCloseEvent* event) {
  // Closing would leave the calculation running with no way to stop it.
  if (m_running)
    event->ignore();
  else
    THelpForm::closeEvent(event);
}

void TProgressForm::reject() {
  if (m_running)
    ButtonClick();
  else
    THelpForm::reject();
}

namespace ProgressForm {

namespace {

QPointer<TProgressForm> g_form;
bool g_processing = false;

bool IsInputEvent(QEvent::Type t) {
  switch (t) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::KeyPress:
  case QEvent::KeyRelease:
  case QEvent::ShortcutOverride:
  case QEvent::Shortcut:
  case QEvent::Wheel:
  case QEvent::DragEnter:
  case QEvent::DragMove:
  case QEvent::Drop:
  case QEvent::Close:
  case QEvent::ContextMenu:
  case QEvent::TouchBegin:
  case QEvent::TabletPress:
    return true;
  default:
    return false;
  }
}

// Whether the receiver is the progress window or lies inside it.
bool InForm(QObject* receiver) {
  TProgressForm* form = g_form.data();
  if (!form) return false;
  if (auto* w = qobject_cast<QWidget*>(receiver)) return w->window() == form;
  if (auto* win = qobject_cast<QWindow*>(receiver)) return win == form->windowHandle();
  if (auto* sc = qobject_cast<QShortcut*>(receiver)) {
    auto* owner = qobject_cast<QWidget*>(sc->parent());
    return owner && owner->window() == form;
  }
  return false;
}

// Keeps a click elsewhere from starting a second command in the middle of
// the one that is running and changing the objects it uses.
class TBusyInputFilter : public QObject {
public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    return IsInputEvent(event->type()) && !InForm(watched);
  }
};

} // namespace

TProgressForm* Instance() {
  if (!g_form) g_form = new TProgressForm(nullptr);
  return g_form.data();
}

Progress::TView Install() {
  Progress::TView previous = Progress::GetView();
  Progress::SetView(
      {[](const std::string& current, const std::string& enclosing, int32_t total,
          int32_t position) { Instance()->Refresh(current, enclosing, total, position); },
       [] {
         if (g_form) g_form->HideProgress();
       }});
  return previous;
}

void Uninstall(Progress::TView previous) {
  Progress::SetView(std::move(previous));
}

void ProcessEventsGuarded(QEventLoop::ProcessEventsFlags flags) {
  if (g_processing || !QCoreApplication::instance()) return;
  struct TGuard {
    TBusyInputFilter filter;
    TGuard() {
      g_processing = true;
      QCoreApplication::instance()->installEventFilter(&filter);
    }
    ~TGuard() {
      if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(&filter);
      g_processing = false;
    }
  } guard;
  QCoreApplication::processEvents(flags);
}

bool Processing() {
  return g_processing;
}

} // namespace ProgressForm
