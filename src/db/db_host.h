#pragma once

#include "base/json.h"
#include "config/records.h"
#include "db/call_end.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// Whether a member's standing rules may pass a write without asking the owner.
enum class StandingRuleChoice { Apply, Skip };

/// The owner's answer to a member's write: whether it may run, else the owner's note (may be
/// empty).
struct OwnerAnswer {
    bool allowed { false };
    std::string note;
};

/// What the database module needs of the application that holds it, which implements this over
/// its own state and passes it in: the module stands below the application and knows nothing of
/// its state, its keyring or its approvals.
class DbHost {
public:
    /// Reads a project's saved connections (in the owner's order) and its folder.
    using ProjectReader = std::function<void(std::vector<DbConn> const& dbs, std::string const& project_dir)>;

    virtual ~DbHost() = default;

    /// Calls `read` with the connections and folder of project `team` while the configuration
    /// lock is held, so `read` only copies what it needs. False, without a call, when there is
    /// no such project.
    virtual bool read_project(std::string_view team, ProjectReader const& read) = 0;

    /// The password stored for a saved connection, none when none is stored or the store cannot
    /// be read. It may wait for the keyring: call it with no lock held.
    virtual std::optional<std::string> stored_password(DbConn const& conn) = 0;

    /// Asks the owner whether member `agent` of project `team` may run the call `input` under the
    /// tool name `tool`, passing it at once when `rules` is Apply and one of the member's
    /// standing rules allows it. Never waits: `answered` receives the answer once, on a thread
    /// where the member's work may go on (never the owner's: the owner answers on the main
    /// thread), without a time limit. When `call` ends first, the request is withdrawn and
    /// refused.
    virtual void ask_owner(std::string const& team, std::string const& agent, std::string const& tool, Json input,
        StandingRuleChoice rules, CallEnd* call, std::function<void(OwnerAnswer)> answered)
        = 0;
};

} // namespace velmora
