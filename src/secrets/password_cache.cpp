#include "secrets/password_cache.h"

#include "secrets/passwords.h"

namespace velmora {

std::optional<std::string> PasswordCache::get(SecretStore& store, std::string_view conn)
{
    uint64_t generation = 0;
    {
        std::lock_guard guard(m_mutex);
        if (auto known = m_known.find(std::string(conn)); known != m_known.end())
            return known->second;
        generation = m_generation;
    }
    // The store is asked without the lock: other connections' operations need not wait for it.
    auto password = store.read(conn);
    if (!password.ok())
        return std::nullopt;
    std::lock_guard guard(m_mutex);
    if (generation == m_generation)
        m_known.insert_or_assign(std::string(conn), *password);
    return std::move(password).value();
}

Status PasswordCache::set(SecretStore& store, std::string_view conn, std::string_view password)
{
    std::lock_guard guard(m_mutex);
    ++m_generation;
    auto stored = db_set_password(store, conn, password);
    if (stored.ok() && password.empty())
        m_known.insert_or_assign(std::string(conn), std::nullopt);
    else if (stored.ok())
        m_known.insert_or_assign(std::string(conn), std::string(password));
    else
        m_known.erase(std::string(conn));
    return stored;
}

} // namespace velmora
