#pragma once

#include <cstdint>
#include <optional>
#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace velmora::desktop {

/// The count shown on the application's launcher icon, through the Unity launcher D-Bus
/// signal that docks and panels on Linux listen to. Without a session bus it does nothing.
class LauncherBadge {
public:
    /// `desktop_id` names the application's desktop entry, e.g. "dev.velmora.app.desktop".
    explicit LauncherBadge(std::string desktop_id);
    ~LauncherBadge();
    LauncherBadge(LauncherBadge const&) = delete;
    LauncherBadge& operator=(LauncherBadge const&) = delete;

    /// Shows `count` on the icon; none (or 0) clears it.
    void set(std::optional<int64_t> count);

private:
    std::string m_app_uri;
    std::string m_object_path;
    GDBusConnection* m_bus { nullptr };
    bool m_bus_tried { false };
};

} // namespace velmora::desktop
