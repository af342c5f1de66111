#pragma once

#include "base/json.h"
#include "base/result.h"
#include "config/records.h"

#include <string_view>
#include <vector>

namespace velmora {

/// Reads the text of config.json as a configuration. A key given twice in one record, a value of
/// the wrong type or width, an unknown provider or anything after the document fails the whole
/// read with one text that ends with " at line L column C".
Result<Config> parse_config_text(std::string_view text);

/// Reads an already parsed value (the page's copy of the configuration) by the same rules;
/// failures carry no position.
Result<Config> config_from_json(Json const& value);

/// Reads each value as a database connection, in order, leaving out every value that fails.
std::vector<DbConn> deserialize_db_conn(std::vector<Json> const& values);

} // namespace velmora
