/*
 * Helpers the benchmarks use to read server settings, run client processes and report failures;
 * each problem becomes a thrown std::runtime_error that run_bench catches and prints.
 */
#include "db_bench_support.h"

#include "tools/capture.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>

namespace velmora::bench {

std::string server_variable(char const* name, std::string const& how)
{
    char const* value = std::getenv(name);
    // A variable set to the empty string counts as missing, so it fails here with `how` instead of
    // later on a bad value.
    if (!value || !*value)
        throw std::runtime_error(std::string(name) + " is not set: " + how);
    return value;
}

size_t run_client(std::string program, std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> environment)
{
    SpawnOptions options;
    options.program = std::move(program);
    options.args = std::move(args);
    // stdout is piped for the returned size, stderr for the failure message.
    options.stdout_mode = Stdio::Pipe;
    options.stderr_mode = Stdio::Pipe;
    for (auto& [name, value] : environment)
        options.set_env(name, value);
    auto child = spawn(options);
    if (!child.ok())
        throw std::runtime_error(options.program + ": " + child.error().message);
    // The largest answer, 2000 rows of 20 columns, is well under a megabyte.
    auto output = capture_output(*child, std::chrono::steady_clock::now() + std::chrono::seconds(30), { 64u << 20 });
    // A missing exit status counts as failure just like a non-zero one; the message is the child's
    // stderr when the capture itself succeeded.
    if (!output.ok() || !output->status || !output->status->success())
        throw std::runtime_error(options.program + " failed: " + (output.ok() ? output->err : output.error().message));
    return output->out.size();
}

int run_bench(char const* name, std::function<void()> const& run)
{
    try {
        run();
    } catch (std::exception const& error) {
        std::fprintf(stderr, "%s: %s\n", name, error.what());
        return 1;
    }
    return 0;
}

} // namespace velmora::bench
