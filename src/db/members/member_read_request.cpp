#include "db/members/member_read_request.h"

#include "config/record_reader.h"
#include "config/views.h"

namespace velmora {

std::string member_read_request_line(MemberReadRequest const& request)
{
    Json line = Json::object();
    line["conn"] = db_conn_to_json(request.target.conn);
    line["password"] = request.target.password ? Json(*request.target.password) : Json(nullptr);
    line["project_dir"] = request.target.project_dir;
    line["text"] = request.text;
    line["write"] = request.access == DbAccess::ReadWrite;
    line["time_limit_ms"] = request.time_limit.count();
    line["max_chars"] = request.max_chars;
    return line.dump() + "\n";
}

Result<MemberReadRequest> parse_member_read_request(std::string_view line)
{
    auto value = Json::parse(line, nullptr, false);
    if (!value.is_object() || !value.contains("conn"))
        return make_error("not a member read request");
    try {
        auto conns = deserialize_db_conn({ value.at("conn") });
        if (conns.size() != 1)
            return make_error("the request's connection cannot be read");
        MemberReadRequest request;
        request.target.conn = std::move(conns.front());
        if (auto const& password = value.at("password"); !password.is_null())
            request.target.password = password.get<std::string>();
        request.target.project_dir = value.at("project_dir").get<std::string>();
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
    if (reply.answer.ok())
        line["answer"] = *reply.answer;
    else
        line["error"] = reply.answer.error().message;
    if (reply.peak_kib)
        line["peak_kib"] = *reply.peak_kib;
    // Cut texts may end inside nothing, but an engine's error may hold bytes that are not UTF-8.
    return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace velmora
