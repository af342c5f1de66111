/*
 * Tests the minisign verifier and key reader with signatures made by the SigningKey fixture.
 * with_trusted_comment rewrites the trusted comment inside a signature file to model tampering.
 * The first test expects both signature forms to verify and yield their trusted comment, and every
 * wrong input to be refused with a message starting with a fixed prefix. The second expects the
 * whole public key file and its key line alone to yield the same key, and malformed input to be
 * refused.
 */
#include "base/base64.h"
#include "update/minisign.h"
#include "update/update_fixture.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::ScratchDir;
using testing::SigningKey;

// Replaces the trusted comment of a base64 signature file, keeping everything else.
std::string with_trusted_comment(std::string const& signature_base64, std::string const& comment)
{
    // The input always comes from the fixture's own signing, so it is assumed to decode.
    auto file = *decode_base64(signature_base64);
    // "untrusted comment: " holds the same words; the trusted one starts a line.
    auto start = file.find("\ntrusted comment: ") + std::string("\ntrusted comment: ").size();
    // end is the newline after the comment; substr(end) keeps it and everything after, so only the
    // comment text changes while its global signature stays as signed.
    auto end = file.find('\n', start);
    return encode_base64(file.substr(0, start) + comment + file.substr(end));
}

TEST(Minisign, AcceptsBothFormsOfTheToolsSignaturesAndNothingElse)
{
    ScratchDir dir;
    SigningKey ours(dir.path() / "ours");
    SigningKey other(dir.path() / "other");
    auto key = read_minisign_key(ours.public_key_base64());
    ASSERT_TRUE(key.ok()) << key.error().message;

    auto archive = dir.path() / "archive.tar.gz";
    std::string const data = "the release's bytes\n";
    testing::write_text(archive, data);
    // Both forms sign the same file, so each must verify against the same data.
    auto hashed = ours.sign(archive, "version:0.7.0\tfile:archive.tar.gz", SigningKey::Form::Hashed);
    auto legacy = ours.sign(archive, "version:0.7.0", SigningKey::Form::Legacy);
    auto foreign = other.sign(archive, "version:0.7.0");

    struct Case {
        char const* name;
        std::string signature;
        std::string data;
        std::string outcome; // the trusted comment, or the start of the refusal
    };
    // On success outcome is compared whole; on refusal only as a prefix, since the key message
    // goes on with a key id.
    Case const cases[] = {
        { "hashed form", hashed, data, "version:0.7.0\tfile:archive.tar.gz" },
        { "plain Ed25519 form", legacy, data, "version:0.7.0" },
        { "other bytes, hashed", hashed, data + "x", "the signature does not match the archive" },
        { "other bytes, plain", legacy, "x" + data, "the signature does not match the archive" },
        { "another key", foreign, data, "the signature was made with key " },
        { "trusted comment changed", with_trusted_comment(hashed, "version:9.9.9\tfile:archive.tar.gz"), data,
            "the trusted comment does not match its global signature" },
        { "not base64", "%%%", data, "the signature text is not base64" },
        { "not a signature file", encode_base64("hello\nworld\n"), data, "the signature is not a minisign signature file" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        auto verified = verify_minisign(*key, row.signature, row.data);
        if (verified.ok())
            EXPECT_EQ(*verified, row.outcome);
        else
            EXPECT_TRUE(verified.error().message.starts_with(row.outcome)) << verified.error().message;
    }
}

TEST(Minisign, ReadsThePublicKeyFileOrItsKeyLine)
{
    ScratchDir dir;
    SigningKey ours(dir.path() / "ours");
    auto whole = ours.public_key_base64();
    auto file = *decode_base64(whole);
    // The key line follows the comment line; the second substr cuts it at its newline.
    auto key_line = file.substr(file.find('\n') + 1);
    key_line = key_line.substr(0, key_line.find('\n'));

    auto from_file = read_minisign_key(whole);
    auto from_line = read_minisign_key(key_line);
    ASSERT_TRUE(from_file.ok() && from_line.ok());
    EXPECT_EQ(from_file->key_id, from_line->key_id);
    EXPECT_EQ(from_file->public_key, from_line->public_key);
    // The id in the comment line is the one minisign prints.
    EXPECT_NE(file.find(key_id_text(from_file->key_id)), std::string::npos) << file;

    EXPECT_FALSE(read_minisign_key("").ok());
    // A well-formed file whose key line is far too short to hold a key id and key.
    EXPECT_FALSE(read_minisign_key(encode_base64("untrusted comment: x\nRWQ=\n")).ok());
}

} // namespace
} // namespace velmora
