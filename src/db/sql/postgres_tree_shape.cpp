#include "db/sql/postgres_tree_shape.h"

#include "base/json.h"

namespace velmora {
namespace {

// Writes every event with its kind and, for texts, its length, so that no two trees share a
// writing: {"a":"b"} and {"a\"":...} cannot collide as they could joined plainly.
class TreeShapeWalk : public nlohmann::json_sax<Json> {
public:
    explicit TreeShapeWalk(size_t max_depth)
        : m_max_depth(max_depth)
    {
    }

    std::string shape;

    bool start_object(std::size_t) override { return enter('{'); }
    bool end_object() override { return leave('}'); }
    bool start_array(std::size_t) override { return enter('['); }
    bool end_array() override { return leave(']'); }

    bool key(string_t& name) override
    {
        m_skip_value = name == "location" || name == "stmt_location" || name == "stmt_len";
        if (!m_skip_value)
            text('k', name);
        return true;
    }
    bool string(string_t& value) override
    {
        if (!skipped())
            text('s', value);
        return true;
    }
    bool number_integer(number_integer_t value) override { return scalar('i', std::to_string(value)); }
    bool number_unsigned(number_unsigned_t value) override { return scalar('u', std::to_string(value)); }
    bool number_float(number_float_t, string_t const& written) override { return scalar('f', written); }
    bool boolean(bool value) override { return scalar(value ? 't' : 'F', {}); }
    bool null() override { return scalar('n', {}); }
    bool binary(binary_t&) override { return false; }
    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const&) override { return false; }

private:
    bool enter(char mark)
    {
        m_skip_value = false;
        if (++m_depth > m_max_depth)
            return false;
        shape += mark;
        return true;
    }
    bool leave(char mark)
    {
        --m_depth;
        shape += mark;
        return true;
    }
    bool skipped()
    {
        bool skip = m_skip_value;
        m_skip_value = false;
        return skip;
    }
    bool scalar(char mark, std::string const& written)
    {
        if (!skipped())
            text(mark, written);
        return true;
    }
    void text(char mark, std::string_view value)
    {
        shape += mark;
        shape += std::to_string(value.size());
        shape += ':';
        shape += value;
    }

    size_t m_max_depth;
    size_t m_depth { 0 };
    bool m_skip_value { false };
};

} // namespace

std::optional<std::string> postgres_tree_shape(std::string_view json, size_t max_depth)
{
    TreeShapeWalk walk(max_depth);
    try {
        if (!Json::sax_parse(json, &walk))
            return std::nullopt;
    } catch (nlohmann::json::exception const&) {
        return std::nullopt;
    }
    return std::move(walk.shape);
}

} // namespace velmora
