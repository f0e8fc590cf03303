// HITRAN line lists: recognising the fixed-column records (100 or 160
// characters a line), loading them as a stick spectrum and importing them
// as a project of external-list molecules.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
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
  // The number in the next Width columns; "Bad Floating point value:" on
  // failure (BadField is then set for the record).
  double GF(int32_t Width);
  // The next Width columns as text, untrimmed.
  std::string F(int32_t Width);

  int32_t EOLLen = 1;
  std::string LineBuffer;
  int32_t RecLen = -1;
  int32_t RecordCount = 0;
  int32_t Column = 1;
  char EOLChar = '\n';
  bool BadField = false;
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

protected:
  void Setup(int32_t RecordLength) override;
  void AddLine() override;
  void Done() override;

private:
  // Name lookups of the import, so a long list does not search the tree.
  std::unordered_map<std::string, TMNode*> m_nodes;
  TMNode* FindOrCreate(TMNode* Owner, const std::string& Name, const TClassInfo* Class);
  int32_t m_withoutA = 0;
  int32_t m_skipped = 0;
};
