// The window-test harness itself: the screenshot check must catch a blank
// and a clipped window (checked without leaving pictures in screens/), and the single-shot helper
// must answer a modal dialog whichever way the test asks.
#include <gtest/gtest.h>

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "tests/gui/GuiTest.h"

TEST(Harness, ScreenshotRefusesBlankAndClippedWindows) {
  QWidget blank;
  blank.resize(120, 80);
  blank.setAutoFillBackground(true);
  EXPECT_EQ(GuiTest::CheckWidget(&blank), "picture of one colour");

  QWidget squeezed;
  auto* layout = new QVBoxLayout(&squeezed);
  for (int i = 0; i < 4; ++i)
    layout->addWidget(new QPushButton(QStringLiteral("A button with a long caption %1").arg(i)));
  squeezed.show();
  squeezed.resize(40, 30);
  // The window manager of a desktop would refuse the size; force it.
  squeezed.setFixedSize(40, 30);
  const std::string failure = GuiTest::CheckWidget(&squeezed);
  EXPECT_EQ(failure.rfind("clipped", 0), 0u) << failure;

  QWidget fits;
  auto* fitsLayout = new QHBoxLayout(&fits);
  fitsLayout->addWidget(new QLabel(QStringLiteral("Readable text")));
  fits.adjustSize();
  EXPECT_EQ(GuiTest::CheckWidget(&fits), "");
}

TEST(Harness, AnswersModalDialogs) {
  struct Case {
    GuiTest::TAnswer answer;
    QString button;
    int expected;
  };
  const Case cases[] = {
      {GuiTest::TAnswer::Accept, {}, QDialog::Accepted},
      {GuiTest::TAnswer::Reject, {}, QDialog::Rejected},
  };
  for (const Case& c : cases) {
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Asked"));
    auto answered = GuiTest::AnswerModal(c.answer, c.button);
    EXPECT_EQ(dialog.exec(), c.expected);
    EXPECT_TRUE(answered->Done);
    EXPECT_EQ(answered->Title, QStringLiteral("Asked"));
  }
  QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), QStringLiteral("Go on?"),
                  QMessageBox::Yes | QMessageBox::No);
  auto answered = GuiTest::AnswerModal(GuiTest::TAnswer::Button, QStringLiteral("No"));
  EXPECT_EQ(box.exec(), QMessageBox::No);
  EXPECT_TRUE(answered->Done);
  EXPECT_EQ(answered->Text, QStringLiteral("Go on?"));
}
