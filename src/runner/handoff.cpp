#include "runner/handoff.h"

#include "base/fs.h"
#include "config/records.h"
#include "lib/app_state.h"
#include "runner/history.h"
#include "runner/member_paths.h"
#include "runner/preamble.h"

namespace velmora {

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
    (void)write_file_atomic(*path, preamble, 0600);
}

} // namespace velmora
