#pragma once

#include "base/result.h"

#include <string_view>

namespace velmora {

/// What went wrong in an update, as far as the owner needs to know; each kind has one Thai text.
enum class UpdateErrorKind {
    FileSystem,    // the installed folder cannot be written or replaced
    Network,       // the update server cannot be reached or answers unsuccessfully
    NoPlatform,    // the release has no archive for this machine
    Signature,     // the archive's signature or signed version does not hold
    RestoreFailed, // the installation failed and the old folder could not be put back
    Other,
};

/// The owner's text for a failed update: the kind's Thai text, a blank, and the updater's own
/// English description in parentheses.
Error update_error(UpdateErrorKind kind, std::string_view detail);

/// Thai text of a build that carries no key to check updates with: it never contacts anything.
inline constexpr std::string_view updates_not_configured_text = "Velmora ชุดนี้ไม่ได้ตั้งค่าการอัปเดตไว้ จึงตรวจหารุ่นใหม่ไม่ได้";

} // namespace velmora
