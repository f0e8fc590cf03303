// The stream filters of PDF documents that images use, each decoding into a
// string no longer than a limit the caller gives (what the data can need),
// so that no number in a file and no compressed bomb sizes a buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace PDFFilters {

// An overall limit on any decoded stream.
constexpr size_t MaxDecodedSize = size_t(1) << 30;

// Each stops at Limit bytes of output and keeps what it decoded before a
// fault in the data (Damaged is set then).
std::string FlateDecode(std::string_view In, size_t Limit, bool& Damaged);
std::string LZWDecode(std::string_view In, size_t Limit, bool EarlyChange, bool& Damaged);
std::string ASCIIHexDecode(std::string_view In, size_t Limit);
// "z" for four zero bytes, "~>" at the end; a leading "<~" is accepted.
std::string ASCII85Decode(std::string_view In, size_t Limit, bool& Damaged);
std::string RunLengthDecode(std::string_view In, size_t Limit);

// Undoes a predictor of FlateDecode or LZWDecode: 2 (TIFF) or 10..15 (PNG,
// each row led by its filter type). Predictor 1 leaves the data as it is.
// False for a predictor or parameters it does not know.
bool Unpredict(std::string& Data, int Predictor, int Colors, int BitsPerComponent, int Columns);

} // namespace PDFFilters
