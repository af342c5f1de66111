#include "db/members/mongo_member_database.h"

#include "base/json_event_reader.h"
#include "base/text.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace velmora {
namespace {

// The top-level "$" arguments a member may give. The others ($tenant, $audit, $clusterTime,
// ...) are the protocol's own, set by drivers and servers, some naming where a command runs.
constexpr std::array<std::string_view, 2> member_generic_arguments { "$db", "$readPreference" };

// The stages whose {db, coll} namespace names a database: directly ($unionWith, $out) or under
// one key (`from` of $lookup and $graphLookup, `into` of $merge).
struct NamespaceHolder {
    std::string_view stage;
    std::string_view key; // empty: the stage's own object holds `db`
};
constexpr std::array<NamespaceHolder, 5> namespace_holders { {
    { "$unionWith", "" },
    { "$out", "" },
    { "$lookup", "from" },
    { "$graphLookup", "from" },
    { "$merge", "into" },
} };

// What a value standing at some place must be for the command to stay in the database.
enum class Expected {
    Anything,
    DatabaseName, // the database's own name
    Namespace, // "<database>.<collection>"
    False, // a switch that would widen the command to every database
    Nothing, // a key that no member's command carries
};

// Walks the text without building it. Each open object or array is a frame holding the key its
// value stands under; a value's place is read from the keys of the frames around it.
class DatabaseScan : public JsonEventReader {
public:
    explicit DatabaseScan(std::string_view database)
        : m_database(database)
    {
    }

    std::optional<std::string> refusal;

    bool start_object(std::size_t) override
    {
        if (!take_value("{...}"))
            return false;
        m_frames.push_back(Frame { .is_object = true, .key = {} });
        return true;
    }
    bool end_object() override
    {
        m_frames.pop_back();
        return true;
    }
    bool start_array(std::size_t) override
    {
        if (!take_value("[...]"))
            return false;
        m_frames.push_back(Frame { .is_object = false, .key = {} });
        return true;
    }
    bool end_array() override
    {
        m_frames.pop_back();
        return true;
    }
    bool key(string_t& name) override
    {
        m_frames.back().key = name;
        return true;
    }
    bool string(string_t& text) override { return take_value(text, &text); }
    bool boolean(bool value) override { return take_value(value ? "true" : "false", nullptr, value); }
    bool null() override { return take_value("null"); }
    bool number_integer(number_integer_t value) override { return take_value(std::to_string(value)); }
    bool number_unsigned(number_unsigned_t value) override { return take_value(std::to_string(value)); }
    bool number_float(number_float_t, string_t const& text) override { return take_value(text); }

private:
    struct Frame {
        bool is_object { false };
        std::string key; // the key whose value is being read, in an object
    };

    // The key `depth` objects or arrays out from the value being read; empty for an array or
    // past the top.
    std::string_view key_at(size_t depth) const
    {
        if (depth >= m_frames.size())
            return {};
        auto const& frame = m_frames[m_frames.size() - 1 - depth];
        return frame.is_object ? std::string_view(frame.key) : std::string_view();
    }

    Expected expected_here() const
    {
        if (m_frames.empty() || !m_frames.back().is_object)
            return Expected::Anything;
        auto key = key_at(0);
        bool top_level = m_frames.size() == 1;
        if (key == "$db")
            return Expected::DatabaseName;
        if (top_level && key.starts_with('$'))
            return std::find(member_generic_arguments.begin(), member_generic_arguments.end(), key)
                    != member_generic_arguments.end()
                ? Expected::Anything
                : Expected::Nothing;
        if (top_level && (key == "renameCollection" || key == "to"))
            return Expected::Namespace;
        if (key == "ns" && m_frames.size() == 3 && key_at(2) == "applyOps" && !m_frames[1].is_object)
            return Expected::Namespace;
        if (key == "allChangesForCluster" && key_at(1) == "$changeStream")
            return Expected::False;
        if (key == "db" && names_namespace_database())
            return Expected::DatabaseName;
        return Expected::Anything;
    }

    // Whether the object holding the `db` now read is a namespace: one a stage reads, or
    // mapReduce's `out` at the top level.
    bool names_namespace_database() const
    {
        if (m_frames.size() == 2 && key_at(1) == "out")
            return true;
        return std::any_of(namespace_holders.begin(), namespace_holders.end(), [&](NamespaceHolder const& holder) {
            return holder.key.empty() ? key_at(1) == holder.stage : key_at(1) == holder.key && key_at(2) == holder.stage;
        });
    }

    bool stays(Expected expected, std::string const* text, std::optional<bool> flag) const
    {
        switch (expected) {
        case Expected::Anything:
            return true;
        case Expected::DatabaseName:
            return text && *text == m_database;
        case Expected::Namespace:
            return text && text->size() > m_database.size() && text->starts_with(m_database)
                && (*text)[m_database.size()] == '.';
        case Expected::False:
            return flag == false;
        case Expected::Nothing:
            return false;
        }
        return false;
    }

    // Checks the value about to be read at the current place; stops the walk at a refusal.
    bool take_value(std::string const& shown, std::string const* text = nullptr, std::optional<bool> flag = std::nullopt)
    {
        if (stays(expected_here(), text, flag))
            return true;
        refusal = refusal_text(shown, text != nullptr);
        return false;
    }

    std::string refusal_text(std::string const& shown, bool is_text) const
    {
        std::string field;
        for (auto const& frame : m_frames) {
            if (!frame.is_object)
                continue;
            field += field.empty() ? "" : ".";
            field += frame.key;
        }
        auto value = truncate_chars(shown, 200);
        return "คำสั่ง MongoDB นี้ให้ " + truncate_chars(field, 200) + " เป็น " + (is_text ? "\"" + value + "\"" : value)
            + " ซึ่งพาคำสั่งออกนอกฐานข้อมูล \"" + m_database
            + "\" ที่เจ้าของเปิดให้ สมาชิกใช้ได้เฉพาะฐานข้อมูลนี้ จึงไม่รัน";
    }

    std::string m_database;
    std::vector<Frame> m_frames;
};

} // namespace

Status keep_mongo_command_in_database(std::string_view text, std::string_view database)
{
    DatabaseScan scan(database);
    try {
        (void)Json::sax_parse(text, &scan);
    } catch (nlohmann::json::exception const&) {
        return Ok {};
    }
    if (scan.refusal)
        return make_error(std::move(*scan.refusal));
    return Ok {};
}

} // namespace velmora
