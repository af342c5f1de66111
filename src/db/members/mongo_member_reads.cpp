#include "db/members/mongo_member_reads.h"

#include "base/json_event_reader.h"
#include "base/name_list.h"
#include "base/text.h"

#include <optional>
#include <span>
#include <vector>

namespace velmora {
namespace {

using Names = std::span<std::string_view const>;

// ---- Arguments beside a command's own fields ----

// The arguments the server reads on every command beside the command's own fields. Knowing
// them tells a field of a command (a write the owner may allow on "ask") from the server's
// own state that a driver or another server sets. The top-level "$" arguments ($db, $tenant,
// $clusterTime, ...) are held by `keep_mongo_command_in_database`, which lets only $db (the
// shared database) and $readPreference pass; here any "$" key other than those two is the
// protocol's own too.
constexpr std::string_view server_generic_arguments[] {
    "maxTimeMS", "comment", "readConcern", "writeConcern", "apiVersion", "apiStrict", "apiDeprecationErrors",
    // sessions and transactions
    "lsid", "txnNumber", "autocommit", "startTransaction", "stmtId", "txnRetryCounter", "startOrContinueTransaction",
    "coordinator", "clientOperationKey",
    // between the servers of a cluster
    "databaseVersion", "shardVersion", "tracking_info", "maxTimeMSOpOnly", "usesDefaultMaxTimeMS",
    "allowImplicitCollectionCreation", "mayBypassWriteBlocking", "requestGossipRoutingCache", "expectPrefix", "rawData",
    "help",
};

// Of those, what a member's read may carry: where it runs ($db: the shared database alone),
// which member of a replica set answers ($readPreference), how long it may run (maxTimeMS:
// never longer than the member's limit, which replaces a larger one when the command is sent)
// and a note that the server logs beside it (comment).
constexpr std::string_view member_read_arguments[] { "$db", "$readPreference", "maxTimeMS", "comment" };

// A command that explain describes runs within explain's own time limit: it carries no
// maxTimeMS of its own, which the member's limit would not replace.
constexpr std::string_view explained_read_arguments[] { "$db", "$readPreference", "comment" };

// What a command the owner allows on "ask" may carry besides: how this one command reads and
// writes and the API version it speaks. The other generic arguments open or join sessions and
// transactions that outlive the call (another client's too), or are the servers' own: a
// command carrying one runs nowhere, on "ask" too.
constexpr std::string_view owner_allowed_arguments[] {
    "readConcern", "writeConcern", "apiVersion", "apiStrict", "apiDeprecationErrors"
};

// The read concern a member's read may name: the levels of a plain read, alone. "snapshot"
// pins the server's history past the call, and atClusterTime, afterClusterTime and
// afterOpTime tie the read to a session's or the cluster's times; those are the owner's to
// allow on "ask".
constexpr std::string_view member_read_concern_levels[] { "local", "available", "majority", "linearizable" };

// ---- Commands ----

// What the value of a command's first key names.
enum class Target {
    Nothing, // a flag the server does not read (1)
    Collection, // a collection of the shared database, by its name
    CollectionOrDatabase, // that, or 1: a pipeline that starts from no collection ($documents)
    Command, // the command that explain describes
};

struct ReadCommand {
    std::string_view name;
    Target target;
    Names fields; // the command's own fields a member may give
};

// Each read's own fields that only shape what it reads: which documents, in which order, how
// many, which of their fields and which index. Left out: noCursorTimeout, tailable and
// awaitData (a cursor that outlives the call), allowDiskUse (the server's disk). A read's
// readConcern is read apart (`member_read_concern_levels`).
constexpr std::string_view find_fields[] { "filter", "sort", "projection", "hint", "skip", "limit", "batchSize",
    "singleBatch", "collation", "min", "max", "returnKey", "showRecordId", "let" };
constexpr std::string_view count_fields[] { "query", "limit", "skip", "hint", "collation" };
constexpr std::string_view distinct_fields[] { "key", "query", "hint", "collation" };
constexpr std::string_view aggregate_fields[] { "pipeline", "cursor", "explain", "hint", "collation", "let" };
constexpr std::string_view list_indexes_fields[] { "cursor" };
constexpr std::string_view list_collections_fields[] { "filter", "nameOnly", "authorizedCollections", "cursor" };
constexpr std::string_view stats_fields[] { "scale" };
constexpr std::string_view explain_fields[] { "verbosity" };

// The reads a member may send: the commands the read-only classifier counts as reads, each
// with its fields above beside `member_read_arguments`.
constexpr ReadCommand member_read_commands[] {
    { "find", Target::Collection, find_fields },
    { "count", Target::Collection, count_fields },
    { "distinct", Target::Collection, distinct_fields },
    { "aggregate", Target::CollectionOrDatabase, aggregate_fields },
    { "explain", Target::Command, explain_fields },
    { "listIndexes", Target::Collection, list_indexes_fields },
    { "listCollections", Target::Nothing, list_collections_fields },
    { "collStats", Target::Collection, stats_fields },
    { "dbStats", Target::Nothing, stats_fields },
    { "ping", Target::Nothing, {} },
    { "buildInfo", Target::Nothing, {} },
};

// The commands explain may describe: the reads above that the server explains. The described
// command passes the same lists as one sent alone.
constexpr std::string_view explained_commands[] { "find", "count", "distinct", "aggregate" };

// Where a command holds a pipeline, on any command: the stages a write the owner may allow
// runs pass the same stage lists (an update's pipeline is its statement's "u", below).
struct PipelineField {
    std::string_view command;
    std::string_view field;
};
constexpr PipelineField pipeline_fields[] {
    { "aggregate", "pipeline" },
    { "create", "pipeline" },
    { "collMod", "pipeline" },
    { "findAndModify", "update" },
    { "findandmodify", "update" },
};

// ---- Stages ----

// The stages of a member's read: those that only compute over the documents that reach them,
// and those that read a collection of the shared database ($lookup, $graphLookup, $unionWith:
// their collections are held as a command's, and the sub-pipelines of $lookup, $unionWith and
// $facet pass these same lists).
constexpr std::string_view member_read_stages[] { "$addFields", "$bucket", "$bucketAuto", "$count", "$densify",
    "$documents", "$facet", "$fill", "$geoNear", "$graphLookup", "$group", "$limit", "$lookup", "$match", "$project",
    "$redact", "$replaceRoot", "$replaceWith", "$sample", "$set", "$setWindowFields", "$skip", "$sort",
    "$sortByCount", "$unionWith", "$unset", "$unwind" };

// The stages that write a collection of the shared database (their database is held by
// `keep_mongo_command_in_database`): no read, the owner's to allow on "ask". Any stage on
// neither list ($currentOp, $listSessions, $listLocalSessions, $planCacheStats, $indexStats,
// $collStats, $changeStream, ...) shows other clients, the server's state or a stream that
// outlives the call: it runs nowhere, on "ask" too.
constexpr std::string_view collection_write_stages[] { "$out", "$merge" };

// ---- Collections ----

// The owner's collections are those not named "system.*": that prefix is the server's own
// (the profiler's record of every client's commands, view definitions, stored functions,
// accounts).
bool is_owners_collection(std::string_view name)
{
    return !name.starts_with("system.");
}

ReadCommand const* find_read_command(std::string_view name)
{
    for (auto const& command : member_read_commands) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

bool holds_pipeline(std::string_view command, std::string_view field)
{
    for (auto const& place : pipeline_fields) {
        if (place.command == command && place.field == field)
            return true;
    }
    return false;
}

std::string listed(Names names)
{
    std::vector<std::string> items(names.begin(), names.end());
    return join(items, ", ");
}

std::string in_quotes(std::string_view name)
{
    return "\"" + truncate_chars(name, 200) + "\"";
}

// Walks the text without building it. Each object or array whose place the lists speak of is a
// frame; whatever lies below any other value is only counted, so the walk's memory follows the
// nesting of commands and pipelines, not of the data in them.
class MemberCommandScan : public JsonEventReader {
public:
    MongoMemberCheck check;
    bool names_read_concern { false };

    bool start_object(std::size_t) override { return open(Shape::Object, "{...}"); }
    bool start_array(std::size_t) override { return open(Shape::Array, "[...]"); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override
    {
        if (m_unread_depth > 0)
            return true;
        auto& frame = m_frames.back();
        frame.key = name;
        ++frame.keys;
        if (frame.place == Place::Command)
            return command_key(frame);
        if (frame.place == Place::Stage)
            return stage_key(frame);
        return true;
    }
    bool string(string_t& text) override { return scalar(&text, in_quotes(text), false); }
    bool boolean(bool value) override { return scalar(nullptr, value ? "true" : "false", false); }
    bool null() override { return scalar(nullptr, "null", false); }
    bool number_integer(number_integer_t value) override { return scalar(nullptr, std::to_string(value), value == 1); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(nullptr, std::to_string(value), value == 1); }
    bool number_float(number_float_t, string_t const& text) override { return scalar(nullptr, text, false); }

private:
    enum class Shape { Object, Array };
    enum class Place { Command, Pipeline, Stage, Lookup, UnionWith, Facet, Merge, Namespace, Updates, UpdateStatement };
    // What the value about to be read is to the lists.
    enum class Role { Unread, Command, Target, Pipeline, Stage, Lookup, UnionWith, Facet, Merge, From, CollectionName, Updates, UpdateStatement };

    struct Frame {
        Place place { Place::Command };
        bool explained { false }; // a command that explain describes
        std::string command; // a command's first key
        std::string key; // the key whose value is being read, in an object
        size_t keys { 0 };
    };

    Role role_here() const
    {
        if (m_unread_depth > 0)
            return Role::Unread;
        if (m_frames.empty())
            return m_started ? Role::Unread : Role::Command;
        auto const& frame = m_frames.back();
        std::string_view key = frame.key;
        switch (frame.place) {
        case Place::Command:
            if (frame.keys == 1)
                return Role::Target;
            if (holds_pipeline(frame.command, key))
                return Role::Pipeline;
            if (frame.command == "update" && key == "updates")
                return Role::Updates;
            return Role::Unread;
        case Place::Pipeline:
            return Role::Stage;
        case Place::Stage:
            if (key == "$lookup" || key == "$graphLookup")
                return Role::Lookup;
            if (key == "$unionWith")
                return Role::UnionWith;
            if (key == "$facet")
                return Role::Facet;
            if (key == "$merge")
                return Role::Merge;
            return Role::Unread;
        case Place::Lookup:
            return key == "from" ? Role::From : key == "pipeline" ? Role::Pipeline : Role::Unread;
        case Place::UnionWith:
            return key == "coll" ? Role::CollectionName : key == "pipeline" ? Role::Pipeline : Role::Unread;
        case Place::Facet:
            return Role::Pipeline;
        case Place::Merge:
            return key == "whenMatched" ? Role::Pipeline : Role::Unread;
        case Place::Namespace:
            return key == "coll" ? Role::CollectionName : Role::Unread;
        case Place::Updates:
            return Role::UpdateStatement;
        case Place::UpdateStatement:
            return key == "u" ? Role::Pipeline : Role::Unread;
        }
        return Role::Unread;
    }

    // The place an object or array opens in its role, if the lists read inside it: a role
    // whose value has another shape is left to the server, which refuses it.
    std::optional<Place> place_of(Role role, Shape shape) const
    {
        struct Opening {
            Role role;
            Shape shape;
            Place place;
        };
        static constexpr Opening openings[] {
            { Role::Command, Shape::Object, Place::Command },
            { Role::Pipeline, Shape::Array, Place::Pipeline },
            { Role::Stage, Shape::Object, Place::Stage },
            { Role::Lookup, Shape::Object, Place::Lookup },
            { Role::UnionWith, Shape::Object, Place::UnionWith },
            { Role::Facet, Shape::Object, Place::Facet },
            { Role::Merge, Shape::Object, Place::Merge },
            { Role::From, Shape::Object, Place::Namespace },
            { Role::Updates, Shape::Array, Place::Updates },
            { Role::UpdateStatement, Shape::Object, Place::UpdateStatement },
        };
        if (role == Role::Target)
            return shape == Shape::Object && target() == Target::Command ? std::optional(Place::Command) : std::nullopt;
        for (auto const& opening : openings) {
            if (opening.role == role && opening.shape == shape)
                return opening.place;
        }
        return std::nullopt;
    }

    bool open(Shape shape, std::string const& shown)
    {
        auto role = role_here();
        m_started = true;
        if (role == Role::Target)
            take_target(nullptr, shown, false, shape == Shape::Object);
        auto place = place_of(role, shape);
        if (!place) {
            ++m_unread_depth;
            return true;
        }
        bool explained = role == Role::Target;
        m_frames.push_back(Frame { .place = *place, .explained = explained, .command = {}, .key = {}, .keys = 0 });
        return true;
    }

    bool close()
    {
        if (m_unread_depth > 0)
            --m_unread_depth;
        else
            m_frames.pop_back();
        return true;
    }

    bool scalar(std::string const* text, std::string const& shown, bool is_one)
    {
        auto role = role_here();
        m_started = true;
        if (role == Role::Target)
            take_target(text, shown, is_one, false);
        else if ((role == Role::From || role == Role::UnionWith || role == Role::CollectionName) && text)
            take_collection(*text);
        return true;
    }

    // The kind of value the command now read names by its first key.
    Target target() const
    {
        auto const* read = find_read_command(m_frames.back().command);
        return read ? read->target : Target::Nothing;
    }

    void take_target(std::string const* text, std::string const& shown, bool is_one, bool is_object)
    {
        switch (target()) {
        case Target::Nothing:
            return;
        case Target::Command:
            if (!is_object)
                not_read("คำสั่ง MongoDB นี้ให้ " + path() + " เป็น " + truncate_chars(shown, 200)
                    + " แทนคำสั่งอ่านที่จะอธิบาย จึงไม่รัน");
            return;
        case Target::Collection:
        case Target::CollectionOrDatabase:
            if (text)
                take_collection(*text);
            else if (!(is_one && target() == Target::CollectionOrDatabase))
                not_read("คำสั่ง MongoDB นี้ให้ " + path() + " เป็น " + truncate_chars(shown, 200)
                    + " สมาชิกอ่านได้เฉพาะคอลเลกชันที่ระบุด้วยชื่อ (ข้อความ) จึงไม่รัน");
            return;
        }
    }

    void take_collection(std::string const& name)
    {
        if (!is_owners_collection(name))
            not_read("คำสั่ง MongoDB นี้อ่านคอลเลกชัน " + in_quotes(name) + " ที่ " + path()
                + " ซึ่งเป็นคอลเลกชันของเซิร์ฟเวอร์ (system.*) ไม่ใช่ข้อมูลของเจ้าของ จึงไม่รัน");
    }

    bool command_key(Frame& frame)
    {
        std::string_view key = frame.key;
        if (frame.keys == 1) {
            frame.command = frame.key;
            if (frame.explained && !holds_name(explained_commands, key))
                not_read("คำสั่ง MongoDB นี้ให้ explain อธิบายคำสั่ง " + in_quotes(key) + " สมาชิกให้ explain อธิบายได้เฉพาะ "
                    + listed(explained_commands) + " จึงไม่รัน");
            else if (!find_read_command(key))
                not_read("สมาชิกอ่านด้วยคำสั่ง MongoDB " + in_quotes(key) + " ไม่ได้ คำสั่งอ่านที่ใช้ได้คือ " + read_command_names());
            return true;
        }
        Names read_arguments = frame.explained ? Names(explained_read_arguments) : Names(member_read_arguments);
        if (holds_name(read_arguments, key))
            return true;
        // A read's own read concern; its value is read whole after the scan.
        if (key == "readConcern" && !frame.explained && m_frames.size() == 1) {
            names_read_concern = true;
            return true;
        }
        bool servers_own = key.starts_with('$') || holds_name(server_generic_arguments, key);
        if (servers_own && !holds_name(member_read_arguments, key) && !holds_name(owner_allowed_arguments, key)) {
            check.runs_nowhere = "คำสั่ง MongoDB นี้ให้ " + path()
                + " ซึ่งเป็นของเซสชัน ทรานแซกชัน หรือการสื่อสารระหว่างไดรเวอร์กับเซิร์ฟเวอร์ ไม่ใช่ข้อมูลของโปรเจกต์ "
                  "สมาชิกส่งไม่ได้แม้เจ้าของอนุญาต จึงไม่รัน";
            return false;
        }
        auto const* read = find_read_command(frame.command);
        if (read && !holds_name(read->fields, key)) {
            std::vector<std::string> allowed(read->fields.begin(), read->fields.end());
            allowed.insert(allowed.end(), read_arguments.begin(), read_arguments.end());
            not_read("คำสั่ง MongoDB นี้ให้ฟิลด์ " + path() + " ซึ่งไม่อยู่ในฟิลด์ที่สมาชิกใช้กำหนดการอ่านของ " + frame.command
                + " (" + join(allowed, ", ") + ") จึงไม่รัน");
        }
        return true;
    }

    bool stage_key(Frame const& frame)
    {
        std::string_view stage = frame.key;
        if (holds_name(member_read_stages, stage))
            return true;
        if (holds_name(collection_write_stages, stage)) {
            not_read("คำสั่ง MongoDB นี้ใช้สเตจ " + path() + " ซึ่งเขียนคอลเลกชัน ไม่ใช่การอ่าน");
            return true;
        }
        check.runs_nowhere = "คำสั่ง MongoDB นี้ใช้สเตจ " + in_quotes(stage) + " ที่ " + path()
            + " ซึ่งไม่ได้คำนวณ อ่าน หรือเขียนคอลเลกชันของฐานข้อมูลนี้ (สเตจที่แสดงไคลเอนต์อื่นหรือสถานะของเซิร์ฟเวอร์ไม่ใช่ข้อมูลของโปรเจกต์) "
              "สมาชิกใช้ไม่ได้แม้เจ้าของอนุญาต จึงไม่รัน สเตจที่อ่านได้คือ "
            + listed(member_read_stages);
        return false;
    }

    static std::string read_command_names()
    {
        std::vector<std::string> names;
        for (auto const& command : member_read_commands)
            names.emplace_back(command.name);
        return join(names, ", ");
    }

    // The keys from the command down to the value now read, as the refusals name it.
    std::string path() const
    {
        std::string field;
        for (auto const& frame : m_frames) {
            if (frame.keys == 0 || frame.place == Place::Pipeline || frame.place == Place::Updates)
                continue;
            field += field.empty() ? "" : ".";
            field += frame.key;
        }
        return truncate_chars(field, 200);
    }

    void not_read(std::string text)
    {
        if (!check.not_read)
            check.not_read = std::move(text);
    }

    std::vector<Frame> m_frames;
    size_t m_unread_depth { 0 };
    bool m_started { false };
};

// Whether the command's readConcern is {"level": <a plain read's level>} and nothing else.
std::optional<std::string> read_concern_refusal(std::string_view text)
{
    auto command = Json::parse(text, nullptr, false);
    auto const* concern = command.is_object() && command.contains("readConcern") ? &command["readConcern"] : nullptr;
    bool plain = concern && concern->is_object() && concern->size() == 1 && concern->contains("level")
        && (*concern)["level"].is_string() && holds_name(member_read_concern_levels, (*concern)["level"].get<std::string>());
    if (plain)
        return std::nullopt;
    return "คำสั่ง MongoDB นี้ให้ readConcern ที่ไม่ใช่ของการอ่านธรรมดา สมาชิกให้ได้เฉพาะ {\"level\": ...} เป็น "
        + listed(member_read_concern_levels) + " อย่างเดียว (snapshot, atClusterTime, afterClusterTime และ afterOpTime ต้องให้เจ้าของอนุญาต) จึงไม่รัน";
}

} // namespace

MongoMemberCheck check_mongo_member_command(std::string_view text)
{
    MemberCommandScan scan;
    try {
        (void)Json::sax_parse(text, &scan);
    } catch (nlohmann::json::exception const&) {
        return {};
    }
    if (scan.names_read_concern && !scan.check.runs_nowhere && !scan.check.not_read)
        scan.check.not_read = read_concern_refusal(text);
    return std::move(scan.check);
}

} // namespace velmora
