// The kind of a file the open, merge and import commands are given, by its
// extension and first bytes through the format registry, and the running of
// a foreign model importer on it.
#pragma once

#include <memory>
#include <string>

#include "orvante/import/FileTypes.h"

class TMixture;

namespace Global {

using FileTypes::TFileType;
// The kind of a file by its extension (and, for some, its first bytes);
// reader receives the foreign model importer or nullptr. Never fails.
TFileType FileType(const std::string& name, bool catAsOverlay, TMixtureReader& reader);
// Whether the file is a native project: its root element is "Mixture"
// (after a byte-order mark, the declaration, comments, processing
// instructions and a DOCTYPE). Any failure answers false.
bool IsMixtureFile(const std::string& name);
// Runs an importer on a file, made the current folder first; a legacy first
// line chooses its own importer whatever the caller gave.
std::unique_ptr<TMixture> ImportMixture(TMixtureReader reader, const std::string& name,
                                        const FileTypes::TImportOptions& options = {});

} // namespace Global
