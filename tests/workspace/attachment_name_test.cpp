/*
 * Checks attachment_file_name, which prefixes a cleaned requested name with a number taken from a
 * millisecond clock value, and numbered_file_name, which adds " (n)" to a name that is already
 * taken.
 */
#include "workspace/attachment_name.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(AttachmentName, KeepsLettersNumbersAndFourMarksAndReplacesEachOtherCharacter)
{
    struct Case {
        std::string requested;
        uint64_t now_ms;
        std::string stored;
    };
    // The prefix is now_ms modulo 100'000'000: 1'700'000'123'456 gives 123456 and 100'000'000
    // gives 0. Outer whitespace is trimmed and an empty result becomes "file". Letters, numbers
    // (including ½), space, ".", "_" and "-" are kept. Every other character, such as "(" or one
    // emoji, becomes a single "_", and so does each invalid UTF-8 byte: a cut-off two-byte
    // sequence gives "__".
    Case const cases[] = {
        { "my report (v2).pdf", 1'700'000'123'456, "123456-my report _v2_.pdf" },
        { "???", 5, "5-___" },
        { "   ", 5, "5-file" },
        { "", 0, "0-file" },
        { "  a b  ", 99'999'999, "99999999-a b" },
        { "x", 100'000'000, "0-x" },
        { "รายงาน ๒๕๖๗.txt", 7, "7-รายงาน ๒๕๖๗.txt" },
        // A Thai tone mark is neither a letter nor a number.
        { "ไฟล์", 7, "7-ไฟล_" },
        { "a😀b", 7, "7-a_b" },
        { "Ünïcødé_ß-Ω½", 7, "7-Ünïcødé_ß-Ω½" },
        { "\tx\n", 7, "7-_x_" },
        { " \x01 ", 7, "7-_" },
        { "../../etc/passwd", 7, "7-.._.._etc_passwd" },
        { "a\xff\xfe" "b", 7, "7-a__b" },
        { "\xe0\xa0", 7, "7-__" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.requested);
        EXPECT_EQ(attachment_file_name(row.requested, row.now_ms), row.stored);
    }
}

TEST(AttachmentName, NumbersATakenNameBeforeItsExtension)
{
    struct Case {
        std::string name;
        unsigned number;
        std::string numbered;
    };
    // The number goes before the last dot, so a.tar.gz becomes a.tar (3).gz. A trailing dot still
    // counts as an extension, but a name whose only dot leads it, like ".env", gets the number at
    // the end.
    Case const cases[] = {
        { "1-a.pdf", 2, "1-a (2).pdf" },
        { "1-a.tar.gz", 3, "1-a.tar (3).gz" },
        { "1-file", 2, "1-file (2)" },
        { "1-a.", 12, "1-a (12)." },
        { ".env", 2, ".env (2)" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(numbered_file_name(row.name, row.number), row.numbered);
    }
}

} // namespace
} // namespace velmora
