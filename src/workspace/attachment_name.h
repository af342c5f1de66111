#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

/// The name a new attachment is stored under: `now_ms` modulo 100,000,000 in decimal, "-", and
/// `requested` with every character other than a Unicode letter or number, ".", "_", "-" and
/// the space replaced by one "_" (each byte that is not valid UTF-8 counts as one character),
/// trimmed of spaces at both ends, or "file" when nothing is left.
std::string attachment_file_name(std::string_view requested, uint64_t now_ms);

/// The name tried when `name` is taken: " (<number>)" inserted before its extension.
std::string numbered_file_name(std::string_view name, unsigned number);

} // namespace velmora
