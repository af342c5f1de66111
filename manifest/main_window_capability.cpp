/*
 * Builds the permission list for window "main" as plain strings: bare operation names, plus the
 * link opener limited to four URL schemes by joining each operation and pattern with a colon.
 */
#include "manifest/main_window_capability.h"

#include "desktop/channel/framework_op.h"

namespace velmora::manifest {

std::vector<std::string> main_window_capability()
{
    namespace op = desktop::framework_op;
    auto scoped = [](std::string_view operation, std::string_view pattern) {
        return std::string(operation) + ":" + std::string(pattern);
    };
    return {
        std::string(op::app_name),
        std::string(op::app_version),
        std::string(op::events_listen),
        std::string(op::events_unlisten),
        std::string(op::window_destroy),
        std::string(op::window_request_attention),
        std::string(op::window_set_badge),
        std::string(op::dialog_message),
        std::string(op::dialog_open),
        scoped(op::opener_open_url, "mailto:*"),
        scoped(op::opener_open_url, "tel:*"),
        scoped(op::opener_open_url, "http://*"),
        scoped(op::opener_open_url, "https://*"),
    };
}

} // namespace velmora::manifest
