#pragma once

#include "base/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// The models the page offers: {claude (four fixed entries), codex (from the codex models
/// cache), codex_default {model, effort} (from the codex configuration)}.
Json list_models();

/// The listed models of a codex models cache document, as {id, label, efforts, default_effort}.
Json read_codex_models(Json const& cache);

/// The effort of one reasoning-level entry, when it is a text other than "ultra".
std::optional<std::string> find_effort_entry(Json const& level);

/// The value of the first line starting with `key` before the first table header of a TOML
/// text, with blanks, leading "=" and surrounding double quotes removed; "" when there is none.
std::string find_config_value(std::string_view text, std::string_view key);

} // namespace velmora
