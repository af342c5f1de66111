/*
 * Owns private per-launch folders under "turns" of the data folder. create makes one with mkdtemp,
 * the destructor removes it, and remove_stale_turn_folders clears what earlier runs left.
 */
#include "runner/turn/turn_folder.h"

#include "base/fs.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace velmora {
namespace {

std::filesystem::path turns_dir(std::filesystem::path const& data_dir)
{
    return data_dir / "turns";
}

} // namespace

Result<TurnFolder> TurnFolder::create(std::filesystem::path const& data_dir)
{
    auto parent = turns_dir(data_dir);
    TRY(create_private_folders(parent));
    auto pattern = (parent / "turn-XXXXXX").string();
    // mkdtemp rewrites XXXXXX in the buffer itself and creates the folder with mode 0700, so
    // pattern then holds the real path.
    if (!::mkdtemp(pattern.data()))
        return make_error(os_error_text(errno));
    return TurnFolder(pattern);
}

TurnFolder::TurnFolder(std::filesystem::path path)
    : m_path(std::move(path))
{
}

TurnFolder::TurnFolder(TurnFolder&& other) noexcept
    : m_path(std::exchange(other.m_path, {}))
{
}

TurnFolder::~TurnFolder()
{
    if (m_path.empty())
        return;
    // Errors are ignored here; anything left behind is removed at the next start.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void remove_stale_turn_folders(std::filesystem::path const& data_dir)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(turns_dir(data_dir), error);
    // A missing turns folder is no error: there is nothing to remove.
    if (error)
        return;
    for (auto const& entry : entries) {
        std::error_code ignored;
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

} // namespace velmora
