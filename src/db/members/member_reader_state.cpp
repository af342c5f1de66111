#include "db/members/member_reader_state.h"

#include <fstream>
#include <iterator>
#include <string>

namespace velmora {

bool member_reader_can_run(pid_t pid)
{
    // "<pid> (<comm>) <state> …": the state follows the last ")", since a name could hold one.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size())
        return false;
    char state = text[close + 2];
    return state == 'R' || state == 'S' || state == 'D';
}

} // namespace velmora
