// The shared axes dialog (limits by tag, their Auto switches, validation,
// the property file) and a table's style dialog (the switches, Apply, its
// life with the table).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "lforms/Axes.h"
#include "lforms/BaseDataC.h"
#include "lforms/Style.h"
#include "tests/ExceptionText.h"
#include "tests/gui/GuiTest.h"
#include "utils/RunTime.h"
#include "wutils/Prompts.h"
#include "wutils/PropStrm.h"
#include "wutils/gui/GraphB.h"
#include "wutils/gui/PenChoose.h"

namespace {

struct FreshAxes {
  TAxesDlg* d;
  FreshAxes() {
    Axes::FreeAxesDlg();
    d = Axes::AxesDlg();
  }
  ~FreshAxes() { Axes::FreeAxesDlg(); }
};

QColor TextColour(QLineEdit* e) {
  return e->palette().color(QPalette::Active, QPalette::Text);
}

} // namespace

TEST(AxesDlg, LimitsStartAutomaticAndGrey) {
  FreshAxes f;
  EXPECT_EQ(Axes::AxesDlg(), f.d); // one dialog for the program
  const char* shown[8] = {"0", "1", "0", "1", "-1", "1", "", ""};
  for (int t = 1; t <= 8; ++t) {
    QLineEdit* e = f.d->Edit(t);
    ASSERT_NE(e, nullptr) << t;
    EXPECT_FALSE(e->isEnabled()) << t;
    EXPECT_EQ(e->text().toStdString(), shown[t - 1]) << t;
    EXPECT_EQ(TextColour(e), f.d->palette().color(QPalette::Disabled, QPalette::Text)) << t;
    EXPECT_TRUE(f.d->GetAuto(t));
  }
  EXPECT_EQ(f.d->GetDouble(7), 0.0);
  EXPECT_EQ(f.d->GetDouble(8), 0.0);
  EXPECT_EQ(f.d->GetString(101), "x");
  EXPECT_EQ(f.d->GetString(105), "Title");
  EXPECT_EQ(f.d->GetNCurvePoints(), 200);

  // Auto of the X left end off: enabled in the window-text colour; on: grey.
  QCheckBox* box = f.d->Check(1);
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_FALSE(box->isChecked());
  EXPECT_TRUE(f.d->Edit(1)->isEnabled());
  EXPECT_EQ(TextColour(f.d->Edit(1)), f.d->palette().color(QPalette::Active, QPalette::WindowText));
  EXPECT_FALSE(f.d->Edit(2)->isEnabled()); // only the edit of that tag
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_FALSE(f.d->Edit(1)->isEnabled());
  EXPECT_EQ(TextColour(f.d->Edit(1)), f.d->palette().color(QPalette::Disabled, QPalette::Text));
  EXPECT_EQ(GuiTest::Screenshot(f.d, "AxesOptions"), "");
}

TEST(AxesDlg, ManualLimitsWinAutomaticOnesAreShown) {
  FreshAxes f;
  f.d->SetAuto(4, false);
  f.d->SetString(4, "5");
  TDPoint limits{2.5, 7};
  f.d->SetYLimits(limits);
  EXPECT_EQ(f.d->GetString(3), "2.5");
  EXPECT_EQ(limits.X, 2.5);
  EXPECT_EQ(limits.Y, 5.0);
}

TEST(AxesDlg, ValidationAndUnknownTags) {
  FreshAxes f;
  f.d->show();
  f.d->SetAuto(5, false);
  f.d->SetString(5, "");
  EXPECT_NO_THROW(f.d->Apply());
  EXPECT_EQ(f.d->GetDouble(5), 0.0);
  f.d->SetAuto(6, false);
  f.d->SetString(6, "1.2.3");
  f.d->Edit(1)->setFocus();
  try {
    f.d->Apply();
    ADD_FAILURE() << "no conversion error";
  } catch (const EConvertError& e) {
    EXPECT_NE(std::string(e.what()).find("1.2.3"), std::string::npos);
  }
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), f.d->Edit(6));
  // A manual end that does not convert raises from SetLimits too; a
  // disabled one is never read.
  f.d->SetAuto(6, true);
  EXPECT_NO_THROW(f.d->Apply());
  EXPECT_EQ(Message([&] { f.d->GetString(999); }), "GetString");
  EXPECT_EQ(Message([&] { f.d->GetAuto(999); }), "GetAuto");
  EXPECT_NO_THROW(f.d->SetString(999, "x"));
  EXPECT_NO_THROW(f.d->SetAuto(999, true));
}

TEST(AxesDlg, SetChoosesThePlotFont) {
  FreshAxes f;
  const auto saved = TGraphB::FontHook;
  std::string offered;
  TGraphB::FontHook = [&](TGraphFont& font, QWidget*) {
    offered = font.Name;
    font = {"Times", 15, false, true};
    return true;
  };
  f.d->FontButton->click();
  TGraphB::FontHook = saved;
  EXPECT_FALSE(offered.empty()); // the dialog offers the font in force
  EXPECT_EQ(f.d->PlotFont().Name, "Times");
  EXPECT_EQ(f.d->PlotFont().Size, 15);
  EXPECT_TRUE(f.d->FontSample->font().italic());
  EXPECT_EQ(f.d->FontSample->font().pointSizeF(), 15);
}

TEST(AxesDlg, PropertyFileKeepsEveryEntry) {
  FreshAxes f;
  f.d->SetNCurvePoints(333);
  f.d->SetAuto(150, false);
  for (int t = 1; t <= 8; ++t) {
    f.d->SetAuto(t, t % 2 == 0);
    f.d->SetDouble(t, 10.5 * t);
  }
  const char* labels[5] = {"t / s", "I / counts", "resid", "x2", "Decay"};
  for (int t = 101; t <= 105; ++t)
    f.d->SetString(t, labels[t - 101]);
  f.d->SetPlotFont({"Courier", 13, true, false});
  f.d->AxisStyle().Assign(TLineStyle(0x0000FF, 1.5, 3));
  f.d->SetAuto(151, false);
  std::string text;
  f.d->SaveOptionsToStream(text, "Axes");
  EXPECT_EQ(text.rfind("[Axes]", 0), 0u);

  Axes::FreeAxesDlg();
  TAxesDlg* g = Axes::AxesDlg();
  TPropReader reader = TPropReader::FromText(text);
  g->LoadOptionsFromPropStream(reader, "Axes");
  EXPECT_EQ(g->GetNCurvePoints(), 333);
  EXPECT_FALSE(g->GetAuto(150));
  EXPECT_FALSE(g->GetAuto(151));
  for (int t = 1; t <= 8; ++t) {
    EXPECT_EQ(g->GetAuto(t), t % 2 == 0) << t;
    EXPECT_EQ(g->GetDouble(t), 10.5 * t) << t;
    EXPECT_EQ(g->Edit(t)->isEnabled(), t % 2 != 0) << t;
  }
  for (int t = 101; t <= 105; ++t)
    EXPECT_EQ(g->GetString(t), labels[t - 101]);
  EXPECT_EQ(g->PlotFont().Name, "Courier");
  EXPECT_EQ(g->PlotFont().Size, 13);
  EXPECT_TRUE(g->PlotFont().Bold);
  EXPECT_TRUE(g->AxisStyle().SameAs(TLineStyle(0x0000FF, 1.5, 3)));
  // Written again, the file is the same: nothing was lost on the way.
  std::string again;
  g->SaveOptionsToStream(again, "Axes");
  EXPECT_EQ(again, text);
}

TEST(StyleDlg, SwitchesApplyAndLife) {
  FreshAxes axes;
  TBaseDataChild table;
  table.setWindowTitle("run 1");
  table.MarkStyle.SetColour(0x008000);
  table.SetModified(false);
  table.StyleItemClick();
  QPointer<TStyleDlg> d = table.StyleDialog.data();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->DataName->text(), "run 1");
  EXPECT_EQ(d->DataMark.Colour(), 0x008000);
  // Colour As Data (on at first): the fitted pen's colour is not offered.
  EXPECT_FALSE(d->FittedPenChoose->EnabledItems().Contains(TPenChooseItem::pcColour));
  d->FittedColourAsData->click();
  EXPECT_TRUE(d->FittedPenChoose->EnabledItems().Contains(TPenChooseItem::pcColour));
  EXPECT_TRUE(d->FittedPenChoose->EnabledItems().Contains(TPenChooseItem::pcWidth));
  d->FittedColourAsData->click();
  EXPECT_FALSE(d->FittedPenChoose->EnabledItems().Contains(TPenChooseItem::pcColour));
  EXPECT_EQ(GuiTest::Screenshot(d, "StyleForDataPlot"), "");

  // As Line twice: one swap, the pen taking the mark's colour.
  d->DataAsLine->setChecked(true);
  d->DataAsLineClick();
  const QRect place = d->DataPenChoose->geometry();
  d->DataPen.SetColour(0x0000FF);
  d->DataAsLineClick();
  EXPECT_TRUE(d->DataMarkChoose->isHidden());
  EXPECT_FALSE(d->DataPenChoose->isHidden());
  EXPECT_EQ(d->DataPen.Colour(), 0x0000FF); // the second click swapped nothing
  EXPECT_EQ(d->DataPenChoose->geometry(), place);
  d->DataAsLine->setChecked(false);
  d->DataAsLineClick();
  EXPECT_FALSE(d->DataMarkChoose->isHidden());
  EXPECT_EQ(d->DataMark.Colour(), 0x0000FF);

  // Apply: the table takes the choices and is changed.
  d->DataName->setText("run 2");
  d->HideFitted->setChecked(true);
  d->ApplyButton->click();
  EXPECT_EQ(table.windowTitle(), "run 2");
  EXPECT_TRUE(table.HideFitted());
  EXPECT_EQ(table.MarkStyle.Colour(), 0x0000FF);
  EXPECT_EQ(table.LineStyle.Colour(), 0x0000FF); // the fitted curve follows the data
  EXPECT_TRUE(table.GetModified());

  // Closing frees the dialog; asking again makes a fresh one from the table.
  d->close();
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(d);
  EXPECT_FALSE(table.StyleDialog);
  table.StyleItemClick();
  ASSERT_TRUE(table.StyleDialog);
  EXPECT_EQ(table.StyleDialog->DataName->text(), "run 2");
  EXPECT_TRUE(table.StyleDialog->HideFitted->isChecked());
  table.SetModified(false);
}
