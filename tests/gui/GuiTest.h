// What window tests share: answering the modal dialog a command opens
// (accept, reject or a named button) from a single-shot timer, so that a
// test never waits for a person, and the screenshot every window test
// leaves in the build tree's screens/ folder, checked for being blank or
// clipped.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QImage>
#include <QLayout>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#ifndef ORVANTE_SCREENS_DIR
#define ORVANTE_SCREENS_DIR "screens"
#endif

namespace GuiTest {

enum class TAnswer { Accept, Reject, Button };

// What the helper found: whether a modal dialog was answered, its window
// title and (for a message box) its text.
struct TAnswered {
  bool Done = false;
  QString Title;
  QString Text;
};

inline QString PlainText(QString s) {
  return s.remove(QLatin1Char('&'));
}

// Arms a single-shot answer for the next modal dialog. `inspect` runs on the
// dialog before it is answered (to type into it, or look at it). Returns
// what was found once the dialog has been answered.
inline std::shared_ptr<TAnswered> AnswerModal(TAnswer answer, const QString& button = {},
                                              std::function<void(QWidget*)> inspect = {}) {
  auto result = std::make_shared<TAnswered>();
  // A few turns of the event loop are allowed for the dialog to come up;
  // no timer delay, so nothing ever waits.
  // Only the pending timer holds the helper, so it goes when done.
  auto attempt = std::make_shared<std::function<void(int)>>();
  std::weak_ptr<std::function<void(int)>> weak = attempt;
  *attempt = [=](int left) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) {
      if (auto self = weak.lock(); self && left > 0)
        QTimer::singleShot(0, [self, left] { (*self)(left - 1); });
      return;
    }
    result->Title = modal->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) result->Text = box->text();
    if (inspect) inspect(modal);
    auto* dialog = qobject_cast<QDialog*>(modal);
    if (answer == TAnswer::Button) {
      for (QAbstractButton* b : modal->findChildren<QAbstractButton*>()) {
        if (PlainText(b->text()) == button && b->isVisible()) {
          result->Done = true;
          b->click();
          return;
        }
      }
      if (dialog) dialog->reject(); // a missing button must not hang the test
      return;
    }
    result->Done = true;
    if (dialog) {
      if (answer == TAnswer::Accept)
        dialog->accept();
      else
        dialog->reject();
    } else {
      modal->close();
    }
  };
  QTimer::singleShot(0, [attempt] { (*attempt)(100); });
  return result;
}

// Empty when the picture is fit to review, else what is wrong with it.
inline std::string CheckScreenshot(QWidget* widget, const QImage& image) {
  if (image.isNull() || image.width() == 0 || image.height() == 0) return "empty picture";
  const QSize minimum =
      widget->layout() ? widget->layout()->minimumSize() : widget->minimumSizeHint();
  if (minimum.isValid() &&
      (widget->width() < minimum.width() || widget->height() < minimum.height()))
    return "clipped: " + std::to_string(widget->width()) + "x" + std::to_string(widget->height()) +
           " is below the layout's minimum " + std::to_string(minimum.width()) + "x" +
           std::to_string(minimum.height());
  const QRgb first = image.pixel(0, 0);
  bool oneColour = true;
  for (int y = 0; y < image.height() && oneColour; ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != first) {
        oneColour = false;
        break;
      }
  if (oneColour) return "picture of one colour";
  return {};
}

// The widget's picture checked, without keeping it.
inline std::string CheckWidget(QWidget* widget) {
  if (!widget->isVisible()) widget->show();
  QApplication::processEvents();
  return CheckScreenshot(widget, widget->grab().toImage());
}

// Grabs the widget to screens/<name>.png; empty when the picture is fit to
// review, else what is wrong with it (the picture is written either way).
inline std::string Screenshot(QWidget* widget, const std::string& name) {
  if (!widget->isVisible()) widget->show();
  QApplication::processEvents();
  const QImage image = widget->grab().toImage();
  QDir().mkpath(QStringLiteral(ORVANTE_SCREENS_DIR));
  const QString path = QStringLiteral(ORVANTE_SCREENS_DIR "/") + QString::fromStdString(name) +
                       QStringLiteral(".png");
  if (!image.isNull() && !image.save(path)) return "cannot write " + path.toStdString();
  return CheckScreenshot(widget, image);
}

} // namespace GuiTest
