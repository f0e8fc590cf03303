// The status of the loaded add-on function libraries: one row per library
// with its report, loading another on the user's choice, and copying a
// library's description. Freed when closed.
#pragma once

#include "wutils/gui/HelpForm.h"

class QPushButton;
class TStringGridEx;

class TAddOnStatusDlg : public THelpForm {
  Q_OBJECT
public:
  explicit TAddOnStatusDlg(QWidget* parent = nullptr);
  ~TAddOnStatusDlg() override;

  TStringGridEx* S;
  QPushButton* DoneBtn;
  QPushButton* BrowseBtn;
  QPushButton* RefreshBtn;
  QPushButton* CopyBtn;

  void RefreshStatus();
  void BrowseBtnClick();
  void CopyBtnClick();

protected:
  void showEvent(QShowEvent* event) override;
};

// The one window, or null when none exists.
extern TAddOnStatusDlg* AddOnStatusDlg;
