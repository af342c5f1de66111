#include "runner/event_log.h"

#include "base/clock.h"
#include "base/fs.h"
#include "desktop/app.h"
#include "lib/app_state.h"
#include "runner/safe_name.h"

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

std::string dump_compact(Json const& value)
{
    // Texts from provider streams are decoded leniently, but a stray invalid byte must never
    // turn an append into an exception: replace it.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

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
    return dump_compact(team_event_to_json(event));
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
    std::string whole;
    whole.reserve(line.size() + 2);
    if (ends_unterminated(fd))
        whole += '\n';
    whole += line;
    whole += '\n';
    std::string_view rest = whole;
    int failure = 0;
    while (!rest.empty()) {
        ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            failure = errno;
            break;
        }
        rest.remove_prefix(static_cast<size_t>(written));
    }
    ::close(fd);
    if (failure != 0)
        return make_error(os_error_text(failure));
    return Ok {};
}

void log_team_event(AppState& state, std::string_view team, std::string_view agent, std::string_view kind,
    std::string text, Json data)
{
    TeamEvent event;
    event.id = state.next_event_id.fetch_add(1);
    event.ts = now_epoch_ms();
    event.team = team;
    event.agent = agent;
    event.kind = kind;
    event.text = std::move(text);
    event.data = std::move(data);
    auto json = team_event_to_json(event);
    auto line = dump_compact(json);
    {
        std::lock_guard guard(state.log_lock);
        (void)append_team_event_line(state.logs_dir, event.team, line);
    }
    // The page's copy is sent even when the line could not be written; a failed emit is ignored.
    try {
        state.app.emit("event", std::move(json));
    } catch (std::exception const&) {
    }
}

} // namespace velmora
