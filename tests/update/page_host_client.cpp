/*
 * Test client for the application's page host, an HTTP server on loopback. The constructor polls
 * the address file for the port and token, then starts a reader thread that holds a POST stream
 * open and appends each newline-delimited JSON message to a shared list under a mutex, signalling
 * a condition variable. call posts a command and expects only acceptance; its reply arrives later
 * on the stream, so tests call and then use wait_for to find the message with the same id. The
 * destructor sets a stop flag that the reader sees at its next chunk.
 */
#include "update/page_host_client.h"

#include "update/update_fixture.h"

#include <filesystem>
#include <httplib.h>
#include <regex>
#include <stdexcept>

namespace velmora::testing {

using Clock = std::chrono::steady_clock;

PageHostClient::PageHostClient(std::string address_file, std::chrono::seconds timeout)
{
    // "http://127.0.0.1:<port>/#token=<token>"
    std::regex const address(R"(http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]+))");
    std::smatch match;
    std::string text;
    // Polls every 100 ms: the file may not exist yet or may be only partly written, and either
    // case just reads as no match until the deadline.
    for (auto deadline = Clock::now() + timeout; Clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
        text = std::filesystem::exists(address_file) ? read_text(address_file) : "";
        if (std::regex_search(text, match, address))
            break;
    }
    // On timeout the last text read goes into the error, empty if the file never appeared.
    if (match.empty())
        throw std::runtime_error("the page host wrote no address: " + text);
    m_port = std::stoi(match[1]);
    m_token = match[2];
    m_host = "127.0.0.1:" + std::to_string(m_port);

    m_reader = std::thread([this] {
        httplib::Client client("127.0.0.1", m_port);
        client.set_read_timeout(60, 0);
        // Every request carries an Origin naming the page host and the token; call sends the same
        // pair.
        httplib::Headers headers { { "Origin", "http://" + m_host }, { "X-Velmora-Token", m_token } };
        std::string pending;
        // This httplib has no POST with a body receiver; the request is put together by hand.
        httplib::Request request;
        request.method = "POST";
        request.path = "/__velmora/stream";
        request.headers = headers;
        // A chunk may end mid-line; pending keeps the tail until its newline arrives, and blank
        // lines between messages are skipped.
        request.content_receiver = [this, &pending](char const* data, size_t size, uint64_t, uint64_t) {
            pending.append(data, size);
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                auto line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (line.empty())
                    continue;
                std::lock_guard lock(m_mutex);
                m_messages.push_back(Json::parse(line, nullptr, false));
                m_changed.notify_all();
            }
            std::lock_guard lock(m_mutex);
            // Returning false aborts the request, so a stop takes effect only when the next chunk
            // arrives or the 60-second read timeout ends the request.
            return !m_stopping;
        };
        (void)client.send(request);
        // Set however send ended, so waiters stop waiting for messages that can no longer come.
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    });
    // The constructor returns only after the stream has delivered its open message, and throws
    // otherwise.
    if (!wait_for([](Json const& message) { return message.value("stream", "") == "open"; }, timeout))
        throw std::runtime_error("the page host's stream did not open");
}

PageHostClient::~PageHostClient()
{
    {
        std::lock_guard lock(m_mutex);
        // Written under the lock because the receiver reads it from the reader thread; join then
        // waits until the reader notices it.
        m_stopping = true;
    }
    if (m_reader.joinable())
        m_reader.join();
}

void PageHostClient::call(uint64_t id, std::string const& cmd, Json args)
{
    httplib::Client client("127.0.0.1", m_port);
    httplib::Headers headers { { "Origin", "http://" + m_host }, { "X-Velmora-Token", m_token } };
    Json message { { "id", id }, { "cmd", cmd }, { "args", std::move(args) } };
    auto answer = client.Post("/__velmora/call", headers, message.dump(), "application/json");
    // 202 only means the call was accepted; its outcome comes as a message on the stream.
    if (!answer || answer->status != 202)
        throw std::runtime_error("the page host refused the call " + cmd);
}

std::optional<Json> PageHostClient::wait_for(std::function<bool(Json const&)> const& match, std::chrono::seconds timeout)
{
    std::unique_lock lock(m_mutex);
    // seen starts at zero on each call, so messages that arrived before the wait count too, and a
    // reply that came early is still found.
    size_t seen = 0;
    auto deadline = Clock::now() + timeout;
    for (;;) {
        for (; seen < m_messages.size(); ++seen) {
            if (match(m_messages[seen]))
                return m_messages[seen];
        }
        // Stops waiting once the stream has ended or the deadline passes; the scan after the loop
        // catches messages added between the last scan and the wake-up.
        if (m_ended || m_changed.wait_until(lock, deadline) == std::cv_status::timeout)
            break;
    }
    for (; seen < m_messages.size(); ++seen) {
        if (match(m_messages[seen]))
            return m_messages[seen];
    }
    return std::nullopt;
}

std::vector<Json> PageHostClient::messages()
{
    std::lock_guard lock(m_mutex);
    // A copy taken under the lock, so the reader thread can keep appending while the caller reads
    // it.
    return m_messages;
}

bool PageHostClient::ended()
{
    std::lock_guard lock(m_mutex);
    return m_ended;
}

} // namespace velmora::testing
