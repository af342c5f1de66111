#include "runner/pending.h"

#include "base/fs.h"
#include "lib/app_state.h"
#include "runner/event_log.h"
#include "runner/history.h"
#include "runner/member_worker.h"

#include <limits>
#include <map>
#include <optional>
#include <set>

namespace velmora {

namespace {

// How far back in a project's log the start looks for the result of a batch that was in
// flight at a crash. The result follows the batch's start closely; a log that moved on this
// far since is not searched, and the batch runs again.
constexpr size_t result_search_entries = 4000;

constexpr char const* in_flight_key = "in_flight_since";

// One member's records as a save writes them: the in-flight batch first, then the queue.
struct PendingEntry {
    std::string key;
    std::vector<Inbox> messages;
    size_t in_flight { 0 };
    uint64_t in_flight_since { 0 };
};

// The queues as they stand, in member key order, so that the same queues always give the same
// file. Only the records are copied: their texts are shared with the queues.
std::vector<PendingEntry> snapshot_pending(AppState& state)
{
    std::vector<PendingEntry> pending;
    auto runs = state.member_runs.lock();
    std::map<std::string_view, MemberRun const*> sorted;
    for (auto const& [key, run] : *runs)
        sorted.emplace(key, &run);
    for (auto const& [key, entry] : sorted) {
        auto const& run = *entry;
        if (run.in_flight.empty() && run.queue.empty())
            continue;
        PendingEntry saved { .key = std::string(key), .messages = {}, .in_flight = 0, .in_flight_since = run.in_flight_since };
        for (auto const& message : run.in_flight) {
            if (message.from != "system")
                saved.messages.push_back(message);
        }
        saved.in_flight = saved.messages.size();
        saved.messages.insert(saved.messages.end(), run.queue.begin(), run.queue.end());
        pending.push_back(std::move(saved));
    }
    return pending;
}

// Writes the snapshot as one JSON object, record by record, so that the file's text never sits
// in memory whole; the bytes are those of the whole object dumped at once. Small records are
// gathered into writes of some KiB, a large one is written as it is.
void write_pending(std::vector<PendingEntry> const& pending, WritePiece const& write_piece)
{
    constexpr size_t gathered_bytes = 64 << 10;
    std::string gathered;
    bool going = true;
    auto put = [&](std::string const& piece) {
        if (gathered.size() + piece.size() > gathered_bytes) {
            going = going && write_piece(gathered);
            gathered.clear();
        }
        if (piece.size() > gathered_bytes)
            going = going && write_piece(piece);
        else
            gathered += piece;
    };
    auto dump = [](Json const& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); };
    put("{");
    for (size_t entry = 0; going && entry < pending.size(); ++entry) {
        auto const& [key, messages, in_flight, since] = pending[entry];
        put((entry == 0 ? "" : ",") + dump(Json(key)) + ":[");
        for (size_t index = 0; going && index < messages.size(); ++index) {
            auto record = inbox_to_json(messages[index]);
            if (index < in_flight) {
                record["resumed"] = true;
                record[in_flight_key] = since;
            }
            put((index == 0 ? "" : ",") + dump(record));
        }
        put("]");
    }
    put("}");
    if (going && !gathered.empty())
        write_piece(gathered);
}

// Whether the member logged a result (the "usage" entry a finished turn writes) under an event
// id of at least `since`. Event ids grow across runs, so no earlier turn's result can match.
bool result_logged_since(AppState& state, std::string const& team, std::string const& member, uint64_t since)
{
    for (auto const& entry : load_history_tail(state.logs_dir, team, result_search_entries)) {
        if (!entry.is_object() || entry.value("agent", "") != member || entry.value("kind", "") != "usage")
            continue;
        auto id = entry.find("id");
        if (id != entry.end() && id->is_number_unsigned() && id->get<uint64_t>() >= since)
            return true;
    }
    return false;
}

// Which leading records of an entry were in flight, from the mark each of them carries.
std::optional<InFlightBatch> in_flight_batch(Json const& records)
{
    InFlightBatch batch;
    for (auto const& record : records) {
        auto mark = record.find(in_flight_key);
        if (mark == record.end() || !mark->is_number_unsigned())
            break;
        batch.since = mark->get<uint64_t>();
        ++batch.count;
    }
    if (batch.count == 0)
        return std::nullopt;
    return batch;
}

Result<Inbox> inbox_from_json(Json const& record)
{
    if (!record.is_object())
        return make_error("record is not an object");
    Inbox inbox;
    auto text_of = [&](char const* key, std::string& into) -> Status {
        auto found = record.find(key);
        if (found == record.end())
            return make_error(std::string("missing field `") + key + "`");
        if (!found->is_string())
            return make_error(std::string("invalid type for `") + key + "`");
        into = found->get<std::string>();
        return Ok {};
    };
    auto bool_of = [&](char const* key, bool& into, bool required) -> Status {
        auto found = record.find(key);
        if (found == record.end())
            return required ? Status(make_error(std::string("missing field `") + key + "`")) : Status(Ok {});
        if (!found->is_boolean())
            return make_error(std::string("invalid type for `") + key + "`");
        into = found->get<bool>();
        return Ok {};
    };
    TRY(text_of("from", inbox.from));
    std::string text;
    TRY(text_of("text", text));
    inbox.text = std::move(text);
    auto hop = record.find("hop");
    if (hop == record.end())
        return make_error("missing field `hop`");
    if (!hop->is_number_unsigned() || hop->get<uint64_t>() > std::numeric_limits<uint32_t>::max())
        return make_error("invalid value for `hop`");
    inbox.hop = static_cast<uint32_t>(hop->get<uint64_t>());
    TRY(bool_of("wake", inbox.wake, true));
    TRY(bool_of("resumed", inbox.resumed, false));
    if (auto attachments = record.find("attachments"); attachments != record.end()) {
        if (!attachments->is_array())
            return make_error("invalid type for `attachments`");
        for (auto const& path : *attachments) {
            if (!path.is_string())
                return make_error("invalid type in `attachments`");
            inbox.attachments.push_back(path.get<std::string>());
        }
    }
    return inbox;
}

} // namespace

std::filesystem::path pending_path(AppState const& state)
{
    return state.config_path.parent_path() / "pending.json";
}

Json inbox_to_json(Inbox const& inbox)
{
    Json json = Json::object();
    json["from"] = inbox.from;
    json["text"] = inbox.text.str();
    json["hop"] = inbox.hop;
    json["wake"] = inbox.wake;
    json["resumed"] = inbox.resumed;
    json["attachments"] = inbox.attachments;
    return json;
}

Result<PendingMessages> parse_pending(std::string_view text, InFlightBatches* in_flight)
{
    // The JSON reader keeps the last of two equal keys; a file that names a key twice was not
    // written by us and is refused whole, so the parse watches every object's keys itself.
    std::vector<std::set<std::string>> keys_per_object;
    bool duplicate = false;
    auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
            keys_per_object.emplace_back();
            break;
        case Json::parse_event_t::object_end:
            keys_per_object.pop_back();
            break;
        case Json::parse_event_t::key:
            if (!keys_per_object.back().insert(parsed.get<std::string>()).second)
                duplicate = true;
            break;
        default:
            break;
        }
        return true;
    };
    auto root = Json::parse(text, watch, false);
    if (root.is_discarded())
        return make_error("pending.json does not parse");
    if (duplicate)
        return make_error("pending.json names a key twice");
    if (!root.is_object())
        return make_error("pending.json is not an object");
    PendingMessages pending;
    for (auto const& [key, records] : root.items()) {
        if (!records.is_array())
            return make_error("entry `" + key + "` is not an array");
        auto& messages = pending[key];
        for (auto const& record : records)
            messages.push_back(TRY(inbox_from_json(record)));
        if (auto batch = in_flight_batch(records); batch && in_flight)
            (*in_flight)[key] = *batch;
    }
    return pending;
}

Status save_pending(AppState& state)
{
    return state.pending_saves.save([&state]() -> Status {
        if (state.shutting_down.load())
            return Ok {};
        auto pending = snapshot_pending(state);
        auto path = pending_path(state);
        TRY(create_private_folders(path.parent_path()));
        auto temporary = path;
        temporary += ".tmp";
        return write_file_atomic_in_pieces(
            path, [&pending](WritePiece const& write_piece) { write_pending(pending, write_piece); }, 0600, temporary);
    });
}

void resume_pending(std::shared_ptr<AppState> const& state)
{
    auto text = read_file(pending_path(*state));
    if (!text.ok())
        return;
    InFlightBatches in_flight;
    auto pending = parse_pending(*text, &in_flight);
    if (!pending.ok())
        return;
    // A crash between a turn's result line and the save that drops its batch leaves the batch
    // here; the log shows it finished, and it must not run a second time.
    bool finished_dropped = false;
    for (auto const& [key, batch] : in_flight) {
        auto slash = key.find('/');
        auto& messages = pending->at(key);
        if (slash != std::string::npos && batch.count <= messages.size()
            && result_logged_since(*state, key.substr(0, slash), key.substr(slash + 1), batch.since)) {
            messages.erase(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(batch.count));
            finished_dropped = true;
        }
    }
    std::vector<std::pair<std::string, std::string>> restored;
    {
        auto config = state->config.lock();
        auto runs = state->member_runs.lock();
        for (auto& [key, messages] : *pending) {
            auto slash = key.find('/');
            if (slash == std::string::npos)
                continue;
            auto team_id = key.substr(0, slash);
            auto agent_id = key.substr(slash + 1);
            bool known = false;
            if (auto const* team = find_project(*config, team_id)) {
                for (auto const& agent : team->agents)
                    known = known || agent.id == agent_id;
            }
            if (!known)
                continue;
            auto& run = (*runs)[key];
            run.queue.assign(std::make_move_iterator(messages.begin()), std::make_move_iterator(messages.end()));
            restored.emplace_back(team_id, agent_id);
        }
    }
    // The file still holds a finished batch as in flight: written down now, so that it agrees
    // with the queues even when nothing else runs before the next start.
    if (finished_dropped)
        (void)save_pending(*state);
    for (auto const& [team_id, agent_id] : restored) {
        log_team_event(*state, team_id, agent_id, "info", "กู้งานที่ค้างจากการปิดแอปครั้งก่อน");
        wake_member(state, team_id, agent_id);
    }
}

} // namespace velmora
