#pragma once

#include "base/result.h"

#include <filesystem>

namespace velmora {

/// A folder only the owner can enter, holding the files one launch hands to its tool (the MCP
/// configuration with the member's credential and the servers' environment); removed with
/// everything in it when dropped. It lives in "turns" of the data folder, never in the shared
/// temporary folder, so what a crash leaves behind stays private and is found again at start.
class TurnFolder {
public:
    /// A fresh folder "turns/turn-XXXXXX" in the data folder, creating "turns" (and the data
    /// folder itself) with mode 0700 when missing.
    static Result<TurnFolder> create(std::filesystem::path const& data_dir);

    TurnFolder(TurnFolder&& other) noexcept;
    TurnFolder& operator=(TurnFolder&&) = delete;
    ~TurnFolder();

    std::filesystem::path const& path() const { return m_path; }

private:
    explicit TurnFolder(std::filesystem::path path);
    std::filesystem::path m_path;
};

/// Removes every folder that turns of an earlier run left in "turns" of the data folder. Call at
/// start, before any turn can begin: no turn of this run owns one yet.
void remove_stale_turn_folders(std::filesystem::path const& data_dir);

} // namespace velmora
