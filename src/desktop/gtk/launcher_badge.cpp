#include "desktop/gtk/launcher_badge.h"

#include "base/text.h"

#include <cstdio>
#include <gio/gio.h>

namespace velmora::desktop {

// `m_app_uri` is declared before `m_object_path`, so it is already built when the path hashes it;
// the hash makes the path's last element all digits.
LauncherBadge::LauncherBadge(std::string desktop_id)
    : m_app_uri("application://" + desktop_id)
    , m_object_path("/com/canonical/unity/launcherentry/" + std::to_string(g_str_hash(m_app_uri.c_str())))
{
}

LauncherBadge::~LauncherBadge()
{
    if (m_bus)
        g_object_unref(m_bus);
}

void LauncherBadge::set(std::optional<int64_t> count)
{
    if (!m_bus_tried) {
        m_bus_tried = true;
        // Without an address GLib would try to autolaunch a bus through X11; a machine that runs
        // no session bus has no dock to show the badge either.
        if (env_text("DBUS_SESSION_BUS_ADDRESS")) {
            GError* error = nullptr;
            m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
            if (!m_bus) {
                std::fprintf(stderr, "launcher badge: %s\n", error->message);
                g_error_free(error);
            }
        }
    }
    if (!m_bus)
        return;

    // Null and zero both hide the badge and send count 0. A count of 3 sends 3 with count-visible
    // true; a negative count is also shown.
    bool visible = count && *count != 0;
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(visible ? *count : 0));
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(visible));
    GError* error = nullptr;
    if (!g_dbus_connection_emit_signal(m_bus, nullptr, m_object_path.c_str(), "com.canonical.Unity.LauncherEntry",
            "Update", g_variant_new("(sa{sv})", m_app_uri.c_str(), &properties), &error)) {
        std::fprintf(stderr, "launcher badge: %s\n", error->message);
        g_error_free(error);
    }
}

} // namespace velmora::desktop
