#pragma once

#include "http_server/head_fields.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace velmora {

/// A request's head as read off the connection.
struct HttpHead {
    std::string method;
    std::string target; // as sent, neither decoded nor cut
    unsigned version { 11 }; // 10 for HTTP/1.0, 11 for HTTP/1.1
    HeadFields fields;
    std::optional<uint64_t> content_length; // as announced; none when none was
    bool chunked { false };
    bool keep_alive { false }; // whether the caller asked to keep the connection after this request

    /// The target's path: the target up to its query or fragment.
    std::string_view path() const { return std::string_view(target).substr(0, target.find_first_of("?#")); }

    /// Whether the request announces a body of any length (a chunked one counts).
    bool has_body() const { return chunked || content_length.value_or(0) > 0; }
};

/// A body's share of what its server may hold of bodies at once: given back once the handler
/// lets go of the body, and at the latest when the handler returns.
class BodyHold {
public:
    BodyHold() = default;
    explicit BodyHold(std::function<void()> give_back)
        : m_give_back(std::move(give_back))
    {
    }
    BodyHold(BodyHold&& other) noexcept
        : m_give_back(std::exchange(other.m_give_back, {}))
    {
    }
    BodyHold& operator=(BodyHold&& other) noexcept
    {
        let_go();
        m_give_back = std::exchange(other.m_give_back, {});
        return *this;
    }
    BodyHold(BodyHold const&) = delete;
    BodyHold& operator=(BodyHold const&) = delete;
    ~BodyHold() { let_go(); }

    void let_go()
    {
        if (auto give_back = std::exchange(m_give_back, {}))
            give_back();
    }

private:
    std::function<void()> m_give_back;
};

/// A request read whole: its head, and its body as one text with its share of the server's room
/// for bodies.
struct HttpRequest {
    HttpHead head;
    std::string body;
    BodyHold body_hold;
    // Who the caller proved it is in its head (`HeadVerdict::caller_key`); empty when it did not.
    std::string caller_key;
};

} // namespace velmora
