#pragma once

#include <string>

namespace velmora {

/// A fresh random version-4 UUID in lower-case hyphenated form (36 characters).
/// Stops the process when the system's random source fails: no token may be guessable.
std::string uuid_v4_hyphenated();

/// A fresh random version-4 UUID as 32 lower-case hexadecimal digits.
std::string uuid_v4_simple();

} // namespace velmora
