/*
 * Adds text, type and hints to a node's numbered settings and parameters, and stores a window's
 * geometry as settings. Texts, types and hints live in arrays parallel to the base node's values,
 * and SetNSettings and SetNParameters must keep their lengths in step. A text setting keeps its
 * content in the text array, while its number serves only to signal a change. Saved geometry is
 * checked against the work area before a window takes it.
 */
#include "orvante/app/Settings.h"

#include <cmath>
#include <limits>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/node/MNodeRegistry.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "utils/xml/ovDOM.h"

ORV_CLASS_INFO(TStringMNode, "")
ORV_CLASS_INFO(TFormSettings, "", Props::Setting("Left", TFormSettings::sLeft),
               Props::Setting("Top", TFormSettings::sTop),
               Props::Setting("Width", TFormSettings::sWidth),
               Props::Setting("Height", TFormSettings::sHeight))

// ---- TStringMNode

int32_t TStringMNode::AddSetting(const std::string& name, TSettingType type,
                                 const std::string& defaultText, bool onlyIfNew) {
  // An existing setting keeps its value and type; the default is not applied to it.
  if (onlyIfNew) {
    const int32_t i = IndexOfSetting(name);
    if (i >= 0) return i;
  }
  switch (type) {
  case TSettingType::stDouble: {
    // Text that does not read as a number leaves the parameter at NaN. For this type the returned
    // index counts parameters, not settings.
    double value = std::numeric_limits<double>::quiet_NaN();
    double read = 0;
    if (MathSup::TryStrToFloatEx(defaultText, read)) value = read;
    const int32_t i = AddParameter(name, value, 0);
    SetParameter(i, value);
    return i;
  }
  case TSettingType::stInteger: {
    const int32_t i = TStreamableMNode::AddSetting(name, "0");
    // The type must be set before the text is read, because SetSettingFromStr chooses its branch
    // by it.
    m_settingsType[size_t(i)] = TSettingType::stInteger;
    SetSettingFromStr(i, defaultText);
    return i;
  }
  case TSettingType::stString:
  default: {
    // New settings start as strings (SetNSettings), so the default is read
    // as the text it is.
    const int32_t i = TStreamableMNode::AddSetting(name, defaultText);
    m_settingsType[size_t(i)] = TSettingType::stString;
    return i;
  }
  }
}

TSettingType TStringMNode::SettingsType(int32_t i) const {
  RangeCheck(i, 0, int64_t(m_settingsType.size()) - 1);
  return m_settingsType[size_t(i)];
}

void TStringMNode::SetSettingsType(int32_t i, TSettingType type) {
  RangeCheck(i, 0, int64_t(m_settingsType.size()) - 1);
  m_settingsType[size_t(i)] = type;
}

const std::string& TStringMNode::SettingsHints(int32_t i) const {
  RangeCheck(i, 0, int64_t(m_settingsHints.size()) - 1);
  return m_settingsHints[size_t(i)];
}

void TStringMNode::SetSettingsHints(int32_t i, const std::string& hint) {
  RangeCheck(i, 0, int64_t(m_settingsHints.size()) - 1);
  m_settingsHints[size_t(i)] = hint;
}

const std::string& TStringMNode::ParametersHints(int32_t i) const {
  RangeCheck(i, 0, int64_t(m_parametersHints.size()) - 1);
  return m_parametersHints[size_t(i)];
}

void TStringMNode::SetParametersHints(int32_t i, const std::string& hint) {
  RangeCheck(i, 0, int64_t(m_parametersHints.size()) - 1);
  m_parametersHints[size_t(i)] = hint;
}

void TStringMNode::SetSetting(int32_t i, int32_t value) {
  ModifySetting(i, value, false, true);
}

void TStringMNode::SetParameter(int32_t i, double value) {
  ModifyParameter(i, value, false, true);
}

std::string TStringMNode::SettingToStr(int32_t i) const {
  if (SettingsType(i) == TSettingType::stInteger) return IntToStr(GetSetting(i));
  return m_settingsStrings[size_t(i)];
}

void TStringMNode::SetSettingFromStr(int32_t i, std::string_view text) {
  if (SettingsType(i) == TSettingType::stInteger) {
    const int32_t value = StrToInt(text); // raises before anything changes
    SetSetting(i, value);
    // The text is rebuilt from the stored number, so both arrays agree whatever way the input was
    // written.
    m_settingsStrings[size_t(i)] = SettingToStr(i);
    return;
  }
  // Setting the same text again is no change and leaves the number alone.
  if (m_settingsStrings[size_t(i)] == text) return;
  m_settingsStrings[size_t(i)] = std::string(text);
  // The number flips between 0 and 1 so that each new text reaches ModifySetting as a different
  // value. The text is stored first, so whatever reacts to the change can already read it.
  SetSetting(i, 1 - GetSetting(i));
}

std::string TStringMNode::HelpOnSetting(int32_t i) const {
  return SettingsHints(i);
}

std::string TStringMNode::HelpOnParameter(int32_t i) const {
  return ParametersHints(i);
}

void TStringMNode::SetNSettings(int32_t n) {
  // The declared settings come with the node; those added later are texts
  // until AddSetting says otherwise.
  const TSettingType added = NSettings() == 0 && m_settingsType.size() <= 1
                                 ? TSettingType::stInteger
                                 : TSettingType::stString;
  // Called after the type for new entries is chosen, since that choice reads the count changed
  // here.
  TStreamableMNode::SetNSettings(n);
  // One more entry than n, because index 0 is in use too.
  const size_t len = size_t(n) + 1;
  m_settingsStrings.resize(len);
  // Only new entries take the chosen type; growing by one later setting adds one stString and
  // leaves the earlier types as they were.
  m_settingsType.resize(len, added);
  m_settingsHints.resize(len);
}

void TStringMNode::SetNParameters(int32_t n) {
  TStreamableMNode::SetNParameters(n);
  m_parametersHints.resize(size_t(n) + 1);
}

int32_t TStringMNode::ReadProperties(TDOMElement* element, bool reportUnread) {
  // The base class is told not to report unread properties yet, as the Parameter elements are
  // still to be taken below.
  int32_t count = TStreamableMNode::ReadProperties(element, false);
  TDOMNode* next = nullptr;
  for (TDOMNode* c = element->GetFirstChild(); c; c = next) {
    // Fetched before the body runs, since the element may be deleted there.
    next = c->NextSibling();
    if (c->NodeType() != ELEMENT_NODE) continue;
    auto* e = static_cast<TDOMElement*>(c);
    if (!SameText(e->NodeName(), "Parameter")) continue;
    if (!e->GetAttributeNode("Name")) continue;
    const int32_t i = IndexOfParameter(e->GetAttribute("Name"));
    // Unknown names and index 0 stay in the element and so remain for the unread count at the end.
    if (i < 1) continue;
    count += ReadFloatableDOMNode(i, MNode::FloatToFileStr(GetDefaultParameters(i)), e);
    // Removal marks the element as read; the detached node belongs to this code and is freed here.
    delete element->RemoveChild(e);
  }
  if (reportUnread) count += NUnreadProperties(element);
  return count;
}

// ---- TFormSettings

void TFormSettings::LoadFromForm(const Settings::TWindowGeometry& form, bool keepPosition) {
  // A hidden window, or one whose position is not to be kept, is stored as zeros, which
  // RestoreForm refuses for any positive MPX.
  const bool keep = keepPosition && form.Visible();
  SetSetting(sLeft, keep ? form.Left() : 0);
  SetSetting(sTop, keep ? form.Top() : 0);
  SetSetting(sWidth, keep ? form.Width() : 0);
  SetSetting(sHeight, keep ? form.Height() : 0);
}

bool TFormSettings::RestoreForm(Settings::TWindowGeometry& form) const {
  using Settings::MPX;
  const Settings::TArea area = form.WorkArea();
  // 64-bit values keep the sums below from overflowing on extreme stored numbers.
  const int64_t l = GetSetting(sLeft), t = GetSetting(sTop);
  const int64_t w = GetSetting(sWidth), h = GetSetting(sHeight);
  // More than MPX of the window must reach into the area from each side. With MPX = 20, an area
  // from 0 to 1000 and a width of 300, Left may run from -279 to 979.
  const bool fits = w >= MPX && h >= MPX && l + MPX < area.Right && l + w - MPX > area.Left &&
                    t + h - MPX > area.Top && t + MPX < area.Bottom;
  // The window is left untouched, and the caller learns from false that it must place it.
  if (!fits) return false;
  form.SetBounds(int32_t(l), int32_t(t), int32_t(w), int32_t(h));
  form.SetPositioned();
  return true;
}

namespace Settings {
void Init() {
  MNode::RegisterClass<TFormSettings, TMixture>();
}
} // namespace Settings
