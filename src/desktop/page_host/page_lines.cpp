#include "desktop/page_host/page_lines.h"

#include <string>

namespace velmora::desktop {

size_t write_page_lines(std::vector<OutgoingMessage> const& messages, WriteBytes const& write)
{
    std::string gathered;
    size_t written = 0; // messages before this one have left whole
    auto flush = [&](size_t upto) {
        if (!gathered.empty() && !write(gathered))
            return false;
        gathered.clear();
        written = upto;
        return true;
    };
    for (size_t index = 0; index < messages.size(); ++index) {
        auto const& message = messages[index];
        if (message.size() < gathered_message_limit) {
            for (auto piece : message.pieces())
                gathered.append(piece);
            gathered.push_back('\n');
            if (gathered.size() >= gathered_message_limit && !flush(index + 1))
                return written;
            continue;
        }
        if (!flush(index))
            return written;
        for (auto piece : message.pieces()) {
            if (!piece.empty() && !write(piece))
                return written;
        }
        // The line's end waits for the next write, which it joins; until then the message
        // counts as not yet written.
        gathered.push_back('\n');
    }
    flush(messages.size());
    return written;
}

} // namespace velmora::desktop
