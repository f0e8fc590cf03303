// The form base: icons resampled from their unscaled copies, the text size
// of visible and hidden forms, and the task-bar mode at the idle update.
#include <gtest/gtest.h>

#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "tests/gui/GuiTest.h"
#include "wutils/gui/FixForm.h"
#include "wutils/gui/WCompat.h"

namespace {

// A 16-pixel icon with sharp detail, so that any resampling loss shows.
QPixmap Pattern(QColor a, QColor b) {
  // Neighbouring pixels always differ: (0,0) has x ^ y = 0 and gets b, (1,0) gives 1 and gets a.
  QImage image(16, 16, QImage::Format_ARGB32);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      image.setPixelColor(x, y, ((x ^ y) & 1) ? a : b);
  return QPixmap::fromImage(image);
}

// Comparing two QImages also compares their formats, so both sides are brought to the same one
// first.
QImage Shown(const QIcon& icon, QSize size) {
  return icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The form comes first because the widgets below take it as their parent, and it deletes them when
// it goes. The pixmaps are kept apart from the icons as the reference for later comparisons, since
// scaling replaces the icons.
struct TIconForm {
  TFixForm form;
  QToolButton* tool = new QToolButton(&form);
  QPushButton* push = new QPushButton(QStringLiteral("Fit"), &form);
  QPushButton* bare = new QPushButton(QStringLiteral("Plain"), &form);
  QMenu* menu = new QMenu(&form);
  QAction* item = menu->addAction(QStringLiteral("Open"));
  QPixmap toolIcon = Pattern(Qt::red, Qt::blue);
  QPixmap itemIcon = Pattern(Qt::green, Qt::black);
  TIconForm() {
    tool->setIcon(QIcon(toolIcon));
    tool->setIconSize(QSize(16, 16));
    push->setIcon(QIcon(toolIcon));
    push->setIconSize(QSize(16, 16));
    item->setIcon(QIcon(itemIcon));
  }
};

} // namespace

TEST(ScaleImages, EqualFactorsDoNothing) {
  // An earlier test may have left a scaler behind; without this the check that none exists would
  // prove nothing.
  ScaleImages::FreeScaler();
  TIconForm f;
  ScaleImages::ScaleImagesSize(&f.form, 120, 120);
  EXPECT_FALSE(ScaleImages::ScalerExists());
  EXPECT_EQ(f.tool->iconSize(), QSize(16, 16));
}

TEST(ScaleImages, ScalingThereAndBackGivesTheOriginals) {
  // Other forms in the process may hold copies of their own, so the test only looks at the
  // difference.
  const int32_t before = ScaleImages::CopyCount();
  // On the heap so that the form can be destroyed in mid-test and the count read afterwards.
  auto f = std::make_unique<TIconForm>();
  // The arguments are the new factor and the old one: 16 * 125 / 100 = 20.
  ScaleImages::ScaleImagesSize(&f->form, 125, 100);
  EXPECT_EQ(f->tool->iconSize(), QSize(20, 20));
  EXPECT_EQ(f->push->iconSize(), QSize(20, 20));
  // value(0) gives an invalid size when the icon has none, so an empty icon fails the comparison
  // without reading past the list.
  EXPECT_EQ(f->item->icon().availableSizes().value(0), QSize(20, 20));
  // Three icons kept; the button without one gets no entry.
  EXPECT_EQ(ScaleImages::CopyCount(), before + 3);
  EXPECT_TRUE(f->bare->icon().isNull());
  // A second step is drawn again from the copy, not from the 20-pixel image.
  ScaleImages::ScaleImagesSize(&f->form, 150, 125);
  EXPECT_EQ(f->tool->iconSize(), QSize(24, 24));
  // 24 * 100 / 150 = 16, the starting size again.
  ScaleImages::ScaleImagesSize(&f->form, 100, 150);
  EXPECT_EQ(f->tool->iconSize(), QSize(16, 16));
  // The checkerboard would come back blurred from a chain of resamplings, so equal pixels mean
  // that the kept copy was used.
  EXPECT_EQ(Shown(f->tool->icon(), QSize(16, 16)), Shown(QIcon(f->toolIcon), QSize(16, 16)));
  EXPECT_EQ(Shown(f->push->icon(), QSize(16, 16)), Shown(QIcon(f->toolIcon), QSize(16, 16)));
  EXPECT_EQ(Shown(f->item->icon(), QSize(16, 16)), Shown(QIcon(f->itemIcon), QSize(16, 16)));
  // Deleting the form must also drop its three copies, or the count would grow with every form
  // opened.
  f.reset();
  EXPECT_EQ(ScaleImages::CopyCount(), before);
}

TEST(ScaleImages, AnActionInTwoMenusIsScaledOncePerPass) {
  TIconForm f;
  QMenu* second = new QMenu(&f.form);
  // Both menus hold the same QAction. A pass that scaled it once for each menu would take it from
  // 16 to 24 and on to 36.
  second->addAction(f.item);
  ScaleImages::ScaleImagesSize(&f.form, 150, 100);
  EXPECT_EQ(f.item->icon().availableSizes().value(0), QSize(24, 24));
  ScaleImages::ScaleImagesSize(&f.form, 100, 150);
  EXPECT_EQ(Shown(f.item->icon(), QSize(16, 16)), Shown(QIcon(f.itemIcon), QSize(16, 16)));
}

TEST(FixForm, TextSizeReachesVisibleFormsNowAndHiddenOnesWhenShown) {
  ASSERT_EQ(FixForm::ApplicationScale(), 100);
  TFixForm shown, hidden;
  // Only this form gets a layout, so the text size is tried with and without one.
  new QVBoxLayout(&shown);
  shown.show();
  const double size = shown.font().pointSizeF();
  // Setting the scale that already holds must leave the font alone.
  FixForm::ChangeApplicationScale(100);
  EXPECT_DOUBLE_EQ(shown.font().pointSizeF(), size);
  FixForm::ChangeApplicationScale(150);
  EXPECT_DOUBLE_EQ(shown.font().pointSizeF(), size * 1.5);
  EXPECT_DOUBLE_EQ(hidden.font().pointSizeF(), size);
  hidden.show();
  EXPECT_DOUBLE_EQ(hidden.font().pointSizeF(), size * 1.5);
  // Hidden again, it catches up at its next showing too.
  hidden.hide();
  FixForm::ChangeApplicationScale(125);
  EXPECT_DOUBLE_EQ(hidden.font().pointSizeF(), size * 1.5);
  hidden.show();
  // Measured from the original size: the 125 replaces the earlier 150 and is not multiplied onto
  // it.
  EXPECT_DOUBLE_EQ(hidden.font().pointSizeF(), size * 1.25);
  // Both forms are visible now and follow at once. It also restores the 100 that other tests take
  // for granted.
  FixForm::ChangeApplicationScale(100);
  EXPECT_DOUBLE_EQ(shown.font().pointSizeF(), size);
  EXPECT_DOUBLE_EQ(hidden.font().pointSizeF(), size);
}

TEST(FixForm, TaskBarModeWaitsForTheIdleUpdate) {
  QWidget main;
  main.show();
  WCompat::SetMainForm(&main);
  TFixForm ordinary;
  // One made while a modal dialog is up keeps the toolkit's behaviour.
  std::unique_ptr<TFixForm> madeInModal;
  QDialog modal;
  // The callback runs while modal.exec() is active, so the form is created with a modal dialog
  // open.
  GuiTest::AnswerModal(GuiTest::TAnswer::Accept, {},
                       [&](QWidget*) { madeInModal = std::make_unique<TFixForm>(); });
  modal.exec();
  ASSERT_TRUE(madeInModal);
  EXPECT_TRUE(ordinary.FixThisForm());
  EXPECT_FALSE(madeInModal->FixThisForm());
  ordinary.show();
  madeInModal->show();
  // The minimize button serves as the sign that a form has its own place on the task bar.
  const auto minimizable = [](QWidget& w) {
    return w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint);
  };
  // A window handle is only there once the widget has been shown, hence the check after show().
  EXPECT_EQ(ordinary.windowHandle()->transientParent(), main.windowHandle());

  // The setter only notes the wish; the getter goes on reporting the applied mode until IdleUpdate
  // has run.
  FixForm::SetAllOnTaskBarMode(true);
  EXPECT_FALSE(FixForm::GetAllOnTaskBarMode());
  EXPECT_FALSE(minimizable(ordinary));
  FixForm::IdleUpdate();
  EXPECT_TRUE(FixForm::GetAllOnTaskBarMode());
  EXPECT_TRUE(minimizable(ordinary));
  EXPECT_EQ(ordinary.windowHandle()->transientParent(), nullptr);
  // Qt hides a widget whose window flags change, so the update has to show the form again.
  EXPECT_TRUE(ordinary.isVisible());
  EXPECT_FALSE(minimizable(*madeInModal));

  FixForm::SetAllOnTaskBarMode(false);
  FixForm::IdleUpdate();
  EXPECT_FALSE(minimizable(ordinary));
  EXPECT_EQ(ordinary.windowHandle()->transientParent(), main.windowHandle());
  // Children on top stays off here.
  FixForm::SetChildrenOnTop(true);
  FixForm::IdleUpdate();
  EXPECT_FALSE(FixForm::GetChildrenOnTop());
  WCompat::UnregisterForm(&main);
}

namespace {
struct TCountingForm : TFixForm {
  int Updates = 0;
  void UpdateActions() override {
    TFixForm::UpdateActions();
    ++Updates;
  }
};
} // namespace

TEST(FixForm, IdleUpdateIsOneZeroTimerPerForm) {
  TCountingForm a, b;
  a.show();
  b.show();
  auto* button = new QPushButton(&b);
  button->show();
  // Showing the forms queues events and update requests. Several rounds drain them, and the
  // assertions below make sure that none is left to distort the counts.
  for (int i = 0; i < 3; ++i)
    QCoreApplication::processEvents();
  ASSERT_FALSE(a.UpdateActionsPending());
  ASSERT_FALSE(b.UpdateActionsPending());
  a.Updates = b.Updates = 0;
  // Requests before the timer fires make one update.
  a.RequestUpdateActions();
  a.RequestUpdateActions();
  a.RequestUpdateActions();
  // A request never runs the update on the spot; it waits for the event loop.
  EXPECT_EQ(a.Updates, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(a.Updates, 1);
  // A key pressed and released in a control asks its form, once.
  const int before = b.Updates;
  // Press and release are two events that each may ask for an update, yet only one may follow.
  QTest::keyClick(button, Qt::Key_Space);
  EXPECT_TRUE(b.UpdateActionsPending());
  QCoreApplication::processEvents();
  EXPECT_EQ(b.Updates, before + 1);
  // A mode change asks every form, and applies without an explicit pass.
  QWidget main;
  main.show();
  WCompat::SetMainForm(&main);
  FixForm::SetAllOnTaskBarMode(true);
  EXPECT_FALSE(FixForm::GetAllOnTaskBarMode());
  QCoreApplication::processEvents();
  EXPECT_TRUE(FixForm::GetAllOnTaskBarMode());
  EXPECT_EQ(a.windowHandle()->transientParent(), nullptr);
  // The mode is shared by all forms, so it is switched off again for the tests that follow.
  FixForm::SetAllOnTaskBarMode(false);
  QCoreApplication::processEvents();
  EXPECT_FALSE(FixForm::GetAllOnTaskBarMode());
  // main was declared after a and b and is destroyed before them, so it must be withdrawn as the
  // main form first.
  WCompat::UnregisterForm(&main);
  WCompat::SetMainForm(nullptr);
}
