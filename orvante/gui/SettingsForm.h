// The base of every window whose control values, place and visibility
// travel in the project file: the window keeps them as a settings node
// (one "FormSettings" element each), takes a snapshot of itself as designed
// for the values a project does not hold, writes itself into its node when
// the project is saved and restores itself from the project's element when
// one is loaded. It also listens to every kind of model change for the
// windows built on it and selects combo-box entries by the object they
// carry or by the choice stored.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QVariant>

#include "orvante/app/Main.h"
#include "orvante/app/Settings.h"
#include "orvante/node/MNodeNotify.h"
#include "wutils/gui/HelpForm.h"

class TMNode;
class TDOMElement;
class TDOMNode;

// A window as the settings nodes see it: its frame on the screen, the work
// area of the main window's screen, and the placed mark of a help form.
class TFormGeometry : public Settings::TWindowGeometry {
public:
  explicit TFormGeometry(QWidget* form) : m_form(form) {}
  bool Visible() const override;
  int32_t Left() const override;
  int32_t Top() const override;
  int32_t Width() const override;
  int32_t Height() const override;
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
  void SetPositioned() override;
  Settings::TArea WorkArea() const override;

private:
  QWidget* m_form;
};

class TSettingsForm;

// What SaveSettings and FinishLoading are given: the element that holds the
// windows' "FormSettings" elements, and whether places and control values
// take part.
struct TSaveSettingsInfo {
  TDOMNode* Document = nullptr;
  bool Positions = false;
  bool Controls = false;
};

// The callback applied to each saved control: the control, its value's
// name, its value as text, its hint, its type, and the caller's data.
using TOnControl =
    std::function<void(QObject* component, const std::string& name, const std::string& value,
                       const std::string& hint, TSettingType type, void* data)>;
// A walk over all settings windows; false stops it.
using TOnForm = std::function<bool(TSettingsForm* form, void* data)>;

class TSettingsForm : public THelpForm, public TSettingsSource {
  Q_OBJECT
public:
  explicit TSettingsForm(QWidget* parent = nullptr);
  ~TSettingsForm() override;

  // Every change of the model, of every kind. The base forgets a settings
  // node of its own when it is destroyed.
  virtual void MNodeChange(TMNode* node, TMNodeChange change, int32_t index);

  // The class name without its first character and its last four, then
  // "Window" ("TLogForm" gives "LogWindow"); five characters or fewer give
  // "Window". Windows may answer another name.
  virtual std::string FormSettingsName() const;
  static std::string FormSettingsName(const std::string& className);

  // ---- the settings nodes
  // The snapshot of the window as designed. A window takes it at the end of
  // its constructor (TakeDesignSnapshot); one that did not takes it at the
  // first use.
  void TakeDesignSnapshot();
  TFormSettings* DefaultSettings();
  // Replaces (and frees) the snapshot.
  void SetDefaultFormSettings(TFormSettings* settings);
  // The current settings, made on first use from the window with the
  // designed values.
  TFormSettings* GetFormSettings();
  // The current node without making one (nullptr when there is none).
  TFormSettings* CurrentSettings() const { return m_formSettings; }
  // A new node built from the window (values added with their hints), with
  // the values of source copied over it when given.
  TFormSettings* MakeFormSettings(TFormSettings* source, TMNode* owner);
  bool SettingsAvailable() const { return m_settingsReady && m_formSettings; }
  // The window into a node, and a node into the window.
  virtual void WriteSettings(TFormSettings* node, bool positions, bool controls);
  void LoadSettings(TFormSettings* node, bool positions, bool controls);

  // ---- the walk over the saved controls
  void ForAllControls(const TOnControl& callback, void* data);
  void HandleComponents(QObject* root, const TOnControl& callback, void* data);
  // Reads a control's value (load false) or applies one (load true); sets
  // handled when the control is one whose value is kept. A value that does
  // not convert is logged and skipped.
  virtual void HandleComponent(QObject* component, std::string& name, std::string& value,
                               std::string& hint, bool& handled, TSettingType& type, bool load);
  // Hooks for values that are not controls.
  virtual void AddExtraVariables(TFormSettings* node) {}
  virtual void WriteExtraVariables(TFormSettings* node) {}

  // ---- combo boxes filled at run time
  // Stores a combo box's choice at once; from then on stored choices are
  // authoritative.
  void SaveComboBox(QComboBox* combo);
  // Selects the stored entry when stored choices are authoritative, else
  // the entry whose object is the default (entry 0 when none is).
  void UpdateComboBox(QComboBox* combo, const void* defaultObject);
  // Empty for entry 0, the entry's text for a later one, the typed text
  // when nothing is selected.
  static std::string ComboBoxValue(const QComboBox* combo);
  bool UseSavedCombos() const { return m_useSavedCombos; }

  // ---- the callbacks the main window runs for every settings window
  // (data: a TSaveSettingsInfo for SaveSettings and FinishLoading, nullptr
  // for the others); each answers true.
  bool ClearSettingsCB(void* data);
  bool SaveSettingsCB(void* data);
  bool FinishLoadingCB(void* data);
  bool ShowInMixture(void* data);
  bool DoUpdateActions(void* data);

  // ---- the document's registry of settings windows
  void ClearSettings() override;
  void SaveSettings(TDOMElement* formSettings, bool positions, bool controls) override;
  std::string SettingsName() const override { return FormSettingsName(); }
  void FinishLoading(TDOMElement* element, bool positions, bool controls) override;

  // ---- settings by index, as a model node offers them (from 1)
  double GetParameter(int32_t i);
  void SetParameter(int32_t i, double value);
  std::string SettingToStr(int32_t i);
  void SetSettingFromStr(int32_t i, const std::string& text);
  bool GetFlag(int32_t i);
  void SetFlag(int32_t i, bool value);
  // A list of names for setting i and the number of its first entry; the
  // base has none.
  virtual const std::vector<std::string>* GetSettingsNames(int32_t i, int32_t& first) const {
    return nullptr;
  }
  int32_t GetSetting(int32_t i);
  void SetSetting(int32_t i, int32_t value);

  // The object an entry of a selector carries.
  static void* ItemObject(const QComboBox* combo, int index);
  static QVariant ObjectData(const void* object);

protected:
  void resizeEvent(QResizeEvent* event) override;
  // Spectrum windows keep no "Visible" value.
  virtual bool KeepsVisibility() const;

  // One control's value into a node, and from it: a window that stores the
  // controls of a dialog of its own runs them over the dialog's controls.
  void AddValue(QObject* component, const std::string& name, const std::string& value,
                const std::string& hint, TSettingType type, TFormSettings* node);
  void SetValue(QObject* component, const std::string& name, const std::string& hint,
                TSettingType type, TFormSettings* node);

private:
  void Changed(TMNode* node, TMNodeChange change, int32_t index) {
    MNodeChange(node, change, index);
  }
  // The stored text of a value, false when the node has none.
  static bool StoredText(TFormSettings* node, const std::string& name, std::string& text);
  void LogSkipped(const std::string& name, const std::string& text) const;
  void FreeNodes();

  TFormSettings* m_formSettings = nullptr;
  TFormSettings* m_defaultSettings = nullptr;
  bool m_settingsReady = true;
  bool m_useSavedCombos = false;
  bool m_readingPresent = false;
};

namespace SettingsForm {
// Runs the callback on the main window first, then on every other settings
// window in the order they were made; the first false stops the walk and is
// returned. Without a main window nothing is called and the result is false.
bool ForAllSettingsForms(const TOnForm& callback, void* data);
} // namespace SettingsForm
