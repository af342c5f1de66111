#include "runner/handoff.h"

#include "base/fs.h"
#include "config/records.h"
#include "lib/app_state.h"
#include "runner/history.h"
#include "runner/member_paths.h"
#include "runner/preamble.h"

#include <mutex>

namespace velmora {
namespace {

// Members of two projects that share one folder can have the same handoff file; their writes
// share its temporary name too, so they take turns.
std::mutex g_write_mutex;

} // namespace

void write_context_handoff(AppState& state, Team const& team, Agent const& member)
{
    auto path = member_memory_file(team.cwd, member.name);
    if (!path)
        return;
    auto events = load_history_tail(state.logs_dir, team.id, 4000);
    auto preamble = build_context_preamble(events, team.agents, member, 12000);
    if (preamble.empty())
        return;
    std::error_code error;
    std::filesystem::create_directories(path->parent_path(), error);
    // One fixed temporary name: a crash leaves at most this one file in the owner's project,
    // and the next write replaces it.
    auto temporary = *path;
    temporary += ".tmp";
    std::lock_guard guard(g_write_mutex);
    (void)write_file_atomic(*path, preamble, 0600, temporary);
}

} // namespace velmora
