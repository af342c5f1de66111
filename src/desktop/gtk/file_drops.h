#pragma once

#include <functional>
#include <string>

typedef struct _GtkWidget GtkWidget;

namespace velmora::desktop {

/// Tells the page about files dragged over `view`, as the framework event "velmora:drag_drop":
/// {type: "enter"} when files come over the window, {type: "leave"} when they go away without
/// a drop, {type: "drop", paths} when they are dropped. The view keeps handling the drag too.
void watch_file_drops(GtkWidget* view, std::function<void(std::string const& message)> send);

} // namespace velmora::desktop
