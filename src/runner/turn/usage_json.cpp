/*
 * Turns a member's usage totals into a JSON object.
 */
#include "runner/turn/usage_json.h"

#include "runner/member_run.h"

#include <cmath>

namespace velmora {

Json usage_to_json(TurnStats const& usage)
{
    Json object = Json::object();
    // NaN or an infinite cost becomes null, because JSON numbers cannot hold them.
    object["cost_usd"] = std::isfinite(usage.cost_usd) ? Json(usage.cost_usd) : Json(nullptr);
    object["input_tokens"] = usage.input_tokens;
    object["output_tokens"] = usage.output_tokens;
    object["turns"] = usage.turns;
    object["tool_calls"] = usage.tool_calls;
    return object;
}

} // namespace velmora
