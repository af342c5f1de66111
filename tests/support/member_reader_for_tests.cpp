// Linked into the test programs that run members' database reads: their executables live
// elsewhere than the application's, so they name the member reader this build made.

#include "db/members/member_reader_program.h"

namespace {

[[maybe_unused]] bool const named = [] {
    velmora::set_member_reader_program(VELMORA_BUILT_MEMBER_READER);
    return true;
}();

} // namespace
