#pragma once

// The whole database command as the page calls it: the real application started as a process
// without a display (its loopback page host), a command sent as POST /__velmora/call and its
// answer read from the page's stream, as the page's own channel does.

#include "base/json.h"
#include "tools/child_process.h"
#include "tools/unique_fd.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velmora::bench {

class PageHostCaller {
public:
    /// Starts `binary` with `data_dir` as its data directory (its config.json and secrets.json
    /// written beforehand) and opens the page's stream.
    PageHostCaller(std::string const& binary, std::filesystem::path const& data_dir);
    /// Ends the application with TERM, as Ctrl-C would.
    ~PageHostCaller();
    PageHostCaller(PageHostCaller const&) = delete;
    PageHostCaller& operator=(PageHostCaller const&) = delete;

    /// Sends the command and waits for its answer line; the bytes of its value. Throws when the
    /// command fails or the application goes away.
    size_t call(std::string const& command, Json const& args);

private:
    void send_call(std::string const& body);
    std::string_view answer_line(uint64_t id);

    std::optional<Child> m_child;
    int m_port { 0 };
    std::string m_token;
    UniqueFd m_calls;  // a kept-alive connection for the calls
    UniqueFd m_stream; // the one streamed response
    std::string m_read;
    size_t m_line_start { 0 };
    uint64_t m_next_id { 1 };
};

} // namespace velmora::bench
