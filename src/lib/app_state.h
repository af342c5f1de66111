#pragma once

#include "base/guarded.h"
#include "config/records.h"
#include "desktop/app.h"
#include "project/project_run.h"
#include "runner/approval_types.h"
#include "runner/limits_types.h"
#include "runner/member_run.h"
#include "runner/save_rounds.h"
#include "secrets/password_cache.h"
#include "terminal/terminal_session.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

namespace velmora {

/// The one shared state of the running desktop application. Fields above the locks are set
/// once at start and never change; every other field carries its own lock or is atomic
/// (`log_lock` guards the appends to the log files). Take a lock, copy, release, then act;
/// where locks nest they follow the order in docs/ARCHITECTURE.md ("Shared state and locks").
/// Never hold a lock while spawning, waiting for or killing a process, or while emitting an
/// event.
struct AppState {
    desktop::App app;
    std::filesystem::path config_path;
    std::filesystem::path logs_dir;
    std::filesystem::path data_dir;
    std::string bridge_token; // hyphenated version-4 UUID
    std::string fs_token;     // 32 hexadecimal digits
    std::string exe_path;
    std::string path_env;

    Guarded<Config> config;
    Guarded<std::unordered_map<std::string, MemberRun>> member_runs;
    // The writes of pending.json, one at a time, each covering every change made before it.
    SaveRounds pending_saves;
    Guarded<std::set<std::string>> paused_teams;
    std::mutex log_lock;
    std::atomic<uint64_t> next_event_id { 0 };
    Guarded<uint16_t> bridge_port;
    Guarded<std::unordered_map<std::string, UsageLimit>> usage_limits;
    Guarded<std::unordered_map<std::string, PendingApproval>> pending_approvals;
    Guarded<std::unordered_map<std::string, ProjectRun>> project_runs;
    Guarded<std::unordered_map<std::string, TerminalSession>> terminal_sessions;
    // Locks itself, under no lock of this state; a password being stored takes the test copy's
    // secrets.json lock inside it.
    PasswordCache passwords;
    std::atomic<bool> shutting_down { false };
    // An unreadable config.json that start-up could not move aside; the next save moves it
    // first and is refused while it cannot, so the owner's original is never overwritten.
    std::atomic<bool> config_unreadable_in_place { false };

    explicit AppState(desktop::App handle) : app(std::move(handle)) {}
    AppState(AppState const&) = delete;
    AppState& operator=(AppState const&) = delete;
};

} // namespace velmora
