/*
 * Decides how a turn ended from the parsed stream state, the process exit and the collected
 * standard error, checking them in a fixed order of precedence.
 */
#include "runner/turn/turn_end.h"

#include "base/text.h"
#include "parse/turn_state.h"
#include "runner/usage_limits.h"

#include <vector>

namespace velmora {
namespace {

constexpr size_t error_tail_lines = 12;
constexpr size_t limit_message_chars = 300;

} // namespace

std::string last_lines(std::string_view text, size_t count)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    // Keeps the last count lines: 15 lines and a count of 12 give first = 3. A final "\n" ends the
    // loop without an empty line, so "a\nb\n" counts as two lines.
    size_t first = lines.size() > count ? lines.size() - count : 0;
    std::string out;
    for (size_t i = first; i < lines.size(); ++i) {
        if (i > first)
            out += '\n';
        out += lines[i];
    }
    return out;
}

TurnOutcome classify_turn_end(TurnState const& turn, Result<ExitStatus> const& exit, std::string_view error_text)
{
    TurnOutcome outcome;
    outcome.produced_output = turn.produced_output;
    if (turn.limit) {
        outcome.kind = TurnOutcome::Kind::Limited;
        outcome.message = turn.limit->message;
        outcome.resets_at = turn.limit->resets_at;
        return outcome;
    }
    // A final result in the stream means done, even if the process then exited badly or standard
    // error mentions a limit.
    if (turn.result_seen)
        return outcome;
    // Checked before the exit status, so a limit phrase on standard error gives Limited even when
    // the process failed.
    if (looks_rate_limited(error_text)) {
        outcome.kind = TurnOutcome::Kind::Limited;
        outcome.message = truncate_chars(trim_unicode_whitespace(error_text), limit_message_chars);
        return outcome;
    }
    if (!exit.ok() || !exit.value().success()) {
        // When exit holds an error instead of a status, that error's message takes the place of
        // the status text.
        auto status = exit.ok() ? exit_status_text(exit.value()) : exit.error().message;
        outcome.kind = TurnOutcome::Kind::Failed;
        outcome.message = "จบการทำงานผิดปกติ (" + status + ")\n" + last_lines(error_text, error_tail_lines);
    }
    return outcome;
}

} // namespace velmora
