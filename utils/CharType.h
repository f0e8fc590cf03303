// Character classes of single bytes, as the text commands of the logs and
// the file-name parsers see them. Bytes from 128 up count as letters so
// that UTF-8 words are never split; case folding is ASCII only, the same
// on every side of a comparison.
#pragma once

#include <cstdint>

namespace CharType {

// A test on one byte: whether it belongs to a word, a name, a file name.
using CharFilter = bool (*)(uint8_t c);

constexpr bool IsCharAlpha(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 128;
}
constexpr bool IsCharDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}
constexpr bool IsCharAlphaNumeric(uint8_t c) {
  return IsCharAlpha(c) || IsCharDigit(c);
}
constexpr bool IsCharIdentifier(uint8_t c) {
  return c == '_' || IsCharAlphaNumeric(c);
}
constexpr uint8_t LowerChar(uint8_t c) {
  return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c;
}
constexpr uint8_t UpperChar(uint8_t c) {
  return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c;
}
constexpr bool IsFileChar(uint8_t c) {
  return c >= ' ' && c != '"' && c != '\'' && c != '<' && c != '>' && c != ',';
}
constexpr bool IsNonSpaceFileChar(uint8_t c) {
  return c != ' ' && IsFileChar(c);
}

// The same tests as functions with a fixed address, for callers that keep a
// CharFilter.
bool CharAlpha(uint8_t c);
bool CharAlphaNumeric(uint8_t c);
bool CharIdentifier(uint8_t c);
bool FileChar(uint8_t c);
bool NonSpaceFileChar(uint8_t c);

} // namespace CharType
