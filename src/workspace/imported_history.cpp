#include "workspace/imported_history.h"

#include "base/bounded_json.h"
#include "config/json_output.h"

namespace velmora {

std::string retag_history_line(Json entry, std::string const& team)
{
    if (entry.is_null())
        entry = Json::object();
    // operator[] keeps an existing key where it is, so the line reads as it did before.
    entry["team"] = team;
    std::string line;
    append_compact_json_text(entry, line);
    line += '\n';
    return line;
}

std::string import_history_lines(std::string_view history, std::string const& team)
{
    std::string log;
    while (!history.empty()) {
        auto end = history.find('\n');
        auto line = history.substr(0, end);
        history.remove_prefix(end == std::string_view::npos ? history.size() : end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        auto entry = parse_peer_json(line);
        // A bare number or text is no event the page could show; it is left behind.
        if (entry && (entry->is_object() || entry->is_null()))
            log += retag_history_line(std::move(*entry), team);
    }
    return log;
}

} // namespace velmora
