// HITRAN line lists: recognising the fixed-column records (100 or 160
// characters a line), loading them as a stick spectrum and importing them
// as a project of external-list molecules.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lutils/ExpPlotLoader.h"

class TMixture;
class TMNode;
class TClassInfo;
class TStream;
class TTextStream;

namespace Hitran {

// At least six lines of the length (100 or 160) of the first such line.
bool IsHitranBuffer(const std::string& Buffer);
// The test on up to 1024 bytes from the stream's position, which is put back.
bool IsHitranStream(TStream& Stream);
// False for a file that cannot be opened or read.
bool IsHitranFile(const std::string& FileName);
// A new project of HITRAN-kind molecules holding every record; the caller owns it.
std::unique_ptr<TMixture> ImportHITRANFile(TTextStream& Stream);
// Registers the stick loader, the importer and the ".par" test.
void Init();

} // namespace Hitran

// Reads the records of a HITRAN file one line at a time (the stream in
// chunks, never whole) and hands each to AddLine.
class TBaseHITRANLoader : public TExperimentalPlotLoader {
public:
  using TExperimentalPlotLoader::TExperimentalPlotLoader;
  bool Load() override;
  using TExperimentalPlotLoader::Setup;

protected:
  // The record length is known (again when a record of another length comes).
  virtual void Setup(int32_t RecordLength) = 0;
  // One record in LineBuffer, Column at 1.
  virtual void AddLine() = 0;
  // After the last line, whenever reading began.
  virtual void Done() = 0;
  // After each chunk read, with the bytes read so far.
  virtual void ChunkRead(int64_t) {}
  // The number in the next Width columns; "Bad Floating point value:" on
  // failure (BadField is then set for the record).
  double GF(int32_t Width);
  // The next Width columns as text, untrimmed.
  std::string F(int32_t Width);
  // The same in place, valid until the next record.
  std::string_view FV(int32_t Width);

  // The index of the first byte a record may not hold (a control character
  // or anything beyond ASCII), npos when there is none.
  static size_t FirstControlCharacter(const std::string& Line);

  // An upper bound of the records from the current line on (each is a line
  // of RecLen characters at least, and its line end); -1 when the stream
  // does not know its size.
  int64_t RecordsAhead() const;

  int32_t EOLLen = 1;
  std::string LineBuffer;
  int32_t RecLen = -1;
  int32_t RecordCount = 0;
  // Record lines refused before AddLine (length, characters).
  int32_t RefusedCount = 0;
  int32_t Column = 1;
  char EOLChar = '\n';
  bool BadField = false;

private:
  // The stream's bytes from where reading began (-1: not known), and the
  // offset of the current line among them.
  int64_t m_streamBytes = -1;
  int64_t m_lineOffset = 0;
};

class THITRANLoader : public TBaseHITRANLoader {
public:
  using TBaseHITRANLoader::TBaseHITRANLoader;
  static std::unique_ptr<TExperimentalPlotLoader> Create(TExperimentalPlotLoaderConnector& C,
                                                         TStream& S, const std::string& FileName,
                                                         TResonanceUnits U, TIntensityUnits I);

protected:
  void Setup(int32_t RecordLength) override;
  void AddLine() override;
  void Done() override;

private:
  std::vector<double> m_positions, m_intensities;
};

class TExternalHITRANLoader : public TBaseHITRANLoader {
public:
  using TBaseHITRANLoader::TBaseHITRANLoader;
  TMixture* TargetMixture = nullptr;
  // Entries made, and record lines met (those refused included).
  int32_t Added() const { return m_added; }
  int32_t RecordsSeen() const { return RecordCount + RefusedCount; }

protected:
  void Setup(int32_t RecordLength) override;
  void AddLine() override;
  void Done() override;
  // The import's progress stage, in kilobytes (lists run to gigabytes).
  void ChunkRead(int64_t BytesRead) override;

private:
  // Name lookups of the import, so a long list does not search the tree.
  std::unordered_map<std::string, TMNode*> m_nodes;
  // The last few found: records come in runs of one molecule and band.
  struct TRecentNode {
    TMNode* Owner = nullptr;
    std::string Name;
    TMNode* Node = nullptr;
  };
  TRecentNode m_recent[4];
  size_t m_nextRecent = 0;
  TMNode* FindOrCreate(TMNode* Owner, std::string_view Name, const TClassInfo* Class);
  // A record's molecule or manifold name, kept to spare a string a field.
  std::string m_name;
  int32_t m_withoutA = 0;
  int32_t m_skipped = 0;
  int32_t m_added = 0;
  // The first molecule's entries have their room (the stream's records).
  bool m_reserved = false;
};

#include "orvante/fit/ObsReader.h"
#include "orvante/import/SimpleQnos.h"

// The records of a HITRAN file as assigned observations of the current
// model: the global quanta name the manifolds (or states), the local quanta
// the levels, in the layout the molecule type implies.
class THITRANReader : public TObservationsReader {
public:
  explicit THITRANReader(TMixture* mixture);
  explicit THITRANReader(TObservationsReader* parent);
  bool DoReadOneLine() override;
  bool HandleDirective(bool& Handled) override;
  // Reads the file, then says once how many records named no manifold.
  int32_t ReadStream(TStream* stream, const std::string& name) override;

  // The global-quanta class of every record; 0 or less: from each record.
  int32_t GlobalClass = 0;
  // The l field of symmetric-top local quanta is ignored.
  bool DiscardL = false;

private:
  struct TLookup {
    int16_t Number = 0;
    int8_t Sym = -1;
    int8_t Second = -1;
    std::string Text;
  };
  std::string GetField(int32_t Width);
  double StrToFloatEx1(const std::string& Text, int32_t Column);
  int32_t GetQno(int32_t Width);
  int32_t GetOptionalQno(int32_t Width);
  int32_t Qno(const std::string& Text, int32_t Column);
  int32_t DetermineGlobalClass(const std::string& Q);
  std::string ManifoldName(const std::string& Q, int32_t Class, std::string& Extra);
  // False when neither a manifold nor a state has the name (Manifold is
  // then the default).
  bool FindManifold(const std::string& Name, TManifold* Default, TManifold*& Manifold,
                    TState*& State);
  bool Local1();
  bool Local4();
  // One symmetric-top state's 15 columns into its row of simple quanta
  // (J, K with the l code and symmetry folded in, F); false after reporting.
  bool DoState(const std::string& Prefix, int32_t* Q, int32_t& NQN);
  bool Local2_5_6(int32_t Kind);
  void HandleSym(int32_t& N, int32_t& J, int32_t& F);
  int32_t DetermineParity(const std::string& Sym, int32_t J);
  int32_t DetermineN(TManifold* Manifold, int32_t J, const std::string& Extra);
  // The level of the given quanta; false (after reporting Prefix and the
  // failure) when none or several fit.
  bool FindState(const std::string& Prefix, TManifold* Manifold, int32_t N, int32_t J, int32_t Hint,
                 int32_t F, TState* State, int16_t& Number, int8_t& Sym, int8_t* SecondSym,
                 std::string& Text);

  std::string m_record;
  int32_t m_column = 1;
  TMolecule* m_molecule = nullptr;
  TState* m_upperState = nullptr;
  TState* m_lowerState = nullptr;
  std::string m_upperExtra, m_lowerExtra;
  int32_t m_parityFlip = 1;
  bool m_haveSecond = false;
  TObservation m_second;
  // The combination table of the symmetric-top conversions, kept per reader.
  SimpleQnos::TConversionContext m_conversion;
  // Records of this file whose global quanta named no manifold, and the
  // default manifolds they went to.
  int32_t m_unmatched = 0;
  std::vector<std::string> m_defaultsUsed;
};
