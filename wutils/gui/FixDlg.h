// The window that chooses a fixed-pitch font: the installed faces whose name
// marks them as fixed pitch and whose "m" and "i" are equally wide, the
// standard sizes with the one nearest the font's preselected, bold, and a
// sample line in the chosen font.
#pragma once

#include <cstdint>
#include <string>

#include "wutils/gui/FixFnt.h"
#include "wutils/gui/HelpForm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

class TFixedFontForm : public THelpForm {
  Q_OBJECT
public:
  explicit TFixedFontForm(QWidget* parent = nullptr);
  ~TFixedFontForm() override;

  TFixedFont& FixedFont() { return m_fixedFont; }
  void SetFixedFont(const TFixedFont& f) { m_fixedFont.Assign(f); }

  // Lists the faces and chooses the font's (the first face when it is not
  // listed, which then becomes the font's name). Run when shown.
  void FormShow();
  // After a choice in the face list, the size list or the bold box.
  void CheckFaceChange();
  void CheckSizeChange();

  // Whether a face's name marks it as fixed pitch.
  static bool NameQualifies(const QString& face);
  // The standard sizes, in their order.
  static constexpr int32_t StandardSizes[] = {8,  9,  10, 11, 12, 13, 14, 16, 18,
                                              20, 22, 24, 26, 28, 36, 48, 72};
  static inline const char* SampleText =
      " Sample Aa Bb Cc Dd Ee Ff Gg 0123456789 The Small Brown Fox";

  QLabel* Label1;
  QListWidget* Faces;
  QLabel* Label2;
  QComboBox* Sizes;
  QCheckBox* Bold;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;
  QLabel* Label3;
  QPlainTextEdit* Sample;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void DoFaceChange();
  void DoSizeChange();
  void AddStandardSizes();
  void AddSize(int32_t height, int32_t width);

  TFixedFont m_fixedFont;
  int32_t m_faceIndex = -1, m_sizeIndex = -1;
  int32_t m_bestIndex = 0, m_bestHeight = 0, m_bestWidth = 0;
};
