#pragma once

#include "base/result.h"
#include "db/members/postgres_catalogue_runner.h"
#include "db/members/postgres_session_facts.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// What crosses a member reader's pipes for the catalogue check of a member's PostgreSQL read,
// beside the messages of member_read_request.h: one JSON object a line each way.
//
// Reader to desktop, while it checks the text (before `member_read_checked`):
//   {"catalogue":{"statement":<name>,"parameters":[<text>, ...]}}
//       a question: one of the check's fixed statements (`postgres_catalogue_statements`), by name,
//       and its parameters; at most `postgres_catalogue_question_byte_limit` bytes (a reader asks a
//       longer one on its own session);
//   {"catalogue_stale":true}
//       a warm answer came from a session whose role or search path differ from the reader's own
//       fresh session: the desktop closes the connection's warm sessions.
// Desktop to reader, one answer per question, in order:
//   {"catalogue_rows":[[<text or null>, ...], ...],"session":{"user":<role>,"search_path":<path>}}
//       the statement's rows, and the facts of the warm session that ran it;
//   {"catalogue_failed":<text>}
//       no warm answer: the session would not open, broke twice, the statement failed or ran out
//       of time, its answer passed its bound, or the read asked more questions than one read may;
//       the reader asks on its own session instead, within its own memory limit.

/// The largest question line the desktop reads (a realistic read's is a few KiB; a text of
/// thousands of calls makes one of megabytes, which its reader asks on its own session).
inline constexpr size_t postgres_catalogue_question_byte_limit = size_t(256) << 10;

/// The largest rows answer the desktop writes (its line, less the last row and the session's
/// facts); past it the reader asks on its own session.
inline constexpr size_t postgres_catalogue_reply_byte_limit = size_t(1) << 20;

/// The largest row of a catalogue answer the server sends the desktop, in its text form: the
/// client reads a row whole, so the server withholds a larger one and the reader asks on its own
/// session.
inline constexpr size_t postgres_catalogue_row_byte_limit = size_t(256) << 10;

/// How many questions the desktop answers for one read (the login's rights, the closure, and one
/// more per owner's SQL function body checked); the reader asks the rest on its own session.
inline constexpr size_t postgres_catalogue_questions_per_read = 64;

/// A question as the desktop read it: a statement of the fixed list and as many parameters as it takes.
struct PostgresCatalogueAsked {
    PostgresCatalogueStatement const* statement;
    std::vector<std::string> parameters;
};

/// An answer as the reader read it: the rows and the facts of the session that ran the
/// statement, or why there are none.
struct PostgresCatalogueReply {
    std::vector<PostgresCatalogueRow> rows;
    PostgresSessionFacts session;
    std::optional<std::string> failure;
};

std::string postgres_catalogue_question_line(PostgresCatalogueStatement const& statement,
    std::vector<std::string> const& parameters);

/// Whether a reader's line is a question (by its start; it may still be malformed).
bool is_postgres_catalogue_question_line(std::string_view line);

/// Reads a reader's question, which is untrusted: within its byte bound, of exactly its shape, a
/// statement of the fixed list by name, its parameters' count.
Result<PostgresCatalogueAsked> parse_postgres_catalogue_question_line(std::string_view line);

/// A rows answer, written as the rows arrive, within `postgres_catalogue_reply_byte_limit`.
class PostgresCatalogueRowsLine {
public:
    PostgresCatalogueRowsLine();

    /// Adds a row; false once the answer has passed its bound, after which it is of no use.
    bool add(std::span<std::optional<std::string_view> const> cells);

    /// The answer's line, ending in a line feed.
    std::string finish(PostgresSessionFacts const& session) &&;

private:
    std::string m_line;
    bool m_first_row { true };
};

std::string postgres_catalogue_failed_line(std::string_view why);

/// Whether a desktop's line is an answer to a question (by its start).
bool is_postgres_catalogue_reply_line(std::string_view line);

/// Reads the desktop's answer; none when it has no known shape.
std::optional<PostgresCatalogueReply> parse_postgres_catalogue_reply_line(std::string_view line);

inline constexpr char postgres_catalogue_stale[] = R"({"catalogue_stale":true})";

} // namespace velmora
