#include "db/query_answer.h"

#include "base/text.h"
#include "db/work_limits.h"

namespace velmora {

AnswerBound AnswerBound::owner()
{
    return { Past::Fail, owner_answer_byte_limit };
}

std::string answer_too_large_text()
{
    return "ผลลัพธ์ใหญ่เกิน " + std::to_string(owner_answer_byte_limit >> 20)
        + " MB จึงไม่ได้แสดง ลองเลือกเฉพาะคอลัมน์ที่ต้องการ หรือใช้ LIMIT ให้ได้แถวน้อยลง";
}

QueryAnswerWriter::QueryAnswerWriter(AnswerBound bound)
    : m_bound(bound)
    , m_whole_answer(true)
{
}

QueryAnswerWriter::QueryAnswerWriter(AnswerBound bound, std::string head)
    : m_bound(bound)
    , m_whole_answer(false)
    , m_head(std::move(head))
{
}

void QueryAnswerWriter::start_result()
{
    m_columns.clear();
    m_text.clear();
    m_rows_open = false;
    m_rows_kept = 0;
    m_full = false;
    m_chars = 0;
    m_counted_bytes = 0;
}

void QueryAnswerWriter::column(std::string_view name)
{
    m_columns.push_back(utf8_or_replaced(name));
}

void QueryAnswerWriter::open_rows()
{
    if (m_rows_open)
        return;
    m_rows_open = true;
    if (m_whole_answer) {
        m_text.append(R"({"columns":[)");
        for (size_t index = 0; index < m_columns.size(); ++index) {
            if (index > 0)
                m_text.push_back(',');
            append_json_string(m_text, m_columns[index]);
        }
        m_text.append(R"(],"rows":[)");
    } else {
        m_text.append(m_head);
        m_text.push_back('[');
    }
    note_growth();
}

// Past a member's cut nothing more is needed; past the owner's bytes the answer fails. Either
// way the engine is told to read no further rows.
void QueryAnswerWriter::note_growth()
{
    if (m_bound.past == AnswerBound::Past::Fail) {
        if (m_text.size() > m_bound.limit)
            m_full = true;
        return;
    }
    // The text is valid UTF-8: its characters are its bytes that do not continue one.
    for (; m_counted_bytes < m_text.size(); ++m_counted_bytes) {
        if ((static_cast<unsigned char>(m_text[m_counted_bytes]) & 0xC0) != 0x80)
            ++m_chars;
    }
    if (m_chars > m_bound.limit)
        m_full = true;
}

RowTake QueryAnswerWriter::begin_row()
{
    open_rows();
    if (m_full)
        return RowTake::Stop;
    if (m_rows_kept == query_row_cap) {
        m_truncated = true;
        return RowTake::Drop;
    }
    if (m_rows_kept > 0)
        m_text.push_back(',');
    m_text.push_back('[');
    m_first_cell = true;
    return RowTake::Keep;
}

bool QueryAnswerWriter::cell_allowed()
{
    if (m_full)
        return false;
    if (!m_first_cell)
        m_text.push_back(',');
    m_first_cell = false;
    return true;
}

void QueryAnswerWriter::null_cell()
{
    if (cell_allowed())
        m_text.append("null");
}

void QueryAnswerWriter::integer_cell(int64_t value)
{
    if (cell_allowed())
        JsonTextWriter(m_text).integer(value);
}

void QueryAnswerWriter::real_cell(double value)
{
    // The writer writes a non-finite number as null, which is the cell's form too.
    if (cell_allowed())
        JsonTextWriter(m_text).number(value);
}

void QueryAnswerWriter::text_cell(std::string_view text)
{
    if (!cell_allowed())
        return;
    if (m_bound.past == AnswerBound::Past::Fail) {
        // Judged before copying: one huge cell must not be written only to be thrown away.
        if (m_text.size() + text.size() > m_bound.limit) {
            m_full = true;
            return;
        }
    } else {
        // A member sees only the characters up to the cut. Every character of the cell takes at
        // most 4 bytes and becomes at least one character of the answer, so this many bytes
        // reach past the cut exactly; only the last, possibly split, character may differ.
        size_t const needed_chars = m_bound.limit + 1 - m_chars;
        size_t const enough_bytes = 4 * (needed_chars + 1);
        if (text.size() > enough_bytes)
            text = text.substr(0, enough_bytes);
    }
    append_json_string(m_text, text);
    note_growth();
}

void QueryAnswerWriter::text_or_binary_cell(std::string_view bytes)
{
    // The owner's cells are checked and written in one pass. A member's cut judges only the
    // text it keeps, and a cell past the owner's bytes may still fit as "<binary N bytes>":
    // those keep the check apart.
    if (m_bound.past != AnswerBound::Past::Fail || m_text.size() + bytes.size() > m_bound.limit) {
        QueryResultSink::text_or_binary_cell(bytes);
        return;
    }
    if (!cell_allowed())
        return;
    if (!append_json_string_if_utf8(m_text, bytes))
        append_json_string(m_text, binary_cell_text(bytes.size()));
    note_growth();
}

void QueryAnswerWriter::end_row()
{
    if (m_full)
        return;
    m_text.push_back(']');
    ++m_rows_kept;
    note_growth();
}

void QueryAnswerWriter::set_affected(std::optional<uint64_t> affected)
{
    m_affected = affected;
}

void QueryAnswerWriter::close_answer()
{
    open_rows();
    m_text.append(R"(],"affected":)");
    if (m_affected)
        JsonTextWriter(m_text).unsigned_integer(*m_affected);
    else
        m_text.append("null");
    m_text.append(m_truncated ? R"(,"truncated":true})" : R"(,"truncated":false})");
}

Result<JsonText> QueryAnswerWriter::finish_answer()
{
    if (m_full)
        return make_error(answer_too_large_text());
    close_answer();
    return JsonText { std::move(m_text) };
}

std::string QueryAnswerWriter::finish_cut_answer()
{
    close_answer();
    return truncate_chars(m_text, m_bound.limit);
}

Result<std::string> QueryAnswerWriter::finish_rows()
{
    if (m_full)
        return make_error(answer_too_large_text());
    open_rows();
    m_text.push_back(']');
    return std::move(m_text);
}

} // namespace velmora
