#pragma once

#include "http_server/caller_calls.h"
#include "http_server/http_exchange.h"

#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

namespace velmora {

/// One request from the moment its handler is given it until it is answered, shared by the
/// handler's exchange, the handles of a later answer and the server's connection.
struct CallState {
    /// Hands a later answer to the server's I/O thread, which writes it; set before the handler
    /// starts and never changed.
    std::function<void(HttpAnswer)> deliver;
    /// Signalled on the I/O thread when the caller hangs up before its answer is written.
    std::stop_source gone;

    /// Whether the answer was given; the first one is the only one.
    bool take_answer()
    {
        std::lock_guard lock(mutex);
        if (answered)
            return false;
        answered = true;
        // The call is answered: it no longer counts among its caller's.
        claim.reset();
        return true;
    }

    /// Counts the call as `caller`'s in `calls` unless it counts as someone's already; false
    /// when the caller holds all it may.
    bool count(CallerCalls& calls, std::string const& caller)
    {
        std::lock_guard lock(mutex);
        if (claim || answered)
            return true;
        claim = calls.claim(caller);
        return claim.has_value();
    }

    std::mutex mutex;
    std::optional<CallerCalls::Claim> claim;
    bool answered { false };
};

} // namespace velmora
