#pragma once

#include "base/result.h"
#include "tools/child_process.h"

#include <chrono>
#include <optional>
#include <string>

namespace velmora {

/// What a child wrote and how it ended.
struct CapturedOutput {
    std::string out; // standard output bytes, as written
    std::string err; // standard error bytes, as written
    /// How the child ended; none when it still ran at the deadline and was killed.
    std::optional<ExitStatus> status;
};

/// Reads the child's output pipes (those it has) until the child has exited and every pipe is
/// closed, or until `deadline`, when the child is killed (its whole group when it leads one, so
/// helpers still holding the pipes end too). Both pipes are drained together, so a child that
/// fills one while we wait on the other is never held up. Always reaps the child.
Result<CapturedOutput> capture_output(Child& child, std::chrono::steady_clock::time_point deadline);

} // namespace velmora
