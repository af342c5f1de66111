#pragma once

#include "base/result.h"
#include "config/records.h"
#include "secrets/secret_store.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velmora {

/// What the password store holds under each connection id, as it last gave it, kept in this
/// process's memory only, so that a desktop keyring (a round trip of milliseconds over the
/// session bus) is asked once per connection and run rather than once per database operation.
/// The stored text is kept, not the password: the binding to the connection it was saved for
/// is checked on every read. A read that failed is not kept, so the next operation asks again.
class PasswordCache {
public:
    /// The password stored under `conn` that answers for `asking` (for any connection when
    /// none is given), from memory when the store was read before; every failure reads as none.
    std::optional<std::string> get(SecretStore& store, std::string_view conn, DbConn const* asking);

    /// The `db_set_password` command through the cache: stores or removes the password, and
    /// forgets what was kept under `conn`, so the next read takes what the store now holds.
    Status set(SecretStore& store, std::string_view conn, std::string_view password, DbConn const* saved_for);

private:
    std::mutex m_mutex;
    std::unordered_map<std::string, std::optional<std::string>> m_stored;
    // Counts `set` calls, so that a store read that began before a `set` (and may return the
    // text it replaced) is not kept over the new one.
    uint64_t m_generation { 0 };
};

} // namespace velmora
