#include "workspace/project_search.h"

#include "base/text.h"
#include "tools/capture.h"
#include "tools/run_git.h"

namespace velmora {
namespace {

constexpr char no_project_folder[] = "ไม่พบโฟลเดอร์โปรเจกต์";
constexpr uint64_t search_timeout_seconds = 30;

// A tool's error is a few lines; this much of each stream is kept in case the run turns out to
// be one.
constexpr size_t kept_error_bytes = 64 * 1024;

// What a run wrote, kept as far as it may be needed: both streams up to a bound for a failure's
// text, which is shown only when no ":" appears anywhere (with one, the output is read as hits:
// grep's per-file complaints come with its matches). Standard output's hits are read as they
// come, so its text is kept only while it has no ":".
class KeptText final : public OutputSink {
public:
    explicit KeptText(bool past_colon) : m_past_colon(past_colon) {}

    bool take(std::string_view piece) override
    {
        if (!m_colon && piece.find(':') != std::string_view::npos)
            m_colon = true;
        if ((m_past_colon || !m_colon) && m_kept.size() < kept_error_bytes)
            m_kept.append(piece.substr(0, kept_error_bytes - m_kept.size()));
        return true;
    }

    bool colon() const { return m_colon; }
    std::string const& kept() const { return m_kept; }

private:
    bool m_past_colon;
    bool m_colon { false };
    std::string m_kept;
};

// Standard output: hits as they come, and the failure text beside them.
class HitOutput final : public OutputSink {
public:
    explicit HitOutput(SearchHitReader& reader) : m_reader(reader) {}

    bool take(std::string_view piece) override
    {
        m_text.take(piece);
        return m_reader.feed(piece);
    }

    KeptText const& text() const { return m_text; }

private:
    SearchHitReader& m_reader;
    KeptText m_text { false };
};

// A run that never got to write hits (it could not start, or reading it failed) answers the way
// its text reads: an error for the owner, or, with a ":" in it, whatever hits the text holds.
Result<Json> answer_from_text(std::string const& text)
{
    if (!text.empty() && text.find(':') == std::string::npos)
        return make_error(text);
    return parse_search_hits(text);
}

Result<Json> stream_search(std::string const& path_env, std::filesystem::path const& folder, std::string const& program,
    std::vector<std::string> const& args)
{
    auto child = spawn(tool_run_options(path_env, folder, program, args));
    if (!child)
        return answer_from_text("รัน " + program + " ไม่ได้: " + child.error().message);

    SearchHitReader reader;
    HitOutput out(reader);
    KeptText err { true };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(search_timeout_seconds);
    auto drained = drain_output(*child, deadline, &out, &err);
    if (!drained)
        return answer_from_text(drained.error().message);
    switch (drained->end) {
    case Drained::End::Stopped:
        return reader.take_hits();
    case Drained::End::TimedOut:
        return make_error(tool_timeout_text(search_timeout_seconds));
    case Drained::End::Finished:
        break;
    }
    // Both tools exit with 1 and print nothing when nothing matched; a failure with text but no
    // "path:line:" in it is the tool's own error for the owner to read.
    bool ok = drained->status && drained->status->success();
    if (!ok && !out.text().colon() && !err.colon()) {
        auto text = trim_unicode_whitespace(decode_utf8_lossy(out.text().kept()) + decode_utf8_lossy(err.kept()));
        if (!text.empty())
            return make_error(std::move(text));
    }
    // The tool's complaints follow its hits in what it printed; one that reads as a hit counts.
    reader.feed(err.kept());
    reader.finish();
    return reader.take_hits();
}

} // namespace

Result<Json> search_project(std::string const& path_env, std::optional<std::filesystem::path> const& project_dir,
    std::string const& query)
{
    if (!project_dir)
        return make_error(no_project_folder);
    // A line never holds a line break, and both tools would read one in the query as a list
    // of patterns (an empty one matching every line): such a query can match nothing.
    if (is_blank(query) || query.find_first_of(std::string_view("\n\0", 2)) != std::string::npos)
        return Json::array();

    // "-e" keeps a query that starts with "-" from reading as an option; "-F" makes it plain text.
    auto in_work_tree = run_git(path_env, *project_dir, "git", { "rev-parse", "--is-inside-work-tree" }, 10);
    if (in_work_tree.ok)
        return stream_search(path_env, *project_dir, "git",
            { "-c", "core.quotepath=false", "grep", "-n", "-I", "-i", "-F", "--untracked", "-e", query, "--", ".",
                ":!.velmora/history.jsonl" });
    return stream_search(path_env, *project_dir, "grep",
        { "-rnIiF", "--exclude-dir=.git", "--exclude-dir=node_modules", "--exclude-dir=target", "--exclude-dir=dist",
            "--exclude-dir=build", "--exclude-dir=.next", "-e", query, "." });
}

} // namespace velmora
