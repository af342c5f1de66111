#include "db/members/member_reader_liveness.h"

#include <fstream>
#include <iterator>
#include <string>
#include <sys/prctl.h>

namespace velmora {
namespace {

// At most 15 characters, the kernel's `comm`; the executable's own name is cut to
// "velmora-member-" there, so this one cannot be mistaken for it.
constexpr char loaded_name[] = "velmora-loaded";

} // namespace

void mark_member_reader_loaded() { ::prctl(PR_SET_NAME, loaded_name, 0, 0, 0); }

bool member_reader_can_run(pid_t pid)
{
    // "<pid> (<comm>) <state> …": the comm is read up to the last ")", since a name could hold one.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto open = text.find('(');
    auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open || close + 2 >= text.size())
        return false;
    if (text.compare(open + 1, close - open - 1, loaded_name) != 0)
        return false;
    // Running, sleeping, or in a short uninterruptible wait; never T (stopped), t (traced),
    // Z (exited, unreaped) or X.
    char state = text[close + 2];
    return state == 'R' || state == 'S' || state == 'D';
}

} // namespace velmora
