/*
 * Runs FileSecretStore, which keeps connection passwords as one JSON object in secrets.json inside
 * a data directory, through the page-level functions db_set_password, db_has_password and
 * get_secret. The shared command sequence from store_cases.h runs first, and then the test checks
 * the file's exact text, its permission bits and its escaping. Further tests show that a file that
 * cannot be read, or that is not a flat object of string values, reads as holding no passwords and
 * is never written over. The last test checks how the environment chooses between the file store
 * and the keyring store. Each fixture test gets a fresh directory from mkdtemp, which TearDown
 * removes.
 */
#include "base/fs.h"
#include "base/json.h"
#include "secrets/file_secret_store.h"
#include "secrets/passwords.h"
#include "store_cases.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace velmora {
namespace {

class FileStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array
        // rather than a string literal.
        char pattern[] = "/tmp/velmora-secrets-XXXXXX";
        m_dir = mkdtemp(pattern);
    }
    // remove_all also takes away whatever a test left in the directory, such as the directory that
    // one test creates in place of the file.
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    // The path the store is expected to write; the tests read it directly to check the store's
    // text on disk.
    std::filesystem::path file() const { return m_dir / "secrets.json"; }

    std::filesystem::path m_dir;
};

TEST_F(FileStore, PageCommandsStoreOnePrivateCompactEntryPerConnection)
{
    FileSecretStore store(m_dir);
    // The lambda reports the keys found in the file once the sequence is done; the sequence clears
    // a, so only b may remain.
    secrets_test::check_password_commands(store, "c0ffee01", "c0ffee02", [&] {
        std::set<std::string> ids;
        auto document = Json::parse(read_file(file()).value());
        for (auto const& [id, password] : document.items())
            ids.insert(id);
        return ids;
    });
    // The file is compact JSON with no spaces and no trailing newline: after the sequence it holds
    // only b's 5000-character password.
    EXPECT_EQ(read_file(file()).value(), "{\"c0ffee02\":\"" + std::string(5000, 'p') + "\"}");
    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    // Masking with 0777 drops the file-type bits, so 0600 means the owner may read and write and
    // no one else has access.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Escaping touches only quotation marks, backslashes and control characters.
    ASSERT_TRUE(db_set_password(store, "c0ffee02", "").ok());
    ASSERT_TRUE(db_set_password(store, "x", "ก\"\\\n\t\x01/").ok());
    EXPECT_EQ(read_file(file()).value(), R"({"x":"ก\"\\\n\t\u0001/"})");
}

TEST_F(FileStore, AFileThatIsNotAPasswordTableReadsAsEmptyAndIsNeverOverwritten)
{
    struct Case {
        std::string contents;
        std::optional<std::string> read_back; // of "a"; none: the file is refused
    };
    // Trailing whitespace is accepted, a repeated key keeps its last value ("two"), and an empty
    // string value still counts as stored. Every other row is refused.
    std::vector<Case> const cases {
        { "{\"a\":\"one\"} \t\r\n", "one" },
        { "{\"a\":\"one\",\"a\":\"two\"}", "two" },
        { "{\"a\":\"\"}", "" },
        { "[\"a\"]", std::nullopt },
        { "{\"a\":\"one\"} extra", std::nullopt },
        { "{\"a\":\"one\"}{}", std::nullopt },
        { "{\"a\":1}", std::nullopt },
        { "{\"a\":\"one\"", std::nullopt },
        { "", std::nullopt },
        { "{\"a\":\"\xff\"}", std::nullopt },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.contents);
        ASSERT_TRUE(write_file_atomic(file(), row.contents, 0600).ok());
        // A new store for each row, so nothing carries over from the previous row's file.
        FileSecretStore store(m_dir);
        EXPECT_EQ(get_secret(store, "a"), row.read_back);
        // Passes for the "" row too: an entry whose value is empty counts as present.
        EXPECT_EQ(db_has_password(store, "a"), row.read_back.has_value());
        auto status = db_set_password(store, "b", "new");
        if (row.read_back) {
            EXPECT_TRUE(status.ok()) << status.error().message;
            EXPECT_EQ(get_secret(store, "a"), row.read_back);
            EXPECT_EQ(get_secret(store, "b"), "new");
        } else {
            ASSERT_FALSE(status.ok());
            // rfind(prefix, 0) == 0 checks that the message starts with the prefix; the text
            // inside the parenthesis differs from case to case.
            EXPECT_EQ(status.error().message.rfind("ไฟล์ secrets.json เสียหาย (", 0), 0u) << status.error().message;
            EXPECT_EQ(read_file(file()).value(), row.contents);
            // Even a clearing write is refused, and the refused file stays byte for byte as
            // written.
            EXPECT_FALSE(db_set_password(store, "a", "").ok());
            EXPECT_EQ(read_file(file()).value(), row.contents);
        }
    }
}

TEST_F(FileStore, AnUnreadableFileIsNotOverwrittenEither)
{
    // A directory where the file should be makes reading it fail, which differs from the file
    // simply not existing.
    std::filesystem::create_directory(file());
    FileSecretStore store(m_dir);
    EXPECT_FALSE(db_has_password(store, "a"));
    auto status = db_set_password(store, "a", "x");
    ASSERT_FALSE(status.ok());
    // The system's error text appears inside the parentheses of the message.
    EXPECT_EQ(status.error().message, "อ่านไฟล์ secrets.json ไม่ได้ (Is a directory) จึงไม่บันทึกทับ เพื่อไม่ให้รหัสผ่านที่เก็บไว้หาย");
    EXPECT_TRUE(std::filesystem::is_directory(file()));
}

TEST_F(FileStore, AMissingDataDirectoryFailsWithTheSystemText)
{
    // The store is pointed at a directory that does not exist. The write fails with the bare
    // system text, and the check below shows the store does not create the directory.
    FileSecretStore store(m_dir / "missing");
    auto status = db_set_password(store, "a", "x");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, "No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(m_dir / "missing"));
}

TEST(SecretStoreChoice, TestCopiesUseTheFileUnlessTheRealKeyringIsAskedFor)
{
    struct Case {
        std::optional<std::string> data_dir;
        std::optional<std::string> real_keychain;
        bool file_store;
    };
    // Read row by row: with VELMORA_DATA_DIR unset, the keyring is used; with it set, even to "",
    // the file is used, unless VELMORA_REAL_KEYCHAIN is "1" or "". A data directory of "\xff"
    // gives the keyring, and a keychain value of "\xff" leaves the file store in use.
    std::vector<Case> const cases {
        { std::nullopt, std::nullopt, false },
        { "/tmp/copy", std::nullopt, true },
        { "", std::nullopt, true },
        { "/tmp/copy", "1", false },
        { "/tmp/copy", "", false },
        { "/tmp/copy", "\xff", true },
        { "\xff", std::nullopt, false },
        { std::nullopt, "1", false },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.data_dir.value_or("(unset)") + " | " + row.real_keychain.value_or("(unset)"));
        // Each row sets or unsets both variables, so no value from an earlier row carries over.
        for (auto [name, value] : { std::pair { "VELMORA_DATA_DIR", row.data_dir }, std::pair { "VELMORA_REAL_KEYCHAIN", row.real_keychain } }) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
        EXPECT_EQ(use_file_secret_store(), row.file_store);
        auto store = open_secret_store("/tmp/copy");
        // open_secret_store must agree with use_file_secret_store, checked through the concrete
        // type of the store it returns.
        EXPECT_EQ(dynamic_cast<FileSecretStore*>(store.get()) != nullptr, row.file_store);
    }
}

} // namespace
} // namespace velmora
