#pragma once

#include "secrets/secret_store.h"

namespace velmora {

/// The owner's store: the desktop's Secret Service (GNOME Keyring, KWallet), one item per
/// connection with the attributes service = "Velmora database" and account = connection id,
/// in the default collection.
class KeyringSecretStore final : public SecretStore {
public:
    Result<std::optional<std::string>> read(std::string_view conn) override;
    Status write(std::string_view conn, std::string_view password) override;
    Status remove(std::string_view conn) override;
};

} // namespace velmora
