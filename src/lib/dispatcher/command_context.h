#pragma once

#include "base/json.h"
#include "base/result.h"
#include "desktop/app.h"
#include "lib/dispatcher/command_args.h"

#include <memory>
#include <string>

namespace velmora {

struct AppState;

/// What one command handler works with: the application handle, the call's arguments and the
/// shared state. A handler takes the state first (when it needs it), then reads its arguments
/// in order, so a command whose argument fails has no effect at all.
class CommandContext {
public:
    CommandContext(desktop::App app, std::string command, Json arguments);

    desktop::App const& app() const { return m_app; }
    CommandArgs const& args() const { return m_args; }

    /// The registered shared state; fails with the not-registered text before start-up ends.
    Result<std::shared_ptr<AppState>> state() const;

private:
    desktop::App m_app;
    CommandArgs m_args;
};

/// A command handler: one JSON value on success (null when the command gives none), or the
/// failure text the page shows as it stands.
using CommandFunction = Result<Json> (*)(CommandContext&);

/// A command that answers from a thread of its own: it reads its arguments, starts its work,
/// which answers `reply` when it ends, and returns at once. A failure it returns (an argument,
/// no thread) answers the call.
using CommandStart = Status (*)(CommandContext&, desktop::Reply const& reply);

} // namespace velmora
