// velmora-member-read: one member's database read (or a write the owner approved), in a
// process of its own under a memory limit the kernel enforces, so that whatever the server
// sends cannot grow the desktop. The desktop decides everything before it starts this program
// (the share, the classification, the approval, the turn among the member queries) and hands
// over, on standard input, exactly what to run (db/members/member_read_request.h).

#include "base/text.h"
#include "db/query_bounds.h"
#include "db/run_query.h"
#include "member_reader/allocation_failure.h"
#include "member_reader/memory_limit.h"
#include "member_reader/parent_channel.h"

#include <cstdlib>
#include <fstream>
#include <new>
#include <unistd.h>

namespace velmora {
namespace {

// The process's peak resident memory, for the desktop's benchmarks.
std::optional<size_t> peak_kib()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:"))
            return static_cast<size_t>(std::strtoull(line.c_str() + 6, nullptr, 10));
    }
    return std::nullopt;
}

Result<std::string> run(MemberReadRequest const& request, CallEnd& call, ParentChannel& parent)
{
    try {
        auto answer = run_query_cut(request.target, request.text, request.access, request.max_chars,
            QueryBounds { .time_limit = request.time_limit, .call = &call, .narrow_to_reading = true,
                .file_turns = &parent });
        if (answer.ok())
            return answer;
        if (is_allocation_failure(answer.error().message))
            return make_error(member_memory_text());
        return make_error(truncate_chars(answer.error().message, request.max_chars));
    } catch (std::bad_alloc const&) {
        return make_error(member_memory_text());
    }
}

} // namespace
} // namespace velmora

int main()
{
    using namespace velmora;
    limit_own_memory();
    ParentChannel parent(STDIN_FILENO, STDOUT_FILENO);
    auto request = parent.read_request();
    if (!request)
        return 2;
    CallEnd call;
    parent.listen(call);
    auto answer = run(*request, call, parent);
    parent.send_final(MemberReadReply { .answer = std::move(answer), .peak_kib = peak_kib() });
    // The listener still waits on the input; nothing is left to clean up.
    std::_Exit(0);
}
