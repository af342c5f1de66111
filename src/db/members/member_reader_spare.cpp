#include "db/members/member_reader_spare.h"

#include "base/own_environment.h"
#include "db/members/member_reader_program.h"

#include <mutex>
#include <optional>
#include <unistd.h>

namespace velmora {
namespace {

// What a reader started now would be given: its program and the environment it inherits.
std::string start_fingerprint(std::string const& program)
{
    std::string fingerprint = program;
    for (char** entry = ::environ; entry && *entry; ++entry) {
        if (!is_own_variable(*entry)) {
            fingerprint += '\0';
            fingerprint += *entry;
        }
    }
    return fingerprint;
}

struct SpareSlot {
    std::mutex mutex;
    std::optional<Child> reader;
    std::string fingerprint;
};

SpareSlot& slot()
{
    // Never destroyed: at the process's end the spare sees its input end and exits by itself.
    static auto* instance = new SpareSlot;
    return *instance;
}

Result<Child> start_reader(std::string const& program)
{
    SpawnOptions options;
    options.program = program;
    options.stdin_mode = Stdio::Pipe;
    options.stdout_mode = Stdio::Pipe;
    // Nothing a library prints reaches us: a server's notice could be any size.
    options.stderr_mode = Stdio::Null;
    return spawn(options);
}

} // namespace

Result<Child> take_member_reader()
{
    auto program = member_reader_program().string();
    auto& spare = slot();
    std::optional<Child> kept;
    std::string kept_fingerprint;
    {
        std::lock_guard guard(spare.mutex);
        kept = std::exchange(spare.reader, std::nullopt);
        kept_fingerprint = std::move(spare.fingerprint);
    }
    // Dropped (killed and reaped, with no lock held) when it was started otherwise, or is dead.
    if (kept && kept_fingerprint != start_fingerprint(program))
        kept.reset();
    if (kept) {
        auto ended = kept->try_wait();
        if (!ended.ok() || ended.value())
            kept.reset();
    }
    if (kept)
        return std::move(*kept);
    return start_reader(program);
}

void keep_a_spare_member_reader()
{
    auto program = member_reader_program().string();
    auto& spare = slot();
    {
        std::lock_guard guard(spare.mutex);
        if (spare.reader)
            return;
    }
    auto next = start_reader(program);
    if (!next.ok())
        return; // the next read starts its own, and says why it cannot
    std::optional<Child> surplus; // dropped after the lock is released
    std::lock_guard guard(spare.mutex);
    if (spare.reader) {
        surplus = std::move(next.value()); // another thread filled the slot meanwhile
    } else {
        spare.reader = std::move(next.value());
        spare.fingerprint = start_fingerprint(program);
    }
}

} // namespace velmora
