#include "db/members/mongo_credential_reads.h"

#include "base/json_event_reader.h"

#include <vector>

namespace velmora {
namespace {

bool ends_with_store(std::string_view name, std::string_view store)
{
    return name == store || (name.size() > store.size() && name.ends_with(store) && name[name.size() - store.size() - 1] == '.');
}

// Walks a command without building it and looks at every text that names a collection: the
// value of a command's first key (the top level, and the command inside explain), and the
// "from" of $lookup and $graphLookup, the "coll" of $unionWith (and of a $lookup "from" given as
// {db, coll}), and $unionWith's own text. Stages nest in $facet and in sub-pipelines at any
// depth; their keys are met wherever they stand. Escapes (\u002e) are decoded by then.
class CollectionNameScan : public JsonEventReader {
public:
    bool reaches_store { false };

    bool start_object(std::size_t) override
    {
        bool command = m_frames.empty() || (m_frames.back().is_object && m_frames.back().key == "explain");
        m_frames.push_back(Frame { .is_object = true, .names_by_first_key = command, .keys_seen = 0, .key = {} });
        return true;
    }
    bool end_object() override
    {
        m_frames.pop_back();
        return true;
    }
    bool start_array(std::size_t) override
    {
        m_frames.push_back(Frame { .is_object = false, .names_by_first_key = false, .keys_seen = 0, .key = {} });
        return true;
    }
    bool end_array() override
    {
        m_frames.pop_back();
        return true;
    }
    bool key(string_t& name) override
    {
        auto& frame = m_frames.back();
        frame.key = name;
        ++frame.keys_seen;
        return true;
    }
    bool string(string_t& text) override
    {
        if (!m_frames.empty() && names_collection(m_frames.back()) && is_mongo_credential_collection(text))
            reaches_store = true;
        return true;
    }

private:
    struct Frame {
        bool is_object { false };
        bool names_by_first_key { false };
        size_t keys_seen { 0 };
        std::string key;
    };

    static bool names_collection(Frame const& frame)
    {
        if (!frame.is_object)
            return false;
        if (frame.names_by_first_key && frame.keys_seen == 1)
            return true;
        return frame.key == "from" || frame.key == "coll" || frame.key == "$unionWith";
    }

    std::vector<Frame> m_frames;
};

} // namespace

bool is_mongo_credential_collection(std::string_view name)
{
    return ends_with_store(name, "system.users") || ends_with_store(name, "system.roles");
}

bool mongo_reaches_credential_store(std::string_view text)
{
    CollectionNameScan scan;
    try {
        if (!Json::sax_parse(text, &scan))
            return false;
    } catch (nlohmann::json::exception const&) {
        return false;
    }
    return scan.reaches_store;
}

} // namespace velmora
