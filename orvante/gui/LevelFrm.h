// The energy-level window: the options of a level plot as controls, written
// into the window's settings node ("LevelWindow") and drawn through the
// headless level plotter over that node, with the energy range, zoom, point
// information, the state details of a level and the commands that edit the
// observations from the plot. One window is made at start-up; "Another"
// makes more, freed when they close.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "orvante/app/LevelPlotter.h"
#include "orvante/app/PlotOC.h"
#include "orvante/gui/ChildForm.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QToolButton;
class TGraphD;
class TLevelForm;

// The observation points of the window: point information, edit, show,
// clear and delete; it draws nothing here.
class TLevelNumberPlotter : public TObsNumberPlotter {
public:
  explicit TLevelNumberPlotter(TLevelForm* form);
  // Keeps, of the points under the mouse, the observations only; true when
  // any is left.
  bool SavedObservations();
  void UpdatePlot() override;
  TLevelForm* Form;
};

class TLevelForm : public TChildForm {
  Q_OBJECT
public:
  explicit TLevelForm(QWidget* parent = nullptr);
  ~TLevelForm() override;

  // ---- the window base
  TMNodeClass BaseNodeClass() const override;
  void ShowItem(TMNode* node) override;
  void StuffSelector(TMNode* node) override;
  int32_t StuffObject(const std::string& kind, const std::string& name, TMNode* node,
                      QTreeWidgetItem*& parent) override;
  void ParameterChanged(TMNode* node, int32_t index) override;
  void SettingChanged(TMNode* node, int32_t index) override;
  void MNodeChange(TMNode* node, TMNodeChange change, int32_t index) override;
  std::string FormSettingsName() const override { return LevelPlotter::SettingsName; }
  void HandleComponent(QObject* component, std::string& name, std::string& value, std::string& hint,
                       bool& handled, TSettingType& type, bool load) override;

  // ---- the plot
  void ShowItem(TMNode* node, bool list, bool reportErrors, bool force, bool summary);
  // Checks the numeric fields and writes every option into the settings
  // node; false (with the message shown) on a bad value.
  bool ReadValues(bool reportErrors);
  void SetRange(double low, double high, bool margin);
  // The plotter over this window's settings node.
  TLevelPlotter& Plotter();
  // The text of a point under the mouse.
  std::string PointInfo(int32_t index, int32_t extra);

  // ---- commands
  void QuietChange();
  void ReportingChange();
  void AllButtonClick();
  void VisButtonClick();
  void ZoomButtonClick();
  void ZoomOutButtonClick();
  void ReloadButtonClick();
  void AnotherButtonClick();
  void ShowStateItemClick();
  void PreparePopup();
  void MouseMoved();

  // ---- controls, in the order their values are kept
  QComboBox* ActiveObject;
  QPushButton* ListButton;
  QPushButton* AnotherButton;
  QPushButton* RefreshPlot;
  QGroupBox* PlotTypeGroup;
  QToolButton *CalcBoth, *CalcLine, *CalcPoints;
  QCheckBox *JoinHighest, *TrackQuanta, *TrackState;
  QCheckBox *ExternalField, *AltPlot;
  QGroupBox* EnergyGroup;
  TFixedSpin *Ymax, *Ymin;
  QLineEdit* Reduction;
  QToolButton *AllButton, *ZoomButton, *ZoomOutButton;
  QPushButton* VisButton;
  QGroupBox* SelectGroup;
  TSpinBox* Symmetry;
  QCheckBox* LimitJ;
  QLabel *ALabel, *BLabel;
  TQuantumSpin *ASelect, *BSelect;
  QGroupBox* RangeGroup;
  QLabel* XQuantumLabel;
  TQuantumSpin *XMax, *XMin;
  TSpinBox* XQuantumNumber;
  QGroupBox* ObservedGroup;
  QToolButton *JoinObs, *ObsLower, *ObsUpper, *ReloadButton;
  TFixedSpin* ErrorMultiplier;
  QGroupBox* ExcludeGroup;
  TSpinBox* IgnoreSpins;
  QCheckBox* ExcludePerturbations;
  QGroupBox* LabelsGroup;
  QComboBox* LabelsStyle;
  QWidget* FieldPanel;
  TSpinBox* FieldSamples;
  QRadioButton *ESweep, *BSweep;
  QLabel* FieldLabel;
  TFixedSpin *MinField, *MaxField, *ShiftMult;
  QPushButton* SummaryButton;
  TGraphD* LG;
  QStatusBar* StatusBar;
  QMenu* GPopupMenu;
  QAction *ShowStateItem, *EditPointItem, *ShowLineItem, *ShowAndEditItem, *ClearPointsItem,
      *ClearInsideItem, *ClearOutsideItem, *DeletePointsItem, *DeleteInsideItem, *DeleteOutsideItem;

  TLevelNumberPlotter* NumberPlotter() const { return m_numberPlotter.get(); }
  bool Plotted = false;
  int32_t LastPointIndex = 2147483647;
  int32_t LastPointExtra = 0;
  // True for the windows made by "Another": they are freed when closed.
  bool FreeOnClose = false;

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void BuildControls();
  void ConnectChanges();
  bool Busy() const;
  std::unique_ptr<TLevelPlotter> m_plotter;
  std::unique_ptr<TLevelNumberPlotter> m_numberPlotter;
  TMNode* m_plotNode = nullptr;
  bool m_list = false, m_summary = false, m_draw = false;
  bool m_inShowItem = false;
  bool m_built = false;
};

namespace LevelFrm {
// The global level window; nullptr before start-up makes it.
TLevelForm* LevelForm();
// Makes it (once) and installs it as the exporter's plotter.
TLevelForm* MakeLevelForm(QWidget* parent);
void FreeLevelForm();
// The line editor's request of "&Edit Point" (the observation's file and
// line), for the tests; unset: the line editor of the program.
} // namespace LevelFrm
