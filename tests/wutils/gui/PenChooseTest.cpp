// The pen and mark chooser frames: edits reach the bound style with one
// notification each, the items shown and enabled, the colour chosen through
// the colour hook, the samples, and a host dialog's picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QTest>

#include "tests/gui/GuiTest.h"
#include "wutils/gui/NewSpin.h"
#include "wutils/gui/PenChoose.h"

namespace {

// Counts a style's change notifications and the frame's change signals.
struct TCounts {
  int Style = 0;
  int Frame = 0;
};

template <class TFrame, class TStyle> void Watch(TFrame& f, TStyle& s, TCounts& n) {
  s.OnChange = [&n](TGStyle&) { ++n.Style; };
  QObject::connect(&f, &TChooserFrame::Changed, [&n] { ++n.Frame; });
}

// The answer the colour hook gives while it lives.
struct THookAnswer {
  decltype(PenChoose::ColourHook) Saved = PenChoose::ColourHook;
  int Asked = 0;
  explicit THookAnswer(bool Chosen, TGraphicsColor Colour) {
    PenChoose::ColourHook = [this, Chosen, Colour](TGraphicsColor& c, QWidget*) {
      ++Asked;
      if (Chosen) c = Colour;
      return Chosen;
    };
  }
  ~THookAnswer() { PenChoose::ColourHook = Saved; }
};

int DarkPixels(QWidget* w) {
  const QImage im = w->grab().toImage();
  int n = 0;
  for (int y = 2; y < im.height() - 2; ++y)
    for (int x = 2; x < im.width() - 2; ++x)
      n += qGray(im.pixel(x, y)) < 100;
  return n;
}

} // namespace

TEST(PenChoose, EditsReachTheBoundStyleWithOneNotificationEach) {
  TPenChoose f;
  TLineStyle style(DefaultPenColour[2], 1, 0);
  TCounts n;
  Watch(f, style, n);
  f.SetLineStyle(style);
  EXPECT_EQ(n.Style, 0) << "binding shows the style, it does not change it";
  EXPECT_EQ(f.WidthField()->Text(), QStringLiteral("1.0"));
  EXPECT_EQ(f.ColourBox()->currentIndex(), 2);

  f.WidthField()->SetValue(2.5);
  EXPECT_EQ(style.Width(), 2.5);
  EXPECT_EQ(n.Style, 1);
  EXPECT_EQ(n.Frame, 1);

  // A faulty width is not taken.
  f.WidthField()->SetText(QStringLiteral("-1"));
  EXPECT_EQ(style.Width(), 2.5);
  EXPECT_EQ(n.Style, 1);

  f.show();
  QTest::keyClick(f.PatternBox(), Qt::Key_Down);
  EXPECT_EQ(style.Pattern(), 1);
  EXPECT_EQ(n.Style, 2);

  QTest::keyClick(f.ColourBox(), Qt::Key_Home);
  EXPECT_EQ(style.Colour(), DefaultPenColour[0]);
  EXPECT_EQ(n.Style, 3);
  EXPECT_EQ(n.Frame, 3);
  style.OnChange = nullptr;
}

TEST(PenChoose, VisibleAndEnabledItems) {
  TPenChoose f;
  f.show();
  f.SetEnabledItems({TPenChooseItem::pcColour, TPenChooseItem::pcStyle});
  EXPECT_FALSE(f.WidthField()->isEnabled());
  EXPECT_TRUE(f.PatternBox()->isEnabled());
  EXPECT_TRUE(f.ColourBox()->isEnabled());
  f.SetVisibleItems({TPenChooseItem::pcColour, TPenChooseItem::pcWidth});
  EXPECT_TRUE(f.PatternBox()->isHidden());
  EXPECT_FALSE(f.WidthField()->isHidden());
  EXPECT_EQ(f.VisibleItems(), TPenChooseItems({TPenChooseItem::pcColour, TPenChooseItem::pcWidth}));

  TMarkChoose m;
  m.show();
  m.SetEnabledItems({TPenChooseItem::pcType});
  EXPECT_FALSE(m.SizeField()->isEnabled());
  EXPECT_FALSE(m.ColourBox()->isEnabled());
  EXPECT_TRUE(m.TypeBox()->isEnabled());
  m.SetVisibleItems({TPenChooseItem::pcColour});
  EXPECT_TRUE(m.TypeBox()->isHidden());
  EXPECT_TRUE(m.SizeField()->isHidden());
}

TEST(MarkChoose, TypeSizeAndColourThroughTheHook) {
  TMarkChoose f;
  TMarkStyle style(GStyles::gcBlack, TMarkType::mtBox, 1.5f);
  TCounts n;
  Watch(f, style, n);
  f.SetMarkStyle(style);
  f.show();
  EXPECT_EQ(n.Style, 0);
  EXPECT_EQ(f.TypeBox()->currentIndex(), int(TMarkType::mtBox));

  QTest::keyClick(f.TypeBox(), Qt::Key_Down);
  EXPECT_EQ(style.MarkType(), TMarkType::mtCross);
  EXPECT_EQ(n.Style, 1);

  f.SizeField()->SetValue(3);
  EXPECT_EQ(style.Size(), 3.0f);
  EXPECT_EQ(n.Style, 2);

  {
    // "Other..." answered with a colour that is none of the defaults.
    THookAnswer answer(true, 0x123456);
    QTest::keyClick(f.ColourBox(), Qt::Key_End);
    EXPECT_EQ(answer.Asked, 1);
    EXPECT_EQ(style.Colour(), 0x123456);
    EXPECT_EQ(n.Style, 3);
    EXPECT_EQ(f.ColourBox()->Colour(), 0x123456);
    EXPECT_NE(f.ColourBox()->currentIndex(), TColourCombo::OtherIndex);
  }
  {
    // Cancelled: the colour in force stays, shown again.
    THookAnswer answer(false, 0);
    f.ColourBox()->setCurrentIndex(0);
    QTest::keyClick(f.ColourBox(), Qt::Key_End);
    EXPECT_EQ(answer.Asked, 1);
    EXPECT_EQ(style.Colour(), 0x123456);
    EXPECT_EQ(n.Style, 3);
    EXPECT_EQ(f.ColourBox()->Colour(), 0x123456);
  }
  EXPECT_EQ(n.Frame, 3);
  style.OnChange = nullptr;
}

TEST(MarkChoose, ArrowKeysStepOverTheEmptyCustomEntry) {
  // Without a colour of its own the list goes from the last default
  // straight to "Other...".
  TMarkChoose f;
  TMarkStyle style(DefaultPenColour[15], TMarkType::mtBox);
  f.SetMarkStyle(style);
  f.show();
  THookAnswer answer(false, 0);
  QTest::keyClick(f.ColourBox(), Qt::Key_Down);
  EXPECT_EQ(answer.Asked, 1);
  EXPECT_EQ(f.ColourBox()->currentIndex(), 15);
  EXPECT_EQ(style.Colour(), DefaultPenColour[15]);
}

TEST(PenChoose, SamplesDrawTheStyle) {
  // A wider pen and a bigger filled mark darken more of the sample.
  TPenChoose p;
  TLineStyle line(GStyles::gcBlack, 1, 0);
  p.SetLineStyle(line);
  p.show();
  QApplication::processEvents();
  const int thin = DarkPixels(p.Sample());
  EXPECT_GT(thin, 0);
  p.WidthField()->SetValue(6);
  EXPECT_GT(DarkPixels(p.Sample()), 3 * thin);

  TMarkChoose m;
  TMarkStyle mark(GStyles::gcBlack, TMarkType::mtFBox, 0.5f);
  m.SetMarkStyle(mark);
  m.show();
  QApplication::processEvents();
  const int small = DarkPixels(m.Sample());
  EXPECT_GT(small, 0);
  m.SizeField()->SetValue(1);
  // Twice the half-width: about four times the area.
  EXPECT_GT(DarkPixels(m.Sample()), 3 * small);
}

TEST(PenChoose, Screenshot) {
  QDialog host;
  host.setWindowTitle(QStringLiteral("Styles"));
  auto* row = new QHBoxLayout(&host);
  auto* pen = new TPenChoose(&host);
  pen->setTitle(QStringLiteral("Calculated Curve"));
  auto* mark = new TMarkChoose(&host);
  mark->setTitle(QStringLiteral("Data Points"));
  TLineStyle line(DefaultPenColour[4], 2, 3);
  TMarkStyle points(DefaultPenColour[7], TMarkType::mtFCircle, 1.5f);
  pen->SetLineStyle(line);
  mark->SetMarkStyle(points);
  row->addWidget(pen);
  row->addWidget(mark);
  EXPECT_EQ(GuiTest::Screenshot(&host, "PenMarkChoose"), "");
}
