#include "runner/event_log.h"

#include "base/clock.h"
#include "base/fs.h"
#include "base/json_text_writer.h"
#include "desktop/app.h"
#include "lib/app_state.h"
#include "runner/safe_name.h"

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace velmora {

namespace {

// A crash or a full disk in the middle of an append leaves a last line without its line feed;
// the next entry written straight after it would be glued to it and lost with it. Checked at
// every append, not only the first of a run: a write cut short by a full disk does the same.
bool ends_unterminated(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size == 0)
        return false;
    char last = '\n';
    return ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n';
}

// Writes every byte of the pieces, going on after a short write.
int write_all_pieces(int fd, std::span<iovec> pieces)
{
    while (!pieces.empty()) {
        ssize_t written = ::writev(fd, pieces.data(), static_cast<int>(pieces.size()));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        auto left = static_cast<size_t>(written);
        while (!pieces.empty() && left >= pieces.front().iov_len) {
            left -= pieces.front().iov_len;
            pieces = pieces.subspan(1);
        }
        if (!pieces.empty()) {
            pieces.front().iov_base = static_cast<char*>(pieces.front().iov_base) + left;
            pieces.front().iov_len -= left;
        }
    }
    return 0;
}

// The entry's line after its id and time: the bytes `serialize_team_event` writes from
// ',"team":' on, written straight from the text: a message of megabytes is not built into a tree
// of values first.
std::string team_event_line_tail(TeamEvent const& event)
{
    std::string tail;
    // The other fields' room beside the text, and the id's and the time's in front.
    tail.reserve(event.text.size() + 320);
    // It follows the id and the time, so its first key gets a comma.
    auto writer = JsonTextWriter::after_value(tail);
    writer.key("team");
    writer.string(event.team);
    writer.key("agent");
    writer.string(event.agent);
    writer.key("kind");
    writer.string(event.kind);
    writer.key("text");
    writer.string(event.text);
    writer.key("data");
    writer.value(event.data);
    writer.end_object();
    return tail;
}

// The whole line: the id and the time put in front of the tail, within the room the tail was
// given for them, so a message of megabytes is not copied again (under the log's lock).
std::string team_event_line(uint64_t id, uint64_t ts, std::string tail)
{
    tail.insert(0, "{\"id\":" + std::to_string(id) + ",\"ts\":" + std::to_string(ts));
    return tail;
}

} // namespace

Json team_event_to_json(TeamEvent const& event)
{
    Json json = Json::object();
    json["id"] = event.id;
    json["ts"] = event.ts;
    json["team"] = event.team;
    json["agent"] = event.agent;
    json["kind"] = event.kind;
    json["text"] = event.text;
    json["data"] = event.data;
    return json;
}

std::string serialize_team_event(TeamEvent const& event)
{
    return team_event_line(event.id, event.ts, team_event_line_tail(event));
}

Result<std::filesystem::path> team_log_path(std::filesystem::path const& logs_dir, std::string_view team)
{
    TRY(check_safe_name(team));
    return logs_dir / (std::string(team) + ".jsonl");
}

Status append_team_event_line(std::filesystem::path const& logs_dir, std::string_view team, std::string_view line)
{
    auto path = TRY(team_log_path(logs_dir, team));
    TRY(create_private_folders(logs_dir));
    // Read access only for looking at the last byte; every write still goes to the end.
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return make_error(os_error_text(errno));
    // The line and its end go out in one call, so that no copy of a long line is made for them.
    char const line_feed = '\n';
    iovec pieces[3] = {
        { const_cast<char*>(&line_feed), ends_unterminated(fd) ? size_t(1) : size_t(0) },
        { const_cast<char*>(line.data()), line.size() },
        { const_cast<char*>(&line_feed), 1 },
    };
    int failure = write_all_pieces(fd, pieces);
    ::close(fd);
    if (failure != 0)
        return make_error(os_error_text(failure));
    return Ok {};
}

void log_team_event(AppState& state, std::string_view team, std::string_view agent, std::string_view kind,
    std::string text, Json data)
{
    TeamEvent event;
    event.team = team;
    event.agent = agent;
    event.kind = kind;
    event.text = std::move(text);
    event.data = std::move(data);
    auto tail = team_event_line_tail(event);
    // The text is in the tail now; the entry's own copy goes before the lock is taken.
    event = {};
    // The id and the time are taken, the line written and sent to the page under the log's
    // lock, so ids grow in the order the log is written and the page receives the entries in
    // that order. The page's copy is the very line, sent even when it could not be written; a
    // failed emit is ignored. Emitting only queues the line for the page.
    std::lock_guard guard(state.log_lock);
    auto line = team_event_line(state.next_event_id.fetch_add(1), now_epoch_ms(), std::move(tail));
    (void)append_team_event_line(state.logs_dir, team, line);
    try {
        state.app.emit_text("event", JsonText { std::move(line) });
    } catch (std::exception const&) {
    }
}

} // namespace velmora
