// Window settings as model nodes, so that they travel inside the project
// file: a node whose values are named and typed at run time (integers and
// strings as settings, doubles as parameters), and the one that holds a
// window's place and size and the values of its controls. Changing them
// notifies listeners but never marks the project modified.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvante/engine/NodeBases.h"

enum class TSettingType : uint8_t { stInteger, stDouble, stString };

class TStringMNode : public TStreamableMNode {
  ORV_CLASS(TStringMNode, TStreamableMNode)
public:
  using TStreamableMNode::TStreamableMNode;

  // Adds a value and returns its setting index (integer, string) or its
  // parameter index (double; a default that is no number gives NaN). With
  // onlyIfNew an existing setting of that name is returned unchanged.
  int32_t AddSetting(const std::string& name, TSettingType type, const std::string& defaultText,
                     bool onlyIfNew);
  using TStreamableMNode::AddSetting;

  TSettingType SettingsType(int32_t i) const;
  void SetSettingsType(int32_t i, TSettingType type);
  const std::string& SettingsHints(int32_t i) const;
  void SetSettingsHints(int32_t i, const std::string& hint);
  const std::string& ParametersHints(int32_t i) const;
  void SetParametersHints(int32_t i, const std::string& hint);

  void SetSetting(int32_t i, int32_t value) override;
  void SetParameter(int32_t i, double value) override;
  std::string SettingToStr(int32_t i) const override;
  // An integer by the standard conversion (its error on bad text, the value
  // kept); a string only when the text differs, flipping the integer so the
  // ordinary setting notification tells of the change.
  void SetSettingFromStr(int32_t i, std::string_view text) override;
  using TStreamableMNode::SetSettingFromStr;
  bool IsSettingEnum(int32_t i) const override { return false; }
  std::string HelpOnSetting(int32_t i) const override;
  std::string HelpOnParameter(int32_t i) const override;
  void SetNSettings(int32_t n) override;
  void SetNParameters(int32_t n) override;
  // Also reads back the doubles the node has from "Parameter" children;
  // one for a name the node lacks stays and counts as unread.
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;

private:
  std::vector<std::string> m_settingsStrings;
  std::vector<TSettingType> m_settingsType;
  std::vector<std::string> m_settingsHints;
  std::vector<std::string> m_parametersHints;
};

namespace Settings {
// The least width and height of a window that is restored, and the least
// overlap of its rectangle with the work area, in pixels.
inline constexpr int32_t MPX = 50;

// Left, top, right and bottom; right and bottom excluded.
struct TArea {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};
// What the settings need of a window.
class TWindowGeometry {
public:
  virtual ~TWindowGeometry() = default;
  virtual bool Visible() const = 0;
  virtual int32_t Left() const = 0;
  virtual int32_t Top() const = 0;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  // Left, top, width and height in one call.
  virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) = 0;
  // Marks a help form as placed, so that its first showing leaves it.
  virtual void SetPositioned() {}
  // The work area of the screen of the main window.
  virtual TArea WorkArea() const = 0;
};

void Init();
} // namespace Settings

class TFormSettings : public TStringMNode {
  ORV_CLASS(TFormSettings, TStringMNode)
public:
  enum TIndex : int32_t { sLeft = 1, sTop, sWidth, sHeight };
  using TStringMNode::TStringMNode;

  // The window's rectangle when keepPosition and it is shown, else zeros
  // (a hidden window's place is never restored).
  void LoadFromForm(const Settings::TWindowGeometry& form, bool keepPosition);
  // Puts the stored rectangle on the window when it fits the work area;
  // false (the window untouched) when it does not.
  bool RestoreForm(Settings::TWindowGeometry& form) const;
};
