#include "db/sql/sqlite_schema_strings.h"

#include <optional>
#include <sqlite3.h>
#include <string>
#include <utility>

namespace velmora {
namespace {

constexpr std::string_view missing_column = "no such column: ";

// SQLite logs each double-quoted name it takes for a string, with the name written as a
// double-quoted identifier ("%w": inner double quotes doubled). A name too long for the log's
// fixed buffer is left out, and only the opening quote remains.
constexpr std::string_view string_taken = "double-quoted string literal: ";

// What one retried preparation took for strings, gathered on the preparing thread: SQLite logs
// on the thread that prepares.
struct StringsTaken {
    std::string_view own_text;
    bool any { false };
    bool in_own_text { false };
    std::string own_name; // empty when the log left the name out
};

thread_local StringsTaken* gathering = nullptr;

// The name of a whole double-quoted spelling, its inner quotes undoubled; none when the log cut it.
std::optional<std::string> quoted_name(std::string_view spelled)
{
    if (spelled.size() < 2 || spelled.front() != '"' || spelled.back() != '"')
        return std::nullopt;
    std::string name;
    for (size_t at = 1; at + 1 < spelled.size(); ++at) {
        name += spelled[at];
        if (spelled[at] == '"')
            ++at;
    }
    return name;
}

void on_log(void*, int code, char const* message)
{
    if (!gathering || (code & 0xff) != SQLITE_WARNING || !message)
        return;
    std::string_view text(message);
    if (!text.starts_with(string_taken))
        return;
    auto spelled = text.substr(string_taken.size());
    gathering->any = true;
    auto name = quoted_name(spelled);
    // A name the log cut may be anywhere; a whole one is the text's own when the text spells it.
    if (name && gathering->own_text.find(spelled) == std::string_view::npos)
        return;
    // No exception may leave for SQLite: without the name the statement still fails.
    try {
        if (!gathering->in_own_text && name)
            gathering->own_name = std::move(*name);
    } catch (...) {
    }
    gathering->in_own_text = true;
}

// SQLite takes a log only before it starts, which the first connection does; this runs while
// the program loads, before any code can open one.
bool const log_installed = sqlite3_config(SQLITE_CONFIG_LOG, on_log, nullptr) == SQLITE_OK;

bool reads_double_quoted_strings(sqlite3* database)
{
    int on = 0;
    sqlite3_db_config(database, SQLITE_DBCONFIG_DQS_DML, -1, &on);
    return on != 0;
}

class Gathering {
public:
    explicit Gathering(StringsTaken& taken) { gathering = &taken; }
    ~Gathering() { gathering = nullptr; }
    Gathering(Gathering const&) = delete;
    Gathering& operator=(Gathering const&) = delete;
};

} // namespace

void SqliteStatementFinalizer::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

SqliteStringReading::SqliteStringReading(sqlite3* database)
    : m_database(database)
{
    sqlite3_db_config(m_database, SQLITE_DBCONFIG_DQS_DML, 1, nullptr);
}

SqliteStringReading::SqliteStringReading(SqliteStringReading&& other) noexcept
    : m_database(std::exchange(other.m_database, nullptr))
{
}

SqliteStringReading::~SqliteStringReading()
{
    if (m_database)
        sqlite3_db_config(m_database, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
}

Result<PreparedSqliteStatement> prepare_sqlite_statement(sqlite3* database, std::string_view text)
{
    auto prepare = [&](PreparedSqliteStatement& prepared) {
        sqlite3_stmt* raw = nullptr;
        int status = sqlite3_prepare_v2(database, text.data(), static_cast<int>(text.size()), &raw, &prepared.tail);
        prepared.statement.reset(raw);
        return status;
    };
    PreparedSqliteStatement strict;
    if (prepare(strict) == SQLITE_OK)
        return strict;
    std::string strict_error = sqlite3_errmsg(database);
    if (!log_installed || !strict_error.starts_with(missing_column) || reads_double_quoted_strings(database))
        return make_error(std::move(strict_error));

    PreparedSqliteStatement legacy { SqliteStringReading(database) };
    StringsTaken taken { text };
    int status = SQLITE_OK;
    {
        Gathering gather(taken);
        status = prepare(legacy);
    }
    if (status != SQLITE_OK)
        return make_error(sqlite3_errmsg(database));
    // Nothing logged: the reading is not what set the two apart, and the strict failure stands.
    if (!taken.any)
        return make_error(std::move(strict_error));
    if (taken.in_own_text)
        return make_error(taken.own_name.empty() ? std::move(strict_error) : std::string(missing_column) + taken.own_name);
    return legacy;
}

Status read_double_quoted_strings(sqlite3* database)
{
    if (sqlite3_db_config(database, SQLITE_DBCONFIG_DQS_DML, 1, nullptr) != SQLITE_OK)
        return make_error(sqlite3_errmsg(database));
    return Ok {};
}

} // namespace velmora
