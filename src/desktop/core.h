#pragma once

#include "base/json.h"
#include "desktop/app.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velmora::desktop {

/// The framework's heart, shared by every `App` handle: the command handler, the state
/// registry, the ordered channel to the page, the task pool and the back end.
///
/// What a back end may call (always on the loop's thread):
class AppCore : public std::enable_shared_from_this<AppCore> {
public:
    virtual ~AppCore() = default;

    /// A command from the page, already checked to come from the application's own page.
    /// The reply goes back through `Backend::send_to_page` as {"id","ok","value"|"error"}.
    virtual void handle_command(uint64_t id, std::string name, Json args) = 0;

    /// The context the application was built from (identity, windows, capabilities).
    virtual AppContext const& context() const = 0;
};

} // namespace velmora::desktop
