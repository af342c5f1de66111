#pragma once

#include "base/result.h"
#include "db/call_end.h"
#include "db/sql/sql_connection.h"
#include "db/sql/sqlite_file.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmora {

/// The owner's writes on a SQLite file come before the members' work on it. SQLite locks the
/// whole file: a member's long read would otherwise keep the owner's edit waiting until its
/// busy wait gives up. An owner's write stops the members' work on the file and waits until it
/// has let go; members' work that arrives meanwhile waits until the write is over.

/// A member's work registered on its file, until dropped.
class MemberFileUse {
public:
    MemberFileUse(MemberFileUse&&) noexcept;
    MemberFileUse& operator=(MemberFileUse&&) = delete;
    MemberFileUse(MemberFileUse const&) = delete;
    ~MemberFileUse();

    struct Registration;

private:
    friend std::optional<MemberFileUse> use_file_as_member(SqliteFile, std::function<void()>,
        std::chrono::steady_clock::time_point, CallEnd*);
    explicit MemberFileUse(std::unique_ptr<Registration>);

    std::unique_ptr<Registration> m_registration;
};

/// Waits while an owner's write is pending or running on `file`, until `deadline` and only
/// while `call` (when given) has not ended, then registers a member's work on it: an owner's
/// write calls `give_way`, on its own thread, to stop the work. Nothing when the wait ended
/// first.
std::optional<MemberFileUse> use_file_as_member(SqliteFile file, std::function<void()> give_way,
    std::chrono::steady_clock::time_point deadline, CallEnd* call);

/// An owner's write on the SQLite file of one connection, from before its first statement to
/// after its last; holds nothing on the other engines.
class OwnerFileWrite {
public:
    /// Stops the members' work on the connection's file and waits until it has let go.
    static OwnerFileWrite take(SqlConnection const& connection);
    /// Work that writes nothing.
    static OwnerFileWrite none() { return OwnerFileWrite(nullptr, std::nullopt); }

    OwnerFileWrite(OwnerFileWrite&&) noexcept;
    OwnerFileWrite& operator=(OwnerFileWrite&&) = delete;
    OwnerFileWrite(OwnerFileWrite const&) = delete;
    ~OwnerFileWrite();

    /// The write's result; when SQLite found the file locked, the failure says so, followed by
    /// SQLite's own text. No member's work holds it past `take`: the holder is another program,
    /// or the owner's own work on the file that has not ended (a long read of a `db_exec`, a
    /// table page), which the owner's write does not stop.
    template<typename T>
    Result<T> outcome(Result<T> result) const
    {
        if (result.ok())
            return result;
        if (auto text = locked_file_text(result.error().message))
            return make_error(*text);
        return result;
    }

private:
    OwnerFileWrite(sqlite3* database, std::optional<SqliteFile> file);
    std::optional<std::string> locked_file_text(std::string const& engine_text) const;

    sqlite3* m_database { nullptr };
    std::optional<SqliteFile> m_file;
};

} // namespace velmora
