#pragma once

#include "base/fs.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string_view>

namespace velmora::testing {

/// A canonical temporary root holding a project folder "proj" and, beside it, a folder
/// "outside" that no path from the page may reach; removed with everything in it.
class ProjectFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/velmora-files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = std::filesystem::canonical(pattern);
        std::filesystem::create_directories(project());
        std::filesystem::create_directories(outside());
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    std::filesystem::path const& root() const { return m_root; }
    std::filesystem::path project() const { return m_root / "proj"; }
    std::filesystem::path outside() const { return m_root / "outside"; }

    static void write(std::filesystem::path const& path, std::string_view contents)
    {
        std::filesystem::create_directories(path.parent_path());
        ASSERT_TRUE(write_file_atomic(path, contents, 0644).ok());
    }

    static std::string contents(std::filesystem::path const& path) { return read_file(path).value(); }

private:
    std::filesystem::path m_root;
};

} // namespace velmora::testing
