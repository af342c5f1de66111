#include "workspace/trash.h"

#include "workspace/project_paths.h"

#include <gio/gio.h>
#include <memory>
#include <string>

namespace velmora {
namespace {

constexpr char trash_failed[] = "ย้ายไปถังขยะไม่ได้: ";

struct ObjectUnref {
    void operator()(GFile* file) const { g_object_unref(file); }
};

} // namespace

Status trash_project_path(std::optional<std::filesystem::path> const& project_dir, std::string_view path)
{
    auto source = TRY(resolve_existing_path(project_dir, path, ExistingUse::Move));
    std::unique_ptr<GFile, ObjectUnref> file(g_file_new_for_path(source.c_str()));
    GError* error = nullptr;
    // GIO moves the entry itself (a link stays a link), records where it came from so the file
    // manager can restore it, and picks a free name in the Trash when the name is taken.
    if (g_file_trash(file.get(), nullptr, &error))
        return Ok {};
    std::string reason = error && error->message ? error->message : "";
    g_clear_error(&error);
    return make_error(trash_failed + reason);
}

} // namespace velmora
