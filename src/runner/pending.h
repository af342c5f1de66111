#pragma once

#include "base/json.h"
#include "base/result.h"
#include "runner/member_run.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct AppState;

/// Waiting and in-flight messages by member key, as `pending.json` holds them.
using PendingMessages = std::map<std::string, std::vector<Inbox>>;

/// A member's batch that was in flight when the file was saved: its messages lead the member's
/// entry, and a result the member logged under an event id of at least `since` ended it.
struct InFlightBatch {
    size_t count { 0 };
    uint64_t since { 0 };
};
using InFlightBatches = std::map<std::string, InFlightBatch>;

/// `pending.json` beside `config.json`.
std::filesystem::path pending_path(AppState const& state);

/// Rewrites `pending.json` from every member's in-flight batch (marked resumed, "system"
/// notices left out, each record also carrying "in_flight_since", the batch's first possible
/// event id) and queue. The file is replaced through a synced temporary file (0600,
/// always "pending.json.tmp", so a crash leaves at most that one behind for the next save to
/// replace), and saves are serialized from snapshot to rename, so a crash leaves a whole
/// snapshot and an older snapshot never replaces a newer one. Callers that ask at once share a
/// save (`SaveRounds`): each returns once a save that began after its call has ended, with its
/// outcome. The texts are shared with the queues and the file is written record by record, so
/// a save costs about one record beside the queues. Does nothing once the state is shutting
/// down. A failure leaves the old file and names the step that failed.
Status save_pending(AppState& state);

/// Replays `pending.json` once at start: every entry whose project and member still exist
/// becomes that member's queue, is noted with an `info` event and is woken. An in-flight batch
/// whose result is already in the project's log is left out: the crash came after its turn
/// finished, before the save that would have dropped it. A file that is missing or does not
/// parse restores nothing.
void resume_pending(std::shared_ptr<AppState> const& state);

/// The compact JSON form of one message, keys from, text, hop, wake, resumed, attachments.
Json inbox_to_json(Inbox const&);

/// Reads the text of `pending.json`; fails when any record is malformed, a required key is
/// missing or a key is given twice. With `in_flight`, also which leading records of each entry
/// were in flight (those carrying "in_flight_since"); entries without one are not listed.
Result<PendingMessages> parse_pending(std::string_view text, InFlightBatches* in_flight = nullptr);

} // namespace velmora
