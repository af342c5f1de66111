#include "db/members/member_reader_spare.h"

#include "db/members/member_reader_environment.h"
#include "db/members/member_reader_places.h"
#include "db/members/member_reader_program.h"
#include "db/members/member_reader_state.h"

#include <condition_variable>
#include <csignal>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace velmora {
namespace {

// What a reader started now would be given: its program and its environment.
std::string start_fingerprint(std::string const& program)
{
    std::string fingerprint = program;
    for (auto const& [name, value] : member_reader_environment()) {
        fingerprint += '\0';
        fingerprint += name + "=" + value;
    }
    return fingerprint;
}

struct SpareSlot {
    std::mutex mutex;
    std::optional<Child> reader;
    std::optional<MemberReaderPlace> place;
    std::string fingerprint;
};

SpareSlot& slot()
{
    // Never destroyed: at the process's end the spare dies with it (its parent-death signal).
    static auto* instance = new SpareSlot;
    return *instance;
}

// Every reader is started on this one thread, which never ends: a parent-death signal follows
// the thread that started the child, not the process, so a reader started on a request's
// thread (the spare outlives it) would be killed with that thread.
class ReaderStarter {
public:
    ReaderStarter()
    {
        std::thread([this] { serve(); }).detach();
    }

    Result<Child> start(std::string const& program)
    {
        // The job owns the promise: this thread may be gone from here before `set_value` returns.
        auto started = std::make_shared<std::promise<Result<Child>>>();
        auto result = started->get_future();
        {
            std::lock_guard guard(m_mutex);
            m_jobs.push_back([started, program] { started->set_value(spawn_reader(program)); });
        }
        m_ready.notify_one();
        return result.get();
    }

private:
    static Result<Child> spawn_reader(std::string const& program)
    {
        SpawnOptions options;
        options.program = program;
        options.base_environment = BaseEnvironment::Clean;
        for (auto& [name, value] : member_reader_environment())
            options.set_env(std::move(name), std::move(value));
        options.stdin_mode = Stdio::Pipe;
        options.stdout_mode = Stdio::Pipe;
        // Nothing a library prints reaches us: a server's notice could be any size.
        options.stderr_mode = Stdio::Null;
        // A reader dies with the desktop, even one busy inside a single long call that would
        // never notice its input's end; the child checks that the desktop still lives once the
        // signal is set.
        options.parent_death_signal = SIGKILL;
        return spawn(options);
    }

    void serve()
    {
        while (true) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [&] { return !m_jobs.empty(); });
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_jobs;
};

Result<Child> start_reader(std::string const& program)
{
    // Never destroyed: its thread serves for the life of the process.
    static auto* starter = new ReaderStarter;
    return starter->start(program);
}

} // namespace

Result<Child> take_member_reader()
{
    auto program = member_reader_program().string();
    auto& spare = slot();
    std::optional<Child> kept;
    std::optional<MemberReaderPlace> kept_place;
    std::string kept_fingerprint;
    {
        std::lock_guard guard(spare.mutex);
        kept = std::exchange(spare.reader, std::nullopt);
        kept_place = std::exchange(spare.place, std::nullopt);
        kept_fingerprint = std::move(spare.fingerprint);
    }
    // Dropped (killed and reaped, with no lock held) when it was started otherwise, or cannot
    // run now: stopped by another process, or gone.
    if (kept && (kept_fingerprint != start_fingerprint(program) || !member_reader_can_run(kept->pid())))
        kept.reset();
    // Only now, with a dropped spare reaped: the caller holds a place of its own for whichever
    // reader it gets.
    kept_place.reset();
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
    auto place = member_reader_place_for_a_spare();
    if (!place)
        return;
    auto next = start_reader(program);
    if (!next.ok())
        return; // the next read starts its own, and says why it cannot
    {
        std::optional<Child> surplus; // dropped after the lock is released
        std::lock_guard guard(spare.mutex);
        if (spare.reader) {
            surplus = std::move(next.value()); // another thread filled the slot meanwhile
        } else {
            spare.reader = std::move(next.value());
            spare.place = std::move(place);
            spare.fingerprint = start_fingerprint(program);
        }
    }
    // A read that began to wait while this one started would not find it to drop.
    if (reads_wait_for_a_member_reader_place())
        drop_spare_member_reader();
}

std::optional<pid_t> spare_member_reader_pid()
{
    auto& spare = slot();
    std::lock_guard guard(spare.mutex);
    if (!spare.reader)
        return std::nullopt;
    return spare.reader->pid();
}

void drop_spare_member_reader()
{
    auto& spare = slot();
    std::optional<Child> reader;
    std::optional<MemberReaderPlace> place;
    {
        std::lock_guard guard(spare.mutex);
        reader = std::exchange(spare.reader, std::nullopt);
        place = std::exchange(spare.place, std::nullopt);
    }
    // The reader is killed and reaped before its place is freed.
    reader.reset();
}

} // namespace velmora
