#pragma once

namespace velmora {

/// Raises this process's soft limit on open descriptors to its hard limit: a desktop session
/// often starts programs with a soft limit of 1024, which a few hundred local callers would use
/// up. The servers size their connection limits from the raised limit.
void raise_descriptor_limit();

} // namespace velmora
