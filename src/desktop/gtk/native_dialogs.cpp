/*
 * Shows GTK message boxes and file choosers without blocking the loop, and hands each result to a
 * callback when the dialog answers. The callback is kept in a heap `Pending` tied to the signal
 * connection. The response handler moves it out and calls it. The connection's destroy notifier
 * deletes `Pending`, and first calls the callback with a negative result if it was never taken. So
 * each callback runs at most once.
 */
#include "desktop/gtk/native_dialogs.h"

#include <gtk/gtk.h>

namespace velmora::desktop {

namespace {

// Carries a callback across the C signal boundary; it is emptied once the callback has been taken.
template<typename Callback>
struct Pending {
    Callback done;
};

} // namespace

void show_message_box(GtkWindow* parent, std::string const& title, std::string const& message, MessageKind kind,
    MessageButtons buttons, std::function<void(bool accepted)> done)
{
    GtkMessageType type = kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
        : kind == MessageKind::Error                     ? GTK_MESSAGE_ERROR
                                                         : GTK_MESSAGE_INFO;
    GtkButtonsType button_set = buttons == MessageButtons::YesNo ? GTK_BUTTONS_YES_NO
        : buttons == MessageButtons::OkCancel                    ? GTK_BUTTONS_OK_CANCEL
                                                                 : GTK_BUTTONS_OK;
    // DESTROY_WITH_PARENT ties the box to the window, so closing the window ends the box and lets
    // the destroy notifier answer false.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        type, button_set, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());

    auto* pending = new Pending<std::function<void(bool)>> { std::move(done) };
    g_signal_connect_data(dialog, "response",
        G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
            auto* pending = static_cast<Pending<std::function<void(bool)>>*>(data);
            // Take the callback out first: destroying the dialog frees `pending`.
            auto done = std::move(pending->done);
            pending->done = nullptr;
            gtk_widget_destroy(GTK_WIDGET(self));
            // Yes and OK count as accepted; No, Cancel, closing the box or any other response give
            // false.
            if (done)
                done(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK);
        }),
        pending,
        [](gpointer data, GClosure*) {
            auto* pending = static_cast<Pending<std::function<void(bool)>>*>(data);
            // Destroyed with its parent before an answer: the page still gets one.
            if (pending->done)
                pending->done(false);
            delete pending;
        },
        GConnectFlags(0));
    gtk_widget_show(dialog);
}

void show_open_picker(GtkWindow* parent, OpenPicker const& picker, std::function<void(std::vector<std::string> paths)> done)
{
    auto action = picker.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    // A native chooser is a plain GObject, not a widget, so the handler releases it with
    // g_object_unref instead of destroying it.
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(picker.title.c_str(), parent, action, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), picker.multiple);
    if (!picker.start_folder.empty())
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), picker.start_folder.c_str());

    using Done = std::function<void(std::vector<std::string>)>;
    g_signal_connect_data(chooser, "response",
        G_CALLBACK(+[](GtkNativeDialog* self, gint response, gpointer data) {
            auto* pending = static_cast<Pending<Done>*>(data);
            std::vector<std::string> paths;
            if (response == GTK_RESPONSE_ACCEPT) {
                // The caller owns the returned names and the list; each name is copied and then
                // freed.
                GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(self));
                for (GSList* item = files; item; item = item->next) {
                    paths.emplace_back(static_cast<char*>(item->data));
                    g_free(item->data);
                }
                g_slist_free(files);
            }
            // Moved out before the unref, since releasing the chooser can run the notifier below
            // and delete `pending`.
            auto done = std::move(pending->done);
            pending->done = nullptr;
            g_object_unref(self);
            if (done)
                done(std::move(paths));
        }),
        new Pending<Done> { std::move(done) },
        [](gpointer data, GClosure*) {
            auto* pending = static_cast<Pending<Done>*>(data);
            // An empty list tells the caller the same as a cancel.
            if (pending->done)
                pending->done({});
            delete pending;
        },
        GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

} // namespace velmora::desktop
