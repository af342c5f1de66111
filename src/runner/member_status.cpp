/*
 * Turns live member statuses into JSON for the page. status_to_json writes one object per member
 * key, in the map's key order, and each object embeds the usage totals built by usage_to_json.
 */
#include "runner/member_status.h"

#include <cmath>

namespace velmora {

Json usage_to_json(TurnStats const& usage)
{
    Json object = Json::object();
    // JSON has no NaN or infinity, so a non-finite total is written as null.
    object["cost_usd"] = std::isfinite(usage.cost_usd) ? Json(usage.cost_usd) : Json(nullptr);
    object["input_tokens"] = usage.input_tokens;
    object["output_tokens"] = usage.output_tokens;
    object["turns"] = usage.turns;
    object["tool_calls"] = usage.tool_calls;
    return object;
}

Json status_to_json(MemberStatusSnapshot const& statuses)
{
    Json view = Json::object();
    for (auto const& [key, status] : statuses) {
        Json entry = Json::object();
        entry["running"] = status.running;
        entry["queued"] = status.queued;
        entry["usage"] = usage_to_json(status.usage);
        entry["model"] = status.model;
        view[key] = std::move(entry);
    }
    return view;
}

} // namespace velmora
