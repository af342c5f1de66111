#pragma once

#include "base/result.h"
#include "update/archive_extract.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora {

/// An installed application: the one folder `cmake --install` makes, holding the executable,
/// the desktop entry and the icon. The updater replaces the folder as a whole.
struct Installation {
    std::filesystem::path folder;
    std::string executable_name;
    std::string desktop_entry_name;

    std::filesystem::path executable() const { return folder / executable_name; }
};

/// The installation the executable at `executable` belongs to: its folder must hold the desktop
/// entry as well. A program run from a build folder has none (an owner's update text).
Result<Installation> find_installation(std::filesystem::path const& executable, std::string const& desktop_entry_name);

/// Replaces the installation with the application in `archive` (a gzip-compressed tar holding
/// the new folder, or its contents): unpacks it into a new sibling folder, checks that it holds
/// the executable and the desktop entry, swaps it in by rename and only then removes the old
/// folder. Any failure before the swap leaves the installation as it was; a failure of the
/// swap puts the old folder back. Failures are the owner's update texts.
Status install_archive(Installation const& installation, std::string_view archive, ExtractLimits limits = {});

} // namespace velmora
