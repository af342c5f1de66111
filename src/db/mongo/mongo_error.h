#pragma once

#include <string>

typedef struct _bson_t bson_t;
typedef struct _bson_error_t bson_error_t;

namespace velmora {

/// The display text of a MongoDB client error: its kind, the client's or server's message, the
/// server's error code and name, and its labels, from the error and (when the server answered)
/// its reply, e.g. "Command failed: no such command: 'x' (code 59, CommandNotFound)".
std::string db_error_text(bson_error_t const& error, bson_t const* reply = nullptr);

} // namespace velmora
