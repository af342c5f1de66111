#pragma once

#include "base/result.h"
#include "db/call_end.h"
#include "db/members/member_read_request.h"
#include "db/members/member_reader_places.h"

#include <cstddef>
#include <optional>
#include <string>

namespace velmora {

/// How a read in a member reader process ended.
struct MemberReaderOutcome {
    /// The answer, or the failure text, cut at the request's `max_chars`.
    Result<std::string> answer;
    /// The reader's peak resident memory (VmHWM) as it reported it with its answer; none when it
    /// gave no answer. Benchmarks measure the reader's share of a read through it.
    std::optional<size_t> reader_peak_kib;
    /// For `MemberReadWork::CheckPostgresThenRead`: the check found no read, and nothing ran.
    std::optional<MemberTextVerdict> no_read;
};

/// Runs `request` in a member reader process (`take_member_reader`) that this thread feeds
/// and reaps: the reader opens the connection and runs the text under a memory
/// limit the kernel enforces, so whatever the server sends, this process holds at most
/// `member_read_reply_byte_limit` of it. SQLite files take their turn at this process's file
/// gate. When `call` ends, the reader is told to cancel on the server and, should it not
/// answer within a second, killed; past the time limit plus a small margin it is killed and
/// the answer is the time-limit text. A reader still checking a member's text is simply ended
/// when `call` does, and one that dies while checking answers `member_memory_text`: nothing
/// but the check's memory or stack can have ended it. A reader that answered and holds no SQLite
/// file exits by itself: it is reaped, and `place` (the caller's place for it, when given) freed,
/// on a thread of its own after this returns (killed should it not exit within a second); every
/// other reader is reaped before this returns. Either way the next spare reader starts then.
MemberReaderOutcome run_in_member_reader(MemberReadRequest const& request, CallEnd* call,
    std::optional<MemberReaderPlace> place = std::nullopt);

/// The text when the member reader ended without an answer (a crash, a kill, a reply that is
/// too long or unreadable).
std::string member_reader_failed_text();

} // namespace velmora
