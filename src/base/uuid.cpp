/*
 * Builds version-4 UUIDs from 16 bytes of the kernel's getrandom. It stamps the version and
 * variant bits, then writes each byte as two lower-case hex digits, with hyphens if asked.
 */
#include "base/uuid.h"

#include "base/hex.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/random.h>

namespace velmora {
namespace {

std::string random_uuid(bool hyphens)
{
    unsigned char bytes[16];
    size_t filled = 0;
    while (filled < sizeof bytes) {
        // getrandom may fill fewer bytes than asked or be cut short by a signal. The loop keeps
        // going until all 16 are set.
        ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "random source failed: %s\n", std::strerror(errno));
            std::abort();
        }
        filled += static_cast<size_t>(got);
    }
    // Byte 6 gets high nibble 4 (the version) and byte 8 gets top bits 10 (the variant), as RFC
    // 4122 lays out.
    bytes[6] = (bytes[6] & 0x0f) | 0x40;
    bytes[8] = (bytes[8] & 0x3f) | 0x80;

    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < sizeof bytes; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits.
        if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10))
            out.push_back('-');
        append_hex_byte(out, bytes[i]);
    }
    return out;
}

} // namespace

std::string uuid_v4_hyphenated() { return random_uuid(true); }
std::string uuid_v4_simple() { return random_uuid(false); }

} // namespace velmora
