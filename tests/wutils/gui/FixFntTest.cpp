// The fixed-pitch font: its size texts, the mended size setter that stores
// only what parses, the pixel height of its handle, the font form's faces,
// sizes and sample, and the shared dialogs that all hear one change of the
// application-wide font.
#include <gtest/gtest.h>

#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QListWidget>
#include <QPlainTextEdit>

#include "tests/gui/GuiTest.h"
#include "utils/RunTime.h"
#include "wutils/gui/FixDlg.h"
#include "wutils/gui/FixFnt.h"
#include "wutils/gui/FixForm.h"
#include "wutils/gui/Log.h"

namespace {

TEST(FixedFont, DefaultsAndSizeTexts) {
  TFixedFont f;
  EXPECT_EQ(f.Size(), "9");
  EXPECT_EQ(f.Name(), "default");
  EXPECT_FALSE(f.Bold());
  EXPECT_FALSE(f.SizeStored());
  EXPECT_FALSE(f.NameStored());

  // The same font runs through all three texts, so "12" after " 6 x 13" also shows that a lone
  // number puts the width back to 0 instead of leaving the old 6. The leading blank in the first
  // text must not upset the parsing.
  struct {
    const char* text;
    int32_t width, height;
  } const cases[] = {{" 6 x 13", 6, 13}, {"12", 0, 12}, {"10 x 20", 10, 20}};
  for (const auto& c : cases) {
    f.SetSize(c.text);
    EXPECT_EQ(f.WidthValue(), c.width) << c.text;
    EXPECT_EQ(f.HeightValue(), c.height) << c.text;
  }
  EXPECT_TRUE(f.SizeStored());

  // Qt reports a point size of -1 for a font set in pixels, so Assign has to take the pixel size.
  // The 12 stays 12 and is not turned into the 9 points it would be at 96 pixels per inch.
  QFont pixels;
  pixels.setPixelSize(12);
  TFixedFont g;
  g.Assign(pixels);
  EXPECT_EQ(g.Size(), "12");
}

TEST(FixedFont, ASizeThatDoesNotParseChangesNothing) {
  TFixedFont f;
  // Set before the handler is attached, so this valid change is not counted in heard.
  f.SetSize(" 6 x 13");
  int heard = 0;
  f.OnChange = [&](TFixedFont&) { ++heard; };
  // The texts fail in different places: no number at all, a bad height after a good width, a
  // missing width, and nothing. After each one the old text must be back exactly, its leading
  // blank included.
  for (const char* bad : {"big", "6 x tall", "x 13", ""}) {
    EXPECT_THROW(f.SetSize(bad), EConvertError) << bad;
    EXPECT_EQ(f.Size(), " 6 x 13");
    EXPECT_EQ(f.WidthValue(), 6);
    EXPECT_EQ(f.HeightValue(), 13);
  }
  EXPECT_EQ(heard, 0);
}

TEST(FixedFont, HandleHeightFollowsScaleAndResolution) {
  TFixedFont f;
  f.SetSize("9");
  // 9 points at 96 pixels per inch and 100 %: 9 * 100 * 96 / 7200 = 12 px.
  ASSERT_EQ(FixForm::ApplicationScale(), 100);
  EXPECT_EQ(f.GetHandle(96).pixelSize(), 12);
  // Twice the resolution gives twice the height: 9 * 100 * 192 / 7200 = 24.
  EXPECT_EQ(f.GetHandle(192).pixelSize(), 24);
  // A size with a width bypasses the point formula, which would have made 13 * 100 * 96 / 7200 =
  // 17.3 of it.
  f.SetSize(" 6 x 13"); // pixels as given
  EXPECT_EQ(f.GetHandle(96).pixelSize(), 13);
  // A handle for 96 has already been fetched, so the next calls must give one with the new style
  // and not the earlier one.
  f.SetBold(true);
  EXPECT_TRUE(f.GetHandle(96).bold());
  EXPECT_TRUE(f.GetHandle(96).fixedPitch());
}

TEST(FixedFontForm, PreselectsTheNearestStandardSize) {
  TFixedFontForm form;
  QStringList sizes;
  for (int32_t s : TFixedFontForm::StandardSizes)
    sizes << QString::number(s);
  EXPECT_EQ(sizes.join(' '), "8 9 10 11 12 13 14 16 18 20 22 24 26 28 36 48 72");
  // 15 lies midway between 14 and 16 and goes to the smaller. 100 and 5 lie outside the list and
  // end at its last and first entry.
  struct {
    const char* size;
    const char* chosen;
  } const cases[] = {{"15", "14"}, {"100", "72"}, {"5", "8"}, {"12", "12"}};
  for (const auto& c : cases) {
    TFixedFont f;
    f.SetSize(c.size);
    form.SetFixedFont(f);
    form.FormShow();
    // The form is reused for every case, so the count also shows that FormShow refills the list
    // instead of appending to it.
    ASSERT_EQ(form.Sizes->count(), int(std::size(TFixedFontForm::StandardSizes)));
    EXPECT_EQ(form.Sizes->currentText().toStdString(), c.chosen) << c.size;
    // Showing the form already writes the preselected size into its font: a font of 15 is 14 from
    // then on, before anything is chosen.
    EXPECT_EQ(form.FixedFont().Size(), c.chosen);
  }
}

TEST(FixedFontForm, ListsOnlyFixedPitchFaces) {
  TFixedFontForm form;
  TFixedFont f;
  f.SetName("No Such Face Mono");
  form.SetFixedFont(f);
  form.FormShow();
  // An assertion that stops the test, because item(0) is dereferenced further down.
  ASSERT_GT(form.Faces->count(), 0);
  for (int i = 0; i < form.Faces->count(); ++i) {
    const QString face = form.Faces->item(i)->text();
    EXPECT_TRUE(TFixedFontForm::NameQualifies(face)) << face.toStdString();
    const QFontMetrics fm{QFont(face)};
    // In a fixed-pitch face a wide and a narrow letter take the same space, so the real metrics
    // back up what NameQualifies says about the name.
    EXPECT_EQ(fm.size(0, "m"), fm.size(0, "i")) << face.toStdString();
  }
  // Which faces are installed depends on the machine, so this one is only expected in the list
  // where Qt knows it.
  if (QFontDatabase::families().contains("DejaVu Sans Mono")) {
    EXPECT_FALSE(form.Faces->findItems("DejaVu Sans Mono", Qt::MatchExactly).isEmpty());
  }
  // The face that is not there: the first listed one, now the font's.
  const std::string first = form.Faces->item(0)->text().toStdString();
  EXPECT_EQ(form.Faces->currentRow(), 0);
  EXPECT_EQ(form.FixedFont().Name(), first);
  EXPECT_EQ(form.Sample->toPlainText().toStdString(),
            first + " Sample Aa Bb Cc Dd Ee Ff Gg 0123456789 The Small Brown Fox");
  EXPECT_EQ(form.Sample->font().family().toStdString(), first);

  // The name alone is judged here, whether or not the face is installed. "DejaVu Sans Mono"
  // qualifies, while "DejaVu Sans" and a bare lower-case "mono" do not.
  for (const char* name :
       {"Menlo", "Monaco", "DejaVu Sans Mono", "Consolas", "Courier New", "American Typewriter"})
    EXPECT_TRUE(TFixedFontForm::NameQualifies(name)) << name;
  for (const char* name : {"DejaVu Sans", "mono", "Nimbus Roman"})
    EXPECT_FALSE(TFixedFontForm::NameQualifies(name)) << name;

  // A choice in the lists reaches the font and the sample.
  form.Bold->setChecked(true);
  EXPECT_TRUE(form.FixedFont().Bold());
  // findText gives -1 for a text that is not listed, which would clear the choice, so the sizes
  // picked in these tests must be standard ones.
  form.Sizes->setCurrentIndex(form.Sizes->findText("16"));
  EXPECT_EQ(form.FixedFont().HeightValue(), 16);
  EXPECT_EQ(GuiTest::Screenshot(&form, "FixedFontForm"), "");
}

TEST(FixedFontDialog, OKChangesTheSharedFontAndEveryListenerHearsOnce) {
  // The shared font lives as long as the process, so each dialog test starts by putting it back to
  // the default of 9.
  FixFnt::Reset();
  TFixedFontDialog a, b;
  TFixedFontDialog local;
  local.SetLocal(true);
  int heardA = 0, heardB = 0, heardLocal = 0;
  a.OnChange = [&](TFixedFontDialog&) { ++heardA; };
  b.OnChange = [&](TFixedFontDialog&) { ++heardB; };
  local.OnChange = [&](TFixedFontDialog&) { ++heardLocal; };
  // Both dialogs hand out the very same object, not equal copies, so a change made through one is
  // what the other reads.
  ASSERT_EQ(&a.FixedFont(), &FixFnt::FixedFont());
  ASSERT_EQ(&b.FixedFont(), &FixFnt::FixedFont());

  // Cancel: nothing changes.
  GuiTest::AnswerModal(GuiTest::TAnswer::Reject, {}, [](QWidget* w) {
    auto* form = qobject_cast<TFixedFontForm*>(w);
    form->Sizes->setCurrentIndex(form->Sizes->findText("20"));
  });
  // Execute does not return until the form is closed, so the answer has to be arranged before the
  // call.
  EXPECT_FALSE(a.Execute());
  EXPECT_EQ(FixFnt::FixedFont().Size(), "9");
  EXPECT_EQ(heardA + heardB, 0);

  GuiTest::AnswerModal(GuiTest::TAnswer::Accept, {}, [](QWidget* w) {
    auto* form = qobject_cast<TFixedFontForm*>(w);
    form->Sizes->setCurrentIndex(form->Sizes->findText("20"));
    form->Bold->setChecked(true);
  });
  EXPECT_TRUE(a.Execute());
  EXPECT_EQ(FixFnt::FixedFont().Size(), "20");
  EXPECT_TRUE(FixFnt::FixedFont().Bold());
  // The dialog that made the change hears of it once, just like the one that did not, although
  // both size and weight changed.
  EXPECT_EQ(heardA, 1);
  EXPECT_EQ(heardB, 1);
  EXPECT_EQ(heardLocal, 0);
  EXPECT_NE(&local.FixedFont(), &FixFnt::FixedFont());
}

TEST(FixedFontDialog, OKInOneLogsDialogReachesEveryLog) {
  FixFnt::Reset();
  TLog one, two;
  int heardOne = 0, heardTwo = 0;
  TFixedFontDialog* d1 = one.FontDialog();
  TFixedFontDialog* d2 = two.FontDialog();
  // Gives the dialog a handler that counts and then copies the dialog's font into its log. The
  // captured references point to the test's own variables, which outlive the modal calls.
  auto count = [](TFixedFontDialog* d, TLog& log, int& heard) {
    d->OnChange = [&log, &heard](TFixedFontDialog& dialog) {
      ++heard;
      log.SetFixedFont(dialog.FixedFont());
    };
  };
  count(d1, one, heardOne);
  count(d2, two, heardTwo);
  GuiTest::AnswerModal(GuiTest::TAnswer::Accept, {}, [](QWidget* w) {
    auto* form = qobject_cast<TFixedFontForm*>(w);
    form->Sizes->setCurrentIndex(form->Sizes->findText("18"));
  });
  EXPECT_TRUE(one.ChooseFixedFont());
  EXPECT_EQ(heardOne, 1);
  EXPECT_EQ(heardTwo, 1);
  EXPECT_EQ(one.FixedFont().Size(), "18");
  EXPECT_EQ(two.FixedFont().Size(), "18");
  EXPECT_EQ(FixFnt::FixedFont().Size(), "18");

  GuiTest::AnswerModal(GuiTest::TAnswer::Reject, {}, [](QWidget* w) {
    auto* form = qobject_cast<TFixedFontForm*>(w);
    form->Sizes->setCurrentIndex(form->Sizes->findText("10"));
  });
  EXPECT_FALSE(two.ChooseFixedFont());
  // Still the one call each from the OK above; the cancelled form adds none.
  EXPECT_EQ(heardOne + heardTwo, 2);
  EXPECT_EQ(one.FixedFont().Size(), "18");
}

} // namespace
