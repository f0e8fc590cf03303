// The numeric entry fields: an edit with an up/down pair at its right edge,
// stepping by keys, wheel and arrows, a range, and a check of the typed text
// that turns the field red and explains the fault. TSpinBox holds an
// integer (with hooks that show it as any text), TFixedSpin a double with a
// fixed number of decimals or significant digits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <QWidget>

#include "wutils/gui/AlignEdit.h"

class QToolButton;

enum class TUDBtnType : uint8_t { btNext, btPrev };

// The up/down pair; it reports clicks only, it holds no position.
class TUpDown : public QWidget {
  Q_OBJECT
public:
  explicit TUpDown(QWidget* parent = nullptr);
  QToolButton* UpButton() const { return m_up; }
  QToolButton* DownButton() const { return m_down; }

signals:
  void Clicked(TUDBtnType button);

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  QToolButton* m_up;
  QToolButton* m_down;
};

class TCustomSpinBox : public TCustomEditExtra {
  Q_OBJECT
public:
  explicit TCustomSpinBox(QWidget* parent = nullptr);

  TUpDown* UpDown() const { return m_upDown; }
  // Why the last text check failed; empty after a passed or reset check.
  std::string ErrorMessage;

  // Steps by n increments from the shown entry (a faulty entry is only
  // corrected); sets Modified when the value changed.
  void ChangeClick(int32_t n);
  // Shows S when it passes the check; false (text unchanged) when not.
  bool SetAsText(const QString& s);
  // True when the current text is faulty: the field turns red, and with
  // showMessage the reason is shown in a warning box.
  bool CheckCurrentValue(bool showMessage, bool allowEmpty);
  // Whether the field is shown as faulty.
  bool Faulty() const { return m_faulty; }

  virtual bool CheckText(const QString& s, bool allowEmpty) = 0;
  virtual bool IncrementBy(int32_t n) = 0;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void UpDownClick(TUDBtnType button);
  void SetFaulty(bool faulty);

private:
  TUpDown* m_upDown;
  bool m_faulty = false;
  int32_t m_wheelRest = 0;
};

class TSpinBox : public TCustomSpinBox {
  Q_OBJECT
public:
  using TOnIncrementInteger =
      std::function<void(TSpinBox* sender, int32_t& newValue, int32_t lastValue, int32_t n)>;
  using TOnGetIntegerValue = std::function<void(TSpinBox* sender, int32_t& newValue,
                                                const std::string& text, bool& stringValid)>;
  using TOnSetIntegerValue =
      std::function<void(TSpinBox* sender, int32_t newValue, std::string& newText)>;

  explicit TSpinBox(QWidget* parent = nullptr);

  // The range applies only while MaxValue > MinValue.
  int32_t MinValue = 0;
  int32_t MaxValue = 0;
  int32_t Increment = 1;
  TOnIncrementInteger OnIncrement;
  TOnGetIntegerValue OnGetIntegerValue;
  TOnSetIntegerValue OnSetIntegerValue;

  // The checked value; a fault is shown in a warning box and corrected in
  // the field. An empty field reads 0.
  int32_t GetValue();
  int32_t Value() { return GetValue(); }
  // The checked value; a fault (an empty field too) turns the field red and
  // raises the silent EAbort with the reason.
  int32_t ValueAB();
  void SetValue(int32_t v);
  // The result of the last check or step.
  int32_t CurrentValue() const { return m_current; }

  bool CheckText(const QString& s, bool allowEmpty) override;
  bool IncrementBy(int32_t n) override;

protected:
  virtual void DoGetIntegerValue(int32_t& newValue, const std::string& text, bool& stringValid);
  virtual void DoSetIntegerValue(int32_t newValue, std::string& newText);
  int32_t m_current = 0;
};

class TFixedSpin : public TCustomSpinBox {
  Q_OBJECT
public:
  using TOnIncrementFixed =
      std::function<void(TFixedSpin* sender, double& newValue, double lastValue, int32_t n)>;

  explicit TFixedSpin(QWidget* parent = nullptr);

  double Increment = 0.01;
  double MaxValue = 0;
  double MinValue = 0;
  TOnIncrementFixed OnIncrement;

  int32_t Places() const { return m_places; }
  // Shows the value with N decimals (N < 0: significant digits sized to the
  // field); one step then changes the last decimal by one.
  void SetPlaces(int32_t n);

  double GetValue();
  double Value() { return GetValue(); }
  double ValueAB();
  void SetValue(double v);
  double CurrentValue() const { return m_current; }

  bool CheckText(const QString& s, bool allowEmpty) override;
  bool IncrementBy(int32_t n) override;

private:
  int32_t m_places = 2;
  double m_current = 0;
};

namespace NewSpin {
// Value multiplied by factor steps times (divided for negative steps); when
// a step would leave the finite numbers the value reached before it is
// returned.
double SpinScaleBy(int32_t steps, double factor, double value);

// The text checks without a widget. Each returns whether the text is a
// valid entry and leaves the corrected value and, on failure, the reason.
// An entry not yet begun ("", "-", ".", "-.") reads 0 and is valid only
// when empty entries are allowed.
bool IsUnbegunEntry(const std::string& trimmed);
} // namespace NewSpin
