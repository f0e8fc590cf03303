// The "Binary Import Options" dialog: how the numbers of a raw binary file
// are stored (size, byte order, signedness, kind, leading bytes passed
// over). One instance lives for the run and is the binary loader's options
// hook, so the controls keep the last choices from one import to the next,
// also after Cancel.
#pragma once

#include "orvante/import/BinaryFileLoader.h"
#include "wutils/gui/HelpForm.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QPushButton;
class TSpinBox;

class TBinaryImportDlg : public THelpForm {
  Q_OBJECT
public:
  explicit TBinaryImportDlg(QWidget* parent = nullptr);

  TSpinBox* BytesPerValueSpin;
  QCheckBox* MSBCheck;
  QCheckBox* SignedCheck;
  TSpinBox* SkipSpin;
  QGroupBox* TypeRadioGroup;
  QButtonGroup* TypeButtons;
  QPushButton* OKButton;
  QPushButton* CancelButton;

  // The options shown (unless the controls already show them), the dialog,
  // and what the controls hold read back whatever the answer; a field whose
  // text is no number keeps its option. True for OK.
  bool Execute(TBinaryImportOptions& options);

  // The one instance, made on first use.
  static TBinaryImportDlg* Instance();

private:
  void OKClick();
  void Show(const TBinaryImportOptions& options);
  TBinaryImportOptions Read(const TBinaryImportOptions& before);
  TBinaryImportOptions m_shown;
};

namespace BinaryImportDlg {
// Makes the instance and makes it the loader's options hook.
TBinaryImportDlg* MakeBinaryImportDlg();
// Takes the hook away and frees the instance.
void FreeBinaryImportDlg();
} // namespace BinaryImportDlg
