#include "runner/approvals.h"

#include "base/text.h"

#include "base/clock.h"
#include "base/uuid.h"
#include "desktop/app.h"
#include "lib/app_state.h"
#include "parse/truncate_json.h"
#include "runner/event_log.h"
#include "runner/persist_config.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace velmora {
namespace {

constexpr size_t args_max_chars = 6000;
constexpr std::string_view always_prefix = "always:";

Agent* find_member(Config& config, std::string_view team, std::string_view agent)
{
    auto* project = find_project(config, team);
    if (!project)
        return nullptr;
    for (auto& member : project->agents) {
        if (member.id == agent)
            return &member;
    }
    return nullptr;
}

// A prefix rule vouches for one program run with plain arguments. Refusing a list of known
// operators never ends (zsh alone runs code from "=(…)", "<(…)" and glob qualifiers such as
// "*(e:…:)"), so the arguments may only hold characters that do nothing in any shell the owner
// may use: letters and digits of any script, blanks, quotes and a few harmless marks. "$",
// brackets, "\", "!", "#", "^", tabs and line breaks, and every operator, go back to the owner.
bool is_plain_argument_text(std::string_view text)
{
    constexpr std::string_view marks = " -_./,:=+@%~*?'\"";
    // Bytes above ASCII belong to whole characters (the request was valid JSON, so valid UTF-8),
    // and no shell reads such a character as an operator.
    return std::all_of(text.begin(), text.end(), [&](char c) {
        auto byte = static_cast<unsigned char>(c);
        bool ascii_alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        return byte >= 0x80 || ascii_alnum || marks.find(c) != std::string_view::npos;
    });
}

bool prefix_rule_allows(std::string_view rule, Json const& input)
{
    constexpr std::string_view head = "Bash(";
    constexpr std::string_view tail = ":*)";
    if (rule.size() < head.size() + tail.size() || !rule.starts_with(head) || !rule.ends_with(tail))
        return false;
    auto prefix = rule.substr(head.size(), rule.size() - head.size() - tail.size());
    std::string_view command;
    if (input.is_object()) {
        if (auto found = input.find("command"); found != input.end() && found->is_string())
            command = found->get_ref<std::string const&>();
    }
    command = trim_start_unicode_whitespace(command);
    if (command == prefix)
        return true;
    if (!command.starts_with(prefix) || !command.substr(prefix.size()).starts_with(' '))
        return false;
    return is_plain_argument_text(command.substr(prefix.size()));
}

constexpr char withdrawn_note[] = "ถอนคำขอแล้ว: คำสั่งของสมาชิกจบไปก่อนเจ้าของตอบ";

// Takes the entry of `id` off the owner's list: whoever takes it answers it. None when it was
// answered or withdrawn already.
std::optional<PendingApproval> take_pending(AppState& state, std::string const& id)
{
    auto pending = state.pending_approvals.lock();
    auto found = pending->find(id);
    if (found == pending->end())
        return std::nullopt;
    std::optional<PendingApproval> entry(std::move(found->second));
    pending->erase(found);
    return entry;
}

Json approval_data(std::string const& id, char const* state_text)
{
    Json data = Json::object();
    data["id"] = id;
    data["state"] = state_text;
    return data;
}


} // namespace

bool standing_rules_allow(std::vector<std::string> const& rules, std::string_view tool, Json const& input)
{
    for (auto const& rule : rules) {
        if (rule == tool)
            return true;
        if (tool == "Bash" && prefix_rule_allows(rule, input))
            return true;
    }
    return false;
}

std::string ask_approval(AppState& state, std::string const& team, std::string const& agent, std::string const& tool,
    Json input, StandingRules rules, ApprovalDone done)
{
    if (rules == StandingRules::Apply) {
        std::vector<std::string> allowed;
        {
            auto config = state.config.lock();
            if (auto* member = find_member(*config, team, agent))
                allowed = member->allowed_tools;
        }
        if (standing_rules_allow(allowed, tool, input)) {
            done({ true, "" });
            return {};
        }
    }

    auto id = uuid_v4_simple();
    Json request = Json::object();
    request["id"] = id;
    request["team"] = team;
    request["agent"] = agent;
    request["tool"] = tool;
    request["args"] = truncate_json(input, args_max_chars);
    request["ts"] = now_epoch_ms();
    // A tool call's input may run to megabytes; the owner is shown its cut form only.
    input = nullptr;
    Json waiting = approval_data(id, "pending");
    waiting["args"] = request["args"];

    // Logged before anyone can answer it: the answer is logged by whoever gives it, and the page
    // pairs the two in the log's order.
    log_team_event(state, team, agent, "approval", tool, std::move(waiting));
    // However it ends, the end is logged (kind "approval", the tool's name as text) before the
    // call is told.
    ApprovalReply reply([&state, team, agent, tool, id, done = std::move(done)](ApprovalAnswer answer, char const* ended) {
        Json data = approval_data(id, ended);
        data["note"] = answer.note;
        log_team_event(state, team, agent, "approval", tool, std::move(data));
        done(std::move(answer));
    });
    state.pending_approvals.lock()->insert_or_assign(id,
        PendingApproval { .reply = std::move(reply), .team = team, .agent = agent, .request = std::move(request) });
    emit_approvals(state.app, list_pending_approvals(state));
    return id;
}

void withdraw_approval(AppState& state, std::string const& id)
{
    auto entry = take_pending(state, id);
    if (!entry)
        return;
    entry->reply.send({ false, withdrawn_note }, "withdrawn");
    entry.reset();
    emit_approvals(state.app, list_pending_approvals(state));
}

void answer_approval(AppState& state, std::string const& id, std::string_view decision, std::string const& note)
{
    auto entry = take_pending(state, id);
    if (!entry)
        return;

    if (decision.size() >= always_prefix.size() && decision.starts_with(always_prefix)) {
        std::string rule(decision.substr(always_prefix.size()));
        {
            auto config = state.config.lock();
            if (auto* member = find_member(*config, entry->team, entry->agent)) {
                auto& rules = member->allowed_tools;
                if (std::find(rules.begin(), rules.end(), rule) == rules.end())
                    rules.push_back(std::move(rule));
            }
        }
        persist_config(state);
    }

    if (decision == "deny")
        entry->reply.send({ false, note.empty() ? std::string("เจ้าของไม่อนุญาต") : note }, "denied");
    else
        entry->reply.send({ true, note }, "allowed");
    entry.reset();

    emit_approvals(state.app, list_pending_approvals(state));
}

std::vector<Json> list_pending_approvals(AppState& state)
{
    std::vector<Json> requests;
    auto pending = state.pending_approvals.lock();
    requests.reserve(pending->size());
    for (auto const& [id, approval] : *pending)
        requests.push_back(approval.request);
    return requests;
}

void emit_approvals(desktop::App const& app, std::vector<Json> const& requests)
{
    app.emit("approvals", Json(requests));
}

void auto_approve_loop(std::shared_ptr<AppState> state, std::string decision, uint64_t delay_ms)
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        auto requests = list_pending_approvals(*state);
        if (requests.empty())
            continue;
        if (delay_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        for (auto const& request : requests)
            answer_approval(*state, request["id"].get<std::string>(), decision, "selftest");
    }
}

} // namespace velmora
