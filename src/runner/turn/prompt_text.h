#pragma once

#include <string>
#include <vector>

namespace velmora {

struct Inbox;

/// The owner's message as the member sees it: the text, followed by the attached files (each
/// joined to the work folder unless absolute) when there are any.
std::string owner_message_text(std::string const& work_folder, Inbox const& message);

/// The messages of a batch as one text: a single owner message as it is, otherwise one block per
/// message headed by its sender, the blocks separated by a blank line.
std::string batch_message_text(std::string const& work_folder, std::vector<Inbox> const& batch);

/// The prompt: the pieces (notices and carried-over context) and then the message text, each
/// separated by a blank line.
std::string join_prompt(std::vector<std::string> const& pieces, std::string const& message_text);

} // namespace velmora
