// The line window's stored lines and settings, worked on without the window:
// a project file keeps them in its window-settings element named
// "LineWindow"; loading it gives a TLineNoForm node that owns the lines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "orvante/fit/LineList.h"
#include "orvante/node/MNode.h"

class TDOMNode;
class TDOMDocument;
class TMixture;
class TXMLDocument;

// Stands for the line window: its settings mirror the window's controls.
class TLineNoForm : public TMNode {
  ORV_CLASS(TLineNoForm, TMNode)
public:
  enum : int32_t {
    sFirstLine = 1,
    sLastLine,
    sAdvancedItem,
    sSetI,
    sFitStyle,
    sBumpKa,
    sBumpKc,
    sIncrement,
    sAuto,
    sCheckDerivativesItem,
    sShowLines,
    sDiscardZeroIntensity,
    snLinesToShow,
    sDiscardDuplicates,
    // The settings held as text, after the declared ones.
    sAcceptEdit,
    sMinAssignedIntensityIndex,
    sDefaultSortOrder
  };
  enum : int32_t { pMinIntensity = 1, pMinAssignedIntensity };

  explicit TLineNoForm(TMNode* owner);

protected:
  void Constructed() override;

public:
  std::string SettingToStr(int32_t i) const override;
  void SetSettingFromStr(int32_t i, std::string_view text) override;
  using TMNode::SetSettingFromStr;
  MNodeColour::TValueNameList GetSettingsNames(int32_t i, int32_t& first) const override;
  TFitStyle GetFitStyle() const { return TFitStyle(GetSetting(sFitStyle)); }
  void SetFitStyle(TFitStyle v) { SetSetting(sFitStyle, int32_t(v)); }
  // The acceptance window of nearest-line assignment; raises for text that
  // is no number.
  double Accept() const;

  TLines Lines;

private:
  std::string m_text[3] = {"0.1", "0.25", ""};
};

namespace LineNoForm {

// The stored line-window element among the children of Node, or nullptr.
TDOMNode* FindLineWindowNode(TDOMNode* Node);
// The document's mixture element's line window; the caller owns the result.
TLineNoForm* LoadLineNoForm(TDOMDocument* Doc);
TLineNoForm* LoadLineNoForm(TDOMNode* Node, int32_t Version);
// Where a mixture's stored window settings are: its own, unless the program
// holds them for it (a loaded project's document keeps those no window took).
extern std::function<TXMLDocument*(TMixture* Mixture)> StoredSettingsHook;
TXMLDocument* StoredSettings(TMixture* Mixture);
// The mixture's stored line window (its window settings, its file version).
TLineNoForm* LoadLineNoForm(TMixture* Mixture);
// Rewrites "Lines" and the settings of the stored element; the quantum-number
// format stays. "LineWindow child not found" when the mixture has none.
void SaveLineNoForm(TMixture* Mixture, TLineNoForm* Form);
// Finds every stored line's levels again and saves them back; the number of
// lines without a matching level (each logged).
int32_t Regenerate(TMixture* Mixture);
// Frees the states no stored line uses; the fit history goes with them.
void DeleteUnusedStates(TMixture* Mixture);
// Installs the mixture's hook and the class.
void Init();

} // namespace LineNoForm
