#pragma once

#include "db/call_end.h"

#include <stop_token>

namespace velmora {

/// A stop token signalled when `call` ends (never, without a call), for waits that know nothing
/// of `CallEnd`, such as an approval waiting for the owner.
class CallEndToken {
public:
    explicit CallEndToken(CallEnd* call)
    {
        if (call)
            m_subscription = call->on_end([this] { m_source.request_stop(); });
    }
    CallEndToken(CallEndToken const&) = delete;
    CallEndToken& operator=(CallEndToken const&) = delete;

    std::stop_token token() const { return m_source.get_token(); }

private:
    std::stop_source m_source;
    CallEnd::Subscription m_subscription; // last: dropped first, before the source it signals
};

} // namespace velmora
