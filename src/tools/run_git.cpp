/*
 * Starts a tool program with a fixed environment, waits for it under a deadline and turns the
 * outcome into a GitRunResult. tool_run_options builds the spawn settings that run_git hands to
 * spawn; capture_output then collects both streams within the limit. The result is chosen in a
 * fixed order: capture error, output past the limit, time-out, then the exit status.
 */
#include "tools/run_git.h"

#include "base/text.h"

#include <algorithm>
#include <chrono>

namespace velmora {

SpawnOptions tool_run_options(std::string const& path_env, std::filesystem::path const& folder,
    std::string const& program, std::vector<std::string> const& args)
{
    SpawnOptions options;
    options.program = program;
    options.args = args;
    options.working_directory = folder;
    options.set_env("PATH", path_env);
    // With standard input closed, git must fail at once rather than wait for a terminal prompt
    // that can never be answered.
    options.set_env("GIT_TERMINAL_PROMPT", "0");
    options.set_env("GIT_SSH_COMMAND", "ssh -o BatchMode=yes -o StrictHostKeyChecking=accept-new");
    // A fixed locale keeps git's messages and formats the same whatever the user's language
    // settings are.
    options.set_env("LC_ALL", "C");
    options.stdin_mode = Stdio::Null;
    options.stdout_mode = Stdio::Pipe;
    options.stderr_mode = Stdio::Pipe;
    // Its own group, so the time-out also ends what the tool started (ssh, credential helpers).
    options.grouping = Grouping::NewGroup;
    return options;
}

std::string tool_timeout_text(uint64_t timeout_seconds)
{
    return "ใช้เวลานานเกิน " + std::to_string(timeout_seconds)
        + " วินาที (อาจกำลังรอรหัสผ่าน — ตั้งค่าการเข้าถึง GitHub ในเครื่องก่อน)";
}

GitRunResult run_git(std::string const& path_env, std::filesystem::path const& folder, std::string const& program,
    std::vector<std::string> const& args, uint64_t timeout_seconds, OutputLimit limit)
{
    auto child = spawn(tool_run_options(path_env, folder, program, args));
    if (!child)
        return { false, "รัน " + program + " ไม่ได้: " + child.error().message };

    // A century stands in for "no limit" without overflowing the clock.
    constexpr uint64_t longest = 100ULL * 365 * 24 * 3600;
    // The clamp keeps the addition within the clock's range: a timeout of UINT64_MAX becomes
    // 3,153,600,000 seconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::min(timeout_seconds, longest));
    auto captured = capture_output(*child, deadline, limit);
    if (!captured)
        return { false, captured.error().message };
    // Checked before the status, so a run stopped for its size is reported as too large and not as
    // a time-out.
    if (captured->too_large)
        return { false, output_too_large_text(program, limit) };
    if (!captured->status)
        return { false, tool_timeout_text(timeout_seconds) };
    // Each stream is decoded lossily, so invalid UTF-8 in git's output never fails the run;
    // standard output comes first, then standard error.
    return {
        captured->status->success(),
        trim_unicode_whitespace(decode_utf8_lossy(captured->out) + decode_utf8_lossy(captured->err)),
    };
}

} // namespace velmora
