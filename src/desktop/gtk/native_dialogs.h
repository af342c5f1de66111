#pragma once

#include <functional>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace velmora::desktop {

enum class MessageKind { Info, Warning, Error };
enum class MessageButtons { Ok, OkCancel, YesNo };

/// Shows a modal message box over `parent` without blocking the loop; `done` gets whether the
/// owner answered Yes or OK.
void show_message_box(GtkWindow* parent, std::string const& title, std::string const& message, MessageKind,
    MessageButtons, std::function<void(bool accepted)> done);

/// What an open picker asks for.
struct OpenPicker {
    std::string title;
    bool directory { false };
    bool multiple { false };
    std::string start_folder; // empty: the toolkit's choice
};

/// Shows the system's open picker (a portal where one runs) without blocking the loop; `done`
/// gets the chosen paths, none when the owner cancelled.
void show_open_picker(GtkWindow* parent, OpenPicker const&, std::function<void(std::vector<std::string> paths)> done);

} // namespace velmora::desktop
