#include "orvante/fit/LineNoForm.h"

#include <memory>

#include "orvante/node/Global.h"
#include "utils/MathSup.h"
#include "utils/PropHelp.h"
#include "utils/UCompat.h"
#include "utils/xml/ovDOM.h"

ORV_CLASS_INFO(TLineNoForm,
               ",Increment=1,FirstLine=-1,LastLine=-1,nLinesToShow=10,MinIntensity=0.05,Auto=True",
               Props::Setting("FirstLine", sFirstLine), Props::Setting("LastLine", sLastLine),
               Props::Flag("AdvancedItem", sAdvancedItem), Props::Flag("SetI", sSetI),
               Props::EnumSetting("FitStyle", sFitStyle, LineList::FitStyleInfo),
               Props::Flag("BumpKa", sBumpKa), Props::Flag("BumpKc", sBumpKc),
               Props::Setting("Increment", sIncrement), Props::Flag("Auto", sAuto),
               Props::Flag("CheckDerivativesItem", sCheckDerivativesItem),
               Props::Setting("ShowLines", sShowLines),
               Props::Flag("DiscardZeroIntensity", sDiscardZeroIntensity),
               Props::Setting("nLinesToShow", snLinesToShow),
               Props::Flag("DiscardDuplicates", sDiscardDuplicates),
               Props::Parameter("MinIntensity", pMinIntensity))

namespace {

TDOMElement* AsElement(TDOMNode* n) {
  return n && n->NodeType() == ELEMENT_NODE ? static_cast<TDOMElement*>(n) : nullptr;
}

const char* const kFitStyleDisplayNames[] = {"Fit Position",
                                             "Unweighted Position Fit",
                                             "Fit Intensity",
                                             "Fractional Intensity Fit",
                                             "Unweighted Intensity Fit",
                                             nullptr};

TQuantumNumberFormat DecodeQuantumNumberFormat(const std::string& text) {
  for (int32_t i = 0; i <= Mixture::QuantumNumberFormatInfo.High; ++i)
    if (SameText(text, Mixture::QuantumNumberFormatNames[size_t(i)]))
      return TQuantumNumberFormat(i);
  return TQuantumNumberFormat::qftJ;
}

} // namespace

TLineNoForm::TLineNoForm(TMNode* owner) : TMNode(owner) {}

void TLineNoForm::Constructed() {
  TMNode::Constructed();
  AddSetting("AcceptEdit", "0.1");
  AddSetting("MinAssignedIntensityIndex", "0.25");
  AddSetting("DefaultSortOrder", "");
}

std::string TLineNoForm::SettingToStr(int32_t i) const {
  if (i >= sAcceptEdit && i <= sDefaultSortOrder && i <= NSettings())
    return m_text[size_t(i - sAcceptEdit)];
  // Files keep the fit style under its own name; the display names are for
  // the settings list only.
  if (i == sFitStyle) {
    const int32_t v = GetSetting(i);
    if (v >= 0 && v <= LineList::FitStyleInfo.High)
      return std::string(LineList::FitStyleNames[size_t(v)]);
  }
  return TMNode::SettingToStr(i);
}

void TLineNoForm::SetSettingFromStr(int32_t i, std::string_view text) {
  if (i >= sAcceptEdit && i <= sDefaultSortOrder && i <= NSettings()) {
    m_text[size_t(i - sAcceptEdit)] = std::string(text);
    return;
  }
  if (i == sFitStyle) {
    for (int32_t k = 0; k <= LineList::FitStyleInfo.High; ++k)
      if (SameText(text, LineList::FitStyleNames[size_t(k)])) {
        SetSetting(i, k);
        return;
      }
  }
  TMNode::SetSettingFromStr(i, text);
}

MNodeColour::TValueNameList TLineNoForm::GetSettingsNames(int32_t i, int32_t& first) const {
  if (i == sFitStyle) {
    first = 0;
    return kFitStyleDisplayNames;
  }
  return TMNode::GetSettingsNames(i, first);
}

double TLineNoForm::Accept() const {
  return double(MathSup::StrToFloatEx(m_text[0]));
}

namespace LineNoForm {

TDOMNode* FindLineWindowNode(TDOMNode* Node) {
  if (!Node) return nullptr;
  for (TDOMNode* c = Node->GetFirstChild(); c; c = c->NextSibling()) {
    TDOMElement* e = AsElement(c);
    if (e && MNode::ReadValue(e, "Name", std::string(), std::string_view(), false) == "LineWindow")
      return e;
  }
  return nullptr;
}

TLineNoForm* LoadLineNoForm(TDOMDocument* Doc) {
  TDOMElement* root = nullptr;
  for (TDOMNode* c = Doc ? Doc->GetFirstChild() : nullptr; c && !root; c = c->NextSibling())
    root = AsElement(c);
  if (!root || root->NodeName() != "Mixture")
    throw EReportException("File does not contain a ORVANTE mixture object");
  return LoadLineNoForm(root, Global::DecodeOrvanteVersion(root->GetAttribute("Version")));
}

TLineNoForm* LoadLineNoForm(TDOMNode* Node, int32_t Version) {
  std::unique_ptr<TLineNoForm> form(TMNode::New<TLineNoForm>(nullptr));
  TDOMElement* e = AsElement(FindLineWindowNode(Node));
  if (!e) return form.release();
  const TQuantumNumberFormat format = DecodeQuantumNumberFormat(
      MNode::ReadValue(e, "QuantumNumberFormat", std::string(), std::string_view(), true));
  const std::string lines = MNode::ReadValue(e, "Lines", std::string(), std::string_view(), true);
  form->TransferProperties(e, false, false, false);
  form->Lines.IntensityColumns =
      LineList::IsIntensityFit(form->GetFitStyle()) ||
      (form->GetFlag(TLineNoForm::sSetI) && form->GetFlag(TLineNoForm::sAdvancedItem));
  form->Lines.AddFromString(lines, format);
  if (Version <= 10001147) {
    const std::string fit =
        MNode::ReadValue(e, "IntensityFit", std::string(), std::string_view(), true);
    bool on = false;
    if (PropHelp::TryStrToBoolean(LowerCase(fit), on) && on) form->SetFitStyle(TFitStyle::fsI);
  }
  if (form->GetName().empty()) form->SetName("LineWindow");
  form->NUnreadProperties(e);
  e->SetAttribute("Name", form->GetName());
  return form.release();
}

void Init() {
  FindLineWindowNodeHook = [](TXMLDocument* settings) {
    return AsElement(FindLineWindowNode(settings));
  };
}

} // namespace LineNoForm
