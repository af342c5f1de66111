#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::testing {

/// A fresh folder under the system's temporary folder, removed with everything in it. Defined
/// here so that tests which link nothing else of these helpers can have one.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDir(ScratchDir const&) = delete;
    ScratchDir& operator=(ScratchDir const&) = delete;
    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

/// Runs a program to its end (at most a minute), in `folder` when given; its standard output,
/// or a test failure with what it wrote when it fails.
std::string run_program(std::vector<std::string> const& argv, std::optional<std::filesystem::path> folder = std::nullopt);

void write_text(std::filesystem::path const& path, std::string const& text);
std::string read_text(std::filesystem::path const& path);

/// The file names in a folder, sorted.
std::vector<std::string> listing(std::filesystem::path const& folder);

} // namespace velmora::testing
