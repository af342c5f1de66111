#include "db/members/member_reader_environment.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unistd.h>

namespace velmora {
namespace {

// Each name with the reason a reader needs it. A list of what is let through, never of what is
// kept back: a new secret in the desktop's environment never reaches a reader by omission.
constexpr std::array<std::string_view, 10> passed_names {
    "SSL_CERT_FILE", // OpenSSL's roots for verified TLS (libpq's sslrootcert, MariaDB, Redis)
    "SSL_CERT_DIR",  // the folder form of the same roots
    "TZ",            // SQLite's 'localtime' and the C library's local time
    "TMPDIR",        // where SQLite spills a large sort or temporary table
    "SQLITE_TMPDIR", // the same, when set for SQLite alone
    "LANG",          // the locale, for the C library and the clients' messages
    "LANGUAGE",
    "ASAN_OPTIONS", // a sanitized build's reader runs as the tests asked
    "UBSAN_OPTIONS",
    "LSAN_OPTIONS",
};

bool is_passed(std::string_view name)
{
    // LC_ALL, LC_CTYPE, LC_MESSAGES, …: the rest of the locale.
    return name.starts_with("LC_") || std::ranges::find(passed_names, name) != passed_names.end();
}

} // namespace

std::vector<std::pair<std::string, std::string>> member_reader_environment()
{
    std::vector<std::pair<std::string, std::string>> passed;
    for (char** entry = ::environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        if (equals == std::string_view::npos || !is_passed(text.substr(0, equals)))
            continue;
        passed.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    }
    return passed;
}

} // namespace velmora
