/*
 * Turns member read requests and a reader's final replies into one-line JSON and back, so the
 * desktop and a reader process agree on the wire. Work kinds travel as short names that work_name
 * and work_named map both ways. A request line carries the connection, password, work, text,
 * access, time limit and character bound, and parsing rejects any of them missing or mistyped.
 * Reply parsing tries an answer, then an error, then a no-read verdict, cutting every text at
 * max_chars.
 */
#include "db/members/member_read_request.h"

#include "config/record_reader.h"
#include "config/views.h"
#include "base/text.h"

namespace velmora {
namespace {

// The wire names of the work kinds: work_name and work_named must stay inverse, or a request would
// fail to parse with unknown work.
constexpr char work_run[] = "run";
constexpr char work_check_postgres[] = "check_postgres";
constexpr char work_list[] = "list";

char const* work_name(MemberReadWork work)
{
    switch (work) {
    case MemberReadWork::CheckPostgresThenRead:
        return work_check_postgres;
    case MemberReadWork::ListCatalogue:
        return work_list;
    // Any value other than the two named kinds goes out as run, Run included.
    default:
        return work_run;
    }
}

std::optional<MemberReadWork> work_named(std::string_view name)
{
    if (name == work_run)
        return MemberReadWork::Run;
    if (name == work_check_postgres)
        return MemberReadWork::CheckPostgresThenRead;
    if (name == work_list)
        return MemberReadWork::ListCatalogue;
    return std::nullopt;
}

// Verdict names for the reply's no_read reading; any other string there makes
// parse_member_read_reply give none.
constexpr char reading_not_read[] = "not_read";
constexpr char reading_credential_store[] = "credential_store";

} // namespace

bool member_read_checks_first(MemberReadRequest const& request)
{
    if (request.work == MemberReadWork::CheckPostgresThenRead)
        return true;
    // The Mysql engine is checked only for a read-only Run: a Run with ReadWrite on a Mysql
    // connection, or a ListCatalogue, is not checked first.
    return request.work == MemberReadWork::Run && request.access == DbAccess::ReadOnly
        && request.target.conn.kind.engine() == DbEngine::Mysql;
}

std::string member_read_request_line(MemberReadRequest const& request)
{
    Json line = Json::object();
    line["conn"] = db_conn_to_json(request.target.conn);
    // An absent password goes as JSON null, which parsing reads back as none.
    line["password"] = request.target.password ? Json(*request.target.password) : Json(nullptr);
    line["project_dir"] = request.target.project_dir;
    line["work"] = work_name(request.work);
    line["text"] = request.text;
    line["write"] = request.access == DbAccess::ReadWrite;
    line["time_limit_ms"] = request.time_limit.count();
    line["max_chars"] = request.max_chars;
    return line.dump() + "\n";
}

Result<MemberReadRequest> parse_member_read_request(std::string_view line)
{
    auto value = Json::parse(line, nullptr, false);
    // Only the object shape and the conn key are checked here; every other key is read with at(),
    // whose throw on a missing key or wrong type the catch below turns into an error.
    if (!value.is_object() || !value.contains("conn"))
        return make_error("not a member read request");
    try {
        auto conns = deserialize_db_conn({ value.at("conn") });
        // The deserializer takes a list; anything but exactly one connection back means the conn
        // value could not be read.
        if (conns.size() != 1)
            return make_error("the request's connection cannot be read");
        MemberReadRequest request;
        request.target.conn = std::move(conns.front());
        if (auto const& password = value.at("password"); !password.is_null())
            request.target.password = password.get<std::string>();
        request.target.project_dir = value.at("project_dir").get<std::string>();
        auto work = work_named(value.at("work").get<std::string>());
        if (!work)
            return make_error("a member read request with unknown work");
        request.work = *work;
        request.text = value.at("text").get<std::string>();
        request.access = value.at("write").get<bool>() ? DbAccess::ReadWrite : DbAccess::ReadOnly;
        request.time_limit = std::chrono::milliseconds(value.at("time_limit_ms").get<int64_t>());
        request.max_chars = value.at("max_chars").get<size_t>();
        return request;
    } catch (Json::exception const& error) {
        return make_error(std::string("a member read request of the wrong shape: ") + error.what());
    }
}

std::string member_read_reply_line(MemberReadReply const& reply)
{
    Json line = Json::object();
    // A verdict takes precedence: when no_read is set, answer and error are left out even if
    // answer holds a text.
    if (reply.no_read) {
        Json verdict = Json::object();
        verdict["reading"]
            = reply.no_read->reading == PostgresMemberReading::CredentialStore ? reading_credential_store : reading_not_read;
        if (reply.no_read->refusal)
            verdict["refusal"] = *reply.no_read->refusal;
        line["no_read"] = std::move(verdict);
    } else if (reply.answer.ok())
        line["answer"] = *reply.answer;
    else
        line["error"] = reply.answer.error().message;
    if (reply.peak_kib)
        line["peak_kib"] = *reply.peak_kib;
    // Cut texts may end inside nothing, but an engine's error may hold bytes that are not UTF-8.
    return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<MemberReadReply> parse_member_read_reply(Json const& message, size_t max_chars)
{
    // Starts as an empty text, which a no_read reply keeps as its answer.
    MemberReadReply reply { .answer = std::string(), .peak_kib = {}, .no_read = {} };
    if (auto found = message.find("peak_kib"); found != message.end() && found->is_number_unsigned())
        reply.peak_kib = found->get<size_t>();
    // Order decides a message with several keys: an answer string wins over an error, and either
    // over a verdict; a message with none of these is of no known shape.
    if (auto answer = message.find("answer"); answer != message.end() && answer->is_string()) {
        reply.answer = truncate_chars(answer->get_ref<std::string const&>(), max_chars);
        return reply;
    }
    if (auto error = message.find("error"); error != message.end() && error->is_string()) {
        reply.answer = make_error(truncate_chars(error->get_ref<std::string const&>(), max_chars));
        return reply;
    }
    auto verdict = message.find("no_read");
    if (verdict == message.end() || !verdict->is_object())
        return std::nullopt;
    auto reading = verdict->find("reading");
    if (reading == verdict->end() || !reading->is_string())
        return std::nullopt;
    MemberTextVerdict read_as;
    // Only the two wire names count: credential_store sets the reading, not_read keeps the default
    // NotRead, and any other string gives none.
    if (*reading == reading_credential_store)
        read_as.reading = PostgresMemberReading::CredentialStore;
    else if (*reading != reading_not_read)
        return std::nullopt;
    // refusal is optional, but when present it must be a string, else the whole reply is of no
    // known shape.
    if (auto refusal = verdict->find("refusal"); refusal != verdict->end()) {
        if (!refusal->is_string())
            return std::nullopt;
        read_as.refusal = truncate_chars(refusal->get_ref<std::string const&>(), max_chars);
    }
    reply.no_read = std::move(read_as);
    return reply;
}

} // namespace velmora
