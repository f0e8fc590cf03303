// Text of a foreign file that becomes names and comments of a project:
// control characters (a NUL among them) have no place in them, nor in the
// project's XML, which cannot hold them.
#pragma once

#include <string>

namespace PrintableText {

// The text without its control characters (tabs are kept); Dropped gets
// how many there were.
inline std::string Of(const std::string& text, size_t& Dropped) {
  std::string r;
  r.reserve(text.size());
  for (char c : text)
    if (static_cast<unsigned char>(c) >= ' ' || c == '\t') r += c;
  Dropped = text.size() - r.size();
  return r;
}

inline std::string Of(const std::string& text) {
  size_t dropped = 0;
  return Of(text, dropped);
}

} // namespace PrintableText
