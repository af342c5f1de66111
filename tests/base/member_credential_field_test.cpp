#include "base/member_credential_field.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Whatever bytes the ids and the credential hold come back as they were, and the value stays
// one header line of visible characters.
TEST(MemberCredentialField, AnyIdsComeBackAsWritten)
{
    std::vector<MemberCredentialField> const members {
        { "t1", "bob", "0123abcd" },
        { "ทีม หนึ่ง", "ช่าง", std::string(64, 'f') },
        { "", "a\r\nX-Other: 1", "c d" },
    };
    for (auto const& member : members) {
        SCOPED_TRACE(member.team + "/" + member.agent);
        auto value = write_member_credential_field(member);
        for (char byte : value)
            EXPECT_TRUE(byte == ' ' || (byte > ' ' && byte < 127)) << value;
        auto read = read_member_credential_field(value);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->team, member.team);
        EXPECT_EQ(read->agent, member.agent);
        EXPECT_EQ(read->credential, member.credential);
    }
}

TEST(MemberCredentialField, AValueNotWrittenSoNamesNoMember)
{
    for (std::string_view value : { "", "abcd", "ab 7431", "ab 7431 626f62 00", "ab 743 626f62", "ab 7431 626F62", " 7431 626f62",
             "zz 7431 626f62" }) {
        SCOPED_TRACE(value);
        EXPECT_FALSE(read_member_credential_field(value));
    }
}

} // namespace
} // namespace velmora
