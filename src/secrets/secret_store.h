#pragma once

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// Where database connection passwords are kept, one per connection id. Error texts are final:
/// they are shown to the owner as they stand.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    /// The password stored for the connection (an empty one included), none when nothing is
    /// stored, an error when the store cannot be read.
    virtual Result<std::optional<std::string>> read(std::string_view conn) = 0;

    /// Stores a non-empty password for the connection, replacing any earlier one.
    virtual Status write(std::string_view conn, std::string_view password) = 0;

    /// Removes the connection's password; nothing stored counts as removed.
    virtual Status remove(std::string_view conn) = 0;
};

} // namespace velmora
