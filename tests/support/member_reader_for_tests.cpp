// Linked into the test programs that run members' database reads: their executables live
// elsewhere than the application's, so they name the member reader this build made. They also
// give a member's read the tests' patience as its time limit instead of the members' ten
// seconds: a read a test expects to answer must not fail because a loaded machine took that
// long to start a sanitized reader and run it. A test of the limit itself sets the one it
// tests (`TimeLimitsForTests`) for its own life.

#include "db/members/member_reader_program.h"
#include "db/query_time_limits.h"
#include "db/work_limits.h"
#include "support/patience.h"

namespace {

[[maybe_unused]] bool const named = [] {
    velmora::set_member_reader_program(VELMORA_BUILT_MEMBER_READER);
    return true;
}();

[[maybe_unused]] velmora::TimeLimitsForTests const patient_limits { velmora::testing::patience,
    velmora::mongo_reply_time_limit };

} // namespace
