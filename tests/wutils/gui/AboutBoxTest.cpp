// The about box: the record's texts in its labels, the program's icon, and
// the layout that makes room for a description that wraps.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "tests/gui/GuiTest.h"
#include "utils/Sysinfo.h"
#include "wutils/ProjAbout.h"
#include "wutils/gui/AboutBox.h"
#include "wutils/gui/FixForm.h"

namespace {

TProject Record() {
  TProject p;
  p.Version = "2.1";
  p.Build = 7;
  p.BuildDate = "3 Jan 2027 9:05";
  p.Productname = "ORVANTE";
  p.Description = "Simulation of spectra";
  return p;
}

ProjAbout::TAboutTexts TextsWith(const std::string& description) {
  TProject p = Record();
  p.Description = description;
  return p.AboutTexts("");
}

int Bottom(const QWidget* w) {
  return w->y() + w->height();
}

} // namespace

TEST(AboutBox, ExecuteShowsTheRecordsTexts) {
  AboutBox::Install();
  TProject p = Record();
  p.Productname = "<none>";
  p.Copyright = "Copyright \xC2\xA9 2026";
  QString product, description, details, button;
  auto answered =
      GuiTest::AnswerModal(GuiTest::TAnswer::Button, QStringLiteral("OK"), [&](QWidget* box) {
        product = box->findChild<QLabel*>("ProductName")->text();
        description = box->findChild<QLabel*>("Description")->text();
        details = box->findChild<QLabel*>("Details")->text();
      });
  p.Execute("");
  ProjAbout::SetShower({});
  EXPECT_TRUE(answered->Done);
  EXPECT_EQ(answered->Title.toStdString(), "About");
  EXPECT_EQ(product.toStdString(), ProjAbout::ApplicationTitle());
  EXPECT_EQ(description.toStdString(), "Simulation of spectra\n" + p.VersionText());
  // The system description ends with the memory in use, which changes.
  const std::string cpu = Sysinfo::DetermineCPU(false) + "\nMemory Used: ";
  EXPECT_EQ(details.toStdString().rfind("Copyright   2026\n\n" + cpu, 0), 0u)
      << details.toStdString();
  // The box is gone once answered.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(AboutBox, LongDescriptionPushesTheDetailsDownAndGrowsTheBox) {
  TAboutBox plain, wrapped;
  ASSERT_EQ(plain.font(), wrapped.font());
  const int designHeight = plain.height();
  plain.Fill(TextsWith("Short"));
  plain.FormShow();
  std::string longText;
  for (int i = 0; i < 40; ++i)
    longText += "a description that wraps ";
  wrapped.Fill(TextsWith(longText));
  wrapped.FormShow();

  EXPECT_GE(plain.height(), designHeight);
  EXPECT_GT(wrapped.Description->height(), plain.Description->height());
  EXPECT_GT(wrapped.Details->y(), plain.Details->y());
  EXPECT_GT(wrapped.height(), plain.height());
  for (const TAboutBox* box : {&plain, &wrapped}) {
    // Below the description and the icon, inside the panel, above the button.
    EXPECT_GT(box->Details->y(), Bottom(box->Description));
    EXPECT_GT(box->Details->y(), Bottom(box->ProgramIcon));
    EXPECT_LE(Bottom(box->Details), box->Panel->height());
    EXPECT_LE(Bottom(box->Panel), box->OKButton->y());
    EXPECT_LE(Bottom(box->OKButton), box->height());
    // The description takes the panel's width less its left position and 6.
    EXPECT_EQ(box->Description->width(), box->Panel->width() - box->Description->x() - 6);
  }
}

TEST(AboutBox, LaidOutAgainAtALargerTextSize) {
  TAboutBox box;
  box.Fill(TextsWith("Simulation and fitting of the structure of rotational, vibrational and "
                     "electronic spectra"));
  box.FormShow();
  const QSize first = box.size();
  box.FormShow(); // a second layout of the same texts changes nothing
  EXPECT_EQ(box.size(), first);

  FixForm::ChangeApplicationScale(150);
  box.show();
  QApplication::processEvents();
  // The larger text still fits: nothing cut off, the box no smaller.
  EXPECT_GE(box.height(), first.height());
  for (const QLabel* l : {box.Description, box.Details})
    EXPECT_GE(l->height(), l->heightForWidth(l->width())) << l->objectName().toStdString();
  EXPECT_GT(box.Details->y(), Bottom(box.Description));
  EXPECT_LE(Bottom(box.Details), box.Panel->height());
  box.hide();
  FixForm::ChangeApplicationScale(100);
}

TEST(AboutBox, ShowsTheApplicationsIcon) {
  QImage image(64, 64, QImage::Format_ARGB32);
  image.fill(Qt::darkCyan);
  const QIcon before = QApplication::windowIcon();
  QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
  TAboutBox box;
  box.Fill(Record().AboutTexts(""));
  QApplication::setWindowIcon(before);
  const QPixmap shown = box.ProgramIcon->pixmap();
  ASSERT_FALSE(shown.isNull());
  EXPECT_EQ(shown.deviceIndependentSize().toSize(), QSize(AboutBox::IconSide, AboutBox::IconSide));
  EXPECT_EQ(GuiTest::Screenshot(&box, "AboutBox"), "");
  box.hide();
}
