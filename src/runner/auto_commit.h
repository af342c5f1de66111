#pragma once

#include <string>
#include <string_view>

namespace velmora {

struct AppState;
struct Agent;

/// The commit subject taken from a hint: its first line that is not blank and does not start
/// with "[", trimmed and cut to 72 characters; "อัปเดตงาน" when there is none.
std::string commit_subject(std::string_view hint);

/// Commits everything pending in an isolated member's folder under the member's own name and
/// reports the result as an `info` event; a folder without git or without changes is left
/// alone silently. Blocks while git runs.
void auto_commit_member(AppState& state, std::string const& team, Agent const& member, std::string_view hint);

} // namespace velmora
