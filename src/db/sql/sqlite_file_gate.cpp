#include "db/sql/sqlite_file_gate.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <sqlite3.h>
#include <utility>

namespace velmora {
namespace {

struct FileState {
    size_t owner_writes { 0 };
    size_t members_waiting { 0 };
    size_t member_uses { 0 };
    // Where the members' work on the file registers its `give_way`. An owner's write takes it
    // away and ends it; the next member to register makes a fresh one.
    std::shared_ptr<CallEnd> owner_arrives;

    bool unused() const { return owner_writes == 0 && members_waiting == 0 && member_uses == 0; }
};

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<SqliteFile, FileState> files;

    // Under `mutex`.
    void forget_if_unused(SqliteFile file)
    {
        auto found = files.find(file);
        if (found != files.end() && found->second.unused())
            files.erase(found);
    }
};

Gate& gate()
{
    // Never destroyed: a detached database thread may still leave it while the process exits.
    static auto* instance = new Gate;
    return *instance;
}

} // namespace

struct MemberFileUse::Registration {
    SqliteFile file;
    std::shared_ptr<CallEnd> owner_arrives; // before the subscription, which points into it
    CallEnd::Subscription give_way;
};

MemberFileUse::MemberFileUse(std::unique_ptr<Registration> registration)
    : m_registration(std::move(registration))
{
}

MemberFileUse::MemberFileUse(MemberFileUse&&) noexcept = default;

MemberFileUse::~MemberFileUse()
{
    if (!m_registration)
        return;
    // Waits for a `give_way` already under way: once the owner stops waiting, nothing of the
    // member's work is touched any more.
    m_registration->give_way = {};
    auto& shared = gate();
    {
        std::lock_guard guard(shared.mutex);
        --shared.files[m_registration->file].member_uses;
        shared.forget_if_unused(m_registration->file);
    }
    shared.changed.notify_all();
}

std::optional<MemberFileUse> use_file_as_member(SqliteFile file, std::function<void()> give_way,
    std::chrono::steady_clock::time_point deadline, CallEnd* call)
{
    auto& shared = gate();
    // A member's call that ends while it waits leaves at once.
    CallEnd::Subscription wake_on_end;
    if (call) {
        wake_on_end = call->on_end([&shared] {
            std::lock_guard guard(shared.mutex);
            shared.changed.notify_all();
        });
    }
    auto registration = std::make_unique<MemberFileUse::Registration>();
    registration->file = file;
    {
        std::unique_lock lock(shared.mutex);
        auto& state = shared.files[file];
        ++state.members_waiting;
        bool free = shared.changed.wait_until(lock, deadline,
            [&] { return state.owner_writes == 0 || (call && call->ended()); });
        --state.members_waiting;
        if (!free || state.owner_writes > 0 || (call && call->ended())) {
            shared.forget_if_unused(file);
            return std::nullopt;
        }
        if (!state.owner_arrives)
            state.owner_arrives = std::make_shared<CallEnd>();
        registration->owner_arrives = state.owner_arrives;
        ++state.member_uses;
    }
    // Outside the gate's lock: an owner's write that came in between has already ended this
    // `owner_arrives`, so `give_way` runs at once, here, and the owner waits for this use too.
    registration->give_way = registration->owner_arrives->on_end(std::move(give_way));
    return MemberFileUse(std::move(registration));
}

OwnerFileWrite::OwnerFileWrite(sqlite3* database, std::optional<SqliteFile> file)
    : m_database(database)
    , m_file(file)
{
}

OwnerFileWrite::OwnerFileWrite(OwnerFileWrite&& other) noexcept
    : m_database(std::exchange(other.m_database, nullptr))
    , m_file(std::exchange(other.m_file, std::nullopt))
{
}

OwnerFileWrite OwnerFileWrite::take(SqlConnection const& connection)
{
    auto file = connection.sqlite_file();
    if (!file)
        return OwnerFileWrite(connection.sqlite_handle(), std::nullopt);
    auto& shared = gate();
    std::shared_ptr<CallEnd> owner_arrives;
    {
        std::lock_guard guard(shared.mutex);
        auto& state = shared.files[*file];
        ++state.owner_writes;
        // No member works on the file: the usual case costs one uncontended lock.
        if (state.member_uses == 0)
            return OwnerFileWrite(connection.sqlite_handle(), file);
        owner_arrives = std::exchange(state.owner_arrives, nullptr);
    }
    // Outside the gate's lock: each `give_way` interrupts a statement and returns.
    if (owner_arrives)
        owner_arrives->end();
    std::unique_lock lock(shared.mutex);
    // The file's state stays while this write counts in it. Every member's work is bounded by
    // its own time limit, so this wait is too, even should an interrupt be missed.
    auto& state = shared.files[*file];
    shared.changed.wait(lock, [&] { return state.member_uses == 0; });
    return OwnerFileWrite(connection.sqlite_handle(), file);
}

OwnerFileWrite::~OwnerFileWrite()
{
    if (!m_file)
        return;
    auto& shared = gate();
    bool members_wait = false;
    {
        std::lock_guard guard(shared.mutex);
        auto& state = shared.files[*m_file];
        --state.owner_writes;
        members_wait = state.members_waiting > 0;
        shared.forget_if_unused(*m_file);
    }
    if (members_wait)
        shared.changed.notify_all();
}

std::optional<std::string> OwnerFileWrite::locked_file_text(std::string const& engine_text) const
{
    if (!m_database || (sqlite3_extended_errcode(m_database) & 0xff) != SQLITE_BUSY)
        return std::nullopt;
    return "แก้ข้อมูลไม่ได้ เพราะโปรแกรมอื่นล็อกไฟล์ฐานข้อมูลนี้ไว้อยู่ (ไม่ใช่สมาชิกในทีม) "
           "ลองใหม่เมื่อโปรแกรมนั้นปล่อยไฟล์ — SQLite: "
        + engine_text;
}

} // namespace velmora
