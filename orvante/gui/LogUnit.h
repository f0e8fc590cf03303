// The log window: every text output of the program in its log control, and
// the place fits start from. Its top row holds the fit button with its
// menu, the fit type, undo and redo of fit steps, the observation file for
// line fits, the log's clear, copy and save, and the output level. The fit
// dispatch is the headless TFitDispatcher (LogUnit::Dispatcher); the window
// shows and edits it and calls it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <QRect>

#include "orvante/gui/SettingsForm.h"

class QAction;
class QComboBox;
class QMenu;
class QToolButton;
class QWidget;
class TCustomEditButton;
class TFitDispatcher;
class TLog;

class TLogForm : public TSettingsForm {
  Q_OBJECT
public:
  explicit TLogForm(QWidget* parent = nullptr);
  ~TLogForm() override;

  // The fit of the selected type with the window's observation file (or
  // the given one, "<clipboard>" for the clipboard): its summary, "?" when
  // none ran.
  std::string DoFit(const std::string& name, bool NoFit, bool CalcWeights, double step,
                    int32_t cycles);
  // The commands of the fit button, its menu and the log's buttons.
  void FitSpeedClick();
  void FitToClipboard();
  void FitOnceItemClick();
  void FitFiveTimesItemClick();
  void CheckDerivativesItemClick();
  void ShowResidualsItemClick();
  void ClearButtonClick();
  void CopyButtonClick();
  void SaveLogButtonClick();
  void UndoFitActionExecute();
  void RedoFitActionExecute();
  // The first of the dropped files becomes the observation file.
  void FormDropFiles(const QStringList& files);

  void MNodeChange(TMNode* node, TMNodeChange change, int32_t index) override;
  void UpdateActions() override;
  // Under the main window, down to the bottom of the area.
  void ArrangeForm(const QRect& area) override;

  // The window's own rules for its controls' settings: the observation file
  // is kept relative to the current folder, and the output level, which
  // belongs to the mixture, is never kept; the others as every window.
  void HandleComponent(QObject* component, std::string& name, std::string& value, std::string& hint,
                       bool& handled, TSettingType& type, bool load) override;

  TLog* Log;
  QWidget* TopPanel;
  TCustomEditButton* ObsFileName;
  QToolButton* FitSpeed;
  QToolButton* EditButton;
  QToolButton* ClearButton;
  QToolButton* CopyButton;
  QToolButton* SaveLogButton;
  QToolButton* UndoFitButton;
  QToolButton* RedoFitButton;
  QAction* UndoFitAction;
  QAction* RedoFitAction;
  QComboBox* FitType;
  QComboBox* OutputComboBox;
  QToolButton* FitToolsButton;
  QMenu* FitPopupMenu;
  QAction* FitOnceItem;
  QAction* FitFiveTimesItem;
  QAction* CheckDerivativesItem;
  QAction* ShowResidualsItem;

  // Where "Companion editor and detached processes" asks the editors to
  // save before each fit command; false stops the command. Empty: go on.
  static inline std::function<bool()> BeforeFitCommand;
  // Where the same issue opens the observation file in the line editor;
  // while it is empty the Edit button stays disabled.
  static inline std::function<void(const std::string& fileName)> EditObservations;

protected:
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TFitDispatcher& Dispatcher() const;
  void RunFitCommand(double step, int32_t cycles);
  void FillOutputLevels();
  void SelectPrintLevel();
  void OutputComboBoxChange(int index);
  void ObsFileNameChange();
  void ShowObsFileName();
  bool m_filling = false;
};

namespace LogUnit {

// The log window, made at its first use (nullptr before, and after it went).
TLogForm* LogForm();
TLogForm* MakeLogForm();
// Frees the window (tests, and the end of the desktop program).
void FreeLogForm();
// Sets the command line's hook that makes the window and binds the log.
void InstallConnectLog();
void UninstallConnectLog();

// The log window's place for a work area and the main window's frame
// (right and bottom excluded): the main window's left and right, from the
// main window's bottom (at most 150 pixels above the area's bottom) to the
// area's bottom.
QRect ArrangeBounds(const QRect& area, const QRect& mainWindow);
// The observation file as stored in the window's settings: relative to the
// folder, with "/" between the names.
std::string RelativeFileName(const std::string& fileName, const std::string& folder);

} // namespace LogUnit
