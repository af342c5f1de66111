/*
 * Writes and reads the JSON lines that carry catalogue questions and answers between a member
 * reader and the desktop. A question names one statement of the fixed list and carries its
 * parameters as texts. A rows answer is built one row at a time under a byte bound and then closed
 * with the session's facts. A failure line carries only its reason. The parsers check each
 * message's shape strictly: the reader's question becomes a pointer into the fixed statement list,
 * and the desktop's answer becomes rows of texts or nulls.
 */
#include "db/members/postgres_catalogue_wire.h"

#include "base/bounded_json.h"
#include "base/json_text_writer.h"
#include "db/members/member_read_request.h"

namespace velmora {
namespace {

// Each key is the single member of its message, and it also lets a line be told apart by its
// opening bytes.
constexpr char question_key[] = "catalogue";
constexpr char rows_key[] = "catalogue_rows";
constexpr char failed_key[] = "catalogue_failed";

// What a reader takes from the desktop is read a line at a time within the request's bound: a
// rows answer fits with its last row (whose every byte JSON may write as a six-byte escape) and
// the session's facts, which are a role's name and a search path.
static_assert(postgres_catalogue_reply_byte_limit + 6 * postgres_catalogue_row_byte_limit + (size_t(64) << 10)
    <= member_read_request_byte_limit);

// A question and an answer nest three levels: the message, its object or rows, a list or row.
constexpr size_t message_depth = 3;

// A line matches only when it begins with exactly these bytes, with no space after the brace. For
// rows_key the prefix is `{"catalogue_rows":`, so a line that puts another member or any
// whitespace first is not recognised.
bool starts_with_key(std::string_view line, std::string_view key)
{
    std::string start = "{\"" + std::string(key) + "\":";
    return line.starts_with(start);
}

// Returns none both when the key is absent and when its value is not a string, so callers reject
// the two cases alike.
std::optional<std::string> string_member(Json const& object, char const* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

} // namespace

// The parameters are written as JSON strings, in the caller's order. The question bound is not
// checked here; only the desktop's parser enforces it.
std::string postgres_catalogue_question_line(PostgresCatalogueStatement const& statement,
    std::vector<std::string> const& parameters)
{
    std::string line;
    JsonTextWriter writer(line);
    writer.begin_object();
    writer.key(question_key);
    writer.begin_object();
    writer.key("statement");
    writer.string(statement.name);
    writer.key("parameters");
    writer.begin_array();
    for (auto const& parameter : parameters)
        writer.string(parameter);
    writer.end_array();
    writer.end_object();
    writer.end_object();
    return line + "\n";
}

bool is_postgres_catalogue_question_line(std::string_view line) { return starts_with_key(line, question_key); }

// The checks run in this order: the byte bound comes before any parsing, and then the nesting
// depth of three. The message must hold only the question, and the question must hold exactly two
// members. A third member is rejected even when statement and parameters are both well formed.
Result<PostgresCatalogueAsked> parse_postgres_catalogue_question_line(std::string_view line)
{
    if (line.size() > postgres_catalogue_question_byte_limit)
        return make_error("a catalogue question past its bound");
    auto message = parse_peer_json(line, message_depth);
    if (!message || !message->is_object() || message->size() != 1 || !message->contains(question_key))
        return make_error("a catalogue question of the wrong shape");
    auto& question = message->at(question_key);
    if (!question.is_object() || question.size() != 2)
        return make_error("a catalogue question of the wrong shape");
    auto name = string_member(question, "statement");
    auto parameters = question.find("parameters");
    if (!name || parameters == question.end() || !parameters->is_array())
        return make_error("a catalogue question of the wrong shape");
    auto const* statement = postgres_catalogue_statement_named(*name);
    if (!statement)
        return make_error("a catalogue question of a statement that does not exist");
    if (parameters->size() != statement->parameter_types.size())
        return make_error("a catalogue question with the wrong number of parameters");
    PostgresCatalogueAsked asked { .statement = statement, .parameters = {} };
    // Each string is moved out of the parsed message instead of copied. A single non-string
    // parameter rejects the whole question, including the parameters already taken.
    for (auto& parameter : *parameters) {
        if (!parameter.is_string())
            return make_error("a catalogue question with a parameter that is no text");
        asked.parameters.push_back(std::move(parameter.get_ref<std::string&>()));
    }
    return asked;
}

// Opens the outer object and the rows array; only finish closes them.
PostgresCatalogueRowsLine::PostgresCatalogueRowsLine()
{
    m_line = "{\"" + std::string(rows_key) + "\":[";
}

// The bound is tested both before and after writing. A row that carries the line past the bound is
// still appended, and add returns false. Any later add returns false without writing. Example: at
// 10 bytes under the bound, a 200-byte row lands, the line ends 190 bytes over, and add returns
// false.
bool PostgresCatalogueRowsLine::add(std::span<std::optional<std::string_view> const> cells)
{
    if (m_line.size() > postgres_catalogue_reply_byte_limit)
        return false;
    // A comma goes only between rows, never before the first one.
    if (!m_first_row)
        m_line += ',';
    m_first_row = false;
    JsonTextWriter writer(m_line);
    writer.begin_array();
    for (auto const& cell : cells) {
        if (cell)
            writer.string(*cell);
        else
            writer.null();
    }
    writer.end_array();
    return m_line.size() <= postgres_catalogue_reply_byte_limit;
}

// Rvalue-qualified, so it consumes the builder: it closes the array, appends the session object,
// closes the outer object and ends the line.
std::string PostgresCatalogueRowsLine::finish(PostgresSessionFacts const& session) &&
{
    m_line += "],\"session\":";
    JsonTextWriter writer(m_line);
    writer.begin_object();
    writer.key("user");
    writer.string(session.user);
    writer.key("search_path");
    writer.string(session.search_path);
    writer.end_object();
    m_line += "}\n";
    return std::move(m_line);
}

std::string postgres_catalogue_failed_line(std::string_view why)
{
    std::string line;
    JsonTextWriter writer(line);
    writer.begin_object();
    writer.key(failed_key);
    writer.string(why);
    writer.end_object();
    return line + "\n";
}

bool is_postgres_catalogue_reply_line(std::string_view line)
{
    return starts_with_key(line, rows_key) || starts_with_key(line, failed_key);
}

// A string under failed_key makes the reply a failure, whatever other members the object holds.
// Otherwise both rows and session must be present. Any cell that is neither null nor a string
// rejects the whole reply. The length of each row is not checked here.
std::optional<PostgresCatalogueReply> parse_postgres_catalogue_reply_line(std::string_view line)
{
    auto message = parse_peer_json(line, message_depth);
    if (!message || !message->is_object())
        return std::nullopt;
    PostgresCatalogueReply reply;
    if (auto failed = string_member(*message, failed_key)) {
        reply.failure = std::move(*failed);
        return reply;
    }
    auto rows = message->find(rows_key);
    auto session = message->find("session");
    if (rows == message->end() || !rows->is_array() || session == message->end() || !session->is_object())
        return std::nullopt;
    auto user = string_member(*session, "user");
    auto search_path = string_member(*session, "search_path");
    if (!user || !search_path)
        return std::nullopt;
    reply.session = { .user = std::move(*user), .search_path = std::move(*search_path) };
    for (auto& row : *rows) {
        if (!row.is_array())
            return std::nullopt;
        PostgresCatalogueRow cells;
        for (auto& cell : row) {
            if (cell.is_null())
                cells.emplace_back();
            else if (cell.is_string())
                cells.emplace_back(std::move(cell.get_ref<std::string&>()));
            else
                return std::nullopt;
        }
        reply.rows.push_back(std::move(cells));
    }
    return reply;
}

} // namespace velmora
