// The window base between the help form and the child form: it listens to
// every kind of model change for the windows built on it, forgets its own
// settings nodes when they go, names its settings after its class, and
// selects combo-box entries by the object they carry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QComboBox>
#include <QVariant>

#include "orvante/app/Settings.h"
#include "orvante/node/MNodeNotify.h"
#include "wutils/gui/HelpForm.h"

class TMNode;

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

class TSettingsForm : public THelpForm {
  Q_OBJECT
public:
  explicit TSettingsForm(QWidget* parent = nullptr);
  ~TSettingsForm() override;

  // Every change of the model, of every kind. The base forgets a settings
  // node of its own when it is destroyed.
  virtual void MNodeChange(TMNode* node, TMNodeChange change, int32_t index);

  // The class name without its first character and its last four, then
  // "Window" ("TLogForm" gives "LogWindow"); five characters or fewer give
  // "Window".
  std::string FormSettingsName() const;
  static std::string FormSettingsName(const std::string& className);

  // Selects the entry whose object is the default (entry 0 when none is).
  void UpdateComboBox(QComboBox* combo, const void* defaultObject);

  // The settings nodes this window uses (not owned: the project owns them).
  void AddSettingsNode(TFormSettings* node) { m_settingsNodes.push_back(node); }
  const std::vector<TFormSettings*>& SettingsNodes() const { return m_settingsNodes; }

  // The object an entry of a selector carries.
  static void* ItemObject(const QComboBox* combo, int index);
  static QVariant ObjectData(const void* object);

private:
  void Changed(TMNode* node, TMNodeChange change, int32_t index) {
    MNodeChange(node, change, index);
  }
  std::vector<TFormSettings*> m_settingsNodes;
};
