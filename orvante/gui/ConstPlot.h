// The constants plot window: the parameters of the model's states along a
// series of states, drawn by the headless constants plot, with the axis
// choices, log scales, zoom, the point readout and the copied table. Its
// base, a graph with axis choices, log boxes and zoom buttons, serves it
// alone.
#pragma once

#include <cstdint>
#include <string>

#include <QRect>

#include "orvante/app/ConstantsPlot.h"
#include "orvante/gui/ChildForm.h"

class QAction;
class QHBoxLayout;
class QCheckBox;
class QMenu;
class QStatusBar;
class QToolButton;
class TGraphD;

namespace ConstPlot {
// Where the window goes: from the main window's bottom-right corner to the
// area's, at least 200 and at most 800 pixels wide, at least 200 and at
// most 700 high.
QRect ArrangeBounds(const QRect& area, const QRect& mainBounds);
} // namespace ConstPlot

class TBasePlotForm : public TChildForm {
  Q_OBJECT
public:
  explicit TBasePlotForm(QWidget* parent = nullptr);
  void ArrangeForm(const QRect& area) override;
  void YAxisChange();

  QWidget* TopPanel;
  QToolButton* ReloadButton;
  QComboBox* YAxis;
  QCheckBox* LogY;
  QComboBox* XAxis;
  QCheckBox* LogX;
  QToolButton *ZoomButton, *ZoomOutButton, *ResetZoomButton;
  TGraphD* G;
  QStatusBar* StatusBar;
  QMenu* GPopupMenu;

protected:
  QHBoxLayout* SecondRow;
};

class TConstantsPlotForm : public TBasePlotForm {
  Q_OBJECT
public:
  explicit TConstantsPlotForm(QWidget* parent = nullptr);

  TMNodeClass BaseNodeClass() const override;
  void ShowItem(TMNode* node) override;
  void StuffSelector(TMNode* node) override;
  int32_t StuffObject(const std::string& kind, const std::string& name, TMNode* node,
                      QTreeWidgetItem*& parent) override;
  void ParameterChanged(TMNode* node, int32_t index) override;
  void SettingChanged(TMNode* node, int32_t index) override;
  void HandleComponent(QObject* component, std::string& name, std::string& value, std::string& hint,
                       bool& handled, TSettingType& type, bool load) override;

  void CopyValuesItemClick();
  // The options of the controls into the plot.
  void Apply();

  QComboBox* ActiveObject;
  QCheckBox* SeparateAxes;
  QCheckBox* Join;
  QAction* CopyValuesItem;
  TConstantsPlot Plot;

  static TConstantsPlotForm* Instance();
  static void SetInstance(TConstantsPlotForm* form);
};
