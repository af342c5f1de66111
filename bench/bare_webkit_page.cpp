// The anchor of the window benchmark: a bare WebKitGTK page in a GTK window of the
// application's size, showing the application's brand on its background, with WebKit's
// defaults and its website data in the folder given as the first argument. A second argument
// "--cpu" turns hardware acceleration off, as the application does on a machine without a GPU.
#include <gtk/gtk.h>
#include <string>
#include <webkit2/webkit2.h>

namespace {

constexpr char page[] = "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title></head>"
                        "<body style=\"margin:0;height:100vh;display:flex;align-items:center;justify-content:center;"
                        "background:#0b0b14;color:#7c8cff;font:800 28px system-ui;letter-spacing:0.35em\">VELMORA</body></html>";

} // namespace

int main(int argc, char** argv)
{
    bool cpu = argc == 3 && std::string(argv[2]) == "--cpu";
    if (argc != 2 && !cpu) {
        g_printerr("usage: %s <website data folder> [--cpu]\n", argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);
    std::string data_dir = argv[1];
    std::string cache_dir = data_dir + "/cache";
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    if (cpu) {
        webkit_settings_set_hardware_acceleration_policy(
            webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare WebKit page");
    gtk_window_set_default_size(GTK_WINDOW(window), 1400, 880);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    g_object_unref(context);
    g_object_unref(data);
    return 0;
}
