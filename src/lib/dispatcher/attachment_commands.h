#pragma once

#include "lib/dispatcher/command_context.h"

namespace velmora {

// Page command handlers of the owner's attachments.

/// `save_attachment` {team, name, data}: the project-relative path of the stored file.
Result<Json> save_attachment_command(CommandContext&);

/// `import_attachment` {team, path}: the project-relative path of the file or of its copy.
Result<Json> import_attachment_command(CommandContext&);

} // namespace velmora
