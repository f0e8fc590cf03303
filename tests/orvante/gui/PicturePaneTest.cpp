// The overlays window's picture pane on a picture drawn in the test: the
// clicks that set the calibration and the corners, the selection, Plate and
// Plate Angle, Compact, and the marks painted on the picture (read back
// from a grab of the paint box).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include "orvante/app/Main.h"
#include "orvante/gui/GuiShell.h"
#include "orvante/gui/OverlayForm.h"
#include "orvante/gui/PicturePane.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpBitmap.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/LoomisWood.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/gui/GuiTest.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/StringGridEx.h"

namespace {

// Converting to RGBA8888 first gives four bytes a pixel, which the copy length relies on. Copying
// row by row through each buffer's own row address leaves the two row strides independent of each
// other.
TPicture PictureOf(const QImage& drawn) {
  const QImage rgba = drawn.convertToFormat(QImage::Format_RGBA8888);
  TPicture p;
  p.Raster = TRaster(rgba.width(), rgba.height());
  for (int y = 0; y < rgba.height(); ++y)
    std::memcpy(p.Raster.Pixel(0, y), rgba.constScanLine(y), size_t(rgba.width()) * 4);
  p.Kind = TGraphicKind::gkPNG;
  return p;
}

// The tests share one 1000 x 500 white picture shown at half size. Box x therefore doubles to a
// picture column, and box y becomes 2 * (250 - y), since rows count from the bottom.
class PicturePaneTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A command that throws inside GuiCommand::Run ends up here, so a test sees false from Run and
    // reads the message from Failures.
    GuiCommand::SetFailureHandler(
        [this](const std::exception& e) { Failures.push_back(e.what()); });
    // The overlays node owns the picture, so the fixture keeps a plain pointer and does not delete
    // it.
    picture = TMNode::New<TBitmapPlot>(overlays);
    picture->SetName("plate");
    QImage image(1000, 500, QImage::Format_RGB32);
    image.fill(Qt::white);
    picture->SetPicture(PictureOf(image));
    form = std::make_unique<TOverlayForm>();
    form->resize(1200, 900);
    form->SetBaseNode(overlays);
    // The form has to be shown and its events processed before the tests ask isVisible() or click
    // into the paint box.
    form->show();
    QApplication::processEvents();
    form->ShowItem(picture);
    QApplication::processEvents();
    pane = form->BitmapPanel;
    // Shown at 500 x 250 box pixels: half size.
    pane->PaintBox->resize(500, 250);
  }
  // The form goes while the document, shell and prompts still exist, as members are destroyed only
  // after TearDown. The handler captures this fixture, so it must be unset before the fixture
  // ends.
  void TearDown() override {
    form.reset();
    GuiCommand::SetFailureHandler(nullptr);
  }
  // Takes paint box coordinates. Click({100, 50}) means picture column 200 and row 400.
  void Click(QPoint p) { QTest::mouseClick(pane->PaintBox, Qt::LeftButton, {}, p); }
  // Reads through the picture pointer, so it must not be called once a test has deleted the
  // picture.
  int32_t Setting(int32_t i) const { return picture->GetSetting(i); }

  // Declaration order matters from here on: the scoped installers refer to the object declared
  // just above them and are destroyed before it.
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts promptsInstalled{prompts};
  TGuiShell shell{nullptr};
  Global::TScopedShell shellInstalled{shell};
  TMainDocument doc;
  // The document takes ownership and the plain pointer is read back from it, so doc must be
  // declared before this member.
  TOverlays* overlays = [this] {
    doc.SetOverlays(std::unique_ptr<TOverlays>(TMNode::New<TOverlays>(nullptr)));
    return doc.Overlays();
  }();
  TBitmapPlot* picture = nullptr;
  std::unique_ptr<TOverlayForm> form;
  TPicturePane* pane = nullptr;
  // Messages of failed commands in the order they happened, the newest at the back.
  std::vector<std::string> Failures;
};

// MouseSetting carries the whole state of a wait: the index of the setting the next click fills,
// or -1 when none is awaited.
TEST_F(PicturePaneTest, ClicksSetTheCalibrationPixels) {
  EXPECT_TRUE(pane->isVisible());
  EXPECT_FALSE(form->PlotPanel->isVisible());
  pane->Xpixel1Button->click();
  EXPECT_TRUE(pane->CancelButton->isEnabled());
  EXPECT_EQ(pane->AwaitedText(TBitmapPlot::sXpixel1), "Click to set");
  Click({100, 50});
  // 100 box pixels * 1000 / 500 = picture column 200.
  EXPECT_EQ(Setting(TBitmapPlot::sXpixel1), 200);
  EXPECT_EQ(pane->MouseSetting, -1);
  EXPECT_FALSE(pane->CancelButton->isEnabled());
  pane->BaselineButton->click();
  Click({100, 50});
  // Rows count from the bottom: 500 * (250 - 50) / 250.
  EXPECT_EQ(Setting(TBitmapPlot::sBaselinePixel), 400);
  // Cancel ends the wait; a click then starts a selection instead.
  pane->MaximumButton->click();
  // Cancel must drop the wait without storing anything. Had it stayed, the click at (10, 10) would
  // have stored row 2 * (250 - 10) = 480 instead of leaving 0.
  pane->CancelButton->click();
  EXPECT_EQ(pane->MouseSetting, -1);
  Click({10, 10});
  EXPECT_EQ(Setting(TBitmapPlot::sMaximumPixel), 0);
}

// One button starts a chain of four waits. Each click fills an X and a Y setting and moves on to
// the next corner, in the order top left, top right, bottom left, bottom right.
TEST_F(PicturePaneTest, AllCornersInOrderThenTheOutline) {
  pane->AllCornersButton->click();
  EXPECT_TRUE(pane->TopLeftButton->isChecked());
  // The corner's X row and the Y row after it both wait.
  EXPECT_EQ(pane->AwaitedText(TBitmapPlot::sTopLeftX), "Click to set");
  EXPECT_EQ(pane->AwaitedText(TBitmapPlot::sTopLeftY), "Click to set");
  EXPECT_EQ(pane->AwaitedText(TBitmapPlot::sTopRightX), "");
  const QPoint at[4] = {{50, 50}, {450, 50}, {50, 200}, {450, 200}};
  // The button expected to be checked after click i. The null entry stands for the end of the
  // chain, where no corner follows.
  QToolButton* next[4] = {pane->TopRightButton, pane->BottomLeftButton, pane->BottomRightButton,
                          nullptr};
  for (int i = 0; i < 4; ++i) {
    Click(at[i]);
    if (next[i]) {
      EXPECT_TRUE(next[i]->isChecked()) << i;
    }
  }
  EXPECT_EQ(pane->MouseSetting, -1);
  // Traced for two corners: (50, 50) gives 2 * 50 = 100 and 2 * (250 - 50) = 400, and (450, 200)
  // gives 900 and 2 * (250 - 200) = 100.
  EXPECT_EQ(Setting(TBitmapPlot::sTopLeftX), 100);
  EXPECT_EQ(Setting(TBitmapPlot::sTopLeftY), 400);
  EXPECT_EQ(Setting(TBitmapPlot::sBottomRightX), 900);
  EXPECT_EQ(Setting(TBitmapPlot::sBottomRightY), 100);
  // A fifth click starts a selection.
  QTest::mousePress(pane->PaintBox, Qt::LeftButton, {}, {100, 100});
  QTest::mouseMove(pane->PaintBox, {200, 150});
  QTest::mouseRelease(pane->PaintBox, Qt::LeftButton, {}, {200, 150});
  EXPECT_TRUE(pane->HaveSelection);
  // The extra click must not begin the corners again, which would have overwritten the top left X
  // with 200.
  EXPECT_EQ(Setting(TBitmapPlot::sTopLeftX), 100);

  // The red marks and outline, read back from the paint box.
  const QImage grab = pane->PaintBox->grab().toImage();
  const QColor red(255, 0, 0);
  for (const QPoint& p : at) {
    EXPECT_EQ(grab.pixelColor(p), red) << p.x() << "," << p.y();
    // Three pixels thick, four each way.
    EXPECT_EQ(grab.pixelColor(p + QPoint(1, 4)), red);
    EXPECT_EQ(grab.pixelColor(p + QPoint(4, -1)), red);
  }
  // These points lie far from the corners, so the outline alone can colour them and the corner
  // marks cannot.
  EXPECT_EQ(grab.pixelColor(QPoint(250, 50)), red);  // top edge
  EXPECT_EQ(grab.pixelColor(QPoint(450, 120)), red); // right edge
  EXPECT_NE(grab.pixelColor(QPoint(250, 120)), red); // inside
  // The selection is taken away first so that it does not appear in the stored picture. An empty
  // result from Screenshot is the passing one.
  pane->CancelSelection();
  EXPECT_EQ(GuiTest::Screenshot(form.get(), "OverlayForm-Picture"), "");
}

// A click at box y 250 works out as row 0, but the stored row is 1. X may stay 0, so the corner
// still differs from one whose two settings are both 0.
TEST_F(PicturePaneTest, TheBottomLeftPixelCountsAsSet) {
  pane->BottomLeftButton->click();
  Click({0, 250});
  EXPECT_EQ(Setting(TBitmapPlot::sBottomLeftX), 0);
  EXPECT_EQ(Setting(TBitmapPlot::sBottomLeftY), 1);
}

TEST_F(PicturePaneTest, PlateNeedsFourCornersAndScans) {
  // With no corner set, the command must fail with its message before it asks for an angle: no
  // answer is queued for it here.
  EXPECT_FALSE(GuiCommand::Run([&] { pane->PlateButtonClick(); }));
  ASSERT_FALSE(Failures.empty());
  EXPECT_EQ(Failures.back(), "All 4 scan boundary points must be set");
  // X and Y pairs in the order top left, top right, bottom left, bottom right. The loop relies on
  // the eight settings having consecutive indices from sTopLeftX.
  const int32_t corners[8] = {100, 400, 900, 400, 100, 100, 900, 100};
  for (int k = 0; k < 8; ++k)
    picture->SetSetting(TBitmapPlot::sTopLeftX + k, corners[k]);
  // The answer is queued before the command runs because the command asks for the angle while it
  // works.
  prompts.Texts.push_back("0");
  // The count before the command is also the index of the plot it appends.
  const int32_t before = overlays->NPlots();
  EXPECT_TRUE(GuiCommand::Run([&] { pane->PlateButtonClick(); }));
  EXPECT_EQ(picture->GetParameter(TBitmapPlot::pPlateAngle), 0);
  EXPECT_EQ(overlays->NPlots(), before + 1);
  EXPECT_NE(dynamic_cast<TExperimentalPlot*>(overlays->GetPlot(before)), nullptr);
}

TEST_F(PicturePaneTest, PlateAngleOfADrawnLine) {
  EXPECT_FALSE(GuiCommand::Run([&] { pane->PlateAngleItemClick(); }));
  ASSERT_FALSE(Failures.empty());
  EXPECT_EQ(Failures.back(), "Please select an area on the picture");
  // A dark line of known tilt: 100 rows down for 20 columns right.
  QImage image(1000, 500, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    // The inner block ends the painter before the image is converted and copied.
    QPainter p(&image);
    p.setPen(QPen(Qt::black, 3));
    // In box pixels this runs from (250, 50) to (260, 200), so the selection dragged below
    // encloses it with ten rows to spare at either end.
    p.drawLine(QPointF(500, 100), QPointF(520, 400));
  }
  picture->SetPicture(PictureOf(image));
  form->ShowItem(picture);
  QApplication::processEvents();
  // The picture has been shown again, so the half-size box is set once more; the box coordinates
  // below depend on it.
  pane->PaintBox->resize(500, 250);
  // Around the line: box (230, 40) .. (280, 210).
  QTest::mousePress(pane->PaintBox, Qt::LeftButton, {}, {230, 40});
  QTest::mouseMove(pane->PaintBox, {280, 210});
  QTest::mouseRelease(pane->PaintBox, Qt::LeftButton, {}, {280, 210});
  ASSERT_TRUE(pane->HaveSelection);
  EXPECT_TRUE(GuiCommand::Run([&] { pane->PlateAngleItemClick(); })) << Failures.back();
  // The lower end lies further right: atan(300 / 20) from the horizontal,
  // measured past 90 degrees.
  const double expected = 180 - std::atan2(300.0, 20.0) * 180 / M_PI;
  EXPECT_NEAR(picture->GetParameter(TBitmapPlot::pPlateAngle), expected, 0.5);
  ASSERT_FALSE(prompts.Asked.empty());
  // rfind with start position 0 can match only at the beginning, so this asks whether the text
  // starts with "Inform: ".
  EXPECT_EQ(prompts.Asked.back().rfind("Inform: ", 0), 0u);
  EXPECT_FALSE(pane->AngleMarks.empty());
  const QImage marked = pane->PaintBox->grab().toImage();
  // The marks are still listed after the grab has painted them, and gone after the repaint that
  // follows. A test that needs their positions must read them before that repaint.
  EXPECT_EQ(marked.pixelColor(pane->AngleMarks.front()), QColor(0, 255, 255));
  pane->PaintBox->repaint();
  EXPECT_TRUE(pane->AngleMarks.empty());
}

TEST_F(PicturePaneTest, CompactAsksForTheThreshold) {
  EXPECT_TRUE(pane->CompactItem->isEnabled());
  // Text that is no number fails the command, and the threshold kept from before stays at 50.
  prompts.Texts.push_back("x");
  EXPECT_FALSE(GuiCommand::Run([&] { pane->CompactButtonClick(); }));
  EXPECT_EQ(TPicturePane::Threshold(), 50);
  prompts.Texts.push_back("60");
  EXPECT_TRUE(GuiCommand::Run([&] { pane->CompactButtonClick(); }));
  EXPECT_EQ(TPicturePane::Threshold(), 60);
  // Threshold() hands out a reference to a value that belongs to no single pane, so it is put back
  // for the tests that run later.
  TPicturePane::Threshold() = 50;
  EXPECT_FALSE(pane->CompactItem->isEnabled()) << "one bit a pixel now";
}

TEST_F(PicturePaneTest, ZoomWithoutASelectionAndTheReadout) {
  // A drag of under three pixels leaves no selection.
  QTest::mousePress(pane->PaintBox, Qt::LeftButton, {}, {100, 100});
  QTest::mouseMove(pane->PaintBox, {102, 102});
  // Two pixels each way is too little to count, so the commands that need a selection stay
  // disabled.
  QTest::mouseRelease(pane->PaintBox, Qt::LeftButton, {}, {102, 102});
  EXPECT_FALSE(pane->HaveSelection);
  EXPECT_FALSE(pane->CropItem->isEnabled());
  pane->ResetZoomButtonClick();
  const int fitted = pane->PaintBox->width();
  EXPECT_TRUE(pane->View.FitToWindow);
  pane->ZoomButton->click();
  // Zooming doubles the width. The margin of two pixels allows for rounding, while the reset
  // further down must restore the fitted width exactly.
  EXPECT_NEAR(pane->PaintBox->width(), 2 * fitted, 2);
  EXPECT_FALSE(pane->View.FitToWindow);
  pane->ZoomOutButton->click();
  EXPECT_NEAR(pane->PaintBox->width(), fitted, 2);
  pane->ResetZoomButton->click();
  EXPECT_EQ(pane->PaintBox->width(), fitted);

  // The readout: pixels, then frequency from Frequency1 at Xpixel1 and
  // Frequency2 at Xpixel2.
  pane->PaintBox->resize(500, 250);
  picture->SetSetting(TBitmapPlot::sXpixel1, 0);
  picture->SetSetting(TBitmapPlot::sXpixel2, 1000);
  picture->SetParameter(TBitmapPlot::pFrequency1, 100);
  picture->SetParameter(TBitmapPlot::pFrequency2, 200);
  // Box (250, 125) is column 500 and row 250. Its frequency is 100 + (200 - 100) * 500 / 1000 =
  // 150, and one picture column is worth 0.1, which the tolerance just covers.
  pane->PaintBoxMouseMove({250, 125});
  EXPECT_EQ(form->PanelText(0), "Pixels");
  EXPECT_EQ(form->PanelText(2), "500");
  EXPECT_EQ(form->PanelText(4), "250");
  EXPECT_NEAR(std::stod(form->PanelText(6)), 150, 0.11);
}

TEST_F(PicturePaneTest, ADiagramOfThePictureShowsThePicture) {
  auto* lw = TMNode::New<TLoomisWood>(picture);
  form->ShowItem(overlays);
  // The pending update is settled before the drawing count is taken, so a later difference could
  // come only from showing the diagram.
  form->UpdateActions();
  const int drawn = form->PlotDrawings;
  form->ShowItem(lw);
  form->UpdateActions();
  EXPECT_TRUE(pane->isVisible());
  EXPECT_FALSE(form->PlotPanel->isVisible());
  EXPECT_EQ(form->PlotDrawings, drawn);
  // Showing another node ends a wait for a click.
  pane->Xpixel1Button->click();
  EXPECT_GT(pane->MouseSetting, 1);
  form->ShowItem(overlays);
  EXPECT_EQ(pane->MouseSetting, -1);
}

TEST_F(PicturePaneTest, TheAwaitedSettingIsRedInTheGridAndOtherNodesOnlyCancel) {
  pane->BaselineButton->click();
  QApplication::processEvents();
  // The grid's first row holds setting 1, hence the shift by one.
  const int row = TBitmapPlot::sBaselinePixel - 1;
  EXPECT_EQ(form->OptGrid->currentRow(), row);
  ASSERT_GT(form->OptGrid->rowCount(), row);
  // The grab below covers just the visible part of the grid, so the row must be scrolled into view
  // first.
  form->OptGrid->scrollTo(form->OptGrid->model()->index(row, 0));
  QApplication::processEvents();
  const QRect cell = form->OptGrid->visualRect(form->OptGrid->model()->index(row, 0));
  ASSERT_TRUE(cell.isValid());
  const QImage grid = form->OptGrid->viewport()->grab().toImage();
  // Text edges are blended with the background, so the test counts clearly red pixels instead of
  // comparing exact colours.
  int red = 0;
  for (int y = cell.top(); y <= cell.bottom(); ++y)
    for (int x = cell.left(); x <= cell.right(); ++x) {
      const QColor c = grid.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 80 && c.blue() < 80) ++red;
    }
  EXPECT_GT(red, 10);

  // The grid's values are still typed in as before.
  pane->CancelButton->click();
  const QModelIndex xpixel = form->OptGrid->model()->index(TBitmapPlot::sXpixel1 - 1, 0);
  form->OptGrid->setCurrentIndex(xpixel);
  form->OptGrid->edit(xpixel);
  QApplication::processEvents();
  // The line edit exists as a child of the grid only while a cell is being edited, hence the
  // edit() call and the event round before it.
  auto* editor = form->OptGrid->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "123");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(Setting(TBitmapPlot::sXpixel1), 123);
  // Back to 0, so that the last check below would notice if the click had stored a column.
  picture->SetSetting(TBitmapPlot::sXpixel1, 0);

  // A click while the current node is no picture only cancels.
  auto* p = TMNode::New<TExperimentalPlot>(overlays);
  p->SetName("scan");
  form->ShowItem(p);
  // The wait is set after ShowItem, because showing another node ends a wait.
  pane->SetMouseSetting(TBitmapPlot::sXpixel1);
  pane->PaintBoxMouseDown({10, 10}, Qt::LeftButton);
  EXPECT_EQ(pane->MouseSetting, -1);
  EXPECT_EQ(Setting(TBitmapPlot::sXpixel1), 0);
}

// A cancelled prompt is no failure. The commands are called without GuiCommand::Run here, so an
// exception would fail the test.
TEST_F(PicturePaneTest, PlateAndCompactAskWithTheLastValues) {
  const int32_t corners[8] = {100, 400, 900, 400, 100, 100, 900, 100};
  for (int k = 0; k < 8; ++k)
    picture->SetSetting(TBitmapPlot::sTopLeftX + k, corners[k]);
  picture->SetParameter(TBitmapPlot::pPlateAngle, 85);
  prompts.Texts.push_back(TScriptedPrompts::Cancel);
  const int32_t before = overlays->NPlots();
  pane->PlateButtonClick();
  ASSERT_FALSE(prompts.Asked.empty());
  EXPECT_EQ(prompts.Asked.back(), "AskText: Degrees:");
  EXPECT_EQ(overlays->NPlots(), before);
  // The angle offered in the prompt must survive Cancel, and no plot may have been added.
  EXPECT_EQ(picture->GetParameter(TBitmapPlot::pPlateAngle), 85);

  // Compact offers the last threshold and re-shows also after Cancel.
  prompts.Texts.push_back(TScriptedPrompts::Cancel);
  pane->CompactButtonClick();
  EXPECT_EQ(prompts.Asked.back(), "AskText: Input Threshold as a %age of the white level");
  EXPECT_TRUE(pane->CompactItem->isEnabled());
}

TEST_F(PicturePaneTest, ADeletedPictureLeavesThePane) {
  pane->Xpixel1Button->click();
  // The node is deleted behind the pane's back while a click is awaited. The pane must drop both
  // its pointer and the wait.
  delete picture;
  picture = nullptr;
  QApplication::processEvents();
  EXPECT_EQ(pane->Picture(), nullptr);
  EXPECT_EQ(pane->MouseSetting, -1);
  // Painting and clicking afterwards touch nothing that went.
  pane->PaintBox->repaint();
  pane->PaintBoxMouseDown({10, 10}, Qt::LeftButton);
  pane->PaintBoxMouseMove({20, 20});
}

} // namespace
