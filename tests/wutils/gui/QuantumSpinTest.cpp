// The quantum-number spin box: doubled values, the formats, and the
// program-wide format.
#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>

#include "utils/QuantumNumber.h"
#include "wutils/Prompts.h"
#include "wutils/gui/QuantumSpin.h"

// The box holds twice the quantum number, so a half-integer stays an exact int: 5 stands for 5/2.
// Switching the format rewrites the text, "2.5" or "5", and leaves Value at 5.
TEST(QuantumSpin, HalfIntegersAndFormats) {
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts installed(prompts);
  TQuantumSpin spin;
  EXPECT_EQ(spin.Increment, 2);
  spin.SetValue(5); // J = 5/2, shown as J
  EXPECT_EQ(spin.Text(), QStringLiteral("2.5"));
  EXPECT_EQ(spin.Value(), 5);
  for (const char* text : {"7/2", "3.5"}) {
    spin.SetText(QString::fromLatin1(text));
    EXPECT_EQ(spin.Value(), 7) << text;
  }
  // An entry still being typed is no bad number.
  for (const char* text : {"-", "."}) {
    spin.SetText(QString::fromLatin1(text));
    EXPECT_EQ(spin.Value(), 0) << text;
  }
  // The scripted prompts record what would have been shown, so a complaint about an entry above
  // would turn up here.
  EXPECT_TRUE(prompts.Asked.empty());

  spin.SetValue(5);
  spin.SetFormat(TQuantumNumberFormat::qft2J);
  EXPECT_EQ(spin.Text(), QStringLiteral("5"));
  EXPECT_EQ(spin.Value(), 5);
  spin.SetFormat(TQuantumNumberFormat::qftJ);
  EXPECT_EQ(spin.Text(), QStringLiteral("2.5"));
  // One step adds Increment, 2 in doubled units, which is one whole J: 5 becomes 7, shown as 3.5.
  QTest::keyClick(spin.Edit(), Qt::Key_Up);
  EXPECT_EQ(spin.Text(), QStringLiteral("3.5"));
}

TEST(QuantumSpin, GlobalFormatReformatsOnlyTheFollowers) {
  QWidget form;
  auto* layout = new QVBoxLayout(&form);
  auto* follower = new TQuantumSpin;
  auto* own = new TQuantumSpin;
  // addWidget makes both boxes children of form, which deletes them when the test ends.
  layout->addWidget(follower);
  layout->addWidget(own);
  follower->SetUseGlobalFormat(true);
  follower->SetValue(3);
  own->SetValue(3);
  QuantumSpin::SetGlobalQuantumNumberFormat(TQuantumNumberFormat::qft2J);
  EXPECT_EQ(follower->Format(), TQuantumNumberFormat::qft2J);
  EXPECT_EQ(follower->Text(), QStringLiteral("3"));
  EXPECT_EQ(own->Format(), TQuantumNumberFormat::qftJ);
  EXPECT_EQ(own->Text(), QStringLiteral("1.5"));
  EXPECT_EQ(follower->Value(), 3);
  // The format is program-wide state: left at qft2J it would carry over to followers in tests run
  // later in the same process.
  QuantumSpin::SetGlobalQuantumNumberFormat(TQuantumNumberFormat::qftJ);
  EXPECT_EQ(follower->Text(), QStringLiteral("1.5"));
}
