#include "db/members/mongo_repeated_keys.h"

#include "base/json_event_reader.h"

#include <unordered_set>
#include <vector>

namespace velmora {
namespace {

// Walks the text without building it, with the keys met so far in each open document.
class RepeatedKeyScan : public JsonEventReader {
public:
    std::optional<std::string> repeated;

    bool start_object(std::size_t) override
    {
        m_documents.emplace_back();
        return true;
    }
    bool end_object() override
    {
        m_documents.pop_back();
        return true;
    }
    bool key(string_t& name) override
    {
        if (!m_documents.back().insert(name).second) {
            repeated = name;
            return false; // one is enough
        }
        return true;
    }

private:
    std::vector<std::unordered_set<std::string>> m_documents;
};

} // namespace

std::optional<std::string> mongo_repeated_key(std::string_view text)
{
    RepeatedKeyScan scan;
    try {
        (void)Json::sax_parse(text, &scan);
    } catch (nlohmann::json::exception const&) {
        return std::nullopt;
    }
    return scan.repeated;
}

} // namespace velmora
