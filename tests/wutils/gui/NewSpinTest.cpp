// The spin boxes driven through the widget: typed text read through Value
// and ValueAB, keys, wheel and arrow clicks, with scripted prompts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "wutils/Prompts.h"
#include "wutils/gui/NewSpin.h"

namespace {

// The order of the members matters: installed is built from prompts, so prompts must come first,
// and destruction in reverse order takes installed away while prompts still exists.
struct TSpinFixture : testing::Test {
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts installed{prompts};
  // Keeps the entries that start with "Warn: ", cut after those six characters, then empties the
  // whole record, other prompts included. A second call therefore reports only what was asked
  // since the first.
  std::vector<std::string> Warnings() {
    std::vector<std::string> w;
    for (const std::string& a : prompts.Asked)
      if (a.rfind("Warn: ", 0) == 0) w.push_back(a.substr(6));
    prompts.Asked.clear();
    return w;
  }
};

// Qt counts 120 as one wheel notch, so 240 is two notches and 60 is half of one. sendEvent
// delivers before it returns, so the field can be checked straight after.
void Wheel(QWidget* target, int delta) {
  QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &e);
}

bool IsRed(TCustomSpinBox& spin) {
  return spin.Edit()->palette().color(QPalette::Base) == QColor(Qt::red);
}

} // namespace

using SpinBox = TSpinFixture;

TEST_F(SpinBox, TypedTextReadThroughValue) {
  struct Case {
    int32_t min, max;
    const char* text;
    int32_t value;
    const char* warning; // "" for none
    const char* shown;   // the field afterwards
  };
  // Limits of 0 and 0 mean no range, which is why -123456 passes. A lone sign or point counts as
  // empty: it reads as 0 without a warning and stays in the field. Faulty text gives 0, or the
  // minimum when there is a range, as "12ab" gives 5 for 5 to 9.
  const Case cases[] = {
      {1, 10, "15", 10, "15 out of range (1 to 10)", "10"},
      {1, 10, "0", 1, "0 out of range (1 to 10)", "1"},
      {0, 0, "", 0, "", ""},
      {0, 0, "-", 0, "", "-"},
      {0, 0, ".", 0, "", "."},
      {0, 0, "-.", 0, "", "-."},
      {0, 0, " 12 ", 12, "", " 12 "},
      {0, 0, "-123456", -123456, "", "-123456"},
      {0, 0, "12ab", 0, "Bad Number: 12ab", "0"},
      {5, 9, "12ab", 5, "Bad Number: 12ab", "5"},
  };
  for (const Case& c : cases) {
    TSpinBox spin;
    spin.MinValue = c.min;
    spin.MaxValue = c.max;
    spin.SetText(QString::fromLatin1(c.text));
    EXPECT_EQ(spin.Value(), c.value) << c.text;
    // Taken after Value(), which raises the warning, and before the next case, which must start
    // with an empty record.
    const std::vector<std::string> w = Warnings();
    if (*c.warning)
      EXPECT_EQ(w, std::vector<std::string>{c.warning}) << c.text;
    else
      EXPECT_TRUE(w.empty()) << c.text;
    // Value() writes a corrected number back, so the text is compared only after the read.
    EXPECT_EQ(spin.Text().toStdString(), c.shown) << c.text;
  }
}

TEST_F(SpinBox, ValueABAbortsSilentlyOnAnEmptyField) {
  for (const char* text : {"", "-", ".", "-."}) {
    TSpinBox spin;
    spin.SetText(QString::fromLatin1(text));
    try {
      // The abort carries the "Bad Number" text in the exception, but no prompt is shown; the
      // field's red base colour is the visible sign.
      spin.ValueAB();
      ADD_FAILURE() << "no abort for '" << text << "'";
    } catch (const EAbort& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Bad Number: ") + text);
    }
    EXPECT_TRUE(Warnings().empty());
    EXPECT_TRUE(IsRed(spin));
    // A good entry takes the colour back.
    spin.SetText(QStringLiteral("3"));
    EXPECT_EQ(spin.ValueAB(), 3);
    EXPECT_FALSE(IsRed(spin));
  }
}

TEST_F(SpinBox, KeysWheelAndArrowsStep) {
  TSpinBox spin;
  spin.MinValue = 0;
  spin.MaxValue = 10;
  spin.Increment = 5;
  spin.SetValue(7);
  spin.Edit()->setModified(false);
  // 7 + 5 would be 12, so the step stops at the maximum, 10. The next Up changes nothing and must
  // leave the modified flag clear; Down then gives 10 - 5 = 5.
  QTest::keyClick(spin.Edit(), Qt::Key_Up);
  EXPECT_EQ(spin.Text(), QStringLiteral("10"));
  EXPECT_TRUE(spin.Edit()->isModified());
  spin.Edit()->setModified(false);
  QTest::keyClick(spin.Edit(), Qt::Key_Up);
  EXPECT_EQ(spin.Text(), QStringLiteral("10"));
  EXPECT_FALSE(spin.Edit()->isModified());
  QTest::keyClick(spin.Edit(), Qt::Key_Down);
  EXPECT_EQ(spin.Text(), QStringLiteral("5"));

  TSpinBox free; // no range: every integer
  free.Increment = 3;
  struct Step {
    const char* how;
    std::function<void()> act;
    int32_t expected;
  };
  // The steps share one spin box, so each expected value builds on the one before and the order is
  // fixed. A page is ten increments: 0 + 10 * 3 = 30. Half a notch moves nothing and is not held
  // against the next turn: -120 still takes a full step, from 6 to 3.
  const Step steps[] = {
      {"Page Up", [&] { QTest::keyClick(free.Edit(), Qt::Key_PageUp); }, 30},
      {"Page Down", [&] { QTest::keyClick(free.Edit(), Qt::Key_PageDown, Qt::ShiftModifier); }, 0},
      {"wheel 240", [&] { Wheel(free.Edit(), 240); }, 6},
      {"wheel 60", [&] { Wheel(free.Edit(), 60); }, 6},
      {"wheel -120", [&] { Wheel(free.Edit(), -120); }, 3},
      {"up arrow", [&] { QTest::mouseClick(free.UpDown()->UpButton(), Qt::LeftButton); }, 6},
      {"down arrow", [&] { QTest::mouseClick(free.UpDown()->DownButton(), Qt::LeftButton); }, 3},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(free.Text().toInt(), s.expected) << s.how;
  }
  // A step from a faulty entry only corrects it, and the wheel's part-notch
  // re-checks it too.
  free.SetText(QStringLiteral("abc"));
  Wheel(free.Edit(), 60);
  EXPECT_EQ(free.Text(), QStringLiteral("0"));
  free.SetText(QStringLiteral("abc"));
  // A step taken after the correction would show 3; the 0 proves that the key press was spent on
  // correcting the entry.
  QTest::keyClick(free.Edit(), Qt::Key_Up);
  EXPECT_EQ(free.Text(), QStringLiteral("0"));
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(SpinBox, ClickingAnArrowFocusesATabStop) {
  QWidget form;
  // The layout hands both widgets to the form, which deletes them, so they are created with new
  // and not deleted here.
  auto* layout = new QVBoxLayout(&form);
  auto* other = new QLineEdit;
  auto* spin = new TSpinBox;
  layout->addWidget(other);
  layout->addWidget(spin);
  form.show();
  // A widget has keyboard focus only in the active window, so the form is activated before
  // setFocus.
  QApplication::setActiveWindow(&form);
  other->setFocus();
  ASSERT_TRUE(other->hasFocus());
  QTest::mouseClick(spin->UpDown()->UpButton(), Qt::LeftButton);
  EXPECT_TRUE(spin->Edit()->hasFocus());
  EXPECT_EQ(spin->Text(), QStringLiteral("1"));

  spin->Edit()->setFocusPolicy(Qt::ClickFocus); // no longer a tab stop
  other->setFocus();
  // The arrow still steps the value, but focus stays with the other field because the edit no
  // longer accepts tab focus.
  QTest::mouseClick(spin->UpDown()->UpButton(), Qt::LeftButton);
  EXPECT_TRUE(other->hasFocus());
}

using FixedSpin = TSpinFixture;

TEST_F(FixedSpin, PlacesSetTheStepAndTheShownDecimals) {
  TFixedSpin spin;
  EXPECT_EQ(spin.Text(), QStringLiteral("0.00"));
  spin.SetValue(1.25);
  // The step follows the places as a power of ten, here 0.001, and the shown text is rewritten at
  // once.
  spin.SetPlaces(3);
  EXPECT_DOUBLE_EQ(spin.Increment, 0.001);
  EXPECT_EQ(spin.Text(), QStringLiteral("1.250"));
  QTest::keyClick(spin.Edit(), Qt::Key_Up);
  EXPECT_EQ(spin.Text(), QStringLiteral("1.251"));
  spin.SetPlaces(0);
  EXPECT_DOUBLE_EQ(spin.Increment, 1);
  EXPECT_EQ(spin.Text(), QStringLiteral("1"));
  QTest::keyClick(spin.Edit(), Qt::Key_Up);
  EXPECT_EQ(spin.Text(), QStringLiteral("2"));

  // Significant digits sized to the field: a wider field shows more of 1/3.
  spin.resize(80, spin.sizeHint().height());
  spin.show();
  // A negative count switches from fixed decimals to significant digits.
  spin.SetPlaces(-1);
  spin.SetValue(1.0 / 3.0);
  const QString narrow = spin.Text();
  spin.resize(300, spin.height());
  // Set again after the resize, so that the text is formatted for the new width.
  spin.SetValue(1.0 / 3.0);
  const QString wide = spin.Text();
  EXPECT_LT(narrow.size(), wide.size());
  EXPECT_LE(wide.size(), spin.Edit()->GetNVisibleDigits() - 1);
  // The two characters of "0." are not decimals, so a text of six characters, 0.3333, must be
  // right to within 0.0001.
  EXPECT_NEAR(wide.toDouble(), 1.0 / 3.0, std::pow(10.0, -(wide.size() - 2)));
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(FixedSpin, TextChecksAndRange) {
  TFixedSpin spin;
  // The letter d is read as an exponent mark, so this is 1 times ten to the third.
  spin.SetText(QStringLiteral("1d3"));
  EXPECT_DOUBLE_EQ(spin.Value(), 1000);
  spin.MinValue = 0.5;
  spin.MaxValue = 2.5;
  spin.SetText(QStringLiteral("3"));
  // The value is cut to the upper limit and shown with the default two places, while the warning
  // writes the limits without padding zeros.
  EXPECT_DOUBLE_EQ(spin.Value(), 2.5);
  EXPECT_EQ(Warnings(), std::vector<std::string>{"3 out of range (0.5 to 2.5)"});
  EXPECT_EQ(spin.Text(), QStringLiteral("2.50"));
  spin.SetText(QStringLiteral("x1"));
  EXPECT_DOUBLE_EQ(spin.Value(), 0.5);
  EXPECT_EQ(Warnings(), std::vector<std::string>{"Bad Number: x1"});
  // NaN is no number outside the range: it passes.
  spin.SetText(QStringLiteral("Nan"));
  EXPECT_TRUE(std::isnan(spin.ValueAB()));
}

TEST(SpinScaleBy, RepeatedFactorsStopAtTheLastFiniteValue) {
  // The first argument counts the factors: 1.5 * 2 * 2 * 2 = 12. A negative count divides, 5 / 10
  // / 10 = 0.05, and zero returns the start value.
  EXPECT_DOUBLE_EQ(NewSpin::SpinScaleBy(3, 2, 1.5), 12);
  EXPECT_DOUBLE_EQ(NewSpin::SpinScaleBy(-2, 10, 5), 0.05);
  EXPECT_DOUBLE_EQ(NewSpin::SpinScaleBy(0, 10, 7), 7);
  // 400 factors of ten would pass the largest double after about 308, so the scaling stops there
  // instead of returning infinity.
  const double big = NewSpin::SpinScaleBy(400, 10, 1);
  EXPECT_TRUE(std::isfinite(big));
  EXPECT_GT(big, 1e307);
  EXPECT_GT(big * 10, std::numeric_limits<double>::max()); // one more step would overflow
}
