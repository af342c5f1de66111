#pragma once

#include "base/result.h"
#include "db/call_end.h"
#include "db/members/member_read_request.h"
#include "db/sql/member_file_turns.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace velmora {

/// A member reader's side of its pipes to the desktop (db/members/member_read_request.h):
/// reads the request, listens for what follows on its own thread, asks the desktop's SQLite
/// file gate for the read's turn and its warm session for catalogue answers, and writes the
/// final message.
class ParentChannel : public MemberFileTurns {
public:
    ParentChannel(int input_fd, int output_fd);

    /// The request, the first line of the input; none when it is missing, too long or unreadable.
    std::optional<MemberReadRequest> read_request();

    /// Listens, on a thread of its own that lives until the process exits, for the rest of the
    /// input: the answer to a file turn, an owner's write arriving; its end (or anything
    /// unreadable) ends `call`, which cancels the read on the server.
    void listen(CallEnd& call);

    bool enter(SqliteFile file, std::function<void()> give_way, std::chrono::steady_clock::time_point deadline,
        CallEnd* call) override;
    void leave() override;

    /// Tells the desktop that the member's text passed its check and its statement runs now.
    void send_checked();

    /// Sends a catalogue question (`postgres_catalogue_wire.h`) and waits for the desktop's
    /// answer line until `deadline`, `call`'s end or the input's; none when it did not come.
    std::optional<std::string> ask_catalogue(std::string const& question, std::chrono::steady_clock::time_point deadline,
        CallEnd& call);

    /// Tells the desktop that a warm catalogue answer came from a session unlike this reader's.
    void send_catalogue_stale();

    /// Writes the final message; the desktop reads nothing after it.
    void send_final(MemberReadReply const& reply);

private:
    enum class Turn { Unanswered, Go, None };

    std::optional<std::string> next_line();
    void take_line(std::string const& line, CallEnd& call);
    void write_all(std::string_view text);

    int m_input;
    int m_output;
    std::string m_buffered;
    std::mutex m_output_mutex;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    Turn m_turn { Turn::Unanswered };
    bool m_input_ended { false };
    bool m_give_way_asked { false };
    std::optional<std::string> m_catalogue_answer;
    std::function<void()> m_give_way;
};

} // namespace velmora
