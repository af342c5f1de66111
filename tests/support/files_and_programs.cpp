/*
 * Holds test helpers for running programs and handling files. run_program starts argv[0] with the
 * remaining arguments and pipes both of its output streams. It waits for the program until
 * patience runs out, and records a spawn failure, capture failure or unsuccessful exit as a test
 * failure instead of throwing. write_text and read_text move raw bytes in binary mode, and listing
 * returns a folder's file names.
 */
#include "support/files_and_programs.h"

#include "base/text.h"
#include "support/patience.h"
#include "tools/capture.h"
#include "tools/child_process.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace velmora::testing {

namespace fs = std::filesystem;

std::string run_program(std::vector<std::string> const& argv, std::optional<fs::path> folder)
{
    SpawnOptions options;
    options.program = argv.front();
    options.args.assign(argv.begin() + 1, argv.end());
    options.working_directory = std::move(folder);
    options.stdout_mode = Stdio::Pipe;
    options.stderr_mode = Stdio::Pipe;
    auto child = spawn(options);
    if (!child.ok()) {
        ADD_FAILURE() << argv.front() << ": " << child.error().message;
        return {};
    }
    auto output = capture_output(*child, std::chrono::steady_clock::now() + patience, { 64u << 20 });
    // A missing exit status counts as a failure along with a non-successful one; the message shows
    // stderr when capture worked.
    if (!output.ok() || !output->status || !output->status->success())
        ADD_FAILURE() << join(argv, " ") << " failed: " << (output.ok() ? output->err : output.error().message);
    // Standard output is returned even when the program failed; only a failed capture gives the
    // empty string.
    return output.ok() ? output->out : std::string();
}

void write_text(fs::path const& path, std::string const& text)
{
    // trunc keeps shorter text from leaving bytes of the old contents behind.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

std::string read_text(fs::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> listing(fs::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& item : fs::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    // directory_iterator yields entries in no set order, hence the sort.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace velmora::testing
