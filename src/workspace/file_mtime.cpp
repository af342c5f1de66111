/*
 * Converts a file's modification time, following links, to epoch milliseconds, dropping any
 * remainder below one millisecond.
 */
#include "workspace/file_mtime.h"

#include <sys/stat.h>

namespace velmora {

uint64_t file_mtime_ms(std::filesystem::path const& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0)
        return 0;
    return static_cast<uint64_t>(info.st_mtim.tv_sec) * 1000 + static_cast<uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
}

} // namespace velmora
