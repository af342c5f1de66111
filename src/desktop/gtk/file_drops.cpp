/*
 * Reports files dragged over a GTK widget to a callback as "drag_drop" framework events: enter,
 * leave and drop with local paths. One DropWatch per view holds the drag's state, is owned by the
 * view's object data, and is freed with the view. The motion, leave, data-received and drop
 * handlers share it. A leave is put off to an idle callback, so a drop that follows can cancel it.
 * A drop that comes before the data waits for the data.
 */
#include "desktop/gtk/file_drops.h"

#include "base/json.h"
#include "desktop/channel/framework_op.h"

#include <gtk/gtk.h>
#include <vector>

namespace velmora::desktop {

namespace {

struct DropWatch {
    std::function<void(std::string const&)> send;
    bool inside { false };
    // Set when the drop came before any paths; the next data-received then tells the drop.
    bool drop_pending { false };
    // Id of the idle source that will tell "leave"; zero when none is scheduled.
    guint leave_source { 0 };
    std::vector<std::string> paths;

    void tell(std::string_view type)
    {
        Json payload = Json::object();
        payload["type"] = type;
        if (type == "drop")
            payload["paths"] = paths;
        send(framework_event_message(framework_event::drag_drop, std::move(payload)));
    }

    void cancel_leave()
    {
        if (leave_source)
            g_source_remove(leave_source);
        leave_source = 0;
    }

    void reset()
    {
        cancel_leave();
        inside = false;
        drop_pending = false;
        paths.clear();
    }
};

bool carries_files(GdkDragContext* context)
{
    // Dragged files are offered as the text/uri-list target.
    GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list)
            return true;
    }
    return false;
}

} // namespace

void watch_file_drops(GtkWidget* view, std::function<void(std::string const& message)> send)
{
    auto* watch = new DropWatch();
    watch->send = std::move(send);
    // The destroy callback removes a pending leave first, so the idle callback never runs on a
    // freed watch.
    g_object_set_data_full(G_OBJECT(view), "velmora-file-drops", watch, [](gpointer data) {
        auto* watch = static_cast<DropWatch*>(data);
        watch->cancel_leave();
        delete watch;
    });

    // Every handler returns FALSE: the page's own drag-and-drop goes on as usual.
    g_signal_connect(view, "drag-motion", G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer data) -> gboolean {
        auto* watch = static_cast<DropWatch*>(data);
        // Motion after a leave means the drag came back or is about to drop, so the pending leave
        // is dropped.
        watch->cancel_leave();
        if (!watch->inside && carries_files(context)) {
            watch->inside = true;
            watch->tell("enter");
        }
        return FALSE;
    }),
        watch);
    // GTK sends "drag-leave" right before "drag-drop" as well, so a leave only counts when no
    // drop follows in the same turn of the loop.
    g_signal_connect(view, "drag-leave", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, guint, gpointer data) {
        auto* watch = static_cast<DropWatch*>(data);
        // Skips drags without files and a second leave while one is already scheduled.
        if (!watch->inside || watch->leave_source)
            return;
        watch->leave_source = g_idle_add([](gpointer data) -> gboolean {
            auto* watch = static_cast<DropWatch*>(data);
            // Zeroed before reset so cancel_leave does not remove the source that is running.
            watch->leave_source = 0;
            watch->tell("leave");
            watch->reset();
            return G_SOURCE_REMOVE;
        },
            watch);
    }),
        watch);
    g_signal_connect(view, "drag-data-received",
        G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint, guint, gpointer data) {
            auto* watch = static_cast<DropWatch*>(data);
            if (!watch->inside)
                return;
            if (gchar** uris = gtk_selection_data_get_uris(selection)) {
                watch->paths.clear();
                for (gchar** uri = uris; *uri; ++uri) {
                    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
                        watch->paths.emplace_back(path);
                        g_free(path);
                    }
                }
                g_strfreev(uris);
            }
            if (watch->drop_pending) {
                watch->tell("drop");
                watch->reset();
            }
        }),
        watch);
    g_signal_connect(view, "drag-drop", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer data) -> gboolean {
        auto* watch = static_cast<DropWatch*>(data);
        if (!watch->inside)
            return FALSE;
        watch->cancel_leave();
        // The view asked for the data while the files hovered; when it has not come yet, the
        // drop is told as soon as it does.
        if (watch->paths.empty()) {
            watch->drop_pending = true;
            return FALSE;
        }
        watch->tell("drop");
        watch->reset();
        return FALSE;
    }),
        watch);
}

} // namespace velmora::desktop
