#pragma once

#include <string>
#include <string_view>

namespace velmora {

/// A member's name made safe for a branch, folder and file name: every character that is not
/// Unicode Alphabetic, a number (Nd, Nl, No) or "-" becomes "_", one for one; nothing else
/// changes (case, length in characters, runs of "_").
std::string slugify(std::string_view name);

} // namespace velmora
