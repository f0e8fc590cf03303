// Settings and parameters of a node by their names, as the record layouts of
// the legacy formats give them; a name the node lacks is a fault of the
// importer, raised with the node's class.
#pragma once

#include <string>
#include <string_view>

#include "orvante/node/MNode.h"
#include "utils/RunTime.h"

namespace NodeNames {

inline int32_t Setting(const TMNode* n, std::string_view name) {
  const int32_t i = n->IndexOfSetting(name);
  if (i < 0) throw Exception("No setting " + std::string(name) + " in " + n->DefaultClassName());
  return i;
}
inline int32_t Parameter(const TMNode* n, std::string_view name) {
  const int32_t i = n->IndexOfParameter(name);
  if (i < 0) throw Exception("No parameter " + std::string(name) + " in " + n->DefaultClassName());
  return i;
}
inline void Set(TMNode* n, std::string_view name, int32_t v) {
  n->SetSetting(Setting(n, name), v);
}
inline int32_t Get(const TMNode* n, std::string_view name) {
  return n->GetSetting(Setting(n, name));
}
inline void SetParam(TMNode* n, std::string_view name, double v) {
  n->SetParameter(Parameter(n, name), v);
}
inline double Param(const TMNode* n, std::string_view name) {
  return n->GetParameter(Parameter(n, name));
}

} // namespace NodeNames
