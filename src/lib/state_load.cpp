#include "lib/state_load.h"

#include "base/clock.h"
#include "base/fs.h"
#include "config/config_file.h"
#include "base/text.h"
#include "base/uuid.h"
#include "config/record_reader.h"
#include "lib/app_state.h"
#include "lib/usage_totals.h"
#include "tools/login_path.h"

#include <chrono>
#include <cstdio>

namespace velmora {
namespace {

// A login shell that waits for input or hangs in its start-up files must not keep the window
// from ever opening; after this long the fallback search path is used.
constexpr std::chrono::seconds login_shell_timeout { 5 };

Result<Config> read_config(std::filesystem::path const& config_path)
{
    auto bytes = TRY(read_file(config_path));
    if (!is_valid_utf8(bytes))
        return make_error("the file is not valid UTF-8");
    return parse_config_text(bytes);
}

// A rename, not a copy: a copy needs free space, and a partial copy beside an original that the
// next save replaces would lose the owner's configuration. Returns whether it moved.
bool keep_aside(std::filesystem::path const& config_path, std::string const& reason)
{
    auto moved = set_config_aside(config_path);
    if (!moved.ok()) {
        // Saying "kept aside" here would be a lie the owner might rely on.
        std::fprintf(stderr, "config unreadable (%s); starting empty, original could not be kept aside (%s)\n",
            reason.c_str(), moved.error().message.c_str());
        return false;
    }
    std::fprintf(stderr, "config unreadable (%s); starting empty, original kept aside\n", reason.c_str());
    return true;
}

std::string executable_path()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

} // namespace

LoadedConfig load_config_or_default(std::filesystem::path const& config_path)
{
    std::error_code error;
    if (std::filesystem::status(config_path, error).type() == std::filesystem::file_type::not_found)
        return { default_config(), false };
    auto config = read_config(config_path);
    if (config.ok())
        return { std::move(config).value(), false };
    bool moved = keep_aside(config_path, config.error().message);
    return { default_config(), !moved };
}

std::shared_ptr<AppState> load_app_state(desktop::App app, std::filesystem::path const& data_dir)
{
    auto state = std::make_shared<AppState>(std::move(app));
    state->data_dir = data_dir;
    state->config_path = data_dir / "config.json";
    state->logs_dir = data_dir / "logs";

    auto loaded = load_config_or_default(state->config_path);
    *state->config.lock() = std::move(loaded.config);
    state->config_unreadable_in_place.store(loaded.unreadable_in_place);
    {
        auto runs = state->member_runs.lock();
        for (auto& [key, usage] : read_usage_totals(state->logs_dir))
            (*runs)[key].usage = usage;
    }
    state->next_event_id.store(now_epoch_ms() * 1000);
    state->bridge_token = uuid_v4_hyphenated();
    state->fs_token = uuid_v4_simple();
    state->exe_path = executable_path();
    state->path_env = capture_login_path(login_shell_timeout);
    return state;
}

} // namespace velmora
