#pragma once

#include "base/json.h"

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace velmora {

/// How a picked member of a JSON object is kept.
enum class PickedAs {
    Text, // kept when it is a string; any other value reads as null and costs nothing
    Value, // kept as whatever JSON value it is, built within the value bound
};

struct JsonMemberPick {
    std::string_view key;
    PickedAs as;
};

struct PickedMembers {
    enum class Outcome {
        Picked,
        NotAnObject, // no JSON, its top no object, or nested beyond `max_peer_json_depth`
        TooManyValues, // the Value members held more values than allowed
    };
    Outcome outcome { Outcome::NotAnObject };
    std::vector<Json> values; // one per pick, in the order of the picks; null when missing
};

/// Reads the members named by `picks` from the top object of a peer's JSON text without
/// building the rest: every other member is skipped as it is read, so padding costs a walk and
/// no memory. Value members hold at most `max_values` values between them. As when the text is
/// parsed whole, the last of repeated keys counts.
PickedMembers pick_json_members(std::string_view text, std::span<JsonMemberPick const> picks, size_t max_values = 0);

} // namespace velmora
