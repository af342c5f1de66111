/*
 * Walks a JSON text's SAX events once and keeps only the top-level members named by the picks.
 * MemberPicker tracks how many containers are open and which pick the current top-level key
 * matched. A Text pick takes its string straight into its slot. A Value pick is rebuilt through a
 * stack of pointers into the value under construction, each node counted against the bound. A
 * failing event records an outcome and returns false, which stops the parse, and pick_json_members
 * then returns that outcome with no values.
 */
#include "base/json_member_picker.h"

#include "base/bounded_json.h"
#include "base/json_event_reader.h"

namespace velmora {
namespace {

class MemberPicker final : public JsonEventReader {
public:
    MemberPicker(std::span<JsonMemberPick const> picks, size_t max_values)
        : m_picks(picks)
        , m_max_values(max_values)
        , m_values(picks.size())
    {
    }

    PickedMembers::Outcome outcome() const { return m_outcome; }
    std::vector<Json>& values() { return m_values; }

    bool null() override { return scalar(nullptr); }
    bool boolean(bool value) override { return scalar(value); }
    bool number_integer(number_integer_t value) override { return scalar(value); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(value); }
    bool number_float(number_float_t value, string_t const&) override { return scalar(value); }

    bool string(string_t& value) override
    {
        // Depth 1 means only the top object is open, so this string is the whole value of a Text
        // member and is moved into its slot.
        if (m_building.empty() && m_depth == 1 && m_current && m_current->as == PickedAs::Text) {
            slot() = std::move(value);
            return true;
        }
        return scalar(std::move(value));
    }

    bool start_object(std::size_t) override { return open(Json::object()); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& key) override
    {
        if (!m_building.empty()) {
            m_key = std::move(key);
            return true;
        }
        if (m_depth == 1) {
            // Reset on every top-level key, so a member no pick names leaves m_current null and is
            // skipped.
            m_current = nullptr;
            for (auto const& pick : m_picks) {
                // There is no break, so the last pick with this key wins. A key repeated in the
                // text writes the same slot again, and its last value stays.
                if (pick.key == key)
                    m_current = &pick;
            }
        }
        return true;
    }

    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const&) override
    {
        m_outcome = PickedMembers::Outcome::NotAnObject;
        return false;
    }

private:
    // The slot index is the pick's position in the span, taken by pointer difference from its
    // start.
    Json& slot() { return m_values[static_cast<size_t>(m_current - m_picks.data())]; }

    bool picking_value() const { return m_depth == 1 && m_current && m_current->as == PickedAs::Value; }

    // A value of a Value member (or the member itself) joins the value being built.
    Json* add(Json value)
    {
        // Each scalar and each container counts as one value. With max_values 0, any Value member
        // fails on its first value.
        if (++m_value_count > m_max_values) {
            m_outcome = PickedMembers::Outcome::TooManyValues;
            return nullptr;
        }
        if (m_building.empty()) {
            slot() = std::move(value);
            return &slot();
        }
        Json& parent = *m_building.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // operator[] finds an existing key or adds it, so a key repeated inside a built object
        // replaces its earlier value.
        Json& member = parent[m_key];
        member = std::move(value);
        return &member;
    }

    bool scalar(Json value)
    {
        // A scalar at depth 0 is a top-level value that is not an object.
        if (m_depth == 0)
            return not_an_object();
        if (!m_building.empty() || picking_value())
            return add(std::move(value)) != nullptr;
        if (m_depth == 1 && m_current)
            slot() = nullptr; // a Text member that is no string reads as missing
        return true;
    }

    bool open(Json container)
    {
        if (m_depth == 0 && !container.is_object())
            return not_an_object();
        // Refused before the level is opened, as a whole parse of peer text would refuse it.
        if (m_depth >= max_peer_json_depth)
            return not_an_object();
        // The new container's address is pushed so its members land inside it, until the matching
        // close pops it.
        if (!m_building.empty() || picking_value()) {
            auto* added = add(std::move(container));
            if (!added)
                return false;
            m_building.push_back(added);
        } else if (m_depth == 1 && m_current) {
            // A Text member whose value is a container reads as null. Its contents are still
            // walked above depth 1, with nothing to build, so they are dropped.
            slot() = nullptr;
        }
        ++m_depth;
        return true;
    }

    bool close()
    {
        --m_depth;
        // Each container opened while building was pushed, so while the stack is non-empty the
        // closing container is its last entry.
        if (!m_building.empty())
            m_building.pop_back();
        return true;
    }

    bool not_an_object()
    {
        m_outcome = PickedMembers::Outcome::NotAnObject;
        return false;
    }

    std::span<JsonMemberPick const> m_picks;
    size_t m_max_values;
    std::vector<Json> m_values;
    PickedMembers::Outcome m_outcome { PickedMembers::Outcome::Picked };
    size_t m_depth { 0 }; // containers open around the walk
    JsonMemberPick const* m_current { nullptr }; // the pick of the top object's member being read
    std::vector<Json*> m_building; // open containers of the Value member being built
    std::string m_key; // key of the next member of the innermost object being built
    // Values added to all Value members together, compared with m_max_values.
    size_t m_value_count { 0 };
};

} // namespace

PickedMembers pick_json_members(std::string_view text, std::span<JsonMemberPick const> picks, size_t max_values)
{
    MemberPicker picker(picks, max_values);
    // In strict mode, text after the top value is a parse error.
    bool parsed = Json::sax_parse(text.begin(), text.end(), &picker, nlohmann::detail::input_format_t::json, /*strict=*/true);
    // A failed parse that left the outcome Picked is still reported as NotAnObject.
    if (!parsed && picker.outcome() == PickedMembers::Outcome::Picked)
        return { PickedMembers::Outcome::NotAnObject, {} };
    if (picker.outcome() != PickedMembers::Outcome::Picked)
        return { picker.outcome(), {} };
    // Slots of picks that never appeared stay as the null values created in the constructor.
    return { PickedMembers::Outcome::Picked, std::move(picker.values()) };
}

} // namespace velmora
