#include "orvante/gui/SettingsForm.h"

#include <algorithm>

#include "orvante/app/Settings.h"
#include "orvante/node/MNode.h"

TSettingsForm::TSettingsForm(QWidget* parent) : THelpForm(parent) {
  MNode::AddMNodeNotification(OnMNodeChange::Of<&TSettingsForm::Changed>(this));
}

TSettingsForm::~TSettingsForm() {
  MNode::RemoveMNodeNotification(OnMNodeChange::Of<&TSettingsForm::Changed>(this));
}

void TSettingsForm::MNodeChange(TMNode* node, TMNodeChange change, int32_t) {
  if (change != TMNodeChange::mnDestroy) return;
  m_settingsNodes.erase(std::remove_if(m_settingsNodes.begin(), m_settingsNodes.end(),
                                       [node](TFormSettings* s) { return s == node; }),
                        m_settingsNodes.end());
}

std::string TSettingsForm::FormSettingsName(const std::string& className) {
  if (className.size() <= 5) return "Window";
  return className.substr(1, className.size() - 5) + "Window";
}

std::string TSettingsForm::FormSettingsName() const {
  return FormSettingsName(metaObject()->className());
}

QVariant TSettingsForm::ObjectData(const void* object) {
  return QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(object));
}

void* TSettingsForm::ItemObject(const QComboBox* combo, int index) {
  return reinterpret_cast<void*>(combo->itemData(index).value<quintptr>());
}

void TSettingsForm::UpdateComboBox(QComboBox* combo, const void* defaultObject) {
  int index = 0;
  for (int i = 0; i < combo->count(); ++i)
    if (ItemObject(combo, i) == defaultObject) {
      index = i;
      break;
    }
  combo->setCurrentIndex(combo->count() > 0 ? index : -1);
}
