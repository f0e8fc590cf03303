// What a dotted text path below a model node resolves to (a parameter, its
// fit flag, increment or standard deviation, a setting, a calculated
// parameter or a method callable by name), the registry entries of those
// methods, and the print levels that every listing passes down.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "utils/EnumInfo.h"

class TMNode;
class TClassInfo;

// The level of a listing; the base listings print the same at every level,
// node classes choose their extra sections by it.
enum class TPrintLevel : uint8_t {
  plNone,
  plDefault,
  plMinimal,
  plCSV,
  plText,
  plBinary,
  plDetail,
  plLineList,
  plEigenVectors,
  plHamiltonian,
  plMatrices,
  plAll
};
inline constexpr std::string_view PrintLevelNames[] = {
    "plNone",   "plDefault",  "plMinimal",      "plCSV",         "plText",     "plBinary",
    "plDetail", "plLineList", "plEigenVectors", "plHamiltonian", "plMatrices", "plAll"};
inline constexpr EnumInfo PrintLevelInfo{"TPrintLevel", 0, 11, PrintLevelNames};

namespace MNodeFunc {
struct TMethodShape;
struct TArgument;
// Calls the bound method on the node with converted arguments, in declared order.
using TInvoker = void (*)(TMNode& node, const TArgument* args);
} // namespace MNodeFunc

// One method of the registry of methods callable by name.
struct TVIFunction {
  std::string Name;
  const MNodeFunc::TMethodShape* Shape = nullptr; // the parameter list used to call it
  const TClassInfo* Class = nullptr;              // callable on this class and its descendants
  MNodeFunc::TInvoker Invoke = nullptr;
};

enum class TValueInfoType : uint8_t {
  viParameter,
  viSetting,
  viCalculatedParameter,
  viFunction,
  viFloat,
  viIncrement,
  viStdDev
};

// The result of resolving a path: Node nullptr means not resolved.
struct TValueInfo {
  TMNode* Node = nullptr;
  TValueInfoType Kind = TValueInfoType::viParameter;
  int32_t Index = 0;                     // parameter, setting or calculated-parameter number
  const TVIFunction* Function = nullptr; // viFunction: the registry entry

  bool IsSingleValue() const { return Node && Kind != TValueInfoType::viFunction; }
  double GetValue() const;
  void SetValue(double value) const;
  std::string ValueName() const;
  std::string FullName() const;
};
