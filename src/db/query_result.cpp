/*
 * Holds the shared sink default that turns non-UTF-8 bytes into a counted binary cell, and the
 * collector that gathers a result as JSON values. The collector builds each row in a scratch
 * vector between begin_row and end_row, then moves it into the result.
 */
#include "db/query_result.h"

#include "base/text.h"

#include <cmath>

namespace velmora {

// Valid UTF-8 goes on as text; other bytes are reduced to their length only.
void QueryResultSink::text_or_binary_cell(std::string_view bytes)
{
    if (is_valid_utf8(bytes))
        text_cell(bytes);
    else
        text_cell(binary_cell_text(bytes.size()));
}

std::string binary_cell_text(size_t bytes)
{
    return "<binary " + std::to_string(bytes) + " bytes>";
}

std::string utf8_or_replaced(std::string_view text)
{
    return is_valid_utf8(text) ? std::string(text) : decode_utf8_lossy(text);
}

void QueryResultCollector::start_result()
{
    // `truncated` stays set across results, as the sink's contract requires.
    m_result.columns.clear();
    m_result.rows.clear();
}

void QueryResultCollector::column(std::string_view name)
{
    m_result.columns.push_back(utf8_or_replaced(name));
}

RowTake QueryResultCollector::begin_row()
{
    // Rows past 2000 are refused and mark the result as cut.
    if (m_result.rows.size() == query_row_cap) {
        m_result.truncated = true;
        return RowTake::Drop;
    }
    m_row.clear();
    return RowTake::Keep;
}

void QueryResultCollector::null_cell()
{
    m_row.emplace_back(nullptr);
}

void QueryResultCollector::integer_cell(int64_t value)
{
    m_row.emplace_back(value);
}

void QueryResultCollector::real_cell(double value)
{
    // Infinities and NaN have no JSON number form, so they become null.
    if (std::isfinite(value))
        m_row.emplace_back(value);
    else
        m_row.emplace_back(nullptr);
}

void QueryResultCollector::text_cell(std::string_view text)
{
    m_row.emplace_back(utf8_or_replaced(text));
}

void QueryResultCollector::end_row()
{
    m_result.rows.push_back(std::move(m_row));
    // Resets the moved-from row to a known empty state before the next row.
    m_row = {};
}

void QueryResultCollector::set_affected(std::optional<uint64_t> affected)
{
    m_result.affected = affected;
}

} // namespace velmora
