#pragma once

#include "db/members/member_reader_program.h"

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace velmora::testing {

/// A member reader that runs under the kernel's memory limit: this build's, unless the build is
/// sanitized (its reader runs without the limit); else the one VELMORA_TEST_LIMITED_MEMBER_READER
/// names (scripts/test.sh builds one without sanitizers). None when neither exists.
inline std::optional<std::filesystem::path> limited_member_reader()
{
    if (char const* named = std::getenv("VELMORA_TEST_LIMITED_MEMBER_READER"); named && *named)
        return std::filesystem::exists(named) ? std::optional<std::filesystem::path>(named) : std::nullopt;
#ifdef VELMORA_LIMITED_MEMBER_READER
    return std::filesystem::path(VELMORA_LIMITED_MEMBER_READER);
#else
    return std::nullopt;
#endif
}

/// Runs the members' reads of this process in another reader while it lives.
class MemberReaderForTest {
public:
    explicit MemberReaderForTest(std::filesystem::path reader)
        : m_previous(member_reader_program())
    {
        set_member_reader_program(std::move(reader));
    }
    MemberReaderForTest(MemberReaderForTest const&) = delete;
    MemberReaderForTest& operator=(MemberReaderForTest const&) = delete;
    ~MemberReaderForTest() { set_member_reader_program(m_previous); }

private:
    std::filesystem::path m_previous;
};

} // namespace velmora::testing
