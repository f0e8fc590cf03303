// Numbers from lines of text: tab-, comma- or blank-separated fields read at
// a character cursor, line endings and items stepped over, and arrays of
// numbers written as text and read back. A cursor is a pointer into a text
// that ends with a NUL; nullptr stands for the end of the text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "utils/MathSup.h"

enum class TTabSeparator : uint8_t { tlAny, tlTab, tlComma, tlBlank };

namespace TabbedLine {

// Reads up to Count numbers of the line at Cursor into Targets[0..Count-1].
// On success Count is the number of field positions consumed up to the last
// number, an empty field leaves its target unchanged, and Cursor stands
// where reading stopped: at the line ending, after the last field read, or
// nullptr at the end of the text. On a field that is no number the result
// is false, Cursor points at that field and no target changes.
//
// tlAny: blanks, tabs and commas separate. A run of blanks is one
// separator and blanks beside a tab or comma add nothing; the same tab or
// comma twice in a row encloses an empty field (", \t" is one separator).
// tlTab / tlComma: only that character separates, blanks around a field
// are ignored, and two in a row enclose an empty field. tlBlank: runs of
// blanks and tabs separate.
// Numbers are the tolerant kind: "Nan" and "Inf" in any case, a 'd' exponent.
bool TryReadTabbedLine(TTabSeparator Separator, const char*& Cursor, int32_t& Count,
                       double* Targets);

// Moves over one line ending (LF, CR, CR LF or LF CR); false when the cursor
// is not at one. Cursor becomes nullptr when the text ends there.
bool SkipLineEnding(const char*& Cursor);
// Moves over one item and the separator after it; false at a line end or
// at the end of the text.
bool SkipItem(const char*& Cursor);

// Each value as the general float text followed by LF ("-0" keeps its sign).
std::string WriteArray(const TDoubleArray& A);
// Numbers separated by blanks, tabs, commas or line endings. A word that is
// no number raises EConvertError "Bad number:" + the word.
TDoubleArray ReadArray(std::string_view Text);
TIntegerArray ReadIntegerArray(std::string_view Text);
TInt64Array ReadInt64Array(std::string_view Text);
// One array per line; empty lines are skipped.
TDoubleArrayArray ReadArrayArray(std::string_view Text);
TIntegerArrayArray ReadIntegerArrayArray(std::string_view Text);
// Removes NaN and infinite values in place, keeping the order; returns the
// new length.
int32_t PurgeArray(TDoubleArray& A);

} // namespace TabbedLine
