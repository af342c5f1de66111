#pragma once

#include "base/json_text_writer.h"
#include "base/result.h"
#include "db/query_result.h"

#include <cstddef>
#include <string>

namespace velmora {

/// How far an answer's text may grow. The owner's answers fail past a size in bytes (a silent
/// cut would later be written back as the value); a member's answer is cut after a number of
/// characters and ends in "…", and reading stops once the cut is reached.
struct AnswerBound {
    enum class Past { Fail, Cut };
    Past past;
    size_t limit; // bytes for Fail, characters for Cut

    static AnswerBound owner();
    static AnswerBound member(size_t max_chars) { return { Past::Cut, max_chars }; }
};

/// The owner's failure text for an answer past `owner_answer_byte_limit`.
std::string answer_too_large_text();

/// Writes an SQL result straight into its JSON text as the engine reads it, within a bound.
/// As an answer it is {"columns", "rows", "affected", "truncated"}; as rows only, the rows
/// array follows a head the caller wrote (a table page's columns) and the caller closes the
/// object.
class QueryAnswerWriter final : public QueryResultSink {
public:
    /// The whole {"columns", "rows", "affected", "truncated"} object.
    explicit QueryAnswerWriter(AnswerBound bound);
    /// The rows array only, right after `head`.
    QueryAnswerWriter(AnswerBound bound, std::string head);
    QueryAnswerWriter(QueryAnswerWriter const&) = delete;
    QueryAnswerWriter& operator=(QueryAnswerWriter const&) = delete;

    void start_result() override;
    void column(std::string_view name) override;
    RowTake begin_row() override;
    void null_cell() override;
    void integer_cell(int64_t value) override;
    void real_cell(double value) override;
    void text_cell(std::string_view text) override;
    void text_or_binary_cell(std::string_view bytes) override;
    void end_row() override;
    void set_affected(std::optional<uint64_t> affected) override;

    /// The whole answer, or the owner's failure when it passed its bytes.
    Result<JsonText> finish_answer();
    /// The member's answer: the whole answer, or its first characters and "…" when longer.
    std::string finish_cut_answer();
    /// The head and the closed rows array, or the owner's failure when it passed its bytes.
    Result<std::string> finish_rows();

private:
    void open_rows();
    bool cell_allowed();
    void note_growth();
    void close_answer();

    AnswerBound m_bound;
    bool m_whole_answer;
    std::string m_head;
    std::vector<std::string> m_columns;
    std::string m_text;
    bool m_rows_open { false };
    bool m_first_cell { true };
    size_t m_rows_kept { 0 };
    bool m_truncated { false };
    std::optional<uint64_t> m_affected;
    // Past the bound: no further cell is written and every later row is refused.
    bool m_full { false };
    // Characters of m_text counted so far, up to m_counted_bytes (for the member's cut).
    size_t m_chars { 0 };
    size_t m_counted_bytes { 0 };
};

} // namespace velmora
