/*
 * Checks decode_base64 and encode_base64 against one another and against hand-made text. One table
 * holds canonical texts, which must decode, and faulty texts, whose error message must name the
 * first fault found. A second test encodes all 256 byte values with a small encoder written inside
 * the test, then checks that both functions agree with it. A third test checks padded encoding and
 * the round trip back for tails of zero, one and two bytes.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Base64, DecodesCanonicalTextAndNamesTheFirstFaultOtherwise)
{
    struct Case {
        std::string text;
        std::string decoded; // when `failure` is empty
        std::string failure;
    };
    // The number in a symbol message is the byte value of the offending character, so '=' is 61
    // and '\xc3' is 195, not negative. Text whose length leaves a remainder of 2 or 3 is "Invalid
    // padding"; a remainder of 1 is "Invalid input length". A '=' that cannot be padding of the
    // final quad is reported at its offset, and "QQ===" shows this is found before the length.
    // "QR==" fails as a last symbol because 'R' sets low bits that no decoded byte uses, where 'Q'
    // leaves them zero.
    Case const cases[] = {
        { "", "", "" },
        { "QQ==", "A", "" },
        { "QUI=", "AB", "" },
        { "QUJD", "ABC", "" },
        { "QUJDRA==", "ABCD", "" },
        { "/+8=", "\xff\xef", "" },
        { "AAE=", std::string("\0\x01", 2), "" },
        { "QQ", "", "Invalid padding" },
        { "QUI", "", "Invalid padding" },
        { "QUJDQQ=", "", "Invalid padding" },
        { "QR==", "", "Invalid last symbol 82, offset 1." },
        { "QUK=", "", "Invalid last symbol 75, offset 2." },
        { "Q===", "", "Invalid symbol 61, offset 1." },
        { "=", "", "Invalid symbol 61, offset 0." },
        { "QUJDQ===", "", "Invalid symbol 61, offset 5." },
        { "QQ=A", "", "Invalid symbol 61, offset 2." },
        { "QUJD====", "", "Invalid symbol 61, offset 4." },
        { "QQ===", "", "Invalid symbol 61, offset 2." },
        { "QUJ=QUJD", "", "Invalid symbol 61, offset 3." },
        { "QUJD!", "", "Invalid symbol 33, offset 4." },
        { "QUJD\nQQ==", "", "Invalid symbol 10, offset 4." },
        { "QU-D", "", "Invalid symbol 45, offset 2." },
        { "\xc3\xa9QQ", "", "Invalid symbol 195, offset 0." },
        { "Q", "", "Invalid input length: 1" },
        { "QUJDR", "", "Invalid input length: 5" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.text);
        auto decoded = decode_base64(row.text);
        if (row.failure.empty()) {
            ASSERT_TRUE(decoded.ok()) << decoded.error().message;
            EXPECT_EQ(*decoded, row.decoded);
        } else {
            // Turning a wrong success into the word "decoded" makes it fail as a mismatch against
            // the expected message, rather than reading an error that is absent.
            EXPECT_EQ(decoded.ok() ? "decoded" : decoded.error().message, row.failure);
        }
    }
}

TEST(Base64, DecodesEveryByteValue)
{
    // 256 bytes 0..255 make 86 quads, the last one padded twice.
    std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string expected;
    std::string text;
    for (int byte = 0; byte < 256; ++byte)
        expected += static_cast<char>(byte);
    // Each group of up to 3 bytes is packed into 24 bits, with missing bytes as zero. It gives
    // taken + 1 symbols and '=' for the rest. The last group starts at i = 255 with taken = 1, so
    // it ends in two symbols and "==".
    for (size_t i = 0; i < expected.size(); i += 3) {
        uint32_t bits = 0;
        size_t taken = std::min<size_t>(3, expected.size() - i);
        for (size_t j = 0; j < 3; ++j)
            bits = bits << 8 | (j < taken ? static_cast<unsigned char>(expected[i + j]) : 0u);
        for (size_t j = 0; j < 4; ++j)
            text += j <= taken ? alphabet[bits >> (18 - 6 * j) & 63] : '=';
    }
    auto decoded = decode_base64(text);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_EQ(*decoded, expected);
    EXPECT_EQ(encode_base64(expected), text);
}

TEST(Base64, EncodesWithPaddingAndRoundTripsEveryLengthOfATail)
{
    struct Case {
        std::string bytes;
        std::string text;
    };
    Case const cases[] = {
        { "", "" },
        { "A", "QQ==" },
        { "AB", "QUI=" },
        { "ABC", "QUJD" },
        { "ABCD", "QUJDRA==" },
        { "\xff\xef", "/+8=" },
        { std::string("\0\x01", 2), "AAE=" },
        { "\xfb\xff", "+/8=" },
        { "echo hi\r\n", "ZWNobyBoaQ0K" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(encode_base64(row.bytes), row.text);
        auto decoded = decode_base64(row.text);
        ASSERT_TRUE(decoded.ok()) << decoded.error().message;
        EXPECT_EQ(*decoded, row.bytes);
    }
}

} // namespace
} // namespace velmora
