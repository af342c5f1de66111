#pragma once

#include "base/json.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

/// The page's side of the application's page host, as a test drives it: reads the address file
/// the host writes, holds the message stream open on a thread of its own and sends commands.
class PageHostClient {
public:
    /// Waits up to `timeout` for the address file, then opens the stream.
    PageHostClient(std::string address_file, std::chrono::seconds timeout);
    ~PageHostClient();

    /// Sends the command {"id","cmd","args"}; its answer arrives on the stream.
    void call(uint64_t id, std::string const& cmd, Json args = Json::object());

    /// Waits until a message on the stream satisfies `match`; none after `timeout`.
    std::optional<Json> wait_for(std::function<bool(Json const&)> const& match, std::chrono::seconds timeout);

    /// Every message received so far, in order.
    std::vector<Json> messages();

    /// Whether the stream has ended (the application went away).
    bool ended();

private:
    std::string m_host;
    int m_port { 0 };
    std::string m_token;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Json> m_messages;
    bool m_ended { false };
    bool m_stopping { false };
    std::thread m_reader;
};

} // namespace velmora::testing
