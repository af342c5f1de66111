// Project search on a repository of 51,000 files (about 300 MB of text), each figure beside its
// anchor from the same run:
//   - a query that matches nearly every line ("e"): the search, beside `git grep <same flags> |
//     head -400`, which also stops once 400 lines are out;
//   - the same query's memory: the growth of this process's peak resident memory over its idle
//     size during one search, beside reading git grep's whole output into memory;
//   - a word found in a handful of files, where every file must be read either way.
//
// The repository is generated once into the temporary folder (velmora-search-bench) and kept
// for later runs; remove that folder to regenerate or to free the space.

#include "anchor/anchored.h"
#include "tools/capture.h"
#include "tools/child_process.h"
#include "tools/run_git.h"
#include "workspace/project_search.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace velmora {
namespace {

constexpr int file_count = 51'000;
constexpr char rare_word[] = "zanzibarquux";

std::string search_path()
{
    char const* path = std::getenv("PATH");
    return path ? path : "/usr/bin:/bin";
}

void must_run(std::filesystem::path const& folder, std::vector<std::string> args)
{
    auto result = run_git(search_path(), folder, "git", std::move(args), 3600);
    if (!result.ok)
        throw std::runtime_error(result.out);
}

// Text files of about 6 KB in nested folders, committed; the rare word sits in five of them.
std::filesystem::path repository()
{
    auto root = std::filesystem::temp_directory_path() / "velmora-search-bench";
    auto repo = root / "repo";
    if (std::filesystem::exists(root / ".complete"))
        return repo;
    std::filesystem::remove_all(root);
    std::mt19937 random(7);
    char const* words[] = { "return", "value", "the", "render", "state", "props", "index", "const", "update", "handle",
        "element", "result", "query", "string", "number", "object", "export", "default", "import", "module" };
    for (int i = 0; i < file_count; ++i) {
        auto folder = repo / ("pkg" + std::to_string(i % 60)) / ("dir" + std::to_string(i % 997));
        std::filesystem::create_directories(folder);
        std::ofstream out(folder / ("file" + std::to_string(i) + ".ts"), std::ios::binary);
        for (int line = 0; line < 120; ++line) {
            out << "  ";
            for (int word = 0; word < 7; ++word)
                out << words[random() % std::size(words)] << ' ';
            if (i % 10'000 == 3 && line == 60)
                out << rare_word;
            out << ";\n";
        }
    }
    must_run(repo, { "init", "-q", "-b", "main" });
    must_run(repo, { "add", "-A" });
    must_run(repo, { "-c", "user.name=bench", "-c", "user.email=bench@example.invalid", "commit", "-q", "-m", "files" });
    std::ofstream(root / ".complete") << "";
    return repo;
}

std::vector<std::string> git_grep_args(std::string const& query)
{
    return { "-c", "core.quotepath=false", "grep", "-n", "-I", "-i", "-F", "--untracked", "-e", query, "--", ".",
        ":!.velmora/history.jsonl" };
}

// Resident memory of this process in megabytes, now and at its peak since the last reset.
double status_megabytes(char const* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field))
            return std::stod(line.substr(std::string_view(field).size())) / 1024.0;
    }
    return 0;
}

void reset_peak_memory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Runs `work` once per iteration and reports the largest growth of the peak resident memory over
// the resident memory just before it.
template<typename Work>
void with_peak_memory(benchmark::State& state, Work&& work)
{
    double largest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        reset_peak_memory();
        double idle = status_megabytes("VmRSS:");
        state.ResumeTiming();
        work();
        largest = std::max(largest, status_megabytes("VmHWM:") - idle);
    }
    state.counters["peak_MB_over_idle"] = largest;
}

void search(benchmark::State& state, std::string const& query)
{
    auto repo = repository();
    size_t hits = 0;
    with_peak_memory(state, [&] {
        auto answer = search_project(search_path(), repo, query);
        if (!answer.ok())
            throw std::runtime_error(answer.error().message);
        hits = answer->size();
    });
    state.counters["hits"] = static_cast<double>(hits);
}

// The anchor pipeline: git grep with the same flags, its output cut by head after 400 lines.
void git_grep_head(benchmark::State& state, std::string const& query)
{
    auto repo = repository();
    std::string command = "git";
    for (auto const& arg : git_grep_args(query))
        command += " '" + arg + "'";
    command += " | head -400";
    for (auto _ : state) {
        SpawnOptions options;
        options.program = "/bin/sh";
        options.args = { "-c", command };
        options.working_directory = repo;
        options.stdout_mode = Stdio::Pipe;
        options.stderr_mode = Stdio::Null;
        auto child = spawn(options);
        if (!child.ok())
            throw std::runtime_error(child.error().message);
        auto output = capture_output(*child, std::chrono::steady_clock::time_point::max(), { 64u << 20 });
        if (!output.ok() || output->too_large)
            throw std::runtime_error("the pipeline could not be read");
        state.counters["hits"] = static_cast<double>(std::count(output->out.begin(), output->out.end(), '\n'));
    }
}

// The memory anchor: git grep's whole output read into memory before anything is made of it.
void git_grep_whole(benchmark::State& state, std::string const& query)
{
    auto repo = repository();
    with_peak_memory(state, [&] {
        auto child = spawn(tool_run_options(search_path(), repo, "git", git_grep_args(query)));
        if (!child.ok())
            throw std::runtime_error(child.error().message);
        auto output = capture_output(*child, std::chrono::steady_clock::time_point::max(), { size_t(16) << 30 });
        if (!output.ok())
            throw std::runtime_error(output.error().message);
        benchmark::DoNotOptimize(output->out.data());
    });
}

auto const registered = [] {
    auto configure = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime(); };
    bench::anchored(
        "search \"e\", matching nearly every line", [](benchmark::State& state) { search(state, "e"); },
        "git grep <same flags> | head -400", [](benchmark::State& state) { git_grep_head(state, "e"); })
        .both(configure);
    bench::anchored(
        "search \"e\", memory", [](benchmark::State& state) { search(state, "e"); },
        "git grep <same flags>, whole output read into memory", [](benchmark::State& state) { git_grep_whole(state, "e"); })
        .both([](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3); });
    bench::anchored(
        "search for a word in five files", [](benchmark::State& state) { search(state, rare_word); },
        "git grep <same flags> | head -400", [](benchmark::State& state) { git_grep_head(state, rare_word); })
        .both(configure);
    return 0;
}();

} // namespace
} // namespace velmora

VELMORA_ANCHORED_MAIN()
