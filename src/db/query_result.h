#pragma once

#include "base/json.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// Rows kept of one result; the first row past this sets `truncated`.
inline constexpr size_t query_row_cap = 2000;

/// What an SQL text produced. `affected` is none whenever there are columns.
struct QueryResult {
    std::vector<std::string> columns;
    std::vector<std::vector<Json>> rows; // cells in column order
    std::optional<uint64_t> affected;
    bool truncated { false };
};

/// What the engine's reading loop does with the row it is about to read.
enum class RowTake {
    Keep, // read its cells into the sink
    Drop, // past the row cap: skip it (`truncated` is set); SQLite stops stepping here
    Stop, // the answer needs no more rows at all (past its bound)
};

/// Where an engine delivers a result as it reads it, cell by cell, so that the rows can go
/// straight into an answer's text without a value per cell. Cells arrive in column order
/// between `begin_row` (when it answered Keep) and `end_row`.
class QueryResultSink {
public:
    virtual ~QueryResultSink() = default;

    /// A result with columns begins; the columns and rows of an earlier one are forgotten
    /// (PostgreSQL keeps the last result of a text), `truncated` is not.
    virtual void start_result() = 0;
    /// The next column name (bytes that are not UTF-8 are replaced).
    virtual void column(std::string_view name) = 0;
    virtual RowTake begin_row() = 0;
    virtual void null_cell() = 0;
    virtual void integer_cell(int64_t value) = 0;
    /// A non-finite number becomes null.
    virtual void real_cell(double value) = 0;
    /// A text cell; bytes that are not UTF-8 are replaced by U+FFFD.
    virtual void text_cell(std::string_view text) = 0;
    /// A cell whose bytes are its text when they are valid UTF-8, and otherwise only counted:
    /// "<binary N bytes>".
    virtual void text_or_binary_cell(std::string_view bytes);
    virtual void end_row() = 0;
    /// The engine's count of changed rows; none whenever the result has columns.
    virtual void set_affected(std::optional<uint64_t> affected) = 0;
};

/// Gathers a result as values, for the small results the application reads itself
/// (catalogues, counts, probes).
class QueryResultCollector final : public QueryResultSink {
public:
    void start_result() override;
    void column(std::string_view name) override;
    RowTake begin_row() override;
    void null_cell() override;
    void integer_cell(int64_t value) override;
    void real_cell(double value) override;
    void text_cell(std::string_view text) override;
    void end_row() override;
    void set_affected(std::optional<uint64_t> affected) override;

    QueryResult take() { return std::move(m_result); }

private:
    QueryResult m_result;
    std::vector<Json> m_row;
};

/// The text of a cell whose bytes are not UTF-8.
std::string binary_cell_text(size_t bytes);

/// `text` as valid UTF-8, bad bytes replaced by U+FFFD.
std::string utf8_or_replaced(std::string_view text);

} // namespace velmora
