/*
 * get answers from a per-id memory of the store's raw text and reads the store only on a miss. set
 * clears that id and bumps a generation before writing through db_set_password.
 */
#include "secrets/password_cache.h"

#include "secrets/bound_password.h"
#include "secrets/passwords.h"

namespace velmora {

std::optional<std::string> PasswordCache::get(SecretStore& store, std::string_view conn, DbConn const* asking)
{
    uint64_t generation = 0;
    {
        std::lock_guard guard(m_mutex);
        if (auto known = m_stored.find(std::string(conn)); known != m_stored.end())
            return known->second ? password_in(*known->second, asking) : std::nullopt;
        generation = m_generation;
    }
    // The store is asked without the lock: other connections' operations need not wait for it.
    auto stored = store.read(conn);
    if (!stored.ok())
        return std::nullopt;
    {
        std::lock_guard guard(m_mutex);
        // An empty optional is kept as well, so nothing stored is not asked again; the entry is
        // skipped when a set ran during the read.
        if (generation == m_generation)
            m_stored.insert_or_assign(std::string(conn), *stored);
    }
    return *stored ? password_in(std::move(**stored), asking) : std::nullopt;
}

Status PasswordCache::set(SecretStore& store, std::string_view conn, std::string_view password, DbConn const* saved_for)
{
    // The lock is held across the store write, so any get waits for it.
    std::lock_guard guard(m_mutex);
    ++m_generation;
    m_stored.erase(std::string(conn));
    return db_set_password(store, conn, password, saved_for);
}

} // namespace velmora
