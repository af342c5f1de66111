/*
 * Implements the file-backed SecretStore: every read and every change parses the whole
 * `secrets.json` anew, and a change rewrites the whole file from the updated table. read_table
 * refuses an unreadable or malformed existing file instead of treating it as empty, so update
 * never replaces such a file. update holds one mutex that is shared by all instances in the
 * process.
 */
#include "secrets/file_secret_store.h"

#include "base/fs.h"
#include "base/json.h"

#include <map>
#include <mutex>

namespace velmora {
namespace {

using Table = std::map<std::string, std::string, std::less<>>;

constexpr char const* file_name = "secrets.json";

// Serializes read-modify-write cycles of this process, so two stores at once cannot lose
// each other's entry.
std::mutex update_mutex;

Result<Table> read_table(std::filesystem::path const& path)
{
    std::error_code error;
    // symlink_status counts even a dangling link as present, so only a truly absent path gives an
    // empty table; anything else must be read and must parse.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error)))
        return Table {};
    auto text = read_file(path);
    if (!text.ok())
        return make_error("อ่านไฟล์ secrets.json ไม่ได้ (" + text.error().message
            + ") จึงไม่บันทึกทับ เพื่อไม่ให้รหัสผ่านที่เก็บไว้หาย");
    auto broken = [](std::string const& reason) {
        return make_error("ไฟล์ secrets.json เสียหาย (" + reason
            + ") จึงไม่บันทึกทับ เพื่อไม่ให้รหัสผ่านที่เก็บไว้หาย — แก้ไขหรือย้ายไฟล์นี้ออกก่อน");
    };
    Json document;
    try {
        document = Json::parse(*text);
    } catch (Json::exception const& parse_error) {
        return broken(parse_error.what());
    }
    if (!document.is_object())
        return broken("not a JSON object");
    Table table;
    // Every value must be text; one non-string value rejects the whole file rather than dropping
    // that entry.
    for (auto const& [conn, password] : document.items()) {
        if (!password.is_string())
            return broken("the value of \"" + conn + "\" is not text");
        table.insert_or_assign(conn, password.get<std::string>());
    }
    return table;
}

} // namespace

FileSecretStore::FileSecretStore(std::filesystem::path data_dir)
    : m_path(file_in(data_dir))
{
}

std::filesystem::path FileSecretStore::file_in(std::filesystem::path const& data_dir)
{
    return data_dir / file_name;
}

Result<std::optional<std::string>> FileSecretStore::read(std::string_view conn)
{
    // Reads do not take update_mutex; a read or parse error is passed on as it stands.
    auto table = TRY(read_table(m_path));
    auto found = table.find(conn);
    if (found == table.end())
        return std::optional<std::string> {};
    return std::optional<std::string>(found->second);
}

Status FileSecretStore::write(std::string_view conn, std::string_view password)
{
    return update(conn, password);
}

Status FileSecretStore::remove(std::string_view conn)
{
    return update(conn, std::nullopt);
}

Status FileSecretStore::update(std::string_view conn, std::optional<std::string_view> password)
{
    std::lock_guard lock(update_mutex);
    auto table = TRY(read_table(m_path));
    // Removing an id that is not present leaves the table as it was, but the file is still
    // rewritten below.
    if (password)
        table.insert_or_assign(std::string(conn), std::string(*password));
    else if (auto found = table.find(conn); found != table.end())
        table.erase(found);
    Json document = Json::object();
    for (auto const& [id, secret] : table)
        document[id] = secret;
    // Rewritten even when nothing changed, so a failing store shows at once.
    return write_file_atomic(m_path, document.dump(-1, ' ', false, Json::error_handler_t::replace), 0600);
}

} // namespace velmora
