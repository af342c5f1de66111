#pragma once

#include "base/json.h"
#include "base/result.h"
#include "db/db_target.h"
#include "db/members/postgres_member_text.h"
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
// The reader keeps the two pipes on descriptors of its own and points its standard streams at
// the null device, so nothing a library prints there can pass for a message.
//
// Desktop to reader, on its input: the request first, then, for a SQLite file, the
// answer to the reader's turn message (`member_read_go` or `member_read_no_turn`) and at most
// one `member_read_give_way`; for a member's PostgreSQL text, one answer to each catalogue
// question (`postgres_catalogue_wire.h`). The end of the input cancels the read.
//
// Reader to desktop, on its output: a turn message when it opened a SQLite file
// ({"sqlite_file":{"device","inode"}}); while it checks a member's PostgreSQL text, its
// catalogue questions (and at most one word that a warm answer was stale), then
// `member_read_checked`; then one final message ({"answer"}, {"error"} or, for a checked text
// that is no read, {"no_read"}, with "peak_kib", the reader's peak resident memory).

/// What a reader does with the request's text.
enum class MemberReadWork {
    Run,                   // runs it exactly as given, with the request's access (a member's MariaDB
                           // read as its check on the text and the catalogue writes it, if it reads)
    CheckPostgresThenRead, // decides a member's PostgreSQL text on its tree; runs the checked statement only if it reads
    ListCatalogue,         // ignores it and describes the connection's tables and columns
};

/// Everything a member reader process needs for one read. The password travels only in this
/// request on the reader's standard input, never in its arguments or environment.
struct MemberReadRequest {
    DbTarget target;
    MemberReadWork work { MemberReadWork::Run };
    std::string text; // run exactly as given, or checked first
    DbAccess access { DbAccess::ReadOnly };
    std::chrono::milliseconds time_limit { 0 };
    size_t max_chars { 0 };
};

/// Whether the reader checks the request's text before it runs it, and may answer a verdict
/// (`MemberTextVerdict`) until it says `member_read_checked`: a member's PostgreSQL text, and a
/// member's MariaDB read, whose databases are decided on its text and the server's catalogue.
bool member_read_checks_first(MemberReadRequest const& request);

std::string member_read_request_line(MemberReadRequest const& request);
Result<MemberReadRequest> parse_member_read_request(std::string_view line);

inline constexpr char member_read_go[] = R"({"turn":"go"})";
inline constexpr char member_read_no_turn[] = R"({"turn":"none"})";
inline constexpr char member_read_give_way[] = R"({"give_way":true})";
/// Reader to desktop: a member's text passed its check and the checked statement runs now. A
/// reader that ends before it has been checking, and only its memory or stack can have ended it.
inline constexpr char member_read_checked[] = R"({"checked":true})";

/// How the check read a member's text that is no read (never `PostgresMemberReading::Read`),
/// and the text a "read" share answers with when the plain refusal would not say why.
struct MemberTextVerdict {
    PostgresMemberReading reading { PostgresMemberReading::NotRead };
    std::optional<std::string> refusal;
};

/// The reader's final message: the answer or failure of what ran, or, when the check found no
/// read, its verdict and nothing ran (`answer` is then an empty text).
struct MemberReadReply {
    Result<std::string> answer;
    std::optional<size_t> peak_kib;
    std::optional<MemberTextVerdict> no_read;
};

std::string member_read_reply_line(MemberReadReply const& reply);

/// Reads a message of the reader that is no turn message as its final one, with every text cut
/// at `max_chars` (what a reader writes is as untrusted as the server it read); none when it is
/// of no known shape.
std::optional<MemberReadReply> parse_member_read_reply(Json const& message, size_t max_chars);

/// The largest line a reader takes: a member's text is bounded far below this before it gets
/// here, and a catalogue answer is bounded below it too (`postgres_catalogue_wire.h`).
inline constexpr size_t member_read_request_byte_limit = size_t(4) << 20;

/// The most a reader may write in all, catalogue questions aside (each bounded on its own): a
/// cut answer of `max_chars` characters, each as an escape of six bytes at worst, and the small
/// messages around it. A reader that writes more has failed.
inline constexpr size_t member_read_reply_byte_limit = size_t(1) << 20;

} // namespace velmora
