/*
 * Packs a password with the address of the connection it was saved for as a two-key JSON object,
 * and unpacks it only for a connection with the same address.
 */
#include "secrets/bound_password.h"

#include "base/json.h"

namespace velmora {
namespace {

constexpr char password_key[] = "velmora_password";
constexpr char saved_for_key[] = "saved_for";

Json address_of(DbConn const& conn)
{
    return Json::array({ conn.kind.text(), conn.host, conn.port, conn.user, conn.database });
}

} // namespace

std::string bound_password_text(std::string_view password, DbConn const& saved_for)
{
    Json stored = Json::object();
    stored[password_key] = std::string(password);
    stored[saved_for_key] = address_of(saved_for);
    return stored.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string> password_in(std::string stored, DbConn const* asking)
{
    Json bound = Json::parse(stored, nullptr, false);
    // Text that fails to parse or lacks exactly these two keys is a password stored before
    // binding, and it is returned unchanged.
    bool is_bound = bound.is_object() && bound.size() == 2 && bound.contains(password_key)
        && bound[password_key].is_string() && bound.contains(saved_for_key);
    if (!is_bound)
        return stored;
    if (asking && bound[saved_for_key] != address_of(*asking))
        return std::nullopt;
    return bound[password_key].get<std::string>();
}

} // namespace velmora
