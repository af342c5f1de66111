#pragma once

// A member's PostgreSQL read decided in this process as its member reader decides it: the
// catalogue question asked of the desktop's warm session for the connection (written and read
// in the pipes' form), on a thread of its own while the read's session opens, and the answers
// counted once the read's session shows the same role and search path.

#include "base/result.h"
#include "db/db_target.h"
#include "db/members/postgres_member_text.h"
#include "db/members/postgres_session_facts.h"

#include <future>
#include <memory>
#include <optional>
#include <string>

namespace velmora::bench {

class WarmVerdict {
public:
    /// Starts asking at once.
    WarmVerdict(DbTarget const& target, PostgresMemberText const& checked);

    /// Waits for the verdict: the refusal, or none for a read.
    Result<std::optional<std::string>> decided();

    /// For `QueryBounds::ready_postgres_read`: waits for the verdict; a refusal, or a warm
    /// session unlike the read's, fails the read.
    Status ready(PostgresSessionFacts const& own);

    struct Asking;

private:
    std::shared_ptr<Asking> m_asking;
    std::future<Result<std::optional<std::string>>> m_verdict;
};

} // namespace velmora::bench
