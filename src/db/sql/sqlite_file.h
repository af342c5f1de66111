#pragma once

#include <compare>
#include <sys/types.h>

namespace velmora {

/// A SQLite database file as the file system knows it: the same whichever path names it (a
/// relative path, a link, another saved connection), so work on one file meets there.
struct SqliteFile {
    dev_t device {};
    ino_t inode {};

    auto operator<=>(SqliteFile const&) const = default;
};

} // namespace velmora
