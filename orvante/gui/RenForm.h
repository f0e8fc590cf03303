// The rename dialog of node pairs: the user chooses a pair's bra and ket
// from the candidates its owners hold. Installed at start-up as the chooser
// behind the model's rename routines, which decide when to ask.
#pragma once

#include <string>

#include "orvante/node/RenForm.h"
#include "wutils/gui/HelpForm.h"

class QComboBox;
class QLabel;
class QPushButton;

class TRenameForm : public THelpForm {
  Q_OBJECT
public:
  explicit TRenameForm(QWidget* parent = nullptr);

  // Shows both sides with their entries preselected.
  void Fill(const std::string& caption, const RenForm::TRenameSide& bra,
            const RenForm::TRenameSide& ket);
  // The entries chosen, into the sides.
  void Read(RenForm::TRenameSide& bra, RenForm::TRenameSide& ket) const;

  QLabel* Label1;
  QComboBox* BraComboBox;
  QLabel* Label2;
  QComboBox* KetComboBox;
  QPushButton* OKButton;
  QPushButton* CancelButton;
};

namespace RenFrm {
// The dialog as the model's chooser, modal over the active window (the main
// window when none is); Uninstall puts the headless one back.
void InstallChooser();
void UninstallChooser();
} // namespace RenFrm
