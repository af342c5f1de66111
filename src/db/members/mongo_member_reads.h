#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// What the member lists make of a MongoDB command text. Both texts are Thai, for the member,
/// and name the field, stage or collection they reached.
struct MongoMemberCheck {
    /// Set when the command carries what is not the project's data: a session or transaction
    /// field or another of the server's own arguments, or a pipeline stage that neither
    /// computes nor reads or writes a collection (the stages that show other clients or the
    /// server's state). Such a command runs nowhere, not even after the owner allows it.
    std::optional<std::string> runs_nowhere;
    /// Set when the command is no read by the lists: a command, field or stage off them, or a
    /// collection that is not the owner's. The owner's to allow on "ask".
    std::optional<std::string> not_read;
};

/// Reads a member's command as the server reads it (first key the command, escapes decoded)
/// against the lists of `mongo_member_reads.cpp`. The text's repeated keys and its database
/// are checked apart, before (`mongo_repeated_key`, `keep_mongo_command_in_database`); a text
/// that is not a JSON object yields neither text and is left to the classifier, which calls
/// it no read.
MongoMemberCheck check_mongo_member_command(std::string_view text);

} // namespace velmora
