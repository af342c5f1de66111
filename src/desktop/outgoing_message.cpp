/*
 * Joins the message's pieces into one string, moving `head` out untouched when it is the only
 * piece.
 */
#include "desktop/outgoing_message.h"

namespace velmora::desktop {

std::string OutgoingMessage::joined() &&
{
    if (value.empty() && tail.empty())
        return std::move(head);
    std::string text;
    text.reserve(size());
    for (auto piece : pieces())
        text.append(piece);
    return text;
}

} // namespace velmora::desktop
