#pragma once

#include "config/records.h"

namespace velmora {

/// Carries the member fields the native side owns from the `current` configuration into the
/// page's `incoming` one, for every member whose project and member ids both exist in
/// `current`: the conversation (`session_id`, `session_account`) while the provider stays the
/// same, `fresh_since`, `isolated` and `membership` always, and the worktree `cwd` of an isolated
/// member.
/// Members new to the configuration keep what the page sent.
void carry_native_fields(Config const& current, Config& incoming);

} // namespace velmora
