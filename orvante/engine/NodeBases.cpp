// The node bases of the model: quantum-number services and level-list
// commands, values read from the root, loading and saving a node as a file,
// unit settings, and the root with its version and cached-results flag.
#include <filesystem>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/node/Global.h"
#include "utils/MathSup.h"
#include "utils/Profile.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"
#include "utils/xml/ovXMLWrite.h"
#include "wutils/Prompts.h"

// Supplies nodes with what they take from their root, and moves a node between memory and an XML
// file. Energy unit, precision and quantum-number format come from a TMixture root, with fallbacks
// for a node without one. A load reads the document's top element into the node or as its child,
// runs FixupProperties, then takes name and folder from the path. The root shares FileVersion,
// handed out by ReadVersion, and CachedInformationPresent, without which ClearCache returns early.
ORV_CLASS_INFO(TQnoInfoMNode, "")
ORV_CLASS_INFO(TMixtureMNode, "")
ORV_CLASS_INFO(TStreamableMNode, "")
ORV_CLASS_INFO(TUnitsMNode, "")
ORV_CLASS_INFO(TStretchableMNode, "",
               Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("Ymin", 3),
               Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("Ymax", 4),
               Props::Boolean<&TMNode::GetFlag, &TMNode::SetFlag>("AutoMin", 7),
               Props::Boolean<&TMNode::GetFlag, &TMNode::SetFlag>("AutoMax", 8))
ORV_CLASS_INFO(TRootMNode, "")
ORV_CLASS_INFO(TRootedMNodePair, "")

namespace Mixture {

std::string EMaxShow = "0";
std::string TStep = "100";

Exception NotYet() {
  return Exception("Not Yet Implemented");
}

// A tree whose root is not a TRootMNode gives INT_MAX, so a test for an older version is false
// there.
int32_t ReadVersion(const TMNode* node) {
  if (const auto* root = ClassCast<const TRootMNode>(node->Root())) return root->FileVersion;
  return INT_MAX;
}

} // namespace Mixture

// ---------------------------------------------------------------------------
// TQnoInfoMNode

TQnoInfo TQnoInfoMNode::QnoInfo(TQnoType q) {
  // The owner's QnoInfo is virtual, so the request climbs the tree until a class with its own
  // answer takes it; an owner of another kind ends the climb with EInvalidCast.
  auto* owner = ClassCast<TQnoInfoMNode>(Owner());
  if (!owner) throw EInvalidCast("Invalid class typecast");
  return owner->QnoInfo(q);
}

void TQnoInfoMNode::AddHandlers() {
  // The level commands need a TMixture root and are left off simulations; the inherited commands
  // are added in either case.
  if (!InheritsFrom(&TSimulation::StaticClassInfo()) && ClassCast<TMixture>(Root())) {
    AddHandler("Level List by symmetry",
               "Print energy level list in log window sorted by symmetry and energy",
               [this] { LevelListBySymmetry(this); });
    AddHandler("Level List by energy", "Print energy level list in log window sorted by energy",
               [this] { LevelListByEnergy(this); });
    AddHandler("Partition Function Table",
               "Print a table of partition function against temperature",
               [this] { PartitionFunctionTable(this); });
  }
  TMNodeWithVariables::AddHandlers();
}

// The bodies of the level-list commands are the level lister's.

// ---------------------------------------------------------------------------
// TMixtureMNode

double TMixtureMNode::BoltzmannConstant() const {
  // The constant must match the unit of the mixture's energies, so that unit is the index;
  // elsewhere cm1 is assumed.
  if (const auto* m = ClassCast<const TMixture>(Root()))
    return Units::BoltzmannConstants[size_t(m->GetEUnits())];
  return Units::BoltzmannConstants[size_t(TResonanceUnits::cm1)];
}

int32_t TMixtureMNode::Precision() const {
  if (const auto* m = ClassCast<const TMixture>(Root())) return m->GetSetting(TMixture::sPrecision);
  return 4;
}

TQuantumNumberFormat TMixtureMNode::QuantumNumberFormat() const {
  // Tried in order: the mixture at this node's root, the global mixture, then qftJ. Writing and
  // parsing both ask here, so a node reads numbers in the format it writes.
  if (const auto* m = ClassCast<const TMixture>(Root())) return m->GetQuantumNumberFormat();
  if (const auto* g = ClassCast<const TMixture>(Global::GlobalMixture()))
    return g->GetQuantumNumberFormat();
  return TQuantumNumberFormat::qftJ;
}

std::string TMixtureMNode::QuantumNumberToStr(int32_t q) const {
  return QuantumNumber::QuantumNumberToStr(q, QuantumNumberFormat());
}

std::string TMixtureMNode::QuantumNumberToStr(const TMixtureMNode* node, int32_t q) {
  return node ? node->QuantumNumberToStr(q)
              : QuantumNumber::QuantumNumberToStr(q, TQuantumNumberFormat::qftJ);
}

int32_t TMixtureMNode::StrToQuantumNumber(std::string_view text) const {
  int32_t q = 0;
  if (!QuantumNumber::TryStrToQuantumNumber(text, q, QuantumNumberFormat()))
    throw EReportException("Bad quantum number format:" + std::string(text));
  return q;
}

// ---------------------------------------------------------------------------
// TStreamableMNode

namespace {

// Keeps the slash, so a name can be appended directly: "data/run.x" gives "data/", while "run.x"
// gives an empty string.
std::string FolderOf(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

std::string NameOf(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

Profile::TSectionName g_readingTime("Reading object from file");

// Ending the section in the destructor closes the timing even when the read throws.
struct TProfileSection {
  explicit TProfileSection(Profile::TSectionName& n) : name(n) { Profile::TStart(name); }
  ~TProfileSection() { Profile::TEnd(name); }
  Profile::TSectionName& name;
};

} // namespace

void TStreamableMNode::LoadFromFile(const std::string& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyNone);
  LoadFromStream(stream, fileName, true);
}

int32_t TStreamableMNode::LoadFromStream(TStream& stream, const std::string& fileName,
                                         bool showWarnings) {
  std::string name = fileName;
  // FolderOf and NameOf split at '/' only, so backslashes are turned first.
  for (char& c : name)
    if (c == '\\') c = '/';
  m_readComments.clear();
  // If this throws, LeadingComments, the name and FileDirectory keep their old values.
  const int32_t result = MergeFromStream(stream, name, showWarnings);
  LeadingComments = std::move(m_readComments);
  m_readComments.clear();
  // Comes after the merge so that the file's name wins over one read from the document.
  SetName(NameOf(name));
  std::error_code ec;
  std::string full = std::filesystem::absolute(std::filesystem::path(name), ec).string();
  if (ec) full = name;
  FileDirectory = FolderOf(full);
  SetThisModified(false);
  return result;
}

int32_t TStreamableMNode::MergeFromStream(TStream& stream, const std::string& fileName,
                                          bool showWarnings) {
  TProfileSection timing(g_readingTime);
  ovXMLRead::TDocumentPtr doc;
  ovXMLRead::ReadXMLFile(doc, stream, fileName);
  int32_t result = 0;
  TDOMElement* top = doc ? doc->GetDocumentElement() : nullptr;
  m_readComments.clear();
  for (TDOMNode* n = doc ? doc->GetFirstChild() : nullptr; n && n != top; n = n->NextSibling())
    if (n->NodeType() == COMMENT_NODE) m_readComments.push_back(n->GetNodeValue());
  if (top) {
    if (TMNodeClass cls = MNode::ReadMNodeClass(top->NodeName(), nullptr)) {
      // A class equal to or derived from this node's is read into the node itself. One that may be
      // a child is read from the document level, so that the top element becomes the child. Any
      // other known class counts as one unread item.
      if (cls->InheritsFrom(ClassInfo())) {
        result = ReadProperties(top, true);
      } else if (MNode::CanBeChildOf(cls, this)) {
        result = ReadChildProperties(doc.get());
      } else {
        result = 1;
        Worker::Log().WriteLn("Unrecognized item - " + cls->Name());
      }
      if (result > 0 && showWarnings)
        Global::ShowInfo("Warning - " + IntToStr(result) + " unread item(s); see log for details");
    }
  }
  // Shown and not raised, so the merged data stays and the count is still returned.
  if (std::unique_ptr<Exception> e = FixupProperties())
    Global::ShowInfo("Error:" + std::string(e->what()));
  return result;
}

void TStreamableMNode::SaveToFile(const std::string& fileName) {
  FixupProperties(); // a problem here does not stop the save
  const std::string before = GetName();
  TXMLDocument doc;
  // Renaming quietly holds the notifications back until the file is written; they follow only if
  // the cleaned name differs from the earlier one.
  TRootMNode::SetNameQuietly(this, NameOf(fileName));
  FileDirectory = FolderOf(fileName);
  for (const std::string& c : LeadingComments)
    doc.AppendChild(doc.CreateComment(c));
  WriteProperties(&doc, true, true);
  ovXMLWrite::WriteXMLFile(&doc, fileName);
  SetThisModified(false);
  if (GetName() != before) {
    MNode::FollowPairLinks(this, TMNodeChange::mnNameChange);
    MNode::PerformMNodeNotification(this, TMNodeChange::mnNameChange, -1);
  }
}

// ---------------------------------------------------------------------------
// TUnitsMNode

void TUnitsMNode::SetIntensityUnits(int32_t i, TIntensityUnits value) {
  const TIntensityUnits old = GetIntensityUnits(i);
  ModifySetting(i, int32_t(value), Units::IsPopDist(old) != Units::IsPopDist(value), true);
}

// ---------------------------------------------------------------------------
// TRootMNode

TRootMNode::~TRootMNode() {
  // Members and base parts of this root still exist while the body runs, so receivers of mnDestroy
  // can reach them; what a derived root added is already gone.
  MNode::FollowPairLinks(this, TMNodeChange::mnDestroy);
  MNode::PerformMNodeNotificationToAll(this, TMNodeChange::mnDestroy, -1);
}

void TRootMNode::ClearCache(bool all) {
  // Without cached results a clear costs nothing; a partial one only tells
  // the views.
  if (!CachedInformationPresent.load()) return;
  MNode::PerformMNodeNotification(this, TMNodeChange::mnCacheCleared, 0);
  if (all) {
    // The flag falls only after the clear: if that throws, the flag stays set and a later call
    // does not return early.
    TUnitsMNode::ClearCache(true);
    CachedInformationPresent.store(false);
  }
}

void TRootMNode::BeginPaste() {
  // Nodes that ask ReadVersion during a paste get the running program's version, not that of the
  // file loaded last.
  FileVersion = Global::OrvanteVersion();
}

void TRootMNode::PrepareForFit(TFitType, TRootMNode*) {
  throw Exception("Abstract Error");
}

void TRootMNode::SetNameQuietly(TMNode* node, const std::string& name) {
  std::string s = name;
  TMNode::CleanName(s);
  if (s == node->m_name) return;
  // The owner is asked before the name changes, so an exception from it leaves the old name in
  // place.
  if (node->m_owner) node->m_owner->ValidateRename(node, node->m_name, s);
  node->m_name = std::move(s);
}

// ---------------------------------------------------------------------------
// TRootedMNodePair

void TRootedMNodePair::SetCachedInformationPresent() {
  // A pair that stores results has to call this, or the root's ClearCache returns at once and the
  // results outlive the clear.
  if (auto* root = ClassCast<TRootMNode>(Root())) root->CachedInformationPresent.store(true);
}
