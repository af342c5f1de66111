/*
 * Implements SecretStore over libsecret's synchronous password calls. Each call names the item by
 * the same schema and by the attribute pair service and account, where account is the connection
 * id. ErrorText collects any GError, frees it when the call returns, and turns it into the owner's
 * text. A lookup that finds nothing returns no password and no error, which read reports as
 * nothing stored.
 */
#include "secrets/keyring_secret_store.h"

#include "base/text.h"

#include <libsecret/secret.h>

namespace velmora {
namespace {

constexpr char const* service = "Velmora database";

SecretSchema const* schema()
{
    // The attribute list ends with a null-named entry, as libsecret expects; the trailing zeros
    // fill the schema's remaining fields.
    static SecretSchema const definition {
        "dev.velmora.DatabasePassword",
        SECRET_SCHEMA_NONE,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &definition;
}

// Owns a GError and turns it into the store's text: an unreachable or locked service reads
// differently from a failing call, so the owner knows whether to unlock the keyring.
class ErrorText {
public:
    ~ErrorText()
    {
        if (m_error)
            g_error_free(m_error);
    }
    GError** out() { return &m_error; }
    bool failed() const { return m_error != nullptr; }
    // Call only when failed() is true, because m_error is dereferenced.
    std::string text() const
    {
        std::string message = m_error->message ? m_error->message : "";
        // D-Bus and I/O errors and a locked collection count as unreachable storage; every other
        // domain or code is a failure of the call.
        bool unreachable = m_error->domain == G_DBUS_ERROR || m_error->domain == G_IO_ERROR
            || (m_error->domain == SECRET_ERROR && m_error->code == SECRET_ERROR_IS_LOCKED);
        return (unreachable ? "Couldn't access platform secure storage: " : "Platform secure storage failure: ") + message;
    }

private:
    GError* m_error { nullptr };
};

} // namespace

Result<std::optional<std::string>> KeyringSecretStore::read(std::string_view conn)
{
    std::string account(conn);
    ErrorText error;
    // The attributes follow as name-value pairs closed by nullptr.
    gchar* password = secret_password_lookup_sync(schema(), nullptr, error.out(),
        "service", service, "account", account.c_str(), nullptr);
    if (error.failed())
        return make_error(error.text());
    if (!password)
        return std::optional<std::string> {};
    std::string value(password);
    secret_password_free(password);
    // A stored secret that is not valid UTF-8 is refused with an error, not returned.
    if (!is_valid_utf8(value))
        return make_error("Data is not UTF-8 encoded");
    return std::optional<std::string>(std::move(value));
}

Status KeyringSecretStore::write(std::string_view conn, std::string_view password)
{
    std::string account(conn);
    std::string secret(password);
    std::string label = "Velmora database password (" + account + ")";
    ErrorText error;
    secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
        error.out(), "service", service, "account", account.c_str(), nullptr);
    if (error.failed())
        return make_error("บันทึกลง Keychain ไม่ได้: " + error.text());
    return Ok {};
}

Status KeyringSecretStore::remove(std::string_view conn)
{
    std::string account(conn);
    ErrorText error;
    // FALSE without an error means there was nothing to remove, which counts as removed.
    secret_password_clear_sync(schema(), nullptr, error.out(), "service", service, "account", account.c_str(), nullptr);
    if (error.failed())
        return make_error(error.text());
    return Ok {};
}

} // namespace velmora
