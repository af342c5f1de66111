/*
 * Relays messages between members of one project. The project and sender are copied out of the
 * configuration under its lock. The hop count comes from the sender's current run. Every recipient
 * is resolved before anything is logged, so one unknown name fails the whole send. Each recipient
 * then gets a log event and a queued message, with a copy to the boss. Once the hop count passes
 * the project's limit, the message is only logged as "held". `release_held` later sends a held
 * message with its hop count back at 0.
 */
#include "runner/relay.h"

#include "base/text.h"
#include "lib/app_state.h"
#include "runner/delivery.h"
#include "runner/event_log.h"
#include "runner/safe_name.h"
#include "base/unicode_case.h"

namespace velmora {

namespace {

struct Recipient {
    std::string id;
    std::string name;
};

std::string trim(std::string_view text)
{
    return trim_unicode_whitespace(text);
}

} // namespace

std::optional<Agent> find_member(std::vector<Agent> const& members, std::string_view query)
{
    // The query is trimmed, loses all leading "@"s and is lowercased; ids are compared with that
    // lowered text as it stands, names after lowering them too.
    auto trimmed = trim(query);
    std::string_view rest = trimmed;
    while (!rest.empty() && rest.front() == '@')
        rest.remove_prefix(1);
    auto wanted = to_lower_unicode(rest);
    for (auto const& agent : members) {
        if (agent.id == wanted || to_lower_unicode(agent.name) == wanted)
            return agent;
    }
    return std::nullopt;
}

Result<std::string> send_team_message(std::shared_ptr<AppState> const& state, std::string const& team_id,
    std::string const& sender_id, std::string_view to, std::string text_given)
{
    std::optional<Team> team;
    std::optional<Agent> sender;
    {
        auto config = state->config.lock();
        auto const* found = find_project(*config, team_id);
        if (!found)
            return make_error("ไม่พบทีม");
        // The project is copied so the config lock is released before logging and queuing, which
        // take their own locks.
        team = *found;
        for (auto const& agent : team->agents) {
            if (agent.id == sender_id) {
                sender = agent;
                break;
            }
        }
        if (!sender)
            return make_error("ไม่พบผู้ส่ง");
    }

    // Hop is 1 when the sender has no run entry; otherwise one more than the run's hop, held at
    // UINT32_MAX so it cannot wrap to 0 and escape the limit. Example: a run at hop 3 sends at hop
    // 4.
    uint32_t hop = 1;
    {
        auto runs = state->member_runs.lock();
        if (auto run = runs->find(member_key(team_id, sender_id)); run != runs->end())
            hop = run->second.hop == UINT32_MAX ? UINT32_MAX : run->second.hop + 1;
    }

    std::vector<Recipient> recipients;
    // "all" means every member except the sender; in a one-member project that leaves no
    // recipient.
    if (equals_ascii_nocase(trim(to), "all")) {
        for (auto const& agent : team->agents) {
            if (agent.id != sender_id)
                recipients.push_back({ agent.id, agent.name });
        }
    } else {
        std::string_view rest = to;
        for (;;) {
            auto comma = rest.find(',');
            auto piece = rest.substr(0, comma);
            auto trimmed = trim(piece);
            // "boss" is replaced by the boss id; naming the sender is accepted but skipped, so
            // sending only to oneself queues nothing.
            auto query = equals_ascii_nocase(trimmed, "boss") ? std::string_view(team->boss_id) : piece;
            auto match = find_member(team->agents, query);
            if (!match)
                return make_error("ไม่มีสมาชิกชื่อ '" + trimmed + "' ในทีม ใช้ list_team เพื่อดูชื่อ");
            if (match->id != sender_id)
                recipients.push_back({ match->id, match->name });
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    }

    SharedText const text(std::move(text_given));
    // The limit is at least 1: with `max_hops` 0 or 1, a message at hop 2 is held.
    uint32_t limit = team->max_hops <= 1 ? 1 : team->max_hops;
    bool held = hop > limit;
    std::string names;
    for (auto const& recipient : recipients) {
        Json data = Json::object();
        data["from"] = sender_id;
        data["to"] = recipient.id;
        data["hop"] = hop;
        // Held messages are still logged once per recipient, under kind "held", so the owner sees
        // each one.
        log_team_event(*state, team_id, sender_id, held ? "held" : "msg", text.str(), std::move(data));
        if (held)
            continue;
        enqueue_message(state, team_id, recipient.id,
            Inbox { .from = sender->name, .text = text, .hop = hop, .wake = true, .resumed = false, .attachments = {} });
        if (!names.empty())
            names += ", ";
        names += recipient.name;
        auto const& boss = team->boss_id;
        // The boss gets a copy unless `cc_mode` is "off", there is no boss, or the boss is the
        // sender or this recipient; the copy wakes the boss only in "wake" mode.
        if (team->cc_mode != "off" && !boss.empty() && boss != sender_id && boss != recipient.id) {
            enqueue_message(state, team_id, boss,
                Inbox { .from = "CC: " + sender->name + " → " + recipient.name,
                    .text = text,
                    .hop = hop,
                    .wake = team->cc_mode == "wake",
                    .resumed = false,
                    .attachments = {} });
        }
    }
    // With no recipients, the success text goes back with an empty name list.
    if (!recipients.empty() && held)
        return std::string("ข้อความถูกพักไว้ให้เจ้าของตรวจ (ส่งต่อกันเกินจำนวนรอบที่ตั้งไว้) อย่าส่งซ้ำ รอเจ้าของ");
    return "ส่งถึง " + names + " แล้ว";
}

Status release_held(std::shared_ptr<AppState> const& state, std::string const& team_id, std::string const& from,
    std::string const& to, std::string const& text)
{
    TRY(check_safe_name(team_id));
    // The display name falls back to the sender id when the project or member is gone.
    std::string name = from;
    {
        auto config = state->config.lock();
        if (auto const* team = find_project(*config, team_id)) {
            for (auto const& agent : team->agents) {
                if (agent.id == from) {
                    name = agent.name;
                    break;
                }
            }
        }
    }
    Json data = Json::object();
    data["from"] = from;
    data["to"] = to;
    data["hop"] = 0;
    data["released"] = true;
    log_team_event(*state, team_id, from, "msg", text, std::move(data));
    enqueue_message(state, team_id, to,
        Inbox { .from = std::move(name), .text = text, .hop = 0, .wake = true, .resumed = false, .attachments = {} });
    return Ok {};
}

} // namespace velmora
