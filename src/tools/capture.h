#pragma once

#include "base/result.h"
#include "tools/child_process.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// Where one output stream of a child goes, piece by piece as the child writes it.
class OutputSink {
public:
    virtual ~OutputSink() = default;

    /// Takes the next piece. False when nothing more is wanted: the child (its whole group when
    /// it leads one) is killed and neither stream is read any further.
    virtual bool take(std::string_view piece) = 0;
};

/// How a drain of a child's output ended.
struct Drained {
    enum class End {
        Finished, // the child exited and both pipes reached their end
        Stopped,  // a sink wanted no more; the child was killed
        TimedOut, // the deadline passed; the child was killed
    };
    End end { End::Finished };
    /// How the child ended: always set when Finished; when TimedOut only if the child itself had
    /// already exited (helpers it left behind held the pipes); never when Stopped.
    std::optional<ExitStatus> status;
};

/// Hands the child's output pipes (those it has; a null sink drops what it gets) to the sinks
/// until the child has exited and every pipe is closed, a sink wants no more, or `deadline`
/// passes. Both pipes are drained together, so a child that fills one while we wait on the other
/// is never held up. Always reaps the child.
Result<Drained> drain_output(Child& child, std::chrono::steady_clock::time_point deadline, OutputSink* out,
    OutputSink* err);

/// How much of each output stream a capture holds.
struct OutputLimit {
    enum class Past {
        Fail,       // the capture ends there: the child is killed and `too_large` is set
        KeepPrefix, // the first `max_bytes` are kept, the rest is read and dropped
    };
    size_t max_bytes;
    Past past { Past::Fail };
};

/// What a child wrote and how it ended.
struct CapturedOutput {
    std::string out; // standard output bytes, as written (up to the limit)
    std::string err; // standard error bytes, as written (up to the limit)
    /// How the child ended; none when it still ran at the deadline, or passed a failing limit,
    /// and was killed.
    std::optional<ExitStatus> status;
    /// A stream passed its limit under `OutputLimit::Past::Fail`.
    bool too_large { false };
};

/// Collects the child's output as `drain_output` reads it, each stream held within `limit`.
Result<CapturedOutput> capture_output(Child& child, std::chrono::steady_clock::time_point deadline,
    OutputLimit limit);

/// The owner's text for a capture that passed its limit: "ผลลัพธ์ของ <program> ยาวเกิน <N> MB".
std::string output_too_large_text(std::string const& program, OutputLimit limit);

} // namespace velmora
