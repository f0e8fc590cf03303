#include "wutils/gui/FixForm.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

#include "utils/UCompat.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/WCompat.h"

namespace {

int32_t g_applicationScale = 100;
bool g_fixAllForms = true;
bool g_allOnTaskBar = false;
bool g_childrenOnTop = false;
bool g_pendingAllOnTaskBar = false;
bool g_pendingChildrenOnTop = false;
bool g_idleHooked = false;

// Input, activation and showing are what can change which actions apply:
// each asks its form for the idle-time update.
class TIdleRequests : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::Shortcut:
    case QEvent::WindowActivate:
    case QEvent::Show:
      break;
    default:
      return false;
    }
    for (QObject* o = watched; o; o = o->parent())
      if (auto* form = qobject_cast<TFixForm*>(o)) {
        form->RequestUpdateActions();
        break;
      }
    return false;
  }
};

void HookIdle() {
  if (g_idleHooked || !QCoreApplication::instance()) return;
  QCoreApplication::instance()->installEventFilter(new TIdleRequests(QCoreApplication::instance()));
  g_idleHooked = true;
}

// ---- the image scaler

// One unscaled copy per button or menu action, and the size it shows now.
struct TUnscaled {
  QPixmap Copy;
  QSize Current;
};

class TImageScaler : public QObject {
public:
  explicit TImageScaler(QObject* owner) : QObject(owner) {}
  std::map<QObject*, TUnscaled> UnscaledImages;

  void Pass(QObject* component, int32_t m, int32_t d) {
    m_processed.clear();
    Level(component, m, d);
    m_processed.clear();
  }

private:
  // An icon reached twice in one pass (an action in two menus) is scaled once.
  std::set<QObject*> m_processed;

  void Level(QObject* component, int32_t m, int32_t d) {
    for (QObject* c : component->children()) {
      if (auto* button = qobject_cast<QAbstractButton*>(c)) {
        ScaleButton(button, m, d);
        // A button's own children are not visited.
        continue;
      }
      if (auto* menu = qobject_cast<QMenu*>(c)) {
        ScaleMenu(menu, m, d);
        continue;
      }
      Level(c, m, d);
    }
  }

  void Forget(QObject* o) {
    // Tied to the scaler: gone with it.
    QObject::connect(o, &QObject::destroyed, this, [this, o] { UnscaledImages.erase(o); });
  }

  // The new pixmap for an object's icon, or a null one to leave it.
  QPixmap Scaled(QObject* owner, const QIcon& icon, QSize shown, int32_t m, int32_t d) {
    if (!m_processed.insert(owner).second) return {};
    auto it = UnscaledImages.find(owner);
    int32_t mm = m, dd = d;
    if (it == UnscaledImages.end()) {
      if (icon.isNull()) return {}; // nothing to keep for an empty icon
      QList<QSize> sizes = icon.availableSizes();
      const QSize natural = sizes.isEmpty() ? shown : sizes.front();
      it = UnscaledImages.emplace(owner, TUnscaled{icon.pixmap(natural), natural}).first;
      Forget(owner);
    } else {
      mm = m * it->second.Current.height();
      dd = d * it->second.Copy.height();
    }
    const QPixmap& copy = it->second.Copy;
    if (mm == dd) {
      it->second.Current = copy.size();
      return copy;
    }
    const QSize target(UCompat::MulDiv(copy.width(), mm, dd),
                       UCompat::MulDiv(copy.height(), mm, dd));
    it->second.Current = target;
    // A sharp resampling: no smoothing of the designed pixels.
    return copy.scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  }

  void ScaleButton(QAbstractButton* button, int32_t m, int32_t d) {
    const QPixmap p = Scaled(button, button->icon(), button->iconSize(), m, d);
    if (p.isNull()) return;
    button->setIcon(QIcon(p));
    button->setIconSize(p.size());
  }

  void ScaleMenu(QMenu* menu, int32_t m, int32_t d) {
    for (QAction* a : menu->actions()) {
      if (a->menu() && a->menu() != menu) ScaleMenu(a->menu(), m, d);
      const QPixmap p = Scaled(a, a->icon(), QSize(16, 16), m, d);
      if (!p.isNull()) a->setIcon(QIcon(p));
    }
  }
};

// Owned by the application object, as every shared component.
QPointer<TImageScaler> g_scaler;

} // namespace

// ---- TFixForm

// ---- TFormScaler

TFormScaler::TFormScaler(QWidget* form) : QObject(form), m_form(form) {
  setObjectName(QStringLiteral("FormScaler"));
  m_designFont = form->font();
  m_pixelsPerInch = CurrentPPIScreen();
}

TFormScaler* TFormScaler::Of(const QWidget* form) {
  return form ? form->findChild<TFormScaler*>(QStringLiteral("FormScaler"),
                                              Qt::FindDirectChildrenOnly)
              : nullptr;
}

int32_t TFormScaler::CurrentPPIScreen() const {
  const QScreen* s = m_form->screen() ? m_form->screen() : QGuiApplication::primaryScreen();
  return s ? int32_t(std::lround(s->logicalDotsPerInch())) : 96;
}

int32_t TFormScaler::TargetPixelsPerInch() const {
  return UCompat::MulDiv(CurrentPPIScreen(), g_applicationScale, 100);
}

void TFormScaler::ChangeScale(int32_t m, int32_t d) {
  if (m == d) return;
  const auto fonts = [&] {
    // From the design font, so repeated changes never compound rounding.
    QFont f = m_designFont;
    const double ppi = double(UCompat::MulDiv(m_pixelsPerInch, m, d));
    f.setPointSizeF(m_designFont.pointSizeF() * ppi / double(CurrentPPIScreen()));
    m_form->setFont(f);
  };
  if (d > m) {
    ScaleImages::ScaleImagesSize(m_form, m, d);
    fonts();
  } else {
    fonts();
    ScaleImages::ScaleImagesSize(m_form, m, d);
  }
}

void TFormScaler::CatchUp() {
  const int32_t newPPI = TargetPixelsPerInch();
  if (newPPI == m_pixelsPerInch) return;
  // A form's own ChangeScale, which its subclasses may extend.
  if (auto* form = qobject_cast<TFixForm*>(m_form))
    form->ChangeScale(newPPI, m_pixelsPerInch);
  else
    ChangeScale(newPPI, m_pixelsPerInch);
  m_pixelsPerInch = newPPI;
}

// ---- TFixForm

TFixForm::TFixForm(QWidget* parent) : QDialog(parent) {
  HookIdle();
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
  // Forms made while a modal dialog is up keep the toolkit's behaviour.
  m_fixThisForm = g_fixAllForms && QApplication::activeModalWidget() == nullptr;
  m_scaler = new TFormScaler(this);
  m_idleTimer = new QTimer(this);
  m_idleTimer->setSingleShot(true);
  m_idleTimer->setInterval(0);
  connect(m_idleTimer, &QTimer::timeout, this,
          [this] { GuiCommand::Run([this] { UpdateActions(); }); });
  WCompat::RegisterForm(this);
  ApplyFix();
}

TFixForm::~TFixForm() {
  WCompat::UnregisterForm(this);
}

void TFixForm::AddShortcut(QAction* item, const QString& text) {
  item->setText(item->text() + QLatin1Char('\t') + text);
}

void TFixForm::ChangeScale(int32_t m, int32_t d) {
  m_scaler->ChangeScale(m, d);
}

void TFixForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Every showing brings the form to the current text size, which may have
  // changed while it was hidden.
  if (!event->spontaneous()) m_scaler->CatchUp();
}

void TFixForm::ApplyFix() {
  QWidget* main = WCompat::MainForm();
  if (!m_fixThisForm || !main || main == this) return;
  const bool visible = isVisible();
  Qt::WindowFlags flags = windowFlags();
  flags.setFlag(Qt::WindowMinimizeButtonHint, g_allOnTaskBar);
  if (flags != windowFlags()) setWindowFlags(flags); // hides a shown window
  // A window with a transient parent shares its task-bar entry; one without
  // gets its own. The children-on-top mode stays off on this desktop.
  if (!windowHandle()) create();
  if (QWindow* w = windowHandle())
    w->setTransientParent(g_allOnTaskBar || !main->windowHandle() ? nullptr : main->windowHandle());
  if (visible) show();
}

void TFixForm::RequestUpdateActions() {
  if (!m_idleTimer->isActive()) m_idleTimer->start();
}

bool TFixForm::UpdateActionsPending() const {
  return m_idleTimer->isActive();
}

void TFixForm::UpdateActions() {
  if (g_pendingAllOnTaskBar != g_allOnTaskBar || g_pendingChildrenOnTop != g_childrenOnTop) {
    g_allOnTaskBar = g_pendingAllOnTaskBar;
    g_childrenOnTop = g_pendingChildrenOnTop;
    if (WCompat::MainWindow()) FixForm::ApplyChange();
  }
}

// ---- FixForm

namespace FixForm {

int32_t ApplicationScale() {
  return g_applicationScale;
}

void ChangeApplicationScale(int32_t scale) {
  if (scale == g_applicationScale) return;
  g_applicationScale = scale;
  for (QWidget* w : WCompat::Forms())
    if (TFormScaler* scaler = TFormScaler::Of(w); scaler && w->isVisible()) scaler->CatchUp();
}

bool FixAllForms() {
  return g_fixAllForms;
}
void SetFixAllForms(bool value) {
  g_fixAllForms = value;
}
bool GetAllOnTaskBarMode() {
  return g_allOnTaskBar;
}
bool GetChildrenOnTop() {
  return g_childrenOnTop;
}
void SetAllOnTaskBarMode(bool value) {
  g_pendingAllOnTaskBar = value;
  RequestIdleUpdate();
}
void SetChildrenOnTop(bool) {}

void ApplyChange() {
  for (QWidget* w : WCompat::Forms())
    if (auto* form = qobject_cast<TFixForm*>(w)) form->ApplyFix();
}

void RequestIdleUpdate() {
  for (QWidget* w : WCompat::Forms())
    if (auto* form = qobject_cast<TFixForm*>(w)) form->RequestUpdateActions();
}

void IdleUpdate() {
  // A copy: an update may open or close forms.
  const std::vector<QWidget*> forms = WCompat::Forms();
  for (QWidget* w : forms) {
    // Closed by an earlier update of this pass.
    const std::vector<QWidget*>& now = WCompat::Forms();
    if (std::find(now.begin(), now.end(), w) == now.end()) continue;
    if (auto* form = qobject_cast<TFixForm*>(w)) form->UpdateActions();
  }
  // Without any form the pending modes are still applied for the next one.
  if (forms.empty()) {
    g_allOnTaskBar = g_pendingAllOnTaskBar;
    g_childrenOnTop = g_pendingChildrenOnTop;
  }
}

} // namespace FixForm

namespace ScaleImages {

void ScaleImagesSize(QObject* component, int32_t m, int32_t d) {
  if (m == d) return;
  if (!g_scaler) g_scaler = new TImageScaler(QCoreApplication::instance());
  g_scaler->Pass(component, m, d);
}

bool ScalerExists() {
  return g_scaler != nullptr;
}

void FreeScaler() {
  delete g_scaler.data();
}

int32_t CopyCount() {
  return g_scaler ? int32_t(g_scaler->UnscaledImages.size()) : 0;
}

} // namespace ScaleImages
