// Node core: construction from the class's property table, destruction,
// the modified flag, parameters and settings.
#include "orvante/node/MNode.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "orvante/node/Global.h"
#include "utils/PropHelp.h"
#include "utils/Worker.h"

ORV_CLASS_INFO(TMNode, "", Props::Text<&TMNode::GetName, &TMNode::SetName>("Name"),
               Props::Integer<&TMNode::GetTag, &TMNode::SetTag>("Tag"),
               Props::Text<&TMNode::GetComment, &TMNode::SetComment>("Comment"))

using MNodeDetail::TClassPlan;
using MNodeDetail::TTransferItem;

namespace {

// Builds what every object of a class shares: names, defaults, indices and the
// resolved property list. Raises what the class's declaration gets wrong.
std::unique_ptr<TClassPlan> MakePlan(const TClassInfo& info, bool withName) {
  auto plan = std::make_unique<TClassPlan>();
  plan->Class = &info;
  plan->HighestParameter = info.HighestParameter();
  plan->HighestSetting = info.HighestSetting();
  // The extra element lets a declared index serve directly as the subscript: a highest parameter
  // of 3 gives slots 0 to 3. Parameters start at 1, so slot 0 of their arrays stays unnamed, while
  // a setting may use index 0.
  plan->ParameterNames.assign(size_t(plan->HighestParameter) + 1, std::string());
  plan->ParameterDefaults.assign(size_t(plan->HighestParameter) + 1, 0.0);
  plan->SettingNames.assign(size_t(plan->HighestSetting) + 1, std::string());
  plan->SettingProps.assign(size_t(plan->HighestSetting) + 1, nullptr);
  const auto props = info.Properties();
  // Walked from the last property to the first, so if two share an index the one earlier in props
  // is written last and wins. SettingOrder gets the same reversed order, and FinishConstruction
  // applies the setting defaults in it.
  for (size_t k = props.size(); k-- > 0;) {
    const TPropInfo& p = props[k];
    if (p.Index < 0) continue;
    if (IsOrdinalKind(p.Kind)) {
      plan->SettingNames[size_t(p.Index)] = p.Name;
      plan->SettingProps[size_t(p.Index)] = &p;
      plan->SettingOrder.push_back({p.Index, info.HasDefault(k), info.DefaultText(k)});
    } else if (p.Kind == TPropKind::pkFloat && p.Index > 0) {
      plan->ParameterNames[size_t(p.Index)] = p.Name;
      double d = 0;
      if (info.HasDefault(k)) d = StrToFloat(info.DefaultText(k));
      plan->ParameterDefaults[size_t(p.Index)] = d;
    }
  }

  // The property list, split once; the first mention of a name wins.
  const std::string& list = info.PropertyList(withName);
  std::vector<std::string> seen;
  size_t at = 0;
  // The bound is inclusive and at ends one past the size: for "A,B=1" (size 5) the items start at
  // 0 and 2, then at becomes 6 and the loop stops. An empty list yields one empty item, which is
  // skipped.
  while (at <= list.size()) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(at, end - at);
    at = end + 1;
    if (item.empty()) continue;
    std::string name = item, def;
    if (size_t eq = item.find('='); eq != std::string::npos) {
      name = item.substr(0, eq);
      def = item.substr(eq + 1);
    }
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    seen.push_back(name);
    TTransferItem t;
    t.Prop = info.FindProperty(name);
    t.ListDefault = def;
    if (!t.Prop) {
      // The message is kept in the item instead of being thrown, so the loop still resolves the
      // rest of the list.
      t.Error = "No such property: " + info.Name() + ":" + name;
    } else {
      t.EncodedName = MNode::EncodePropName(t.Prop->Name);
      switch (t.Prop->Kind) {
      case TPropKind::pkInteger:
      case TPropKind::pkInt64:
      case TPropKind::pkEnumeration:
      case TPropKind::pkString:
      case TPropKind::pkObject:
        break;
      case TPropKind::pkBoolean:
        t.BoolReadDefault = PropHelp::StrToBoolean(LowerCase(def.empty() ? "False" : def));
        break;
      case TPropKind::pkFloat:
        // A float property with a parameter slot takes the default declared for that parameter;
        // text after '=' in the list is kept in ListDefault but does not set this number.
        t.FloatDefault = t.Prop->Index > 0 && t.Prop->Index <= plan->HighestParameter
                             ? plan->ParameterDefaults[size_t(t.Prop->Index)]
                             : 0.0;
        t.FloatDefaultText = MNode::FloatToFileStr(t.FloatDefault);
        // The default goes through its file text and back, so FloatDefaultRead is the number a
        // reader of that text gets, which rounding may make different from FloatDefault. The flag
        // is set after the conversion, so it stays unset when the text cannot be read.
        try {
          t.FloatDefaultRead = MNode::FileStrToFloat(t.FloatDefaultText);
          t.FloatDefaultReads = true;
        } catch (const std::exception&) {
        }
        break;
      default:
        t.Error = Format("Bad property type (%d) :", int32_t(t.Prop->Kind)) + info.Name() + ":" +
                  t.Prop->Name;
      }
    }
    plan->Items.push_back(std::move(t));
  }
  return plan;
}

// Plans are made on the main thread as nodes are; the lock only keeps a
// stray creation elsewhere from corrupting the map.
std::mutex g_planLock;
// A static inside the function is built on first use, so the map does not depend on the order in
// which globals of different source files are initialised.
std::unordered_map<const TClassInfo*, std::unique_ptr<TClassPlan>>& Plans() {
  static std::unordered_map<const TClassInfo*, std::unique_ptr<TClassPlan>> plans;
  return plans;
}

// The key is the class alone, so withName takes effect only for the first object of a class and
// must be the same for all its objects. The map owns each plan through a pointer, so the returned
// reference survives rehashing and nodes can keep it in m_plan. The lock is held during MakePlan,
// which therefore must not come back here. If MakePlan throws, nothing is stored and the next
// object tries again.
const TClassPlan& PlanFor(const TClassInfo* info, bool withName) {
  std::lock_guard<std::mutex> lock(g_planLock);
  auto& plans = Plans();
  auto it = plans.find(info);
  if (it != plans.end()) return *it->second;
  auto plan = MakePlan(*info, withName);
  return *plans.emplace(info, std::move(plan)).first->second;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction and destruction.

TMNode::TMNode(TMNode* owner) {
  Construct(owner, 0);
}

TMNode::TMNode(TMNode* owner, int32_t hashBuckets) {
  Construct(owner, hashBuckets);
}

void TMNode::Construct(TMNode* owner, int32_t hashBuckets) {
  // The root's buckets exist before the node is chained anywhere.
  if (hashBuckets > 0) m_hashTable.assign(size_t(hashBuckets), nullptr);
  // A node without an owner is its own root; any other copies the owner's root pointer, so the
  // owner must already be constructed. The destructor tells the two cases apart by comparing
  // m_root with this.
  m_root = owner ? owner->m_root : this;
  // -1 stands for being in no hash chain, which is what the destructor tests at its end.
  m_hashIndex = -1;
  if (owner) {
    m_owner = owner;
    // Appending matters: FinishConstruction numbers the node on the assumption that its earlier
    // siblings come before it.
    owner->m_children.push_back(this);
    owner->ValidateRename(this, std::string(), std::string());
  }
  m_nodeIndex = -1;
}

// The second half of construction, to be run once the most derived constructor is done. Inside
// TMNode's own constructor a virtual call such as ClassInfo() would reach TMNode's version, and
// the node would get the wrong plan.
void TMNode::FinishConstruction() {
  const TClassInfo* info = ClassInfo();
  if (!info->DeclarationError().empty()) throw Exception(info->DeclarationError());
  const TClassPlan& plan = PlanFor(info, !IsMNodePair());
  m_plan = &plan;

  // Set before any default is applied, because SettingToStr and SetSettingFromStr treat an index
  // from this boundary up as having no published property. With a highest declared setting of 4
  // the first dynamic one is 5.
  m_firstDynamicSetting = plan.HighestSetting + 1;
  m_firstDynamicParameter = plan.HighestParameter + 1;
  SetNParameters(plan.HighestParameter);
  SetNSettings(plan.HighestSetting);
  for (int32_t i = 1; i <= plan.HighestParameter; ++i) {
    m_parameterNames[size_t(i)] = plan.ParameterNames[size_t(i)];
    m_parameterDefaults[size_t(i)] = plan.ParameterDefaults[size_t(i)];
  }
  for (int32_t i = 0; i <= plan.HighestSetting; ++i)
    m_settingNames[size_t(i)] = plan.SettingNames[size_t(i)];

  // Setting defaults: a declared text is the default as written; any other
  // setting starts at 0 and its default is the text this object shows for 0.
  for (const auto& s : plan.SettingOrder) {
    std::string& text = m_settingDefaults[size_t(s.Index)];
    if (s.Declared) {
      SetSettingFromStr(s.Index, s.Text);
      text = s.Text;
    } else {
      SetSetting(s.Index, 0);
      text = SettingToStr(s.Index);
    }
  }

  // Every listed property receives its default through its own accessor, by
  // the same path that reads a project file with nothing in it.
  TransferProperties(nullptr, false, false, true);

  // Called with all defaults in place but before the modified flag is cleared, so what it changes
  // on this node does not leave a new node marked as modified.
  Constructed();

  SetThisModified(false);
  if (m_owner) {
    // A new node is the owner's last child, so the earlier siblings of its
    // class are all the counted children of its class.
    const TClassInfo* mine = ClassInfo();
    // The count doubles as the next index. With two counted siblings of the class the new node
    // gets index 2 and the count becomes 3; the first of a class gets 0.
    auto& counts = m_owner->m_childClassCounts;
    auto it = std::find_if(counts.begin(), counts.end(), [&](auto& e) { return e.first == mine; });
    if (it == counts.end()) it = counts.insert(counts.end(), {mine, 0});
    const int32_t n = it->second++;
    // Tells the destruction code that this node is in the count. A node destroyed before reaching
    // this point was never added and must not be subtracted.
    m_countedInOwner = true;
    SetNodeIndex(n);
  }
  // Sent last, so that listeners meet a node with its defaults, its index and a cleared modified
  // flag.
  MNode::PerformMNodeNotification(this, TMNodeChange::mnCreate, -1);
}

// Takes the node out of its owner's count of children per class.
static void Uncount(std::vector<std::pair<const TClassInfo*, int32_t>>& counts,
                    const TClassInfo* cls) {
  for (auto& e : counts)
    if (e.first == cls) {
      // An entry that falls to zero stays in the list and is used again by the next child of that
      // class.
      --e.second;
      return;
    }
}

// Listeners are told first, while the node still has its owner and children. The derived parts are
// already gone by then, so virtual calls made on the node reach TMNode's versions.
TMNode::~TMNode() {
  if (m_root != this) {
    // The owner is null when the node is being deleted by its owner's destructor, so only a node
    // deleted on its own marks the former owner as modified.
    if (m_owner) m_owner->SetThisModified(true);
    MNode::FollowPairLinks(this, TMNodeChange::mnDestroy);
    MNode::PerformMNodeNotificationToAll(this, TMNodeChange::mnDestroy, -1);
  } else {
    MNode::PerformMNodeNotificationToAll(this, TMNodeChange::mnDummyDestroy, -1);
  }
  m_destroying = true;
  // Children go last to first, each taken out of the list (losing its owner)
  // before its own destruction runs.
  while (!m_children.empty()) {
    TMNode* c = m_children.back();
    m_children.pop_back();
    // The child is still a whole object here, so ClassInfo() gives the class it was counted under.
    if (c->m_countedInOwner) Uncount(m_childClassCounts, c->ClassInfo());
    // Cleared together with m_owner, so the child's own destructor neither subtracts itself a
    // second time nor searches a list it has already left.
    c->m_countedInOwner = false;
    c->m_owner = nullptr;
    c->RemoveFromHashChain();
    delete c;
  }
  if (m_owner) {
    auto& sib = m_owner->m_children;
    // The search has to succeed, since erase does not accept end(). Construct put the node in this
    // list, and an owner that takes a child out in its destructor also clears the child's m_owner.
    sib.erase(std::find(sib.begin(), sib.end(), this));
    // ClassInfo() is TMNode's by now; the count was kept under the class
    // recorded with the plan.
    if (m_countedInOwner && m_plan) Uncount(m_owner->m_childClassCounts, m_plan->Class);
    m_owner = nullptr;
    RemoveFromHashChain();
  }
  // A node without an owner skips the block above but may still be in a chain, which must not keep
  // a pointer to it.
  if (m_hashIndex >= 0) RemoveFromHashChain();
}

const TClassPlan& TMNode::Plan() const {
  // m_plan is null until FinishConstruction has run.
  if (!m_plan) throw Exception(ClassName() + " was created without its class");
  return *m_plan;
}

TMNode* TMNode::GetItem(int32_t i) const {
  RangeCheck(i, 0, int64_t(m_children.size()) - 1);
  return m_children[size_t(i)];
}

int32_t TMNode::GetComponentIndex() const {
  if (!m_owner) return -1;
  const auto& sib = m_owner->m_children;
  // The position among all children of the owner, whatever their class, found by a linear search;
  // the node index counts only siblings of the same class.
  return int32_t(std::find(sib.begin(), sib.end(), this) - sib.begin());
}

void TMNode::SetComponentIndex(int32_t i) {
  if (!m_owner) return;
  auto& sib = m_owner->m_children;
  RangeCheck(i, 0, int64_t(sib.size()) - 1);
  const int32_t from = GetComponentIndex();
  if (from == i) return;
  // i is the final position, counted after the node has been taken out. Moving A to 2 in A B C D
  // leaves B C D and then gives B C A D. The range was checked against the full list, so the last
  // allowed i appends.
  sib.erase(sib.begin() + from);
  sib.insert(sib.begin() + i, this);
}

void TMNode::SetNodeIndex(int32_t i) {
  if (m_nodeIndex != i) m_nodeIndex = i;
}

// True climbs through the owners to the root with the original source passed along. False goes
// down to the children instead and leaves the owners' flags alone.
void TMNode::SetModified(bool value, TMNode* source) {
  m_modified = value;
  if (value) {
    if (m_owner) m_owner->SetModified(true, source);
  } else {
    for (TMNode* c : m_children)
      c->SetThisModified(false);
  }
}

void TMNode::GetAll(const TMNode* source) {
  GetDefaults(source);
  GetParameters(source);
  GetSettings(source);
}

void TMNode::GetDefaults(const TMNode* source) {
  // Defaults are matched by index, not by name, and only as far as both nodes have slots: with 5
  // here and 3 in the source, slots 4 and 5 keep their own.
  const int32_t np = std::min(GetNParameters(), source->GetNParameters());
  for (int32_t i = 1; i <= np; ++i)
    m_parameterDefaults[size_t(i)] = source->GetDefaultParameters(i);
  const int32_t ns = std::min(NSettings(), source->NSettings());
  for (int32_t i = 1; i <= ns; ++i)
    m_settingDefaults[size_t(i)] = source->GetDefaultSettings(i);
}

bool TMNode::SameSettingsAs(const TMNode* other) const {
  // Compares values by position from index 1; the names of the settings play no part.
  if (m_nSettings != other->m_nSettings) return false;
  for (int32_t i = 1; i <= m_nSettings; ++i)
    if (m_settings[size_t(i)] != other->m_settings[size_t(i)]) return false;
  return true;
}

void TMNode::SetComment(const std::string& v) {
  if (v == m_comment) return;
  m_comment = v;
  SetThisModified(true);
  MNode::PerformMNodeNotification(this, TMNodeChange::mnCommentChanged, -1);
}

bool TMNode::IsValidChildClass(TMNodeClass cls) const {
  if (!cls) return false;
  // The question is passed up the owners, and a chain of nodes that use only this version accepts
  // any non-null class at the root.
  if (m_owner) return m_owner->IsValidChildClass(cls);
  return true;
}

void TMNode::ClearCache(bool recursive) {
  if (recursive)
    for (TMNode* c : m_children)
      c->ClearCache(true);
}

// ---------------------------------------------------------------------------
// Parameters.

void TMNode::SetNParameters(int32_t n) {
  if (n == m_nParameters) return;
  // Slot 0 is kept besides the n numbered ones. New slots start at zero with an empty name;
  // shrinking drops the highest slots, so a parameter in the middle must be moved over before the
  // count is lowered.
  const size_t len = size_t(n) + 1;
  m_parameters.resize(len, 0.0);
  m_parameterDefaults.resize(len, 0.0);
  m_increments.resize(len, 0.0);
  m_stdDevs.resize(len, 0.0);
  m_floating.resize(len, 0);
  m_parameterNames.resize(len);
  m_nParameters = n;
}

void TMNode::SetNSettings(int32_t n) {
  // An equal count is not enough to return: on a new node the arrays may still be empty, and slot
  // 0 must exist even for n = 0 because declared settings may start there.
  if (n == m_nSettings && m_settings.size() == size_t(n) + 1) return;
  const size_t len = size_t(n) + 1;
  m_settings.resize(len, 0);
  m_settingNames.resize(len);
  // The text "0" agrees with the value 0 that a new slot gets.
  m_settingDefaults.resize(len, "0");
  m_nSettings = n;
}

std::string TMNode::GetParameterNames(int32_t i) const {
  CheckParameter(i);
  return m_parameterNames[size_t(i)];
}

std::string TMNode::GetSettingNames(int32_t i) const {
  CheckSetting(i);
  return m_settingNames[size_t(i)];
}

int32_t TMNode::IndexOfParameter(std::string_view name) const {
  for (int32_t i = 1, n = GetNParameters(); i <= n; ++i)
    if (SameText(GetParameterNames(i), name)) return i;
  return -1;
}

int32_t TMNode::IndexOfSetting(std::string_view name) const {
  for (int32_t i = 1; i <= m_nSettings; ++i)
    if (SameText(GetSettingNames(i), name)) return i;
  return -1;
}

double TMNode::GetDefaultParameters(int32_t i) const {
  CheckParameter(i);
  return m_parameterDefaults[size_t(i)];
}

std::string TMNode::GetDefaultSettings(int32_t i) const {
  CheckSetting(i);
  return m_settingDefaults[size_t(i)];
}

void TMNode::ModifyParameter(int32_t i, double value, bool mark, bool notify) {
  CheckParameter(i);
  double& stored = m_parameters[size_t(i)];
  // NaN or infinity means a reset to the default: a stored 2.5 with default 0 becomes 0. If the
  // stored value is already non-finite nothing happens. Without that return a NaN default would
  // notify on each call, as NaN never compares equal to itself.
  if (!std::isfinite(value)) {
    value = GetDefaultParameters(i);
    if (!std::isfinite(stored)) return;
  }
  if (stored == value && std::isfinite(stored)) return;
  stored = value;
  if (mark) SetThisModified(true);
  if (notify) MNode::PerformMNodeNotification(this, TMNodeChange::mnParameterChange, i);
}

double TMNode::GetParameterByName(std::string_view name) const {
  const int32_t i = IndexOfParameter(name);
  if (i < 0)
    throw Exception("Parameter " + std::string(name) + " does not exist in " + ClassName());
  return GetParameter(i);
}

void TMNode::SetParameterByName(std::string_view name, double value) {
  const int32_t i = IndexOfParameter(name);
  if (i < 0)
    throw Exception("SetParameter: " + std::string(name) + " does not exist in " + ClassName());
  SetParameter(i, value);
}

bool TMNode::GetFloating(int32_t i) const {
  // The three getters for floating flag, increment and standard deviation answer false or 0 for an
  // index outside the arrays, while their setters go through CheckParameter.
  return i >= 0 && size_t(i) < m_floating.size() && m_floating[size_t(i)] != 0;
}

void TMNode::SetFloating(int32_t i, bool flag) {
  CheckParameter(i);
  if ((m_floating[size_t(i)] != 0) == flag) return;
  m_floating[size_t(i)] = flag ? 1 : 0;
  // Listeners hear of a changed flag as a parameter change, but unlike ModifyParameter this does
  // not mark the node as modified; SetIncrement and SetStdDev act the same way.
  MNode::PerformMNodeNotification(this, TMNodeChange::mnParameterChange, i);
}

double TMNode::GetIncrement(int32_t i) const {
  return i >= 0 && size_t(i) < m_increments.size() ? m_increments[size_t(i)] : 0.0;
}

void TMNode::SetIncrement(int32_t i, double value) {
  CheckParameter(i);
  if (m_increments[size_t(i)] == value) return; // a NaN always differs
  m_increments[size_t(i)] = value;
  MNode::PerformMNodeNotification(this, TMNodeChange::mnParameterChange, i);
}

double TMNode::GetStdDev(int32_t i) const {
  return i >= 0 && size_t(i) < m_stdDevs.size() ? m_stdDevs[size_t(i)] : 0.0;
}

void TMNode::SetStdDev(int32_t i, double value) {
  CheckParameter(i);
  if (m_stdDevs[size_t(i)] == value) return;
  m_stdDevs[size_t(i)] = value;
  MNode::PerformMNodeNotification(this, TMNodeChange::mnParameterChange, i);
}

// ---------------------------------------------------------------------------
// Settings.

void TMNode::ModifySetting(int32_t i, int32_t value, bool mark, bool notify) {
  CheckSetting(i);
  if (m_settings[size_t(i)] == value) return;
  m_settings[size_t(i)] = value;
  if (mark) SetThisModified(true);
  if (notify) MNode::PerformMNodeNotification(this, TMNodeChange::mnSettingChange, i);
}

// The published property that a declared setting stands for.
const TPropInfo* TMNode::SettingProperty(int32_t i) const {
  CheckSetting(i);
  const std::string& name = m_settingNames[size_t(i)];
  if (m_plan && i < int32_t(m_plan->SettingProps.size())) {
    const TPropInfo* p = m_plan->SettingProps[size_t(i)];
    // The planned property holds only while the slot still carries its name. After SetSettingName
    // or a shift by DeleteSetting the name decides, through the search below.
    if (p && p->Name == name) return p;
  }
  const TPropInfo* p = ClassInfo()->FindProperty(name);
  if (!p) throw Exception(name + " not found in " + ClassName());
  return p;
}

MNodeColour::TValueNameList TMNode::GetSettingsNames(int32_t i, int32_t& first) const {
  // first receives the value that belongs to entry 0 of the list. A null result means there is no
  // name list, and the callers go on to the published property or a plain integer.
  if (IsSettingColour(i)) return MNodeColour::GetColourNames(first);
  first = 0;
  return nullptr;
}

bool TMNode::IsSettingEnum(int32_t i) const {
  int32_t first;
  // Tested before the dynamic boundary, so a dynamic setting that has a name list counts as an
  // enumeration as well.
  if (GetSettingsNames(i, first)) return true;
  if (i >= m_firstDynamicSetting) return false;
  return SettingProperty(i)->Kind == TPropKind::pkEnumeration;
}

void TMNode::GetEnumNames(int32_t i, TStrings& names) const {
  names.Clear();
  int32_t first;
  if (MNodeColour::TValueNameList list = GetSettingsNames(i, first)) {
    // Blank entries are left out, so a position in names need not equal the setting's value minus
    // first.
    for (; *list; ++list)
      if (**list) names.Add(*list);
    return;
  }
  const TPropInfo* p = i < m_firstDynamicSetting ? SettingProperty(i) : nullptr;
  if (!p || p->Kind != TPropKind::pkEnumeration || !p->Enum) throw Exception("Not Enum");
  for (std::string_view n : p->Enum->Names)
    names.Add(std::string(n));
}

std::string TMNode::SettingToStr(int32_t i) const {
  if (IsSettingColour(i)) return MNodeColour::ColourToStr(GetColour(i));
  int32_t first;
  if (MNodeColour::TValueNameList list = GetSettingsNames(i, first)) {
    const int32_t v = GetSetting(i);
    if (v >= first) {
      MNodeColour::TValueNameList e = list;
      // With first = -1 a value of 1 steps over two entries to the third name. The walk ends at
      // the null that closes the list, so too large a value raises the exception below instead of
      // reading past it. The difference is taken in 64 bits because it may not fit in 32.
      for (int64_t k = int64_t(v) - first; k > 0 && *e; --k)
        ++e;
      if (*e) return *e;
    }
    throw Exception(
        Format("Bad value for %s.%s: %d", FullHeirarchicName(false, false), GetSettingNames(i), v));
  }
  if (i >= m_firstDynamicSetting) return IntToStr(GetSetting(i));
  return PropHelp::PropertyToStr(*this, *SettingProperty(i));
}

std::string TMNode::SettingToPrettyStr(int32_t i) const {
  if (IsSettingColour(i) && GetColour(i) == MNodeColour::clNoColour) return std::string();
  std::string s = SettingToStr(i);
  // Such a setting holds twice its number: 4 is shown as 2, 3 as 3/2 and -3 as -3/2. The test of
  // the first character leaves a value that has a name, not a number, as its name.
  if (IsSettingQuantum(i) && !s.empty() && (s[0] == '-' || (s[0] >= '0' && s[0] <= '9'))) {
    const int32_t v = GetSetting(i);
    if (MNode::QuantumNumberToStrHook) return MNode::QuantumNumberToStrHook(v);
    return v % 2 == 0 ? IntToStr(v / 2) : IntToStr(v) + "/2";
  }
  return s;
}

void TMNode::SetSettingFromStr(int32_t i, std::string_view text) {
  if (IsSettingColour(i)) {
    SetColour(i, MNodeColour::StrToColour(text, false));
    return;
  }
  int32_t first;
  if (MNodeColour::TValueNameList list = GetSettingsNames(i, first)) {
    // The reverse of SettingToStr: entry 2 with first = -1 stores 1. A text that matches no name
    // is not refused here but tried as an integer or through the published property.
    for (int32_t k = 0; list[k]; ++k)
      if (SameText(list[k], text)) {
        SetSetting(i, first + k);
        return;
      }
  }
  if (i >= m_firstDynamicSetting) {
    SetSetting(i, StrToInt(text));
    return;
  }
  PropHelp::SetPropertyFromStr(*this, *SettingProperty(i), text);
}

void TMNode::SetSettingFromStr(std::string_view name, std::string_view text) {
  const int32_t i = IndexOfSetting(name);
  if (i <= 0) throw Exception(std::string(name) + " not found in " + GetName());
  SetSettingFromStr(i, text);
}

// ---------------------------------------------------------------------------
// Dynamic parameters and settings.

// Moves everything held for parameter slot s into slot d.
void TMNode::MoveParameterSlot(size_t d, size_t s) {
  m_parameters[d] = m_parameters[s];
  m_parameterDefaults[d] = m_parameterDefaults[s];
  m_increments[d] = m_increments[s];
  m_stdDevs[d] = m_stdDevs[s];
  m_floating[d] = m_floating[s];
  // The name is moved, not copied, so slot s must be refilled or dropped afterwards. AddParameter
  // overwrites it with the new name and DeleteParameter cuts it off.
  m_parameterNames[d] = std::move(m_parameterNames[s]);
}

int32_t TMNode::AddParameter(const std::string& name, double value, int32_t index) {
  if (IndexOfParameter(name) >= 0)
    throw Exception("Duplicate parameter for " + ClassName() + " " + GetName() + ":" + name);
  if (name.find('.') != std::string::npos)
    throw Exception("Dynamic parameter name must not contain a dot: " + ClassName() + " " +
                    GetName() + ":" + name);
  SetNParameters(GetNParameters() + 1);
  const int32_t n = GetNParameters();
  int32_t p = n;
  if (index > 0 && index < n) {
    // Never below the declared parameters: their published properties read
    // fixed slots, so shifting them would make every property read its
    // neighbour's value and corrupt what is saved.
    p = std::max(index, m_firstDynamicParameter);
    // Runs from the top down so that no slot is overwritten before it has been moved: for n = 6
    // and p = 4, slot 5 goes to 6, then 4 to 5, which frees 4.
    for (int32_t k = n; k > p; --k) {
      MoveParameterSlot(size_t(k), size_t(k - 1));
    }
  }
  const size_t q = size_t(p);
  m_parameterNames[q] = name;
  m_parameterDefaults[q] = value;
  m_parameters[q] = value;
  m_floating[q] = 0;
  m_increments[q] = 0;
  m_stdDevs[q] = 0;
  m_firstDynamicParameter = std::min(m_firstDynamicParameter, p);
  MNode::PerformMNodeNotification(this, TMNodeChange::mnPropNameChange, p);
  return p;
}

void TMNode::SetParameterName(int32_t i, const std::string& name) {
  CheckParameter(i);
  if (m_parameterNames[size_t(i)] == name) return;
  m_parameterNames[size_t(i)] = name;
  MNode::PerformMNodeNotification(this, TMNodeChange::mnPropNameChange, i);
}

void TMNode::DeleteParameter(int32_t i) {
  CheckParameter(i);
  const int32_t n = GetNParameters();
  // Runs upwards, closing the gap: deleting 2 of 4 moves slot 3 to 2 and 4 to 3, and the smaller
  // count then drops slot 4. Indices above i held elsewhere now name a different parameter.
  for (int32_t k = i; k < n; ++k) {
    MoveParameterSlot(size_t(k), size_t(k + 1));
  }
  SetNParameters(n - 1);
  // n is the count before the deletion, so the index sent is one past the last remaining
  // parameter.
  MNode::PerformMNodeNotification(this, TMNodeChange::mnPropNameChange, n);
}

void TMNode::DeleteDynamicParameter(std::string_view name) {
  const int32_t i = IndexOfParameter(name);
  // An unknown name gives -1, which lies below the boundary too, so it ends in the same message as
  // a declared parameter.
  if (i >= m_firstDynamicParameter)
    DeleteParameter(i);
  else
    throw EReportException(std::string(name) + " is not a dynamic parameter of " +
                           UniqueName(false));
}

int32_t TMNode::AddSetting(const std::string& name, const std::string& defaultText) {
  if (IndexOfSetting(name) >= 0)
    throw Exception("Duplicate setting for " + ClassName() + " " + GetName() + ":" + name);
  // The name becomes an attribute name in project files: it must encode to a
  // name no other value of the node is written under, or the file could not
  // be read back.
  if (name.empty())
    throw Exception("Dynamic setting name must not be empty: " + ClassName() + " " + GetName());
  const std::string enc = MNode::EncodePropName(name);
  // Starts at 0 because a declared setting may sit there, and IndexOfSetting searches from 1 only.
  for (int32_t i = 0; i <= m_nSettings; ++i)
    if (MNode::EncodePropName(GetSettingNames(i)) == enc)
      throw Exception("Duplicate setting for " + ClassName() + " " + GetName() + ":" + name);
  for (const TPropInfo& p : ClassInfo()->Properties())
    if (MNode::EncodePropName(p.Name) == enc)
      throw Exception("Duplicate setting for " + ClassName() + " " + GetName() + ":" + name);
  // The name checks all come before the arrays grow, so a refused name leaves the node as it was.
  SetNSettings(m_nSettings + 1);
  const int32_t p = m_nSettings;
  m_settingNames[size_t(p)] = name;
  m_settingDefaults[size_t(p)] = defaultText;
  // Makes sure that p is not below the boundary before the default is applied. SetSettingFromStr
  // then reads the text as a colour, a listed name or an integer and does not look for a published
  // property of this name.
  m_firstDynamicSetting = std::min(m_firstDynamicSetting, m_nSettings);
  SetSettingFromStr(p, defaultText);
  return p;
}

void TMNode::SetSettingName(int32_t i, const std::string& name) {
  CheckSetting(i);
  m_settingNames[size_t(i)] = name;
}

void TMNode::DeleteSetting(int32_t i) {
  CheckSetting(i);
  // The same upward shift as in DeleteParameter. Settings above i get an index one lower, and no
  // notification is sent from here.
  for (int32_t k = i; k < m_nSettings; ++k) {
    m_settings[size_t(k)] = m_settings[size_t(k) + 1];
    m_settingNames[size_t(k)] = std::move(m_settingNames[size_t(k) + 1]);
    m_settingDefaults[size_t(k)] = std::move(m_settingDefaults[size_t(k) + 1]);
  }
  SetNSettings(m_nSettings - 1);
}

// ---------------------------------------------------------------------------
// Calculated parameters.

double TMNode::CalculatedParameter(int32_t i) const {
  // There is no value to give at this level. A class whose NCalculatedParameters is above zero
  // must supply both the value and the name for each index from 1 to that count, as
  // WriteCalculatedParameters asks for both.
  throw Exception("Calculated parameter not found:" + GetName() + ":" + IntToStr(i));
}

std::string TMNode::CalculatedParameterName(int32_t i) const {
  throw Exception("Calculated parameter not found:" + GetName() + ":" + IntToStr(i));
}

int32_t TMNode::IndexOfCalculatedParameter(std::string_view name) const {
  // The match is exact here, whereas IndexOfParameter compares through SameText.
  for (int32_t i = 1, n = NCalculatedParameters(); i <= n; ++i)
    if (CalculatedParameterName(i) == name) return i;
  return -1;
}

void TMNode::WriteCalculatedParameters(TextChannel& t) const {
  for (int32_t i = 1, n = NCalculatedParameters(); i <= n; ++i)
    t.WriteLn("Parameter " + UniqueName(true) + " " + CalculatedParameterName(i) + " = " +
              FloatToStr(CalculatedParameter(i)));
  for (TMNode* c : m_children)
    c->WriteCalculatedParameters(t);
}

void TMNode::ShowCalculatedParameters(TMNode*) {
  Global::ReshowLogForm();
  // Runs before the writing, so the values printed are those found after the fix-up.
  FixupProperties();
  WriteCalculatedParameters(Worker::Log());
}

// ---------------------------------------------------------------------------

namespace MNode {

void MustBeSerial() {
  // This only checks the thread and raises; it takes no lock and does not make callers wait for
  // each other.
  if (!IsMainThread())
    throw Exception("This procedure is not suitable for more than one processor (" +
                    Worker::ThreadName() + ")");
}

// Receives the doubled number. While it is empty SettingToPrettyStr formats whole and half numbers
// itself.
std::function<std::string(int32_t doubled)> QuantumNumberToStrHook;

} // namespace MNode
