// The model node tree: every object of a project (mixture, species, molecules,
// manifolds, plots and their settings) is a TMNode owned by its parent node.
// A node carries numbered parameters and settings discovered from its class's
// published property table, a cleaned free-text name chained in its root's
// name buckets, and streams itself to and from project-file XML elements.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvante/node/MNodeColour.h"
#include "orvante/node/MNodeNotify.h"
#include "orvante/node/MNodePaths.h"
#include "orvante/node/MNodeRegistry.h"
#include "utils/ClassInfo.h"
#include "utils/RunTime.h"
#include "utils/ShellSort.h"
#include "utils/Streams.h"
#include "utils/TextFile.h"
#include "utils/UCompat.h"

class TDOMNode;
class TDOMElement;
class TDOMAttr;
class TXMLDocument;
class TMNode;
enum class TResonanceUnits : uint8_t;
class TMixture; // the project root and the root class: orvante/engine/MixtureRoot.h
class TRootMNode;

using TMNodeClass = const TClassInfo*;
using TMNodeArray = std::vector<TMNode*>;
using TMNodeClassArray = std::vector<TMNodeClass>;

namespace MNodeDetail {
struct TClassPlan; // what construction and streaming compute once per class
}

// What a change hook of a node is told about a child.
enum class TOperation : uint8_t { opInsert, opRemove };

// One command that a node offers to a context menu or the command line; the
// Qt layer turns a list of them into menu actions.
struct TNodeCommand {
  std::string Caption;
  std::string Hint;
  std::function<void()> Call;
};
using TNodeCommandList = std::vector<TNodeCommand>;

// One floated parameter collected for a fit.
struct TParameter {
  TMNode* Node = nullptr;
  int32_t Index = 0;
  double Value = 0;
  double Increment = 0;
  double StdDev = 0;
  std::string Name;
  bool Flag = false;
};
using TParameters = std::vector<TParameter>;

class TMNode : public TPersistentObject {
  ORV_CLASS(TMNode, TPersistentObject)
public:
  using TOwner = TMNode;
  // The short property builders of every node class: Props::Parameter,
  // Props::Setting, Props::EnumSetting, Props::Flag (and the long forms).
  using Props = TIndexedProps<TMNode>;

  // Nodes are created only through their class (TClassInfo::Create) or New<T>.
  // Both finish construction in one fixed sequence once the constructors have
  // returned: the class's plan (names, defaults, the read pass that applies
  // them), then the hook Constructed() of the most derived class, then the
  // node is marked unmodified, numbered among its siblings and announced
  // (mnCreate). A class overrides Constructed(), never the sequence.
  explicit TMNode(TMNode* owner);
  ~TMNode() override;
  template <class T> static T* New(TMNode* owner) {
    static_assert(std::is_base_of_v<TMNode, T>, "TMNode::New makes nodes only");
    return ClassInfoDetail::NewObject<T>(owner);
  }

  // ---- tree
  TMNode* Owner() const { return m_owner; }
  TMNode* Root() const { return m_root; }
  int32_t Count() const { return int32_t(m_children.size()); }
  TMNode* GetItem(int32_t i) const;
  int32_t GetComponentIndex() const;
  virtual void SetComponentIndex(int32_t i);
  virtual void SetNodeIndex(int32_t i);
  int32_t NodeIndex() const { return m_nodeIndex; }
  bool Destroying() const { return m_destroying; }
  TMNode* Clone(TMNode* owner) const;
  // Before pasted elements are read into the tree (the project root reads
  // them as current files).
  virtual void BeginPaste() {}

  // ---- modified flag
  virtual void SetModified(bool value, TMNode* source);
  void SetThisModified(bool value) { SetModified(value, this); }
  bool Modified() const { return m_modified; }

  void GetDefaults(const TMNode* source);
  // Defaults, then parameters with their flags, then settings of the source.
  void GetAll(const TMNode* source);
  bool SameSettingsAs(const TMNode* other) const;
  virtual void AdjustDefaults() {}

  // ---- published properties of every node
  virtual std::string GetName() const { return m_name; }
  virtual void SetName(const std::string& newName);
  int32_t GetTag() const { return m_tag; }
  void SetTag(int32_t v) { m_tag = v; }
  const std::string& GetComment() const { return m_comment; }
  void SetComment(const std::string& v);

  // ---- parameters
  virtual int32_t GetNParameters() const { return m_nParameters; }
  virtual void SetNParameters(int32_t n);
  virtual void SetNSettings(int32_t n);
  int32_t NSettings() const { return m_nSettings; }
  int32_t FirstDynamicParameter() const { return m_firstDynamicParameter; }
  int32_t FirstDynamicSetting() const { return m_firstDynamicSetting; }
  virtual std::string GetParameterNames(int32_t i) const;
  virtual std::string GetSettingNames(int32_t i) const;
  int32_t IndexOfParameter(std::string_view name) const;
  int32_t IndexOfSetting(std::string_view name) const;
  virtual double GetDefaultParameters(int32_t i) const;
  virtual std::string GetDefaultSettings(int32_t i) const;

  double GetParameter(int32_t i) const {
    CheckParameter(i);
    return m_parameters[size_t(i)];
  }
  void ModifyParameter(int32_t i, double value, bool mark, bool notify);
  virtual void SetParameter(int32_t i, double value) { ModifyParameter(i, value, true, true); }
  double GetParameterByName(std::string_view name) const;
  void SetParameterByName(std::string_view name, double value);
  bool GetFloating(int32_t i) const;
  virtual void SetFloating(int32_t i, bool flag);
  double GetIncrement(int32_t i) const;
  virtual void SetIncrement(int32_t i, double value);
  double GetStdDev(int32_t i) const;
  void SetStdDev(int32_t i, double value);

  // ---- settings
  int32_t GetSetting(int32_t i) const {
    CheckSetting(i);
    return m_settings[size_t(i)];
  }
  void ModifySetting(int32_t i, int32_t value, bool mark, bool notify);
  virtual void SetSetting(int32_t i, int32_t value) { ModifySetting(i, value, true, true); }
  bool GetFlag(int32_t i) const { return GetSetting(i) != 0; }
  void SetFlag(int32_t i, bool flag) { SetSetting(i, flag ? 1 : 0); }
  int32_t GetColour(int32_t i) const { return GetSetting(i); }
  void SetColour(int32_t i, int32_t colour) { SetSetting(i, colour); }

  virtual bool IsSettingColour(int32_t i) const { return false; }
  virtual bool IsSettingQuantum(int32_t i) const { return false; }
  virtual MNodeColour::TValueNameList GetSettingsNames(int32_t i, int32_t& first) const;
  virtual bool IsSettingEnum(int32_t i) const;
  virtual void GetEnumNames(int32_t i, TStrings& names) const;
  virtual std::string SettingToStr(int32_t i) const;
  virtual std::string SettingToPrettyStr(int32_t i) const;
  virtual void SetSettingFromStr(int32_t i, std::string_view text);
  void SetSettingFromStr(std::string_view name, std::string_view text);

  // ---- dynamic parameters and settings
  int32_t AddParameter(const std::string& name, double value, int32_t index);
  void SetParameterName(int32_t i, const std::string& name);
  virtual void DeleteParameter(int32_t i);
  void DeleteDynamicParameter(std::string_view name);
  int32_t AddSetting(const std::string& name, const std::string& defaultText);
  void SetSettingName(int32_t i, const std::string& name);
  void DeleteSetting(int32_t i);

  // ---- calculated parameters
  virtual int32_t NCalculatedParameters() const { return 0; }
  virtual double CalculatedParameter(int32_t i) const;
  virtual std::string CalculatedParameterName(int32_t i) const;
  virtual int32_t IndexOfCalculatedParameter(std::string_view name) const;
  void WriteCalculatedParameters(TextChannel& t) const;
  void ShowCalculatedParameters(TMNode* sender);

  // ---- names, paths and lookup
  static void CleanName(std::string& name);
  virtual void ValidateRename(TMNode* child, const std::string& current,
                              const std::string& newName);
  std::string FullHeirarchicName(bool quote, bool relative) const;
  static std::string FullHeirarchicName(const TMNode* node, bool quote, bool relative);
  std::string FullParameterName(int32_t i, bool quote) const;
  virtual std::string UniqueName(bool quote) const;
  virtual std::string UniquePrefix(bool quote) const;
  std::string DefaultClassName() const;
  std::string DisplayClassName() const;
  static std::string DisplayClassName(std::string_view defaultClassName);
  virtual std::string PageName() const;
  virtual bool CanShift(int32_t delta) const;
  static int32_t HashName(std::string_view name);
  void AddToHashChain(const std::string& name);
  void RemoveFromHashChain();
  int32_t HashIndex() const { return m_hashIndex; }

  bool IsAncestorOf(const TMNode* node) const;
  bool IsStrictAncestorOf(const TMNode* node) const;
  TMNode* CommonAncestor(TMNode* node);
  TMNode* AncestorWithClass(TMNodeClass cls);
  TMNode* ChildWithClass(TMNodeClass cls, int32_t n) const;
  TMNode* ComponentWithClass(TMNodeClass cls, bool recursive) const;
  TMNodeArray AllNodesWithClass(TMNodeClass cls);
  void AddAllNodesWithClass(TMNodeArray& list, TMNodeClass cls);
  TMNode* FirstMNodeWithName(std::string_view name) const;
  TMNode* NextMNodeWithName(const TMNode* node) const;
  TMNode* ComponentWithName(std::string_view name, TMNodeClass cls, const TMNode* excluded,
                            bool descendants) const;
  int32_t NComponentsWithName(std::string_view name, TMNode*& first, TMNodeClass cls) const;
  TMNode* FindOrCreateNode(const std::string& name, TMNodeClass cls);
  TMNode* FindMNodeStartingWith(std::string_view prefix, TMNodeClass cls, bool recursive) const;

  // ---- child classes (the registry's answers for this node)
  int32_t NChildTypes() const { return MNode::NChildTypes(this); }
  TMNodeClass GetChildType(int32_t i) const { return MNode::GetChildType(this, i); }
  virtual bool IsValidChildClass(TMNodeClass cls) const;
  bool IsValidChildOf(const TMNode* component) const {
    return MNode::IsValidChildOf<TMNode>(this, component);
  }

  // ---- project-file streaming
  virtual bool IsMNodePair() const { return false; } // pair nodes never stream a name
  virtual TDOMElement* WriteProperties(TDOMNode* parent, bool allDynamic, bool withChildren);
  virtual int32_t ReadProperties(TDOMElement* element, bool reportUnread);
  virtual TMNode* ReadMNode(TDOMNode* element, int32_t& count);
  int32_t ReadChildProperties(TDOMNode* element);
  int32_t TransferProperties(TDOMNode* element, bool writing, bool allDynamic, bool withChildren);
  virtual void WriteFloatableValue(int32_t i, const std::string& defaultText, TDOMElement* element,
                                   bool compare);
  TDOMElement* FindFloatableValue(TDOMNode* element, std::string_view name) const;
  int32_t ReadFloatableDOMNode(int32_t i, const std::string& defaultText, TDOMElement* parameter);
  int32_t ReadFloatableValue(TDOMNode* element, int32_t i, std::string_view name,
                             const std::string& defaultText);
  int32_t NUnreadProperties(TDOMNode* element) const;
  virtual std::unique_ptr<Exception> FixupProperties();
  virtual void ClearCache(bool recursive);

  // ---- bulk parameter operations (the first four inside one global update)
  void FixAll(bool recursive);
  virtual void ClearStdDev(bool recursive);
  void FloatAllNonZero(bool recursive);
  void SetIncrements(double factor, bool recursive);
  void ScaleParameter(int32_t i, TResonanceUnits from, TResonanceUnits to);
  virtual void ScaleParameters(TResonanceUnits from, TResonanceUnits to);
  // Derivative mode of the subtree: values set aside in SavedParameters and
  // read as zero until StopDerivatives brings them back. Only a node in the
  // mode is restored, so an unmatched or repeated Stop loses nothing, and a
  // repeated Start keeps the values first set aside.
  void StartDerivatives();
  void StopDerivatives();
  bool InDerivativeMode() const { return m_derivativeMode; }
  bool DerivativeRequired(int32_t i) const;
  bool SimilarParametersSet(const TMNode* other) const;

  // ---- documents, linked nodes and the clipboard
  std::unique_ptr<TXMLDocument> MakeXMLDocument(bool asList, TMNodeArray* list);
  void SaveToStream(TStream& stream, bool asList, TMNodeArray* list);
  virtual bool SimpleSaveToStream(TStream& stream, bool asList);
  virtual void CopyToClipboard(bool asList, TMNodeArray* list);
  int32_t LinkedNodesList(TMNodeArray& list);
  void CheckProperties();

  // ---- child creation, deletion and node commands
  TMNode* NewNode(const std::string& className);
  void AddNew(const std::string& nodeType);
  void Make(const std::string& nodeType, const std::string& nodeName);
  void MakePair(const std::string& nodeType, const std::string& bra, const std::string& ket);
  void Rename(const std::string& newName);
  void DeleteNode(bool deleteLinked, bool fixup);
  EReportException ReportException(const std::string& message) const;
  void AddHandlersToMenu(TNodeCommandList& menu);
  void AddHandler(const std::string& caption, const std::string& hint, std::function<void()> call);
  virtual void AddHandlers();
  void AddImportToMenu();
  void ImportMNode(TMNode* sender);
  int32_t AdjustNodeIndexes(TMNodeClass cls, TMNodeArray& list, TMNode* component,
                            TOperation operation, int32_t wanted);
  int32_t ExtractNumber(int32_t defaultValue, std::string& rest) const;
  int32_t CompareNameWith(const TMNode* other) const;
  TNodeCommandList* MenuTarget = nullptr;

  // Names of parameters that keep their value when the energy unit changes,
  // as a comma-separated list; node classes append to it in their constructors.
  std::string UnscaledParameters;

protected:
  // TRootMNode gives its tree name buckets before anything is chained.
  TMNode(TMNode* owner, int32_t hashBuckets);

private:
  void Construct(TMNode* owner, int32_t hashBuckets);
  void FinishConstruction() final;
  void MoveParameterSlot(size_t d, size_t s);
  void CheckParameter(int32_t i) const { RangeCheck(i, 0, int64_t(m_parameters.size()) - 1); }
  void CheckSetting(int32_t i) const { RangeCheck(i, 0, int64_t(m_settings.size()) - 1); }
  const MNodeDetail::TClassPlan& Plan() const;
  const TPropInfo* SettingProperty(int32_t i) const;
  std::string AttributeName(const TPropInfo& prop) const;

  TMNode* m_owner = nullptr;
  std::vector<TMNode*> m_children;
  bool m_destroying = false;
  int32_t m_tag = 0;

  int32_t m_nParameters = 0;
  int32_t m_nSettings = 0;
  std::vector<int32_t> m_settings;
  std::vector<std::string> m_settingNames;
  std::vector<std::string> m_parameterNames;
  std::vector<std::string> m_settingDefaults;
  std::string m_comment;
  int32_t m_firstDynamicSetting = 1;
  int32_t m_firstDynamicParameter = 1;

public:
  std::vector<double> SavedParameters; // set aside while derivatives are taken

private:
  TMNode* m_root = nullptr;
  std::vector<double> m_parameters;
  std::vector<double> m_parameterDefaults;
  std::vector<double> m_increments;
  std::vector<double> m_stdDevs;
  std::vector<uint8_t> m_floating;
  std::string m_name;
  int32_t m_nodeIndex = -1;
  TMNode* m_hashNext = nullptr;
  int32_t m_hashIndex = -1;
  std::vector<TMNode*> m_hashTable; // root only: the name buckets, or empty
  const MNodeDetail::TClassPlan* m_plan = nullptr;
  bool m_modified = false;
  bool m_countedInOwner = false;
  bool m_derivativeMode = false;
  // How many pair links point here (kept with the index of pair links): a
  // rename or deletion of a node without any asks that index nothing.
  std::atomic<int32_t> m_pairLinks{0};
  // Children per exact class, so a new last child knows its NodeIndex
  // without walking its siblings.
  std::vector<std::pair<const TClassInfo*, int32_t>> m_childClassCounts;

  friend class TRootMNode;
  friend class TMNodePair;

public:
  // ---- sub-property paths, assignments and calls by name
  // Resolves a dotted path below this node; on failure Node is nullptr and
  // `message` says why. Only a registry entry without an entry point raises.
  virtual TValueInfo SubPropInfo(const std::string& path, std::string& message, bool deeper);
  // A setting as its text, any other single value as its general float text.
  std::string SubPropValue(const std::string& path);
  virtual void SetSubPropValue(const std::string& path, const std::string& value);
  // "name = value" or "name := value", split at the last "=".
  void HandleAssignment(const std::string& text);
  // One command-line item: "path(arguments)" calls a registered method, any
  // other text is an assignment.
  void HandleExpression(const std::string& text);
  // Forwards to the root; the root classes with unit settings cycle them, a
  // root without its own version does nothing.
  virtual void CycleUnits();
  // The registry of methods callable by name (class methods: `cls` is the
  // class the method is registered for). A name already callable on the
  // class is not registered again.
  static void RegisterExternalFunction(const TClassInfo* cls, const std::string& name,
                                       const MNodeFunc::TMethodShape* shape,
                                       const MNodeFunc::TMethodShape* declared,
                                       MNodeFunc::TInvoker invoke);
  // The last entry of that exact name registered for the class or an
  // ancestor; nullptr when none.
  static const TVIFunction* IsExternalFunction(const TClassInfo* cls, std::string_view name);

  // ---- listings (the same text at every level in the base class)
  virtual void PrettyPrint(TextChannel& out, TPrintLevel level, const std::string& indent) const;
  virtual void PrettyPrintHeader(TextChannel& out, TPrintLevel level,
                                 const std::string& indent) const;
  virtual void PrettyPrintSettings(TextChannel& out, TPrintLevel level,
                                   const std::string& indent) const;
  virtual void PrettyPrintParameters(TextChannel& out, TPrintLevel level,
                                     const std::string& indent) const;
  virtual void PrettyPrintCalculatedParameters(TextChannel& out, TPrintLevel level,
                                               const std::string& indent) const;
  virtual void PrettyPrintComponents(TextChannel& out, TPrintLevel level,
                                     const std::string& indent) const;
  // One line per node of the subtree, pre-order: quoted path, tab, class name.
  void ListNodes(TextChannel& out) const;
  virtual std::string HelpOnSetting(int32_t i) const;
  virtual std::string HelpOnParameter(int32_t i) const;

  // ---- copying values from a node of the same kind
  // Settings travel by their text, so enumeration and colour names map.
  void GetSettings(const TMNode* source);
  void GetParameters(const TMNode* source);
};

// Nodes that take part in fitting: they collect their floated parameters.
class TMNodeWithParameters : public TMNode {
  ORV_CLASS(TMNodeWithParameters, TMNode)
public:
  using TMNode::TMNode;
  virtual void AddNodeParameters(TParameters& list);
  // Appends the floated parameters of the node, then lets every child add its
  // own (a TMNodeWithParameters through its virtual operation).
  static void AddNodeParameters(TMNode* node, TParameters& list);
};

// Derivative mode of a subtree for the length of a scope: the values come
// back however the scope is left.
class TDerivativeMode {
public:
  explicit TDerivativeMode(TMNode* node) : m_node(node) { node->StartDerivatives(); }
  ~TDerivativeMode() { m_node->StopDerivatives(); }
  TDerivativeMode(const TDerivativeMode&) = delete;
  TDerivativeMode& operator=(const TDerivativeMode&) = delete;

private:
  TMNode* m_node;
};

namespace MNode {

// Number of buckets of a root's name table.
constexpr int32_t NHashBuckets = 64;

// Raises "This procedure is not suitable for more than one processor (" +
// thread name + ")" on any thread but the main thread.
void MustBeSerial();

// Attribute-name encoding of project files, used for writing and lookup alike:
// ' -> "prime", " -> "dprime", ( ) , and blank -> "_", any other character
// that cannot stand in an XML name -> "_", and "_" before a leading character
// that cannot start one (a digit, '-', '.').
std::string EncodePropName(std::string_view name);
// A number as project files hold it: the shortest text that reads back as
// exactly the same double (so ±DBL_MAX, a common "no limit", survives a
// save and load), laid out as the general float text is ("0.1", "1E20",
// "1.7976931348623157E308"); "Nan", "+Inf", "-Inf" for values that are not
// finite.
std::string FloatToFileStr(double x);
// A number of a project file: the texts MathSup::TryStrToFloatEx reads,
// parsed straight to double. A value that only passes the largest double by
// the rounding of a shorter text (±DBL_MAX written with 15 digits by older
// versions) is taken as ±DBL_MAX. Raises on a text that is not a number.
double FileStrToFloat(std::string_view text);
void WriteValue(TDOMElement* element, std::string_view name, const std::string& value,
                std::string_view defaultText);
std::string ReadValue(TDOMNode* node, std::string_view name, const std::string& defaultText,
                      std::string_view alternative, bool remove);
TMNodeClass ReadMNodeClass(const std::string& elementName, const TMNode* owner);
int32_t NUnreadProperties(const std::string& where, TDOMNode* element);

// Where class-lookup failures of the project reader go: to the shell (a
// line in the calling thread's log headless, a message box in the desktop
// program); either way reading goes on. While a TQuietClassLookup lives on
// the thread they go nowhere (a caller that reports the failure itself).
void ReportClassLookup(const std::string& message);
class TQuietClassLookup {
public:
  TQuietClassLookup();
  ~TQuietClassLookup();
  TQuietClassLookup(const TQuietClassLookup&) = delete;
  TQuietClassLookup& operator=(const TQuietClassLookup&) = delete;
};

// The display text of a doubled quantum number; the simulation model installs
// the project's quantum-number format. Empty: plain integers and "n/2".
extern std::function<std::string(int32_t doubled)> QuantumNumberToStrHook;

// Raises an exception object handed back by a fix-up, keeping its class.
[[noreturn]] void RaiseFixupError(std::unique_ptr<Exception> e);
// Detaches the attribute from the element and frees it.
void RemoveAttributeNode(TDOMElement* element, TDOMAttr* attribute);
// A number text read as a formula in the scope of a node, its names bound
// to the model: the expression module installs the evaluator at start-up.
// Returns the error text, empty on success; until one is installed only
// plain numbers are read.
using TNumberEvaluator = std::string (*)(std::string_view text, TMNode* scope, double& value);
void SetNumberEvaluator(TNumberEvaluator evaluator);
std::string EvaluateNumber(std::string_view text, TMNode* scope, double& value);

} // namespace MNode

namespace MNodeDetail {

// One item of a class's property list, resolved once.
struct TTransferItem {
  const TPropInfo* Prop = nullptr;
  std::string ListDefault;        // the text after "=", as declared
  std::string EncodedName;        // EncodePropName(Prop->Name)
  double FloatDefault = 0;        // the declared parameter default ...
  std::string FloatDefaultText;   // ... and its general text
  double FloatDefaultRead = 0;    // ... and the value that text reads as,
  bool FloatDefaultReads = false; // when it reads
  bool BoolReadDefault = false;   // the Boolean the list default (or "False") reads as
  std::string Error;              // a declaration fault, raised when the item is transferred
};

struct TClassPlan {
  const TClassInfo* Class = nullptr;
  int32_t HighestParameter = 0;
  int32_t HighestSetting = 0;
  std::vector<std::string> ParameterNames; // HighestParameter+1 entries
  std::vector<double> ParameterDefaults;
  std::vector<std::string> SettingNames; // HighestSetting+1 entries
  std::vector<const TPropInfo*> SettingProps;
  // Settings in the order construction gives them their defaults; a declared
  // default is applied as text, the others start at 0 and take the text that
  // value shows. That text is made for each object: how a value reads may
  // depend on the object (names that vary with its owner).
  struct TSettingDefault {
    int32_t Index;
    bool Declared;
    std::string Text;
  };
  std::vector<TSettingDefault> SettingOrder;
  std::vector<TTransferItem> Items;
};

} // namespace MNodeDetail

// ---- string tables, pair matrices and CSV
using TStringArray = std::vector<std::string>;
using TStringArrayArray = std::vector<TStringArray>;

namespace MNode {

// Cells separated by tabs, rows by CR, LF, CR LF or LF CR; a line break or a
// tab at the very end adds nothing.
void ReadArray(TStringArrayArray& table, std::string_view text);
// Each row's cells trimmed and joined by tabs, each row ended by LF.
std::string StringRep(const TStringArrayArray& table);
// Drops trailing blank cells and trailing empty rows; the widest row left.
int32_t TrimArray(TStringArrayArray& table);
// The first pair of equal rows (same cell count, cells equal ignoring ASCII
// case): first < second. Rows without cells, and with `ignoreBlank` rows of
// empty cells only, never count.
bool HasDuplicateRows(const TStringArrayArray& table, int32_t& first, int32_t& second,
                      bool ignoreBlank);
// The node's position in the array, appended when absent.
int32_t AddToArray(TMNodeArray& list, TMNode* node);
// Frees the listed nodes once each: one inside another listed node goes
// with it, and one that a listener frees meanwhile is not freed again. The
// list is left empty of pointers.
void FreeNodes(TMNodeArray& doomed);
// Quoted, inner quotes doubled, when the text holds a quote or a comma.
std::string CSVQuote(std::string_view text);
// The pair nodes of the list as comma-separated matrices, one per PairName
// in order of first appearance: kets across, bras down, both in natural name
// order, a missing element an empty field. Other nodes are passed over, and
// so (with a line in the log) are pairs whose bra or ket is missing. Two
// pairs of one kind for the same bra and ket raise "Duplicate matrix
// elements:" before anything is written.
void MatrixExport(TextChannel& out, const TMNodeArray& list);

} // namespace MNode

// Sorts a node array in natural name order (CompareNameWith).
class TMNodeArraySorter : public TShellSorter {
public:
  explicit TMNodeArraySorter(TMNodeArray& items) : Items(items) {}
  bool InOrder(int32_t i, int32_t j) override;
  using TShellSorter::Sort;
  void Sort() { TShellSorter::Sort(int32_t(Items.size())); }
  TMNodeArray& Items;
};
