#pragma once

#include "config/records.h"

#include <string_view>
#include <tuple>

namespace velmora::schema {

/// One field of a record: its JSON key and where it lives. The reader and the writers walk the
/// same tables, so the key order on disk, in the page's copy and in the array form of a record
/// can never drift apart.
template<typename Record, typename Member>
struct Field {
    std::string_view key;
    Member Record::*member;
    /// A further rule for values of the right type; none: every such value is taken.
    bool (*accepts)(Member const&) { nullptr };
    std::string_view expected; // what a refused value should have been, for the failure text
};

template<typename Record, typename Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member)
{
    return { key, member, nullptr, {} };
}

template<typename Record, typename Member>
constexpr Field<Record, Member> checked_field(std::string_view key, Member Record::*member,
    bool (*accepts)(Member const&), std::string_view expected)
{
    return { key, member, accepts, expected };
}

/// The record's name in failure texts and its fields in declaration order.
template<typename Record>
struct Schema;

template<>
struct Schema<DbConn> {
    static constexpr std::string_view name = "DbConn";
    static constexpr auto fields = std::make_tuple(field("id", &DbConn::id), field("name", &DbConn::name),
        field("kind", &DbConn::kind), field("path", &DbConn::path), field("host", &DbConn::host),
        field("port", &DbConn::port), field("user", &DbConn::user), field("database", &DbConn::database),
        field("tls", &DbConn::tls), field("ai", &DbConn::ai));
};

// `membership` is not among them: it is never written and never read (see `Membership`).
template<>
struct Schema<Agent> {
    static constexpr std::string_view name = "Agent";
    static constexpr auto fields = std::make_tuple(field("id", &Agent::id), field("name", &Agent::name),
        field("role", &Agent::role), field("provider", &Agent::provider), field("model", &Agent::model),
        field("effort", &Agent::effort), field("cwd", &Agent::cwd), field("permission", &Agent::permission),
        checked_field("color", &Agent::color, is_css_hex_colour, "a CSS hex colour"), field("mcp", &Agent::mcp), field("session_id", &Agent::session_id),
        field("session_account", &Agent::session_account), field("allowed_tools", &Agent::allowed_tools),
        field("fresh_since", &Agent::fresh_since), field("isolated", &Agent::isolated));
};

template<>
struct Schema<Team> {
    static constexpr std::string_view name = "Team";
    static constexpr auto fields = std::make_tuple(field("id", &Team::id), field("name", &Team::name),
        field("cwd", &Team::cwd), field("boss_id", &Team::boss_id), field("cc_mode", &Team::cc_mode),
        field("max_hops", &Team::max_hops), field("rules", &Team::rules), field("run_cmd", &Team::run_cmd),
        field("preview_url", &Team::preview_url), field("brief", &Team::brief), field("dbs", &Team::dbs),
        field("agents", &Team::agents));
};

template<>
struct Schema<McpServer> {
    static constexpr std::string_view name = "McpServer";
    static constexpr auto fields = std::make_tuple(field("id", &McpServer::id), field("name", &McpServer::name),
        field("command", &McpServer::command), field("args", &McpServer::args), field("env", &McpServer::env),
        field("url", &McpServer::url));
};

template<>
struct Schema<Account> {
    static constexpr std::string_view name = "Account";
    static constexpr auto fields = std::make_tuple(field("id", &Account::id),
        field("provider", &Account::provider), field("name", &Account::name), field("home", &Account::home));
};

template<>
struct Schema<Settings> {
    static constexpr std::string_view name = "Settings";
    static constexpr auto fields = std::make_tuple(field("claude_path", &Settings::claude_path),
        field("codex_path", &Settings::codex_path), field("accounts", &Settings::accounts),
        field("active_claude", &Settings::active_claude), field("active_codex", &Settings::active_codex),
        field("auto_failover", &Settings::auto_failover), field("ask_permission", &Settings::ask_permission));
};

template<>
struct Schema<Config> {
    static constexpr std::string_view name = "Config";
    static constexpr auto fields = std::make_tuple(field("teams", &Config::teams),
        field("mcp_servers", &Config::mcp_servers), field("settings", &Config::settings));
};

template<typename T>
concept IsRecord = requires { Schema<T>::name; };

} // namespace velmora::schema
