/*
 * Keeps a window's place, visibility and control values in a settings node that is saved with the
 * project and applied again on loading. A walk over the named children turns each control into
 * text through HandleComponent, and the same method, called with load set, puts text back. Each
 * window holds two nodes: the design snapshot, which supplies the defaults, and the current
 * settings, which start from it. Saving writes the controls into the current node and that node
 * into XML; loading fills a fresh node from XML and then sets the controls. ClearSettings must
 * come before a load, since FinishLoading leaves an existing node alone.
 */
#include "orvante/gui/SettingsForm.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QResizeEvent>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "orvante/node/Global.h"
#include "orvante/node/MNode.h"
#include "utils/MathSup.h"
#include "utils/PropHelp.h"
#include "utils/RunTime.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"
#include "wutils/gui/AlignEdit.h"
#include "wutils/gui/NewSpin.h"
#include "wutils/gui/QuantumSpin.h"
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

// Takes the same screen coordinates that the four getters report, so a stored place can be handed
// back as it was read.
void TFormGeometry::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  WCompat::SetScreenBounds(m_form, QRect(left, top, width, height));
}

// The flag exists only on THelpForm windows; the dynamic property marks a window of any kind.
void TFormGeometry::SetPositioned() {
  if (auto* help = qobject_cast<THelpForm*>(m_form)) help->Positioned = true;
  m_form->setProperty("orvantePositioned", true);
}

Settings::TArea TFormGeometry::WorkArea() const {
  const QRect a = WCompat::ScreenAreaFor(nullptr);
  // Right and bottom are computed because QRect::right() is one less than left plus width: an area
  // from 0 with width 1920 gives 1920 here, where right() would say 1919.
  return Settings::TArea{a.left(), a.top(), a.left() + a.width(), a.top() + a.height()};
}

namespace {

std::string Str(const QString& s) {
  return s.toStdString();
}
QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

const char* BoolText(bool b) {
  return b ? "True" : "False";
}

// Accepts a whole number with blanks around it and nothing else: " 12 " gives 12, while "12a",
// "+5", an empty text and a number beyond 32 bits fail. After "12a" value may already hold 12, so
// callers must not use it on false.
bool ReadInt(const std::string& text, int32_t& value) {
  const std::string t = Trim(text);
  const char* end = t.data() + t.size();
  auto [p, ec] = std::from_chars(t.data(), end, value);
  return ec == std::errc() && p == end && !t.empty();
}

// Containers that only lay controls out: their children belong to the window
// as much as those placed on it directly, so an unnamed one is walked
// through rather than skipped.
bool IsLayoutContainer(const QObject* o) {
  if (qobject_cast<const QMenuBar*>(o) || qobject_cast<const QMenu*>(o) ||
      qobject_cast<const QToolBar*>(o) || qobject_cast<const QStatusBar*>(o) ||
      qobject_cast<const QSplitter*>(o))
    return true;
  // Compared by exact class, because a cast to QWidget would succeed for every widget and the walk
  // would then enter unnamed controls of all kinds.
  const QMetaObject* m = o->metaObject();
  return m == &QWidget::staticMetaObject || m == &QFrame::staticMetaObject;
}

} // namespace

TSettingsForm::TSettingsForm(QWidget* parent) : THelpForm(parent) {
  // The window keeps plain pointers to nodes that others may destroy, and this notification is how
  // it hears of it.
  MNode::AddMNodeNotification(OnMNodeChange::Of<&TSettingsForm::Changed>(this));
  SettingsForm::Register(this);
}

// The notification is removed before FreeNodes, so deleting the nodes no longer reports to a
// window that is half gone.
TSettingsForm::~TSettingsForm() {
  SettingsForm::Unregister(this);
  MNode::RemoveMNodeNotification(OnMNodeChange::Of<&TSettingsForm::Changed>(this));
  FreeNodes();
}

void TSettingsForm::FreeNodes() {
  // A node shown in the model belongs to the mixture.
  if (m_formSettings && !m_formSettings->Owner()) delete m_formSettings;
  m_formSettings = nullptr;
  delete m_defaultSettings;
  m_defaultSettings = nullptr;
}

// Forgets a node that is being destroyed, for instance with the mixture that owns it.
// GetFormSettings then makes a new one when next asked.
void TSettingsForm::MNodeChange(TMNode* node, TMNodeChange change, int32_t) {
  if (change != TMNodeChange::mnDestroy || !node) return;
  if (node == m_formSettings) m_formSettings = nullptr;
  if (node == m_defaultSettings) m_defaultSettings = nullptr;
}

// Drops the leading letter and the last four, five characters in all: "TResidualForm" has 13, so 8
// are kept from the second on, giving "ResidualWindow". The endings are not checked, so class
// names are expected to follow that pattern.
std::string TSettingsForm::FormSettingsName(const std::string& className) {
  if (className.size() <= 5) return "Window";
  return className.substr(1, className.size() - 5) + "Window";
}

std::string TSettingsForm::FormSettingsName() const {
  return FormSettingsName(metaObject()->className());
}

bool TSettingsForm::KeepsVisibility() const {
  // Asked by class name, so this file needs no declaration of that window. For such windows
  // "Visible" is neither written nor restored.
  return !inherits("TPlotForm");
}

// ---------------------------------------------------------------------------
// The settings nodes

void TSettingsForm::TakeDesignSnapshot() {
  // With no source the node keeps what the controls show at this moment, so the call belongs at
  // the end of a window's construction.
  SetDefaultFormSettings(MakeFormSettings(nullptr, nullptr));
}

// If no snapshot was taken during construction, whatever the controls hold at the first call
// becomes the design.
TFormSettings* TSettingsForm::DefaultSettings() {
  if (!m_defaultSettings) TakeDesignSnapshot();
  return m_defaultSettings;
}

// The window owns the node it is given. Passing the one already installed must change nothing, or
// it would be deleted and then kept.
void TSettingsForm::SetDefaultFormSettings(TFormSettings* settings) {
  if (settings == m_defaultSettings) return;
  delete m_defaultSettings;
  m_defaultSettings = settings;
}

TFormSettings* TSettingsForm::GetFormSettings() {
  if (!m_formSettings) m_formSettings = MakeFormSettings(DefaultSettings(), nullptr);
  return m_formSettings;
}

TFormSettings* TSettingsForm::MakeFormSettings(TFormSettings* source, TMNode* owner) {
  // While this is false AddValue adds entries instead of looking them up, so the order of the walk
  // fixes the indexes by which settings are later read. It goes back to true on both ways out.
  m_settingsReady = false;
  TFormSettings* node = TMNode::New<TFormSettings>(owner);
  try {
    node->SetName(FormSettingsName());
    // Controls must be true here: with false WriteSettings would ask for the design, whose making
    // leads back into this method.
    WriteSettings(node, true, true);
  } catch (...) {
    m_settingsReady = true;
    // A node with an owner is left to that owner; only one made without an owner is deleted here.
    if (!owner) delete node;
    throw;
  }
  m_settingsReady = true;
  // Applied last, so the source's values replace those just read from the controls, while the
  // entries and hints made by the walk remain.
  if (source) node->GetAll(source);
  return node;
}

void TSettingsForm::WriteSettings(TFormSettings* node, bool positions, bool controls) {
  // When control values are not wanted, the node goes back to the design instead of keeping what
  // it held. Settings and parameters count from 1, and the smaller count is the limit because a
  // control added later may be in only one of the two nodes.
  if (!controls) {
    TFormSettings* design = DefaultSettings();
    node->SetComment("");
    for (int32_t i = 1; i <= std::min(node->NSettings(), design->NSettings()); ++i)
      node->SetSettingFromStr(i, design->SettingToStr(i));
    for (int32_t i = 1; i <= std::min(node->GetNParameters(), design->GetNParameters()); ++i)
      node->SetParameter(i, design->GetParameter(i));
  }
  if (KeepsVisibility())
    AddValue(this, "Visible", BoolText(positions && isVisible()), "Is Window Visible",
             TSettingType::stString, node);
  if (controls) {
    ForAllControls(
        [this](QObject* c, const std::string& name, const std::string& value,
               const std::string& hint, TSettingType type, void* data) {
          AddValue(c, name, value, hint, type, static_cast<TFormSettings*>(data));
        },
        node);
    AddExtraVariables(node);
  }
  node->LoadFromForm(TFormGeometry(this), positions);
}

// Numbers go to the node's parameters, all other types to its settings. An entry is added while
// the node is being built or when the name is unknown; otherwise the existing one is overwritten.
void TSettingsForm::AddValue(QObject*, const std::string& name, const std::string& value,
                             const std::string& hint, TSettingType type, TFormSettings* node) {
  if (type == TSettingType::stDouble) {
    // Text that is no number, such as an empty field, is stored as NaN rather than keeping the
    // earlier value.
    double x = std::nan("");
    double read = 0;
    if (MathSup::TryStrToFloatEx(Trim(value), read)) x = read;
    int32_t i = node->IndexOfParameter(name);
    // A control made after the window was built is added like the others,
    // so that it is saved too.
    if (!m_settingsReady || i < 0) {
      i = node->AddSetting(name, TSettingType::stDouble, value, false);
      node->SetParametersHints(i, hint);
    }
    node->SetParameter(i, x);
    return;
  }
  int32_t i = node->IndexOfSetting(name);
  if (!m_settingsReady || i < 0) {
    i = node->AddSetting(name, type, value, false);
    node->SetSettingsHints(i, hint);
    return;
  }
  try {
    node->SetSettingFromStr(i, value);
  } catch (const EConvertError&) {
    LogSkipped(name, value);
  }
}

// Parameters are searched before settings, so a name found in both gives the parameter. On false
// the text is untouched.
bool TSettingsForm::StoredText(TFormSettings* node, const std::string& name, std::string& text) {
  const int32_t p = node->IndexOfParameter(name);
  if (p >= 0) {
    text = FloatToStr(node->GetParameter(p));
    return true;
  }
  const int32_t s = node->IndexOfSetting(name);
  if (s < 0) return false;
  text = node->SettingToStr(s);
  return true;
}

void TSettingsForm::SetValue(QObject* component, const std::string& name, const std::string& hint,
                             TSettingType type, TFormSettings* node) {
  std::string stored;
  if (!StoredText(node, name, stored)) return;
  // HandleComponent takes these by reference and an override may change them, so the second call
  // gets fresh copies.
  std::string present, n = name, h = hint;
  bool handled = false;
  TSettingType t = type;
  // What the control shows, not what a hidden window keeps for it.
  m_readingPresent = true;
  HandleComponent(component, n, present, h, handled, t, false);
  m_readingPresent = false;
  // A control that already shows the stored value is not written, which spares its change signals
  // and the commands tied to them. Without m_readingPresent a combo box of a hidden window would
  // report the stored value itself, compare equal and never be set.
  if (handled && present == stored) return;
  n = name;
  h = hint;
  handled = false;
  t = type;
  HandleComponent(component, n, stored, h, handled, t, true);
}

void TSettingsForm::LogSkipped(const std::string& name, const std::string& text) const {
  Worker::Log().WriteLn(FormSettingsName() + ": the stored value of " + name + ", \"" + text +
                        "\", is not valid and was not restored");
}

void TSettingsForm::LoadSettings(TFormSettings* node, bool positions, bool controls) {
  if (controls) {
    ForAllControls(
        [this](QObject* c, const std::string& name, const std::string&, const std::string& hint,
               TSettingType type,
               void* data) { SetValue(c, name, hint, type, static_cast<TFormSettings*>(data)); },
        node);
    // From here on UpdateComboBox prefers the stored choice when a list is filled.
    m_useSavedCombos = true;
    WriteExtraVariables(node);
  }
  // Place and visibility come after the controls, so a window shown here already has its restored
  // values; the residual window, for one, plots as soon as it is shown.
  if (positions) {
    TFormGeometry geometry(this);
    node->RestoreForm(geometry);
    if (KeepsVisibility()) {
      const int32_t v = node->IndexOfSetting("Visible");
      if (v >= 0) {
        bool visible = false;
        const std::string text = node->SettingToStr(v);
        if (PropHelp::TryStrToBoolean(text, visible))
          setVisible(visible);
        else
          LogSkipped("Visible", text);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The walk over controls

void TSettingsForm::ForAllControls(const TOnControl& callback, void* data) {
  HandleComponents(this, callback, data);
}

// Descends into a named child whether or not it has a value of its own, which is how controls on a
// named panel are found. Names are stored without their container, so they have to be unique
// within the window. Separate windows are skipped together with everything in them.
void TSettingsForm::HandleComponents(QObject* root, const TOnControl& callback, void* data) {
  for (QObject* c : root->children()) {
    const QString objectName = c->objectName();
    // Qt's own parts of a control carry "qt_" names.
    if (objectName.startsWith(QLatin1String("qt_"))) continue;
    if (auto* w = qobject_cast<QWidget*>(c); w && w->isWindow()) continue;
    if (objectName.isEmpty()) {
      if (IsLayoutContainer(c)) HandleComponents(c, callback, data);
      continue;
    }
    std::string hint;
    if (auto* w = qobject_cast<QWidget*>(c))
      hint = Str(w->toolTip());
    else if (auto* a = qobject_cast<QAction*>(c))
      hint = Str(a->statusTip());
    std::string name = Str(objectName), value;
    TSettingType type = TSettingType::stString;
    bool handled = false;
    HandleComponent(c, name, value, hint, handled, type, false);
    if (handled) callback(c, name, value, hint, type, data);
    HandleComponents(c, callback, data);
  }
}

void TSettingsForm::HandleComponent(QObject* component, std::string& name, std::string& value,
                                    std::string&, bool& handled, TSettingType&, bool load) {
  // The first cast that succeeds decides, so a type derived from another one in this chain has to
  // be tested before it. Texts that do not fit are logged and leave the control as it was; types
  // that match nothing are reported as not handled.
  handled = true;
  auto readBool = [&](bool& b) {
    if (PropHelp::TryStrToBoolean(value, b)) return true;
    LogSkipped(name, value);
    return false;
  };
  if (auto* q = qobject_cast<TQuantumSpin*>(component)) {
    if (!load) {
      value = Str(q->Text());
      // The hook may turn the number into "all", which is kept; any other text it gives is
      // replaced by the plain number. Loading "all" sets the minimum. Text that fails the check is
      // stored as it stands.
      if (q->CheckText(q->Text(), false)) {
        if (q->OnSetIntegerValue) q->OnSetIntegerValue(q, q->CurrentValue(), value);
        if (value != "all") value = std::to_string(q->CurrentValue());
      }
    } else if (value == "all") {
      q->SetValue(q->MinValue);
    } else {
      int32_t v = 0;
      if (ReadInt(value, v))
        q->SetValue(v);
      else
        LogSkipped(name, value);
    }
  } else if (auto* s = qobject_cast<TSpinBox*>(component)) {
    if (!load) {
      value = Str(s->Text());
      if (s->OnSetIntegerValue && s->CheckText(s->Text(), false))
        s->OnSetIntegerValue(s, s->CurrentValue(), value);
    } else if (s->CheckText(Q(value), false)) {
      s->SetText(Q(value));
    } else {
      LogSkipped(name, value);
    }
  } else if (auto* e = qobject_cast<TCustomEditExtra*>(component)) {
    // Spin boxes of real numbers and edits with a button or a check box.
    if (!load)
      value = Str(e->Text());
    else
      e->SetText(Q(value));
  } else if (auto* line = qobject_cast<QLineEdit*>(component)) {
    if (!load)
      value = Str(line->text());
    else
      line->setText(Q(value));
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(component)) {
    if (!load)
      value = Str(memo->toPlainText());
    else
      memo->setPlainText(Q(value));
  } else if (auto* spin = qobject_cast<QSpinBox*>(component)) {
    if (!load) {
      value = std::to_string(spin->value());
    } else {
      int32_t v = 0;
      if (ReadInt(value, v))
        spin->setValue(v);
      else
        LogSkipped(name, value);
    }
  } else if (auto* dspin = qobject_cast<QDoubleSpinBox*>(component)) {
    if (!load) {
      value = FloatToStr(dspin->value());
    } else {
      double v = 0;
      if (MathSup::TryStrToFloatEx(Trim(value), v))
        dspin->setValue(v);
      else
        LogSkipped(name, value);
    }
  } else if (auto* check = qobject_cast<QCheckBox*>(component)) {
    bool b = false;
    if (!load)
      value = BoolText(check->isChecked());
    else if (readBool(b))
      check->setChecked(b);
  } else if (auto* combo = qobject_cast<QComboBox*>(component)) {
    if (!load) {
      std::string stored;
      if (!m_readingPresent && !isVisible() && m_useSavedCombos && m_formSettings &&
          StoredText(m_formSettings, name, stored))
        value = stored; // a hidden window's list may not be filled
      else
        value = ComboBoxValue(combo);
    } else {
      // An empty text stands for the first entry, as ComboBoxValue writes it. A text the list does
      // not hold leaves the current entry.
      if (value.empty() && combo->count() > 0) combo->setCurrentIndex(0);
      const int i = combo->findText(Q(value), Qt::MatchExactly | Qt::MatchCaseSensitive);
      if (i >= 0) combo->setCurrentIndex(i);
    }
  } else if (auto* tool = qobject_cast<QToolButton*>(component)) {
    // A speed button keeps its state only inside a group of its own kind.
    QButtonGroup* group = tool->group();
    if (!tool->isCheckable() || !group || !group->exclusive()) {
      handled = false;
      return;
    }
    bool b = false;
    if (!load)
      value = BoolText(tool->isChecked());
    else if (readBool(b))
      tool->setChecked(b);
  } else if (auto* radio = qobject_cast<QRadioButton*>(component)) {
    bool b = false;
    if (!load)
      value = BoolText(radio->isChecked());
    else if (readBool(b))
      radio->setChecked(b);
  } else if (auto* action = qobject_cast<QAction*>(component)) {
    // Plain menu commands have no state to keep, so only checkable actions are stored.
    if (!action->isCheckable()) {
      handled = false;
      return;
    }
    bool b = false;
    if (!load)
      value = BoolText(action->isChecked());
    else if (readBool(b))
      action->setChecked(b);
  } else {
    handled = false;
  }
}

// ---------------------------------------------------------------------------
// Combo boxes

std::string TSettingsForm::ComboBoxValue(const QComboBox* combo) {
  const int i = combo->currentIndex();
  // The first entry is stored as an empty text, so it stays the first even if its wording changes.
  // With the list "A", "B" and index 1 the result is "B"; with no entry chosen it is whatever the
  // box shows.
  if (i == 0) return std::string();
  if (i > 0) return Str(combo->itemText(i));
  return Str(combo->currentText());
}

// Puts the present choice into the node so that UpdateComboBox finds it again after the list has
// been refilled.
void TSettingsForm::SaveComboBox(QComboBox* combo) {
  TFormSettings* node = GetFormSettings();
  const std::string name = Str(combo->objectName());
  const int32_t s = node->IndexOfSetting(name);
  if (s >= 0) node->SetSettingFromStr(s, ComboBoxValue(combo));
  m_useSavedCombos = true;
}

// Restores a choice after the list is filled: the stored text first, otherwise the entry that
// carries defaultObject, otherwise the first. A stored text no longer in the list gives -1, raised
// to 0. An empty list is left alone and the stored choice waits for the next call.
void TSettingsForm::UpdateComboBox(QComboBox* combo, const void* defaultObject) {
  if (combo->count() == 0) return;
  std::string stored;
  if (m_useSavedCombos && !combo->objectName().isEmpty() &&
      StoredText(GetFormSettings(), Str(combo->objectName()), stored)) {
    const int i =
        stored.empty() ? 0 : combo->findText(Q(stored), Qt::MatchExactly | Qt::MatchCaseSensitive);
    combo->setCurrentIndex(std::max(i, 0));
    return;
  }
  int index = 0;
  if (defaultObject)
    for (int i = 0; i < combo->count(); ++i)
      if (ItemObject(combo, i) == defaultObject) {
        index = i;
        break;
      }
  combo->setCurrentIndex(index);
}

// Stores only the address, so the object must outlive the list entry. ItemObject reads it back,
// and an entry without data gives null.
QVariant TSettingsForm::ObjectData(const void* object) {
  return QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(object));
}

void* TSettingsForm::ItemObject(const QComboBox* combo, int index) {
  return reinterpret_cast<void*>(combo->itemData(index).value<quintptr>());
}

// ---------------------------------------------------------------------------
// Saving and loading with the project

void TSettingsForm::ClearSettings() {
  // Only the current node goes; the design snapshot stays for the next project. A node owned by
  // the mixture is forgotten, not deleted.
  if (m_formSettings && !m_formSettings->Owner()) delete m_formSettings;
  m_formSettings = nullptr;
}

void TSettingsForm::SaveSettings(TDOMElement* formSettings, bool positions, bool controls) {
  TFormSettings* node = GetFormSettings();
  // The node is brought up to date even when nothing goes into XML, which is the case for a node
  // the mixture owns, for a call with both flags false and for a missing parent element.
  WriteSettings(node, positions, controls);
  if (node->Owner() || !(positions || controls) || !formSettings) return;
  TDOMElement* e = node->WriteProperties(formSettings, false, false);
  if (!e) return;
  // FinishLoadingCB finds the window's element by this attribute. It is set before the test for an
  // empty element, which therefore allows for one attribute.
  e->SetAttribute("Name", FormSettingsName());
  // A window whose values all equal its design leaves no element.
  if (!e->GetFirstChild() && e->NAttributes() <= 1) delete formSettings->RemoveChild(e);
}

void TSettingsForm::FinishLoading(TDOMElement* element, bool positions, bool controls) {
  if (m_formSettings) return;
  // Starting from the design supplies the values that the element leaves out. With no element at
  // all, the window returns to its design.
  m_formSettings = MakeFormSettings(DefaultSettings(), nullptr);
  if (element) {
    try {
      m_formSettings->ReadProperties(element, false);
    } catch (const EConvertError& e) {
      // The load goes on with the values read so far: the project itself
      // must not fail for a window's place.
      Worker::Log().WriteLn(FormSettingsName() + ": " + e.what());
    }
  }
  LoadSettings(m_formSettings, positions, controls);
}

bool TSettingsForm::ClearSettingsCB(void*) {
  ClearSettings();
  return true;
}

bool TSettingsForm::SaveSettingsCB(void* data) {
  auto* info = static_cast<TSaveSettingsInfo*>(data);
  // The cast is valid only for an element, so the type is tested first; anything else is passed on
  // as null and only the node is updated.
  TDOMElement* e = info && info->Document && info->Document->NodeType() == ELEMENT_NODE
                       ? static_cast<TDOMElement*>(info->Document)
                       : nullptr;
  SaveSettings(e, info && info->Positions, info && info->Controls);
  return true;
}

bool TSettingsForm::FinishLoadingCB(void* data) {
  auto* info = static_cast<TSaveSettingsInfo*>(data);
  // Takes the first matching child. If there is none, null goes on to FinishLoading, so a window
  // unknown to the project is still set up.
  TDOMElement* found = nullptr;
  if (info && info->Document)
    for (TDOMNode* c = info->Document->GetFirstChild(); c && !found; c = c->NextSibling())
      if (c->NodeType() == ELEMENT_NODE && SameText(c->NodeName(), "FormSettings") &&
          SameText(static_cast<TDOMElement*>(c)->GetAttribute("Name"), FormSettingsName()))
        found = static_cast<TDOMElement*>(c);
  FinishLoading(found, info && info->Positions, info && info->Controls);
  return true;
}

bool TSettingsForm::ShowInMixture(void*) {
  TMNode* mixture = Global::GlobalMixture();
  if (!m_formSettings || !m_formSettings->Owner()) {
    if (!mixture) return true;
    // The old node supplies the values for the new one, so it is deleted only after the copy is
    // made. From then on the mixture owns the settings, and FreeNodes and ClearSettings leave them
    // alone.
    TFormSettings* old = m_formSettings;
    m_formSettings = MakeFormSettings(old ? old : DefaultSettings(), mixture);
    if (old) delete old;
    WriteSettings(m_formSettings, true, true);
  } else {
    WriteSettings(m_formSettings, true, true);
  }
  return true;
}

bool TSettingsForm::DoUpdateActions(void*) {
  UpdateActions();
  return true;
}

void TSettingsForm::resizeEvent(QResizeEvent* event) {
  THelpForm::resizeEvent(event);
  // The stored place follows each resize; control values wait for the next WriteSettings.
  if (SettingsAvailable()) m_formSettings->LoadFromForm(TFormGeometry(this), true);
}

// ---------------------------------------------------------------------------
// Settings by index

double TSettingsForm::GetParameter(int32_t i) {
  return GetFormSettings()->GetParameter(i);
}
void TSettingsForm::SetParameter(int32_t i, double value) {
  GetFormSettings()->SetParameter(i, value);
}
std::string TSettingsForm::SettingToStr(int32_t i) {
  return GetFormSettings()->SettingToStr(i);
}
void TSettingsForm::SetSettingFromStr(int32_t i, const std::string& text) {
  GetFormSettings()->SetSettingFromStr(i, text);
}
bool TSettingsForm::GetFlag(int32_t i) {
  return PropHelp::StrToBoolean(SettingToStr(i));
}
void TSettingsForm::SetFlag(int32_t i, bool value) {
  SetSettingFromStr(i, BoolText(value));
}

// For a setting with named values the result is the position of the name counted from first: with
// names "A", "B", "C" and first 1, "B" gives 2. A text that matches no name gives first. Without
// names the text must be a whole integer, or EConvertError is thrown.
int32_t TSettingsForm::GetSetting(int32_t i) {
  int32_t first = 0;
  if (const std::vector<std::string>* names = GetSettingsNames(i, first)) {
    const std::string text = SettingToStr(i);
    for (size_t k = 0; k < names->size(); ++k)
      if (SameText((*names)[k], text)) return first + int32_t(k);
    return first;
  }
  int32_t v = 0;
  const std::string text = SettingToStr(i);
  if (!ReadInt(text, v)) throw EConvertError("'" + text + "' is not a valid integer value");
  return v;
}

void TSettingsForm::SetSetting(int32_t i, int32_t value) {
  int32_t first = 0;
  if (const std::vector<std::string>* names = GetSettingsNames(i, first)) {
    // Subtracted in 64 bits, since the lowest 32-bit value minus a positive first would overflow.
    // With first 1, a value of 0 gives -1 and is refused with ERangeError instead of falling back
    // to a default as reading does.
    const int64_t k = int64_t(value) - first;
    if (k < 0 || k >= int64_t(names->size())) throw ERangeError("Setting value out of range");
    SetSettingFromStr(i, (*names)[size_t(k)]);
    return;
  }
  GetFormSettings()->SetSetting(i, value);
}

// ---------------------------------------------------------------------------

namespace SettingsForm {

// Visits the main window first and passes over it in the loop, so it gets one call. False means
// there is no main window of this kind or a callback stopped the round, so callbacks that only do
// their work return true.
bool ForAllSettingsForms(const TOnForm& callback, void* data) {
  auto* main = qobject_cast<TSettingsForm*>(WCompat::MainForm());
  if (!main) return false;
  if (!callback(main, data)) return false;
  // Copied: a callback may close a window.
  const std::vector<QWidget*> forms = WCompat::Forms();
  for (QWidget* w : forms) {
    auto* f = qobject_cast<TSettingsForm*>(w);
    if (!f || f == main) continue;
    if (std::find(WCompat::Forms().begin(), WCompat::Forms().end(), w) == WCompat::Forms().end())
      continue;
    if (!callback(f, data)) return false;
  }
  return true;
}

} // namespace SettingsForm
