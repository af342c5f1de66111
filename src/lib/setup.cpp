#include "lib/setup.h"

#include "accounts/login_status.h"
#include "base/text.h"
#include "lib/app_state.h"
#include "lib/bridge_listener.h"
#include "lib/selftest_env.h"
#include "lib/service_threads.h"
#include "lib/state_load.h"
#include "runner/pending.h"
#include "runner/turn/turn_folder.h"
#include "sync/project_file.h"

#include <cstdio>
#include <cstdlib>

namespace velmora {
namespace {

Result<std::filesystem::path> choose_data_dir(desktop::App const& app)
{
    // Used as given: not created, not made absolute. Saves and log appends create it.
    if (auto chosen = env_text("VELMORA_DATA_DIR"))
        return std::filesystem::path(*chosen);
    return app.app_data_dir();
}

void set_up_window(desktop::App const& app)
{
    auto window = app.window("main");
    if (!window)
        return;
    if (env_text("VELMORA_HEADLESS"))
        window->hide();
    else if (env_text("VELMORA_DATA_DIR"))
        window->set_title("Velmora — TEST COPY");
}

void start_selftest_threads(std::shared_ptr<AppState> const& state)
{
    if (auto value = env_text("VELMORA_SELFTEST")) {
        if (auto message = parse_selftest_message(*value))
            start_selftest_message(std::move(*message), state);
    }
    if (auto value = env_text("VELMORA_AUTOAPPROVE"))
        start_auto_approve(parse_auto_approve(*value), state);
    if (auto value = env_text("VELMORA_SELFTEST_OPS"))
        start_selftest_ops(std::move(*value), state);
}

} // namespace

Status setup_hook(desktop::App& app)
{
    auto data_dir = TRY(choose_data_dir(app));
    std::shared_ptr<AppState> state = load_app_state(app, data_dir);

    auto listener = BridgeListener::bind_loopback();
    if (!listener.ok()) {
        std::fprintf(stderr, "bridge bind: %s\n", listener.error().message.c_str());
        std::_Exit(1);
    }
    uint16_t port = listener->port();
    start_bridge(std::move(listener).value(), state);
    *state->bridge_port.lock() = port;

    install_failover_login_check();
    start_limit_watcher(state);
    // Before the replay below can start a turn: every folder in there belongs to a dead run.
    remove_stale_turn_folders(state->data_dir);
    resume_pending(state);
    sync_project_files(state->config);
    set_up_window(app);
    start_selftest_threads(state);

    // Last: from here on page commands and the exit callback find the state, and every field
    // they read (the bridge port above all) is already set.
    app.manage(state);
    return Ok {};
}

} // namespace velmora
