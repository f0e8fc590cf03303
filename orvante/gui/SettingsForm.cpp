#include "orvante/gui/SettingsForm.h"

#include <algorithm>

#include "orvante/node/MNode.h"
#include "wutils/gui/WCompat.h"

bool TFormGeometry::Visible() const {
  return m_form->isVisible();
}
int32_t TFormGeometry::Left() const {
  return WCompat::ScreenBounds(m_form).left();
}
int32_t TFormGeometry::Top() const {
  return WCompat::ScreenBounds(m_form).top();
}
int32_t TFormGeometry::Width() const {
  return WCompat::ScreenBounds(m_form).width();
}
int32_t TFormGeometry::Height() const {
  return WCompat::ScreenBounds(m_form).height();
}

void TFormGeometry::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  WCompat::SetScreenBounds(m_form, QRect(left, top, width, height));
}

void TFormGeometry::SetPositioned() {
  if (auto* help = qobject_cast<THelpForm*>(m_form)) help->Positioned = true;
}

Settings::TArea TFormGeometry::WorkArea() const {
  const QRect a = WCompat::ScreenAreaFor(nullptr);
  return Settings::TArea{a.left(), a.top(), a.left() + a.width(), a.top() + a.height()};
}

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
