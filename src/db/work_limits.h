#pragma once

#include <chrono>
#include <cstddef>

namespace velmora {

// Bounds on the database work of one command, shared by every engine so that the owner and the
// members meet the same numbers whichever server they talk to.

/// The largest answer, in bytes of its JSON text, that one owner command builds; past it the
/// command fails with a Thai text instead of growing without end (a silent cut would later be
/// written back as the value).
inline constexpr size_t owner_answer_byte_limit = size_t(64) << 20;

/// How long one member query may run on the server before it is cancelled there.
inline constexpr std::chrono::milliseconds member_query_time_limit { 10'000 };

/// Member queries that may run at once on one saved connection; later ones wait their turn
/// within `member_query_time_limit`.
inline constexpr size_t member_queries_per_connection = 4;

/// Member reader processes alive at once in this desktop, across all connections and projects,
/// the spare included; later reads wait their turn within `member_query_time_limit`. Each may
/// reach its 96 MiB limit (`member_reader_memory_limit`): eight hold at most about 880 MiB
/// with their baselines, two connections still run their four reads each at full, and readers
/// mostly wait on their servers, so eight keep a two-core machine busy without crowding it.
inline constexpr size_t member_readers_at_once = 8;

/// How far one member's query may raise the desktop process's memory, whatever the server
/// sends: the query runs in a member reader process under a kernel memory limit of its own
/// (`member_reader_memory_limit`), and the desktop holds only its reply, at most
/// `member_read_reply_byte_limit`; four at once on a connection stay within four times this.
/// A member never meets this bound: its read is stopped by the reader's limits below.
inline constexpr size_t member_read_memory_bound = size_t(32) << 20;

/// What a member reader process may hold in private writable memory (RLIMIT_DATA: its heap,
/// thread stacks, libraries' data), past which the kernel refuses the allocation and the member
/// reads `member_memory_text`. Its baseline with every client library loaded is about 1 MiB
/// (14 MiB resident, mostly shared library text); a read within the bounds below (the SQLite
/// budget, rows of 4 MiB, answers of 30,000 characters) needs a few tens of MiB more.
inline constexpr size_t member_reader_memory_limit = size_t(96) << 20;

/// The largest row of a member's SQL read that reaches the member reader, in bytes: PostgreSQL
/// cuts each cell on the server so that the row fits, MariaDB's client refuses a larger row
/// packet before it buffers it. Rows never reach the desktop, which gets the reader's answer.
inline constexpr size_t member_read_row_byte_limit = size_t(4) << 20;

/// What SQLite may allocate for one member's read in the reader (its page cache, sorter,
/// values), leaving the rest of `member_reader_memory_limit` to the answer, the client
/// libraries and the reader's own baseline.
inline constexpr size_t member_sqlite_allocation_limit = size_t(24) << 20;

/// Warm sessions the desktop keeps per saved PostgreSQL connection to answer the catalogue
/// questions of members' reads (`postgres_warm_sessions.h`): the server's connections are the
/// owner's, and the members' own reads already take up to `member_queries_per_connection`.
inline constexpr size_t postgres_catalogue_sessions_per_connection = 2;

/// How long a warm catalogue session may wait unused before it closes.
inline constexpr std::chrono::seconds postgres_catalogue_session_idle_limit { 60 };

/// How many answers a warm catalogue session keeps for questions asked again while the catalogue
/// stands still, and how many bytes in all: with two sessions per connection, a desktop keeps at
/// most twice this per saved connection.
inline constexpr size_t postgres_catalogue_cached_answers = 256;
inline constexpr size_t postgres_catalogue_cached_answer_bytes = size_t(8) << 20;

/// How long a MongoDB client waits for any one reply before it gives up (and closes that
/// socket); a stalled server otherwise holds an operation for many minutes. A member's command
/// also carries `member_query_time_limit` as its server-side limit.
inline constexpr std::chrono::milliseconds mongo_reply_time_limit { 60'000 };

} // namespace velmora
