#pragma once

#include <algorithm>
#include <span>
#include <string_view>

namespace velmora {

/// Whether `list` holds `name`, compared byte for byte: a caller whose reader ignores case
/// folds the name first, as that reader does.
inline bool holds_name(std::span<std::string_view const> list, std::string_view name)
{
    return std::ranges::find(list, name) != list.end();
}

} // namespace velmora
