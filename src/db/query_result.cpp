#include "db/query_result.h"

namespace velmora {

Json query_result_json(QueryResult result)
{
    Json rows = Json::array();
    rows.get_ref<Json::array_t&>().reserve(result.rows.size());
    for (auto& row : result.rows)
        rows.push_back(Json(std::move(row)));
    Json out = Json::object();
    out["columns"] = std::move(result.columns);
    out["rows"] = std::move(rows);
    out["affected"] = result.affected ? Json(*result.affected) : Json(nullptr);
    out["truncated"] = result.truncated;
    return out;
}

} // namespace velmora
