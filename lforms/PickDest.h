// The "Pick Channels" question of the file loaders: which channel of a file
// is the horizontal axis, which are intensities and which their standard
// deviations. A view of TPickDestModel over a number grid whose mark cells
// are circles; one instance is reused and keeps the destination names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lutils/PickDest.h"
#include "utils/MathSup.h"
#include "wutils/gui/HelpForm.h"

class QLabel;
class QPainter;
class QPushButton;
class TNumberGrid;

class TPickDestForm : public THelpForm {
  Q_OBJECT
public:
  explicit TPickDestForm(QWidget* parent = nullptr);

  TNumberGrid* Grid;
  QLabel* Label1;
  QPushButton* OKButton;
  QPushButton* AllButton;
  QPushButton* NoneButton;
  QPushButton* CancelButton;

  TPickDestModel Model;
  std::vector<std::string>& DestNames = Model.DestNames;
  int32_t NIntensity = 0;

  // Shows the question; the number of intensity channels after OK (the
  // answer in `destinations`), 0 after Cancel. minMax holds each channel's
  // least and greatest value in turn.
  int32_t Execute(TIntegerArray& destinations, const TDoubleArray& minMax,
                  const std::string& fileName, const std::vector<std::string>& labels);

  void OKButtonClick();
  void AllButtonClick();
  void NoneButtonClick();
  // Draws a mark cell: an open circle, filled when marked.
  void GridDrawCellContents(int32_t col, int32_t row, QPainter& p, const QRect& rect, bool& drawn);

  static TPickDestForm* Instance();

protected:
  void showEvent(QShowEvent* event) override;

private:
  // The grid's marks from the model, without passing through its events.
  void ShowMarks();
  TIntegerArray* m_destinations = nullptr;
  bool m_showing = false;
};

namespace PickDest {
// Makes the dialog the loaders' pick question; Uninstall gives it back to
// the headless default, which keeps the presets.
void Install();
void Uninstall();
} // namespace PickDest
