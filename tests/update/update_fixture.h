#pragma once

#include "support/files_and_programs.h"
#include "tools/child_process.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

/// A minisign key pair made with the minisign tool, and signatures made with it.
class SigningKey {
public:
    explicit SigningKey(std::filesystem::path folder);
    /// An existing secret key without a password.
    static SigningKey from_secret_key(std::filesystem::path secret_key);

    /// Base64 of the whole public key file, as the build's settings carry it.
    std::string public_key_base64() const;

    enum class Form { Hashed, Legacy };
    /// Base64 of the whole signature file for `file`, with `trusted_comment`.
    std::string sign(std::filesystem::path const& file, std::string const& trusted_comment, Form form = Form::Hashed) const;

private:
    SigningKey() = default;
    std::filesystem::path m_secret;
    std::filesystem::path m_public;
};

/// The test update server (tests/update/update_server.py): https on loopback with a throw-away
/// CA, serving the files of `root()` slowly enough to report progress.
class UpdateServer {
public:
    explicit UpdateServer(std::filesystem::path work);
    ~UpdateServer();

    std::filesystem::path root() const { return m_work / "root"; }
    std::filesystem::path ca_file() const { return m_work / "certificates" / "ca.pem"; }
    std::string url(std::string const& path) const;
    uint16_t port() const { return m_port; }

private:
    std::filesystem::path m_work;
    std::optional<Child> m_server;
    uint16_t m_port { 0 };
};

/// A folder laid out like an installed application: an executable named "velmora" (a shell
/// script running `script`), the desktop entry and an icon; plus `padding_bytes` of random
/// bytes, so an archive of it takes a while to download.
void make_application_folder(std::filesystem::path const& folder, std::string const& script, size_t padding_bytes = 0);

/// A gzip-compressed tar of `folder` as its one top folder.
void make_archive(std::filesystem::path const& folder, std::filesystem::path const& archive);

/// The update manifest JSON for one archive.
std::string release_json(std::string const& version, std::string const& url, std::string const& signature,
    std::string const& platform_key = "linux-x86_64-app");

/// The source tree.
std::filesystem::path source_dir();

} // namespace velmora::testing
