#include "db/run_query.h"

#include "base/text.h"
#include "db/members/member_read_guard.h"
#include "db/members/member_sql_read.h"
#include "db/mongo/mongo_command.h"
#include "db/read_only_command.h"
#include "db/redis/redis_command.h"
#include "db/query_answer.h"
#include "db/members/redis_blocking_command.h"
#include "db/sql/run_sql_query.h"
#include "db/sql/sql_query_watch.h"
#include "db/sql/sqlite_file_gate.h"

namespace velmora {
namespace {

constexpr char read_only_refusal[] = "การเชื่อมต่อนี้อ่านได้อย่างเดียว";

Result<JsonText> run_redis_text(DbTarget const& target, std::string_view text, DbAccess access, AnswerBound bound,
    QueryBounds const& bounds)
{
    auto tokens = split_redis_command(trim_unicode_whitespace(text));
    if (tokens.empty())
        return make_error("พิมพ์คำสั่ง Redis ก่อน");
    if (access == DbAccess::ReadOnly && !is_read_only_redis_command(tokens.front()))
        return make_error(std::string(read_only_refusal) + ": " + tokens.front() + " ไม่อนุญาต");
    if (bounds.time_limit)
        TRY(refuse_blocking_redis_command(tokens));
    // A cut answer keeps of the reply only what comes before the cut, whatever its size.
    std::optional<size_t> cut;
    if (bound.past == AnswerBound::Past::Cut)
        cut = bound.limit;
    return run_redis_command(target, tokens, bounds.time_limit.value_or(redis_command_limit), cut);
}

// The text without surrounding white space and without the ";" at its end, however many.
std::string without_final_semicolons(std::string_view text)
{
    std::string statement = trim_unicode_whitespace(text);
    while (!statement.empty() && statement.back() == ';')
        statement.pop_back();
    return statement;
}

// An answer's text within the bound: the owner's fails past its bytes, a member's is cut.
Result<std::string> bounded_reply_text(std::string text, AnswerBound bound)
{
    if (bound.past == AnswerBound::Past::Cut)
        return truncate_chars(text, bound.limit);
    if (text.size() > bound.limit)
        return make_error(answer_too_large_text());
    return text;
}

// Runs a text on the engine its connection names, the answer within the bound.
Result<std::string> run_bounded(DbTarget const& target, std::string_view text, DbAccess access, AnswerBound bound,
    QueryBounds const& bounds)
{
    DbEngine engine = target.conn.kind.engine();
    if (engine == DbEngine::Mongodb) {
        if (access == DbAccess::ReadOnly && !is_read_only_command(engine, text))
            return make_error(read_only_refusal);
        // A cut answer converts of the reply only what comes before the cut.
        if (bound.past == AnswerBound::Past::Cut)
            return bounded_reply_text(TRY(run_mongo_command_cut(target, text, bounds.time_limit, bound.limit)), bound);
        std::string answer;
        JsonTextWriter(answer).value(TRY(run_mongo_command(target, text, bounds.time_limit)));
        return bounded_reply_text(std::move(answer), bound);
    }
    if (engine == DbEngine::Redis)
        return bounded_reply_text(std::move(TRY(run_redis_text(target, text, access, bound, bounds)).text), bound);

    // A member's read is classified before it gets here; checking again keeps every read-only
    // call safe on its own, since a few statements act outside the database even on a
    // read-only connection (files, programs, other sessions). A member's PostgreSQL read is the
    // statement the reader has just written from the tree it checked: the same check again would
    // only build the tree a third time in the reader's memory.
    bool member_read = bounds.narrow_to_reading && access == DbAccess::ReadOnly;
    bool checked_tree = member_read && engine == DbEngine::Postgres;
    if (access == DbAccess::ReadOnly && !checked_tree && !is_read_only_command(engine, text))
        return make_error(read_only_refusal);
    if (checked_tree && !bounds.ready_postgres_read)
        return make_error(read_only_refusal);
    bool server_read = member_read && engine == DbEngine::Mysql;
    if (server_read && !bounds.ready_mariadb_read)
        return make_error(read_only_refusal);
    auto connection = TRY(checked_tree && bounds.opened_session ? bounds.opened_session() : open_sql_connection(target, access));
    std::optional<PostgresSessionFacts> postgres_facts;
    if (member_read)
        postgres_facts = TRY(limit_to_member_reading(connection, bounds.postgres_login_rights ? bounds.postgres_login_rights() : std::nullopt));
    auto watch = TRY(SqlQueryWatch::start(connection, target, bounds));
    // What the server resolves of the checked statement is asked on its own session; a MariaDB
    // read's databases are decided on its text and the catalogue, which may write it anew.
    if (checked_tree)
        TRY(watch.outcome(postgres_facts ? bounds.ready_postgres_read(connection, *postgres_facts) : Status(make_error(read_only_refusal))));
    std::string checked_text;
    if (server_read) {
        checked_text = TRY(watch.outcome(bounds.ready_mariadb_read(connection)));
        text = checked_text;
    }
    // The owner's writes on a SQLite file come before the members' reads of it.
    bool owner_writes = connection.sqlite_file() && !bounds.time_limit && !is_read_only_command(engine, text);
    auto write = owner_writes ? OwnerFileWrite::take(connection) : OwnerFileWrite::none();
    QueryAnswerWriter answer(bound);
    auto statement = without_final_semicolons(text);
    TRY(write.outcome(watch.outcome(member_read ? run_member_sql_read(connection, statement, answer)
                                                : run_sql_query(connection, statement, answer))));
    if (bound.past == AnswerBound::Past::Cut)
        return answer.finish_cut_answer();
    return std::move(TRY(answer.finish_answer()).text);
}

} // namespace

Result<JsonText> run_query(DbTarget const& target, std::string_view text, DbAccess access, QueryBounds const& bounds)
{
    return JsonText { TRY(run_bounded(target, text, access, AnswerBound::owner(), bounds)) };
}

Result<std::string> run_query_cut(DbTarget const& target, std::string_view text, DbAccess access, size_t max_chars,
    QueryBounds const& bounds)
{
    return run_bounded(target, text, access, AnswerBound::member(max_chars), bounds);
}

} // namespace velmora
