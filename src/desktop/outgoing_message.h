#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::desktop {

/// One message to the page, as JSON text in up to three pieces that are sent one after the
/// other. An event or a reply built from a value is one piece; a reply whose value was already
/// written as JSON text elsewhere (`JsonText`, often many megabytes) carries that text as it is,
/// between the reply's start and its closing brace, so it is never copied into a line of its own.
struct OutgoingMessage {
    explicit OutgoingMessage(std::string whole)
        : head(std::move(whole))
    {
    }
    OutgoingMessage(std::string head, std::string value, std::string tail)
        : head(std::move(head))
        , value(std::move(value))
        , tail(std::move(tail))
    {
    }

    std::string head;  // the whole message, or a reply's start up to its value
    std::string value; // the value's text, when it came as text; else empty
    std::string tail;  // what closes the message after `value`; else empty

    /// For output the page can read again later (a terminal's replay buffer, a run's log): the
    /// event's name and whose output it is (the terminal or the project). What waits for a page
    /// that stays away may drop such a message, and only such a message. Empty for every other.
    std::string output_event;
    std::string output_of;

    bool is_output() const { return !output_event.empty(); }

    /// For an event (output or not): the page makes good its loss by reading its state again,
    /// so what waits for a page that stays away may drop it once output alone is not enough.
    /// False for an answer to one of the page's calls, which is never dropped.
    bool is_event { false };

    /// The pieces in the order they are sent.
    std::array<std::string_view, 3> pieces() const { return { head, value, tail }; }

    size_t size() const { return head.size() + value.size() + tail.size(); }

    /// The message as one text, for a receiver that needs it whole. A message of one piece is
    /// moved out as it is; otherwise the pieces are joined once.
    std::string joined() &&;
};

} // namespace velmora::desktop
