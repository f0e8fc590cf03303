// A recording replayed onto a second recording canvas gives the same calls
// with the same pens, brushes, fonts, marks and pictures: a repaint from the
// record draws what the replot drew.
#include <gtest/gtest.h>

#include "tests/wutils/ExportFixture.h"

namespace {

void ExpectSameCall(const ExportFixture::TCall& a, const ExportFixture::TCall& b, size_t i) {
  SCOPED_TRACE(i);
  EXPECT_EQ(a.Kind, b.Kind);
  EXPECT_EQ(a.PenColour, b.PenColour);
  EXPECT_EQ(a.PenWidth, b.PenWidth);
  EXPECT_EQ(a.Pattern, b.Pattern);
  EXPECT_EQ(a.Brush, b.Brush);
  EXPECT_EQ(a.Filled, b.Filled);
  EXPECT_EQ(a.Points, b.Points);
  EXPECT_EQ(a.Text, b.Text);
  EXPECT_EQ(a.Angle, b.Angle);
  EXPECT_EQ(a.Justify, b.Justify);
  EXPECT_EQ(a.Mark, b.Mark);
  EXPECT_EQ(a.Size, b.Size);
  EXPECT_EQ(a.MarkSizeMM, b.MarkSizeMM);
  EXPECT_EQ(a.Dot, b.Dot);
  EXPECT_EQ(a.RasterWidth, b.RasterWidth);
  EXPECT_EQ(a.RasterHeight, b.RasterHeight);
  if (a.Kind == ExportFixture::K::Text) {
    EXPECT_EQ(a.Font.Name, b.Font.Name);
    EXPECT_EQ(a.Font.Size, b.Font.Size);
    EXPECT_EQ(a.Font.Bold, b.Font.Bold);
    EXPECT_EQ(a.Font.Italic, b.Font.Italic);
  }
  ASSERT_EQ(bool(a.Raster), bool(b.Raster));
  if (a.Raster) {
    EXPECT_EQ(a.Raster->Pixels, b.Raster->Pixels);
  }
}

} // namespace

TEST(RecordingCanvas, ReplayGivesTheSameCalls) {
  TRecordingCanvas first(1000, 716);
  ExportFixture::Draw(first);
  // Calls the fixture does not make: a bold font, a dotted mark, a filled
  // ellipse in a brush.
  first.SetFont({"Courier", 14, true, false});
  first.Text(10, 20, "bold", 0, 0);
  first.SetPen(GStyles::gcBlack, 3, 2);
  first.SetBrush(DefaultPenColour[4]);
  first.Ellipse(1, 2, 30, 40, true);
  first.Mark(50, 60, TMarkStyle(DefaultPenColour[6], TMarkType::mtCircle, 2.5f, true), 7);

  TRecordingCanvas second(1000, 716);
  first.Replay(second);
  ASSERT_EQ(second.Calls.size(), first.Calls.size());
  for (size_t i = 0; i < first.Calls.size(); ++i)
    ExpectSameCall(first.Calls[i], second.Calls[i], i);
  EXPECT_EQ(second.PointCount, first.PointCount);

  const auto raster =
      std::find_if(first.Calls.begin(), first.Calls.end(), [](const ExportFixture::TCall& c) {
        return c.Kind == ExportFixture::K::Raster;
      });
  ASSERT_NE(raster, first.Calls.end());
  EXPECT_EQ(raster->Raster->Pixels, ExportFixture::Picture().Pixels);
}
