#pragma once

#include "tools/capture.h"
#include "tools/child_process.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora {

/// The verdict and whole output of one tool run.
struct GitRunResult {
    bool ok { false }; // ran, ended by itself and exited with status 0
    std::string out;   // standard output then standard error, trimmed; or the failure text
};

/// What a tool run holds of each output stream unless its caller says otherwise: far more than
/// any answer of git or gh that is shown whole, and a bound on memory for one that runs away.
inline constexpr OutputLimit tool_output_limit { 16u << 20, OutputLimit::Past::Fail };

/// How every tool run starts: `program` (a bare name looked up on `path_env`, never on our own
/// PATH) with `args` in `folder`, no standard input, both output streams on pipes, no terminal
/// prompts, ssh in batch mode, and a process group of its own so that one signal ends the tool
/// with everything it started.
SpawnOptions tool_run_options(std::string const& path_env, std::filesystem::path const& folder,
    std::string const& program, std::vector<std::string> const& args);

/// The failure text of a tool run that passed its time limit.
std::string tool_timeout_text(uint64_t timeout_seconds);

/// Runs a tool as `tool_run_options` starts it and waits for it for at most `timeout_seconds`,
/// after which the program and everything it started are killed. Each output stream is held
/// within `limit`; a run whose output passes a failing limit is killed and fails with the
/// owner's text for it. Blocks its caller; takes no lock; never fails other than through the
/// result.
GitRunResult run_git(std::string const& path_env, std::filesystem::path const& folder, std::string const& program,
    std::vector<std::string> const& args, uint64_t timeout_seconds, OutputLimit limit = tool_output_limit);

} // namespace velmora
