// The plot options every data table shares: the limits of the four axes,
// each end with its "Auto" switch, the labels and title, the plot font, the
// axis pen, the points on a fitted curve and two switches. One dialog for
// the whole program; the windows read and write its entries by the tags of
// its edits and check boxes (kept on each control as its "Tag" property).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "utils/MathSup.h"
#include "wutils/ExCanvas.h"
#include "wutils/GStyles.h"
#include "wutils/gui/HelpForm.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TAlignedEdit;
class TPenChoose;
class TPropReader;
class TSpinBox;
class TAxesProps;

class TAxesDlg : public THelpForm {
  Q_OBJECT
public:
  explicit TAxesDlg(QWidget* parent = nullptr);
  ~TAxesDlg() override;

  // Entries by tag: 1..8 the limits (their edits and "Auto" boxes),
  // 101..105 the labels and title, 150 and 151 the two switches.
  // A tag with no edit raises "GetString"; with no check box "GetAuto".
  std::string GetString(int32_t tag) const;
  void SetString(int32_t tag, const std::string& s);
  // Empty text reads 0; a text that is no number raises the conversion error.
  double GetDouble(int32_t tag) const;
  void SetDouble(int32_t tag, double v);
  bool GetAuto(int32_t tag) const;
  void SetAuto(int32_t tag, bool v);

  const TGraphFont& PlotFont() const { return m_font; }
  void SetPlotFont(const TGraphFont& f);
  TLineStyle& AxisStyle() { return m_axisStyle; }
  int32_t GetNCurvePoints() const;
  void SetNCurvePoints(int32_t n);

  // Limits as a pair, the lower (left) end first. Each end: an automatic
  // one shows the caller's value, a manual one replaces it.
  void SetLimits(int32_t tag, TDPoint& limits);
  void SetXLimits(TDPoint& l) { SetLimits(1, l); }
  void SetYLimits(TDPoint& l) { SetLimits(3, l); }
  void SetOCLimits(TDPoint& l) { SetLimits(5, l); }
  void SetEXLimits(TDPoint& l) { SetLimits(7, l); }

  void SetDefaults();
  // The limit edits in order; an enabled one whose text is no number gets
  // the focus and its conversion error is raised.
  void CheckEntries();
  // Validates; the windows read the entries when they replot.
  void Apply();

  static const char* PropertyList();
  void SaveOptionsToStream(std::string& stream, const std::string& section);
  void LoadOptionsFromPropStream(TPropReader& reader, const std::string& section);

  // The limit edit of a tag, nullptr for none.
  QLineEdit* Edit(int32_t tag) const;
  QCheckBox* Check(int32_t tag) const;
  // Enables the tag's edit exactly when the box is off, in the window-text
  // colour, else greyed.
  void LimitState(QCheckBox* box);

  QLabel* FontSample;
  QPushButton* FontButton;
  TPenChoose* AxisStyleChooser;
  TSpinBox* CurvePointsEdit;
  QPushButton* ApplyBtn;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

private:
  // Apply as a command: a failure is shown; false then.
  bool GuiApply();
  void SetFontClick();
  void ShowFont();
  TLineStyle m_axisStyle;
  TGraphFont m_font;
  std::unique_ptr<TAxesProps> m_props;
};

namespace Axes {
// The shared dialog, made on the first call.
TAxesDlg* AxesDlg();
// Frees it (end of the program, tests).
void FreeAxesDlg();
} // namespace Axes
