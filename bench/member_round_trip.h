#pragma once

// A member's smallest read end to end through the member reader beside the same read in this
// process, as members' reads ran before they had a reader of their own.

#include "db/db_host.h"

#include <string>

namespace velmora::bench {

/// Times `text` on connection `conn` of project "p1" in turn: through `member_db_query` (the
/// share check, the classification, a reader process) and through `run_query_cut` with the
/// members' bounds in this process, `runs` times each, once back to back (the spare reader may
/// still be loading when the next read takes it) and once paced as a member reads (the spare
/// waits loaded); then the reader step alone (`run_in_member_reader`). Prints the medians, the
/// median of the paired ratios and the difference; throws when a read fails.
void print_member_round_trip(DbHost& databases, std::string const& conn, std::string const& text, int runs);

} // namespace velmora::bench
