// Operations on all parameters of a node or subtree at once: fixing and
// floating, standard deviations and increments, unit conversion, the
// derivative mode of the calculation, and collecting the floated parameters
// of a fit.
#include <cmath>

#include "lutils/Units.h"
#include "orvante/node/Global.h"
#include "orvante/node/MNode.h"

ORV_CLASS_INFO(TMNodeWithParameters, "")

namespace {

// Global::BeginGlobalUpdate ... EndGlobalUpdate(false), the end also after an error.
struct TGlobalUpdate {
  TGlobalUpdate() { Global::BeginGlobalUpdate(); }
  ~TGlobalUpdate() { Global::EndGlobalUpdate(false); }
  TGlobalUpdate(const TGlobalUpdate&) = delete;
  TGlobalUpdate& operator=(const TGlobalUpdate&) = delete;
};

} // namespace

void TMNode::FixAll(bool recursive) {
  TGlobalUpdate update;
  for (int32_t i = 1, n = GetNParameters(); i <= n; ++i)
    SetFloating(i, false);
  if (recursive)
    for (TMNode* c : m_children)
      c->FixAll(true);
}

void TMNode::ClearStdDev(bool recursive) {
  TGlobalUpdate update;
  for (int32_t i = 1, n = GetNParameters(); i <= n; ++i)
    SetStdDev(i, 0);
  if (recursive)
    for (TMNode* c : m_children)
      c->ClearStdDev(true);
}

void TMNode::FloatAllNonZero(bool recursive) {
  TGlobalUpdate update;
  for (int32_t i = 1, n = GetNParameters(); i <= n; ++i)
    SetFloating(i, GetParameter(i) != 0); // a NaN differs from 0 too
  if (recursive)
    for (TMNode* c : m_children)
      c->FloatAllNonZero(true);
}

void TMNode::SetIncrements(double factor, bool recursive) {
  TGlobalUpdate update;
  for (int32_t i = 1, n = GetNParameters(); i <= n; ++i) {
    if (factor <= 0)
      SetIncrement(i, 0);
    else if (GetStdDev(i) > 0) // a NaN factor lands here as well
      SetIncrement(i, factor * GetStdDev(i));
  }
  if (recursive)
    for (TMNode* c : m_children)
      c->SetIncrements(factor, true);
}

void TMNode::ScaleParameter(int32_t i, TResonanceUnits from, TResonanceUnits to) {
  const double v = GetParameter(i);
  const double inc = GetIncrement(i);
  if (inc >= 0) SetIncrement(i, double(Units::ConvertWidth(inc, v, from, to)));
  SetStdDev(i, double(Units::ConvertWidth(GetStdDev(i), v, from, to)));
  SetParameter(i, double(Units::Convert(v, from, to)));
}

void TMNode::ScaleParameters(TResonanceUnits from, TResonanceUnits to) {
  auto enclosed = [](const std::string& text) {
    std::string s(1, ',');
    s += LowerCase(text);
    s += ',';
    return s;
  };
  const std::string excluded = enclosed(UnscaledParameters);
  for (int32_t i = 1, n = GetNParameters(); i <= n; ++i)
    if (excluded.find(enclosed(GetParameterNames(i))) == std::string::npos)
      ScaleParameter(i, from, to);
  for (TMNode* c : m_children)
    c->ScaleParameters(from, to);
}

// ---------------------------------------------------------------------------
// Derivative mode.

void TMNode::StartDerivatives() {
  MNode::MustBeSerial();
  // A node already in the mode keeps the values it set aside first: saving
  // its zeros over them would lose the model's values.
  if (!m_derivativeMode) {
    SavedParameters = std::move(m_parameters);
    m_parameters.assign(SavedParameters.size(), 0.0);
    m_derivativeMode = true;
  }
  size_t started = 0;
  try {
    for (; started < m_children.size(); ++started)
      m_children[started]->StartDerivatives();
  } catch (...) {
    // Leave the tree as it was found rather than half in the mode.
    StopDerivatives();
    throw;
  }
}

void TMNode::StopDerivatives() {
  if (m_derivativeMode) {
    // Parameters added or deleted meanwhile change the length: the saved
    // values of the slots that still exist come back.
    const size_t n = m_parameters.size();
    m_parameters = std::move(SavedParameters);
    m_parameters.resize(n, 0.0);
    SavedParameters.clear();
    m_derivativeMode = false;
  }
  for (TMNode* c : m_children)
    c->StopDerivatives();
}

bool TMNode::DerivativeRequired(int32_t i) const {
  if (GetFloating(i)) return true;
  double v;
  if (m_derivativeMode)
    v = i >= 0 && size_t(i) < SavedParameters.size() ? SavedParameters[size_t(i)] : 0.0;
  else
    v = GetParameter(i);
  return v != 0; // NaN counts as non-zero
}

bool TMNode::SimilarParametersSet(const TMNode* other) const {
  const int32_t n = GetNParameters();
  if (n != other->GetNParameters()) return false;
  for (int32_t i = 1; i <= n; ++i)
    if (GetParameter(i) != 0 && other->GetParameter(i) == 0) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Fit parameters.

void TMNodeWithParameters::AddNodeParameters(TParameters& list) {
  AddNodeParameters(this, list);
}

void TMNodeWithParameters::AddNodeParameters(TMNode* node, TParameters& list) {
  std::string prefix;
  for (int32_t i = 1, n = node->GetNParameters(); i <= n; ++i) {
    if (!node->GetFloating(i)) continue;
    if (prefix.empty()) {
      prefix = node->UniqueName(false);
      if (!prefix.empty()) prefix += " ";
    }
    list.push_back({node, i, node->GetParameter(i), node->GetIncrement(i), node->GetStdDev(i),
                    prefix + node->GetParameterNames(i), false});
  }
  for (int32_t k = 0; k < node->Count(); ++k) {
    TMNode* c = node->GetItem(k);
    if (auto* w = dynamic_cast<TMNodeWithParameters*>(c))
      w->AddNodeParameters(list);
    else
      AddNodeParameters(c, list);
  }
}
