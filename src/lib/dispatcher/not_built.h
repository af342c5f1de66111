#pragma once

#include "lib/dispatcher/command_context.h"

namespace velmora {

/// The answer of a command whose subsystem this build does not have yet.
inline constexpr char not_built_text[] = "ยังไม่รองรับคำสั่งนี้ในรุ่นนี้";

/// Fails with `not_built_text`.
inline Result<Json> not_built(CommandContext&)
{
    return make_error(not_built_text);
}

} // namespace velmora
