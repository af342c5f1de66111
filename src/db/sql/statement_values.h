#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// Values for a statement's "?" placeholders, in order; none stands for SQL NULL. Every value
/// reaches the engine as text and the engine converts it by its own rules.
using StatementValues = std::vector<std::optional<std::string>>;

/// The statement with each "?" placeholder replaced by `replacement(index)` (0-based). A "?"
/// inside a quoted name or string ('...', "..." or `...`, the quote doubled inside) is text,
/// not a placeholder, so a table called "a?b" stays what it is.
std::string replace_placeholders(std::string_view statement, std::function<std::string(size_t)> const& replacement);

} // namespace velmora
