// The overlays window's picture pane: a scanned plate stretched into a paint
// box inside a scroll area, the buttons that calibrate it and set the four
// corners of the strip by clicking on it, a rubber-band selection, zoom, and
// the picture's Operate menu (compact, clear peaks, crop, scan the plate,
// measure the tilt of its lines). The coordinates and the zoom arithmetic
// are TPictureView's; the scaled picture is made once per zoom or change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include "orvante/app/PictureView.h"

class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;
class TBitmapPlot;
class TMNode;
struct TPicture;
class TOverlayForm;

class TPicturePane : public QWidget {
  Q_OBJECT
public:
  explicit TPicturePane(TOverlayForm* form);
  ~TPicturePane() override;

  QWidget* BitmapToolbar;
  QToolButton* AddOpenButton;
  QToolButton* ExportCurrentButton;
  QToolButton* ZoomButton;
  QToolButton* ZoomOutButton;
  QToolButton* OneToOneButton;
  QToolButton* ResetZoomButton;
  QToolButton* TopLeftButton;
  QToolButton* TopRightButton;
  QToolButton* BottomLeftButton;
  QToolButton* BottomRightButton;
  QToolButton* AllCornersButton;
  QPushButton* Xpixel1Button;
  QPushButton* Xpixel2Button;
  QPushButton* BaselineButton;
  QPushButton* MaximumButton;
  QPushButton* CancelButton;
  QPushButton* OperateButton;
  QScrollArea* ScrollBox;
  QWidget* PaintBox;
  QMenu* OperatePopupMenu;
  QAction* CompactItem;
  QAction* ClearPeaksItem;
  QAction* CropItem;
  QAction* PlateItem;
  QAction* PlateAngleItem;

  // The picture shown, or nullptr.
  TBitmapPlot* Picture() const;
  // A new picture is shown (or the current one changed): converted once,
  // setting buttons tagged, selection cancelled, fitted to the pane.
  void ShowPicture(TBitmapPlot* picture);
  // The picture's pixels changed: converted again and re-fitted.
  void PictureChanged();
  bool CompactAllowed() const;
  // A node about to go: the pane lets go of its picture when that is the
  // picture or holds it.
  void NodeGoing(TMNode* node);
  // The picture as an image: one bit a pixel (Format_Mono) for a one-bit
  // picture, else 32-bit RGB.
  static QImage PictureImage(const TPicture& picture);

  // ---- setting points with the mouse
  int32_t MouseSetting = -1;
  int32_t CornerSetting = 0;
  bool AllCorners = false;
  void SetMouseSetting(int32_t setting);
  // A setting button: the setting its tag names.
  void SettingButtonClick(QWidget* button);
  void AllCornersButtonClick();
  // What the settings grid shows in the setting's value cell while it is
  // awaited ("" for none).
  std::string AwaitedText(int32_t setting) const;

  // ---- the mouse on the paint box, in paint-box pixels
  void PaintBoxMouseDown(QPoint p, Qt::MouseButton button);
  void PaintBoxMouseMove(QPoint p);
  void PaintBoxMouseUp(QPoint p, Qt::MouseButton button);
  // left, top, right, bottom in paint-box pixels, as dragged.
  TPictureRect Selection;
  bool Selecting = false;
  bool HaveSelection = false;
  void CancelSelection();

  // ---- zoom
  TPictureView View;
  void ZoomTo(TPictureRect r, bool screen);
  void SetZoom(double z);
  void ZoomButtonClick();
  void ZoomOutButtonClick() { SetZoom(-0.5); }
  void OneToOneButtonClick() { SetZoom(1); }
  void ResetZoomButtonClick();

  // ---- the Operate menu
  void OperateButtonClick();
  void CompactButtonClick();
  void CropButtonClick();
  void PlateButtonClick();
  void PlateAngleItemClick();
  // The threshold last entered for Compact (percent of the white level).
  static double& Threshold();

  // The painting of the paint box (also onto a grab).
  void PaintBoxPaint(QPainter& painter);
  // The screen marks of the last angle measurement, in paint-box pixels;
  // gone at the next paint.
  std::vector<QPoint> AngleMarks;
  // Paint-box paints and scaled-picture makes (tests and benchmarks).
  int32_t Paints = 0, ScaledMakes = 0;

protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ApplyView();
  void UpdateSelection(QPoint p);
  QRect SelectionRect() const;
  void SyncView();
  void Refit();
  TOverlayForm* m_form;
  TBitmapPlot* m_picture = nullptr;
  QImage m_image;
  QImage m_scaled;
  bool m_markPending = false;
};
