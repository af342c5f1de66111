#include "lib/app_updater.h"

#include "base/text.h"
#include "desktop/core.h"
#include "desktop/relaunch.h"
#include "manifest/app_manifest.h"
#include "update/https_client.h"
#include "update/updater.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto progress_interval = std::chrono::milliseconds(120);
// Long enough for the answer and the last event to reach the page before the application ends.
constexpr auto restart_delay = std::chrono::milliseconds(800);

std::atomic<bool> update_in_progress { false };

// Where the application was started from; read once, before any update can replace the files
// (after which the system reports the old executable as deleted).
std::filesystem::path const& started_executable()
{
    static std::filesystem::path const path = desktop::current_executable();
    return path;
}

// The settings the build was made with. A test copy (VELMORA_DATA_DIR set) may name another
// address in VELMORA_UPDATE_URL; the key stays the build's.
Result<UpdaterSettings> updater_settings()
{
    Json manifest = manifest::updater_settings();
    UpdaterSettings settings;
    for (auto const& endpoint : manifest["endpoints"])
        settings.endpoints.push_back(endpoint.get<std::string>());
    settings.pubkey = manifest["pubkey"].get<std::string>();
    settings.require_signed_version = manifest["requireSignedVersion"].get<bool>();
    if (env_text("VELMORA_DATA_DIR")) {
        if (auto url = env_text("VELMORA_UPDATE_URL")) {
            if (auto valid = check_url(*url); !valid)
                return make_error("VELMORA_UPDATE_URL: " + valid.error().message);
            settings.endpoints = { *url };
        }
    }
    return settings;
}

struct Check {
    UpdaterSettings settings;
    CheckOutcome outcome;
};

Result<Check> build_and_check(desktop::App const& app)
{
    auto settings = TRY(updater_settings());
    auto target = TRY(this_machine(app.core()->context().version));
    auto outcome = TRY(check_for_update(settings, target));
    return Check { std::move(settings), std::move(outcome) };
}

void emit_progress(desktop::App const& app, uint64_t done, std::optional<uint64_t> total)
{
    Json payload = Json::object();
    payload["state"] = "download";
    payload["done"] = done;
    payload["total"] = total ? Json(*total) : Json(nullptr);
    app.emit("update", std::move(payload));
}

void restart_after_update(desktop::App app)
{
    std::thread([app = std::move(app)] {
        std::this_thread::sleep_for(restart_delay);
        app.restart();
    }).detach();
}

// Clears the flag on every way out of an installation.
struct InProgress {
    ~InProgress() { update_in_progress.store(false); }
};

} // namespace

Result<Json> check_for_update_command(desktop::App const& app)
{
    auto check = TRY(build_and_check(app));
    Json answer = Json::object();
    answer["current"] = app.core()->context().version;
    answer["available"] = false;
    if (std::holds_alternative<UpdatesSwitchedOff>(check.outcome))
        answer["disabled"] = true;
    if (auto* release = std::get_if<Release>(&check.outcome)) {
        answer["available"] = true;
        answer["version"] = release->version;
        answer["notes"] = release->notes;
        answer["date"] = release->date_ms ? Json(*release->date_ms) : Json(nullptr);
    }
    return answer;
}

Result<Json> install_update_command(desktop::App const& app)
{
    if (update_in_progress.exchange(true))
        return make_error("กำลังอัปเดตอยู่แล้ว");
    std::optional<Release> release;
    {
        InProgress clear_on_return;
        auto installation = find_installation(started_executable(), app.core()->context().identifier + ".desktop");
        auto check = TRY(build_and_check(app));
        auto* offered = std::get_if<Release>(&check.outcome);
        if (!offered)
            return make_error("ใช้รุ่นล่าสุดอยู่แล้ว");
        // Known only now that there is something to install: a build folder cannot be updated.
        if (!installation)
            return installation.release_error();

        uint64_t done = 0;
        auto last_progress = Clock::now();
        InstallProgress progress {
            .on_chunk =
                [&](size_t chunk, std::optional<uint64_t> total) {
                    done += chunk;
                    if (Clock::now() - last_progress < progress_interval)
                        return;
                    emit_progress(app, done, total);
                    last_progress = Clock::now();
                },
            .on_downloaded = [&] { app.emit("update", Json { { "state", "install" } }); },
        };
        TRY(download_and_install(*offered, check.settings, *installation, progress));
        release = std::move(*offered);
    }
    app.emit("update", Json { { "state", "restart" }, { "version", release->version } });
    restart_after_update(app);
    return Json(nullptr);
}

} // namespace velmora
