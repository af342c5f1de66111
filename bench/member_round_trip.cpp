#include "member_round_trip.h"

#include "db/find_db_connection.h"
#include "db/members/mariadb_catalogue_check.h"
#include "db/member_query_answer.h"
#include "db/members/member_db_query.h"
#include "db/members/member_read_child.h"
#include "db/members/postgres_member_text.h"
#include "db/query_time_limits.h"
#include "db/run_query.h"
#include "db_bench_support.h"
#include "warm_verdict.h"

#include <cstdio>
#include <optional>
#include <stdexcept>

namespace velmora::bench {
namespace {

// Longer than a spare reader takes to load its client libraries (about 12 ms, more on a busy
// machine), as between the reads of a member who reads an answer before sending the next.
constexpr std::chrono::milliseconds member_pace { 200 };

void print_times(char const* how, std::string const& conn, PairedTimes const& times)
{
    std::printf("%-9s %-12s member_db_query %6.2f ms   in this process %6.2f ms   ratio %5.2f   +%5.2f ms\n", conn.c_str(), how,
        times.ours, times.anchor, times.ratio, times.ours - times.anchor);
}

} // namespace

void print_member_round_trip(DbHost& databases, std::string const& conn, std::string const& text, int runs)
{
    auto found = find_db_connection(databases, "p1", conn);
    if (!found.ok())
        throw std::runtime_error(conn + ": " + found.error().message);
    auto const& target = *found;
    auto const limit = current_member_query_time_limit();
    auto check = [&](Result<std::string> const& answer) {
        if (!answer.ok())
            throw std::runtime_error(conn + ": " + text + ": " + answer.error().message);
    };
    auto through_reader = [&] { check(testing::member_query_answer(databases, "p1", "bench", conn, text)); };
    // A PostgreSQL read is checked in the reader; here the check of its text is done once,
    // outside the timing, and the catalogue is asked as the reader asks it: of the desktop's
    // warm session, while the read's session opens.
    auto checked = read_postgres_member_text(text);
    QueryBounds bounds { .time_limit = limit, .narrow_to_reading = true };
    // A MariaDB read's databases are decided on its text and the catalogue, on its session.
    bounds.ready_mariadb_read = [&](SqlConnection& connection) -> Result<std::string> {
        auto checked = TRY(mariadb_checked_read(connection.mysql_handle(), target.conn.database, text));
        if (checked.refusal)
            return make_error(*checked.refusal);
        return std::move(checked.statement);
    };
    auto in_process = [&] {
        auto decided = bounds;
        std::optional<WarmVerdict> verdict;
        if (checked.ok() && target.conn.kind.engine() == DbEngine::Postgres) {
            verdict.emplace(target, *checked);
            decided.ready_postgres_read = [&](SqlConnection&, PostgresSessionFacts const& own) { return verdict->ready(own); };
        }
        check(run_query_cut(target, text, DbAccess::ReadOnly, member_result_max_chars, decided));
    };
    // A PostgreSQL read runs in a reader only as the check of its text.
    auto work = target.conn.kind.engine() == DbEngine::Postgres ? MemberReadWork::CheckPostgresThenRead : MemberReadWork::Run;
    MemberReadRequest const request { .target = target, .work = work, .text = text, .access = DbAccess::ReadOnly,
        .time_limit = limit, .max_chars = member_result_max_chars };
    auto reader_step = [&] { check(run_in_member_reader(request, nullptr).answer); };
    print_times("back to back", conn, paired_median_times<std::milli>(runs, through_reader, in_process));
    print_times("paced", conn, paired_median_times<std::milli>(runs, through_reader, in_process, member_pace));
    std::printf("%-9s %-12s run_in_member_reader alone %6.2f ms   (%s)\n", conn.c_str(), "back to back",
        median_time<std::milli>(runs, reader_step), text.c_str());
    // What deciding the read on the server costs: on PostgreSQL the catalogue question about the
    // names it holds (none for constants alone), asked of the warm session while the read's own
    // opens, on MariaDB the catalogue reads of its names, views and information_schema columns;
    // beside the same read in this process without it.
    if (target.conn.kind.engine() == DbEngine::Sqlite)
        return;
    QueryBounds unchecked = bounds;
    unchecked.ready_postgres_read = [](SqlConnection&, PostgresSessionFacts const&) -> Status { return Ok {}; };
    unchecked.ready_mariadb_read = [&](SqlConnection&) -> Result<std::string> { return std::string(text); };
    auto without = [&] { check(run_query_cut(target, text, DbAccess::ReadOnly, member_result_max_chars, unchecked)); };
    auto times = paired_median_times<std::milli>(runs, in_process, without);
    std::printf("%-9s %-12s with the server-side decision %6.2f ms   bare read %6.2f ms   ratio %5.2f   +%5.2f ms\n", conn.c_str(),
        "back to back", times.ours, times.anchor, times.ratio, times.ours - times.anchor);
}

} // namespace velmora::bench
