#include "utils/Profile.h"

namespace Profile {

void TStart(TSectionName&) {}
void TEnd(TSectionName&) {}

} // namespace Profile
