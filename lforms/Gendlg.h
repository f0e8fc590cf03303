// The general least-squares fit window: the function text, the variables
// and correlation grids, the counts and the fit commands of one fit state.
// The state (TNLFitCore) holds everything; the window shows it and writes
// every edit back into it.
#pragma once

#include <QPointer>

#include "lutils/InteractiveFit.h"
#include "wutils/gui/HelpForm.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class TNumberGrid;
class TAdvDlg;
class TSplineDlg;

class TNLFitDlg : public THelpForm {
  Q_OBJECT
public:
  explicit TNLFitDlg(TNLFitCore& Core, QWidget* parent = nullptr);
  ~TNLFitDlg() override;

  // Null once the state is gone (the window is then being deleted).
  TNLFitCore* Core() const { return m_core; }
  void Detach();
  bool Busy() const { return m_busy > 0; }
  // Shows the state's tables, texts, captions and enabling.
  void Refresh();

  QLabel* Lbl;
  QLineEdit* FunctionTextEdit;
  QPlainTextEdit* FunctionTextMemo;
  QToolButton* ExpandFunctionText;
  QLabel* LabelVariables;
  QLineEdit* SigmaText;
  QLineEdit* nObsText;
  QCheckBox* GlobalFitCheckBox;
  QPushButton* MoreButton;
  QMenu* MorePopupMenu;
  QAction* AddonsItem;
  QAction* SplineItem;
  QPushButton* FloatAll;
  QPushButton* FloatNone;
  TNumberGrid* VarInfo;
  QLabel* LabelCorrMat;
  TNumberGrid* CorrMat;
  QPushButton* CheckFunction;
  QPushButton* PlotFunction;
  QPushButton* FitOnce;
  QPushButton* Undo;
  QPushButton* Redo;
  QPushButton* Advanced;
  QPushButton* CloseBtn;

  TAdvDlg* AdvDlg = nullptr;
  TSplineDlg* SplineDlg = nullptr;

  void AdvancedClick();
  void SplineItemClick();
  void AddonsItemClick();

protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void ShowFunctionText();
  void ShowGrids();
  void Run(void (TNLFitCore::*command)());

  TNLFitCore* m_core;
  // Depth of the window's own commands: a state freed inside one leaves the
  // window to be deleted once control is back in the event loop.
  int m_busy = 0;
  friend class TNLFitBusy;
  bool m_loading = false;
  bool m_writing = false;
};

namespace NLFitDlg {

// The one window of a state, made on first use, shown and raised.
TNLFitDlg* Show(TNLFitCore& Core);
// The window of a state, or null when it has none.
TNLFitDlg* Window(const TNLFitCore& Core);

} // namespace NLFitDlg
