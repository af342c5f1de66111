#pragma once

// The member reader the desktop keeps started for the next read loads its libraries and readies
// its check after a read has answered. A benchmark that times a member's read beside other work
// waits for it first, so that no contender pays for that loading: reads as members make them
// come seconds apart, each finding the spare waiting.

namespace velmora::bench {

/// Waits (up to 10 s) until a member reader of this process waits on its input for a request.
void wait_for_the_spare_member_reader();

} // namespace velmora::bench
