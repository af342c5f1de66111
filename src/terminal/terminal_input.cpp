#include "terminal/terminal_input.h"

#include "workspace/os_error_text.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace velmora {
namespace {

// Keystrokes a busy shell has not read wait in memory; past this much the owner is told instead
// of the application growing with whatever is typed or pasted into a shell that never reads.
constexpr size_t max_waiting_bytes = 4u << 20;

constexpr char too_much_waiting_text[]
    = "ส่งเข้าเทอร์มินัลไม่ได้: ข้อความที่ยังรอเทอร์มินัลอ่านจะเกิน 4 MB — รอให้คำสั่งที่กำลังรันอ่านข้อความก่อนหน้าไปก่อน "
      "ส่งทีละน้อยลง หรือปิดเทอร์มินัลนี้แล้วเปิดใหม่";

} // namespace

Result<std::shared_ptr<TerminalInput>> TerminalInput::create()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) < 0)
        return make_error(system_error_text(errno));
    return std::shared_ptr<TerminalInput>(new TerminalInput(UniqueFd(ends[0]), UniqueFd(ends[1])));
}

TerminalInput::TerminalInput(UniqueFd wake_read, UniqueFd wake_write)
    : m_wake_read(std::move(wake_read))
    , m_wake_write(std::move(wake_write))
{
}

Result<size_t> TerminalInput::write_some(int fd, std::string_view bytes)
{
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t done = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                break;
            return make_error(system_error_text(errno));
        }
        written += static_cast<size_t>(done);
    }
    return written;
}

Status TerminalInput::write(int fd, std::string_view bytes)
{
    std::lock_guard guard(m_lock);
    // Refused whole, before any of it is written: a write is never cut in two.
    if (m_pending.size() + bytes.size() > max_waiting_bytes)
        return make_error(too_much_waiting_text);
    if (m_pending.empty()) {
        size_t written = TRY(write_some(fd, bytes));
        bytes.remove_prefix(written);
        if (bytes.empty())
            return Ok {};
        // A full pipe already holds a wake-up; nothing else to say.
        char wake = 1;
        (void)!::write(m_wake_write.get(), &wake, 1);
    }
    m_pending.append(bytes);
    return Ok {};
}

void TerminalInput::flush(int fd)
{
    std::lock_guard guard(m_lock);
    auto written = write_some(fd, m_pending);
    if (!written.ok())
        m_pending.clear();
    else
        m_pending.erase(0, *written);
}

bool TerminalInput::waiting() const
{
    std::lock_guard guard(m_lock);
    return !m_pending.empty();
}

void TerminalInput::clear_wake()
{
    char drained[64];
    while (::read(m_wake_read.get(), drained, sizeof drained) > 0) { }
}

} // namespace velmora
