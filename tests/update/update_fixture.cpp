/*
 * Helpers for the updater tests. A minisign key pair is made, and files are signed, by running the
 * minisign tool. An https update server is started as a Python child process, and its port is read
 * from the first line it prints. Further helpers build an application folder, its tar.gz archive
 * and a one-archive manifest. Tests put the files to serve under the server's root(), and url()
 * points at loopback on the reported port.
 */
#include "update/update_fixture.h"

#include "base/text.h"

#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace velmora::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

SigningKey::SigningKey(fs::path folder)
    : m_secret(folder / "update.key")
    , m_public(folder / "update.pub")
{
    fs::create_directories(folder);
    // -W makes the secret key without a password and -f overwrites an existing pair, so a reused
    // folder still works.
    run_program({ "minisign", "-G", "-W", "-f", "-p", m_public.string(), "-s", m_secret.string() });
}

SigningKey SigningKey::from_secret_key(fs::path secret_key)
{
    SigningKey key;
    key.m_secret = secret_key;
    // public_key_base64 reads "update.pub" beside the secret key, as the constructor lays the pair
    // out.
    key.m_public = secret_key.parent_path() / "update.pub";
    return key;
}

std::string SigningKey::public_key_base64() const
{
    // -w0 keeps the base64 on one line, and trimming drops the newline that follows it.
    return trim_unicode_whitespace(run_program({ "base64", "-w0", m_public.string() }));
}

std::string SigningKey::sign(fs::path const& file, std::string const& trusted_comment, Form form) const
{
    auto signature = file.string() + ".minisig";
    std::vector<std::string> argv { "minisign", "-S", "-s", m_secret.string(), "-m", file.string(), "-x", signature, "-t", trusted_comment };
    if (form == Form::Legacy)
        argv.push_back("-l");
    run_program(argv);
    return trim_unicode_whitespace(run_program({ "base64", "-w0", signature }));
}

UpdateServer::UpdateServer(fs::path work)
    : m_work(std::move(work))
{
    fs::create_directories(root());
    SpawnOptions options;
    options.program = "python3";
    options.args = { (source_dir() / "tests/update/update_server.py").string(), root().string(), (m_work / "certificates").string() };
    options.stdout_mode = Stdio::Pipe;
    options.stderr_mode = Stdio::Inherit;
    options.grouping = Grouping::NewGroup;
    auto child = spawn(options);
    if (!child.ok())
        throw std::runtime_error("update server: " + child.error().message);
    m_server.emplace(std::move(*child));
    // "port <n>" once it listens; the certificates are made before that.
    std::string line;
    char byte = 0;
    // Reads one byte at a time up to the first newline, so nothing after the port line is taken
    // from the pipe; if the stream ends first, the partial line ends up in the error below.
    while (::read(m_server->stdout_pipe().get(), &byte, 1) == 1 && byte != '\n')
        line += byte;
    if (!line.starts_with("port "))
        throw std::runtime_error("update server did not start: " + line);
    // substr(5) skips "port ", so "port 43211" gives 43211.
    m_port = uint16_t(std::stoi(line.substr(5)));
}

UpdateServer::~UpdateServer()
{
    // Gives the server up to two seconds to end; the outcome is not checked.
    if (m_server)
        (void)m_server->terminate_and_wait(2s);
}

std::string UpdateServer::url(std::string const& path) const
{
    return "https://127.0.0.1:" + std::to_string(m_port) + "/" + path;
}

void make_application_folder(fs::path const& folder, std::string const& script, size_t padding_bytes)
{
    fs::create_directories(folder);
    write_text(folder / "velmora", "#!/bin/sh\n" + script + "\n");
    fs::permissions(folder / "velmora", fs::perms(0755));
    write_text(folder / "dev.velmora.app.desktop", "[Desktop Entry]\nType=Application\nName=Velmora\n");
    write_text(folder / "velmora.png", "not really a picture");
    if (padding_bytes) {
        // The generator is seeded with the size, so equal sizes give the same bytes on every run;
        // random bytes barely compress, so the archive stays close to this size.
        std::mt19937_64 random(padding_bytes);
        std::string padding(padding_bytes, '\0');
        for (auto& byte : padding)
            byte = char(random());
        write_text(folder / "padding.bin", padding);
    }
}

void make_archive(fs::path const& folder, fs::path const& archive)
{
    // -C on the parent with the folder name as the member makes the folder the archive's single
    // top entry: .../build/x/velmora is stored as velmora/...
    run_program({ "tar", "-czf", archive.string(), "-C", folder.parent_path().string(), folder.filename().string() });
}

std::string release_json(std::string const& version, std::string const& url, std::string const& signature, std::string const& platform_key)
{
    // The date 10:00:00Z gives 1714557600000 ms, the value the updater tests expect from a check.
    return R"({"version":")" + version + R"(","notes":"Faster","pub_date":"2024-05-01T10:00:00Z","platforms":{")" + platform_key
        + R"(":{"url":")" + url + R"(","signature":")" + signature + R"("}}})";
}

fs::path source_dir()
{
    // A missing variable throws instead of yielding an empty path that would resolve against the
    // working directory.
    auto dir = env_text("VELMORA_SOURCE_DIR");
    if (!dir)
        throw std::runtime_error("VELMORA_SOURCE_DIR is not set");
    return *dir;
}

} // namespace velmora::testing
