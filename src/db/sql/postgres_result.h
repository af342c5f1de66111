#pragma once

#include <libpq-fe.h>
#include <memory>

namespace velmora {

struct PgResultClear {
    void operator()(PGresult* result) const { PQclear(result); }
};

/// A libpq result, cleared when its holder goes.
using PgResult = std::unique_ptr<PGresult, PgResultClear>;

} // namespace velmora
