/*
 * Gives the inline byte tests addresses that can be stored; each function passes its byte on
 * unchanged.
 */
#include "utils/CharType.h"

namespace CharType {

bool CharAlpha(uint8_t c) {
  return IsCharAlpha(c);
}
bool CharAlphaNumeric(uint8_t c) {
  return IsCharAlphaNumeric(c);
}
bool CharIdentifier(uint8_t c) {
  return IsCharIdentifier(c);
}
bool FileChar(uint8_t c) {
  return IsFileChar(c);
}
bool NonSpaceFileChar(uint8_t c) {
  return IsNonSpaceFileChar(c);
}

} // namespace CharType
