/*
 * Turns typing, clicks, keys and wheel turns on a line edit into a checked integer or
 * floating-point number. CheckText parses the text into m_current, or leaves a fallback there and
 * fills ErrorMessage when the text is bad or out of range. SetValue goes the other way: it formats
 * a number, and SetAsText passes that text through CheckText again, so m_current ends up as what
 * the text says. Buttons, keys and wheel meet in ChangeClick, which calls CheckText before
 * IncrementBy because the step starts from m_current.
 */
#include "wutils/gui/NewSpin.h"

#include <cmath>

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QToolButton>
#include <QWheelEvent>

#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GuiCommand.h"

namespace {

std::string Trimmed(const QString& s) {
  return s.trimmed().toStdString();
}

} // namespace

namespace NewSpin {

bool IsUnbegunEntry(const std::string& s) {
  return s.empty() || s == "-" || s == "." || s == "-.";
}

// Positive steps multiply and negative ones divide: 3 steps of factor 2 take 1 to 8, -2 steps take
// 8 to 2. A step that would give infinity or NaN ends the scaling at the last finite value.
double SpinScaleBy(int32_t steps, double factor, double value) {
  for (; steps > 0; --steps) {
    const double next = value * factor;
    if (!std::isfinite(next)) return value;
    value = next;
  }
  for (; steps < 0; ++steps) {
    const double next = value / factor;
    if (!std::isfinite(next)) return value;
    value = next;
  }
  return value;
}

} // namespace NewSpin

// ---- TUpDown

TUpDown::TUpDown(QWidget* parent)
    : QWidget(parent), m_up(new QToolButton(this)), m_down(new QToolButton(this)) {
  m_up->setObjectName(QStringLiteral("Up"));
  m_down->setObjectName(QStringLiteral("Down"));
  m_up->setArrowType(Qt::UpArrow);
  m_down->setArrowType(Qt::DownArrow);
  // Without focus of their own the buttons leave the caret in the edit; auto-repeat makes a held
  // button keep stepping.
  for (QToolButton* b : {m_up, m_down}) {
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);
  }
  connect(m_up, &QToolButton::clicked, this, [this] { emit Clicked(TUDBtnType::btNext); });
  connect(m_down, &QToolButton::clicked, this, [this] { emit Clicked(TUDBtnType::btPrev); });
  setFocusPolicy(Qt::NoFocus);
}

void TUpDown::resizeEvent(QResizeEvent*) {
  const int h = height() / 2;
  m_up->setGeometry(0, 0, width(), h);
  // The lower button takes the odd pixel: a height of 21 splits into 10 and 11.
  m_down->setGeometry(0, h, width(), height() - h);
}

// ---- TCustomSpinBox

TCustomSpinBox::TCustomSpinBox(QWidget* parent)
    : TCustomEditExtra(parent), m_upDown(new TUpDown(this)) {
  SetExtraControl(m_upDown, 15);
  connect(m_upDown, &TUpDown::Clicked, this, [this](TUDBtnType b) { UpDownClick(b); });
  Edit()->SetAlignment(TAlignment::taRightJustify);
  Edit()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Edit()->setMaxLength(50);
  Edit()->installEventFilter(this);
}

void TCustomSpinBox::UpDownClick(TUDBtnType button) {
  // A failing step (an overflow) is shown here, never left to the toolkit.
  GuiCommand::Run([&] { ChangeClick(button == TUDBtnType::btNext ? 1 : -1); });
  // A click on the arrows of a field one can tab to puts the focus there.
  if ((Edit()->focusPolicy() & Qt::TabFocus) && !Edit()->hasFocus() && Edit()->isEnabled() &&
      Edit()->isVisible())
    Edit()->setFocus(Qt::MouseFocusReason);
}

bool TCustomSpinBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit() && event->type() == QEvent::KeyPress) {
    int32_t n = 0;
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Up:
      n = 1;
      break;
    case Qt::Key_Down:
      n = -1;
      break;
    case Qt::Key_PageUp:
      n = 10;
      break;
    case Qt::Key_PageDown:
      n = -10;
      break;
    default:
      return TCustomEditExtra::eventFilter(watched, event);
    }
    GuiCommand::Run([&] { ChangeClick(n); });
    return true;
  }
  if (watched == Edit() && event->type() == QEvent::Wheel) {
    wheelEvent(static_cast<QWheelEvent*>(event));
    return true;
  }
  return TCustomEditExtra::eventFilter(watched, event);
}

void TCustomSpinBox::wheelEvent(QWheelEvent* event) {
  // One notch of 120 is one step; the division truncates towards zero.
  GuiCommand::Run([&] { ChangeClick(event->angleDelta().y() / 120); });
  event->accept();
}

void TCustomSpinBox::ChangeClick(int32_t n) {
  // Unusable text is not stepped from: IncrementBy(0) just writes the fallback. With limits 1 to
  // 10, a typed 25 becomes 10 on the first click in either direction.
  if (!CheckText(Text(), false)) n = 0;
  // QLineEdit::setText clears the modified flag, so a changed value has to set it again.
  if (IncrementBy(n)) Edit()->setModified(true);
}

// Refused text leaves the field as it was, but CheckText has by then changed m_current and
// ErrorMessage, which IncrementBy relies on.
bool TCustomSpinBox::SetAsText(const QString& s) {
  if (!CheckText(s, false)) return false;
  const int caret = Edit()->hasSelectedText() ? Edit()->selectionEnd() : Edit()->cursorPosition();
  if (Edit()->text() != s) Edit()->setText(s);
  Edit()->setCursorPosition(std::min<int>(caret, int(s.size())));
  return true;
}

void TCustomSpinBox::SetFaulty(bool faulty) {
  m_faulty = faulty;
  QPalette p = Edit()->palette();
  p.setColor(QPalette::Base,
             faulty ? QColor(Qt::red) : QApplication::palette().color(QPalette::Base));
  Edit()->setPalette(p);
}

// Returns true for a faulty entry, the reverse of CheckText.
bool TCustomSpinBox::CheckCurrentValue(bool showMessage, bool allowEmpty) {
  SetFaulty(false);
  const bool faulty = !CheckText(Text(), allowEmpty);
  if (faulty) {
    SetFaulty(true);
    if (showMessage) Prompts::Current().Warn(ErrorMessage);
  }
  return faulty;
}

// ---- TSpinBox

TSpinBox::TSpinBox(QWidget* parent) : TCustomSpinBox(parent) {
  SetValue(0);
}

void TSpinBox::DoGetIntegerValue(int32_t& newValue, const std::string& text, bool& stringValid) {
  if (OnGetIntegerValue) OnGetIntegerValue(this, newValue, text, stringValid);
}

void TSpinBox::DoSetIntegerValue(int32_t newValue, std::string& newText) {
  if (OnSetIntegerValue) OnSetIntegerValue(this, newValue, newText);
}

// Limits apply only while MaxValue exceeds MinValue. An allowed empty entry counts as 0 and must
// still be in range: with 1 to 10 it fails and m_current becomes 1.
bool TSpinBox::CheckText(const QString& text, bool allowEmpty) {
  bool result = allowEmpty;
  const std::string s = Trimmed(text);
  if (NewSpin::IsUnbegunEntry(s)) {
    m_current = 0;
  } else {
    int32_t v = 0;
    result = TryStrToInt(s, v);
    m_current = v;
  }
  // Runs even after a failed parse, with value and verdict passed by reference, so a handler can
  // accept text that is no plain number. The range check still follows.
  DoGetIntegerValue(m_current, s, result);
  if (!result) {
    m_current = MinValue;
    ErrorMessage = Format("Bad Number: %s", s);
  } else if (MaxValue > MinValue && (m_current < MinValue || m_current > MaxValue)) {
    result = false;
    m_current = m_current < MinValue ? MinValue : MaxValue;
    ErrorMessage = Format("%s out of range (%d to %d)", s, MinValue, MaxValue);
  }
  return result;
}

bool TSpinBox::IncrementBy(int32_t n) {
  const int32_t old = m_current;
  // An overflow raises here, before m_current or the text is touched.
  int32_t newValue = CheckedAdd(m_current, CheckedMul(n, Increment));
  if (MaxValue > MinValue) newValue = std::clamp(newValue, MinValue, MaxValue);
  if (OnIncrement) OnIncrement(this, newValue, m_current, n);
  ErrorMessage.clear();
  SetValue(newValue);
  // SetValue returns nothing, so the ErrorMessage cleared above tells whether the text was
  // refused; the fallback in m_current is then written instead.
  if (!ErrorMessage.empty()) SetValue(m_current);
  return old != m_current;
}

int32_t TSpinBox::GetValue() {
  if (CheckCurrentValue(true, true)) SetValue(m_current);
  return m_current;
}

// Unlike GetValue, this treats an empty entry as faulty, shows no message and leaves the text
// alone; the caller gets an EAbort.
int32_t TSpinBox::ValueAB() {
  if (CheckCurrentValue(false, false)) throw EAbort(ErrorMessage);
  return m_current;
}

void TSpinBox::SetValue(int32_t v) {
  std::string text = std::to_string(v);
  DoSetIntegerValue(v, text);
  SetAsText(QString::fromStdString(text));
}

// ---- TFixedSpin

TFixedSpin::TFixedSpin(QWidget* parent) : TCustomSpinBox(parent) {
  SetText(QStringLiteral("0.00"));
}

bool TFixedSpin::CheckText(const QString& text, bool allowEmpty) {
  bool result = allowEmpty;
  const std::string s = Trimmed(text);
  // The messages quote what the field shows.
  const std::string shown = Text().toStdString();
  if (NewSpin::IsUnbegunEntry(s)) {
    m_current = 0;
  } else {
    double v = 0;
    result = MathSup::TryStrToFloatEx(s, v);
    m_current = v;
  }
  if (!result) {
    m_current = MinValue;
    ErrorMessage = Format("Bad Number: %s", shown);
  } else if (MaxValue > MinValue && (m_current < MinValue || m_current > MaxValue)) {
    // NaN compares unordered and passes.
    result = false;
    m_current = m_current < MinValue ? MinValue : MaxValue;
    ErrorMessage = Format("%s out of range (%g to %g)", shown, MinValue, MaxValue);
  }
  return result;
}

bool TFixedSpin::IncrementBy(int32_t n) {
  const double old = m_current;
  double newValue = m_current + n * Increment;
  if (OnIncrement) OnIncrement(this, newValue, m_current, n);
  ErrorMessage.clear();
  // Limits are enforced by CheckText inside this call: with 2 places, a maximum of 10 and a step
  // of 0.01, page up from 9.99 gives 10.09, which is refused, and the second SetValue writes
  // 10.00.
  SetValue(newValue);
  if (!ErrorMessage.empty()) SetValue(m_current);
  return !(old == m_current);
}

double TFixedSpin::GetValue() {
  if (CheckCurrentValue(true, true)) SetValue(m_current);
  return m_current;
}

double TFixedSpin::ValueAB() {
  if (CheckCurrentValue(false, false)) throw EAbort(ErrorMessage);
  return m_current;
}

// Since m_current is read back from the text, it keeps only the digits shown: 1.256 at 2 places
// becomes 1.26. A negative m_places makes the digit count follow the width of the edit.
void TFixedSpin::SetValue(double v) {
  const std::string text = m_places >= 0
                               ? FloatToStrFixed(v, m_places)
                               : MathSup::DToSM(v, Edit()->GetNVisibleDigits() - 1, -1, false);
  SetAsText(QString::fromStdString(text));
}

void TFixedSpin::SetPlaces(int32_t n) {
  if (n == m_places) return;
  m_places = n;
  // Takes in what is typed now, so the reformatting does not start from an older m_current.
  CheckText(Text(), true);
  SetValue(m_current);
  // A step becomes one unit of the last place: 3 places give about 0.001, 0 or fewer give 1. This
  // overwrites an earlier Increment, so a custom one must be set after the places.
  Increment = 1;
  for (int32_t i = 0; i < std::min(n, 18); ++i)
    Increment *= 0.1;
}
