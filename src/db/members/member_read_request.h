#pragma once

#include "base/json.h"
#include "base/result.h"
#include "db/db_target.h"
#include "db/sql/sql_connection.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// What crosses the pipes between the desktop and a member reader process
// (`velmora-member-read`): one JSON object per line each way.
//
// Desktop to reader, on its standard input: the request first, then, for a SQLite file, the
// answer to the reader's turn message (`member_read_go` or `member_read_no_turn`) and at most
// one `member_read_give_way`. The end of the input cancels the read.
//
// Reader to desktop, on its standard output: a turn message when it opened a SQLite file
// ({"sqlite_file":{"device","inode"}}), then one final message ({"answer"} or {"error"}, with
// "peak_kib", the reader's peak resident memory).

/// Everything a member reader process needs for one read. The password travels only in this
/// request on the reader's standard input, never in its arguments or environment.
struct MemberReadRequest {
    DbTarget target;
    std::string text; // run exactly as given
    DbAccess access { DbAccess::ReadOnly };
    std::chrono::milliseconds time_limit { 0 };
    size_t max_chars { 0 };
};

std::string member_read_request_line(MemberReadRequest const& request);
Result<MemberReadRequest> parse_member_read_request(std::string_view line);

inline constexpr char member_read_go[] = R"({"turn":"go"})";
inline constexpr char member_read_no_turn[] = R"({"turn":"none"})";
inline constexpr char member_read_give_way[] = R"({"give_way":true})";

/// The reader's final message.
struct MemberReadReply {
    Result<std::string> answer;
    std::optional<size_t> peak_kib;
};

std::string member_read_reply_line(MemberReadReply const& reply);

/// The largest request line a reader takes: a member's text is bounded far below this before
/// it gets here.
inline constexpr size_t member_read_request_byte_limit = size_t(4) << 20;

/// The most a reader may write in all: a cut answer of `max_chars` characters, each as an
/// escape of six bytes at worst, and the small messages around it. A reader that writes more
/// has failed.
inline constexpr size_t member_read_reply_byte_limit = size_t(1) << 20;

} // namespace velmora
