#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velmora {

/// A warm catalogue session's answers, each kept with the server's snapshot
/// (`pg_current_snapshot()`) of the statement that read it. A later statement that sees the very
/// same snapshot sees the same catalogue (no transaction has completed since, and the catalogue
/// changes only by transactions), so its answer is the kept one; any other snapshot asks again.
/// Bounded by `postgres_catalogue_cached_answers` entries and
/// `postgres_catalogue_cached_answer_bytes` bytes: the least recently used go first.
class PostgresCatalogueAnswerCache {
public:
    /// The snapshot the answer to `question` was kept with; empty when none is kept.
    std::string_view snapshot_of(std::string const& question);

    /// The answer kept for `question` at `snapshot`, or none.
    std::string const* answer_at(std::string const& question, std::string_view snapshot);

    /// Keeps `answer` for `question` at `snapshot`, in place of what was kept for it.
    void keep(std::string const& question, std::string snapshot, std::string answer);

private:
    struct Entry {
        std::string question;
        std::string snapshot;
        std::string answer;
        size_t bytes() const { return question.size() + snapshot.size() + answer.size(); }
    };

    void forget(std::list<Entry>::iterator entry);

    std::list<Entry> m_entries; // most recently used first
    std::unordered_map<std::string_view, std::list<Entry>::iterator> m_by_question;
    size_t m_bytes { 0 };
};

} // namespace velmora
