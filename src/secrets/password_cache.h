#pragma once

#include "base/result.h"
#include "secrets/secret_store.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velmora {

/// Connection passwords as the store last gave them, kept in this process's memory only, so
/// that a desktop keyring (a round trip of milliseconds over the session bus) is asked once per
/// connection and run rather than once per database operation. A password stored or removed
/// through `set` replaces the kept one; a read that failed is not kept, so the next operation
/// asks the store again.
class PasswordCache {
public:
    /// The connection's password, from memory when it was read before, else from `store`
    /// (every failure reads as none, and is asked again next time).
    std::optional<std::string> get(SecretStore& store, std::string_view conn);

    /// Stores a non-empty password in `store` or removes it when `password` is empty, and
    /// keeps the outcome; a failed store forgets the kept password so the next read asks again.
    Status set(SecretStore& store, std::string_view conn, std::string_view password);

private:
    std::mutex m_mutex;
    std::unordered_map<std::string, std::optional<std::string>> m_known;
    // Counts `set` calls, so that a store read that began before a `set` (and may return the
    // value it replaced) is not kept over the new one.
    uint64_t m_generation { 0 };
};

} // namespace velmora
