/*
 * Keeps each catalogue answer with the snapshot it was read at, in a list ordered by recent use
 * and a map from question to list node. A hit moves the entry to the front, and keep drops entries
 * from the back until both the count and byte bounds allow the new one.
 */
#include "db/members/postgres_catalogue_answer_cache.h"

#include "db/work_limits.h"

namespace velmora {

std::string_view PostgresCatalogueAnswerCache::snapshot_of(std::string const& question)
{
    auto found = m_by_question.find(question);
    return found == m_by_question.end() ? std::string_view() : std::string_view(found->second->snapshot);
}

std::string const* PostgresCatalogueAnswerCache::answer_at(std::string const& question, std::string_view snapshot)
{
    auto found = m_by_question.find(question);
    if (found == m_by_question.end() || found->second->snapshot != snapshot)
        return nullptr;
    // splice relinks the node without invalidating iterators, so the map's iterator and its
    // string_view key stay valid.
    m_entries.splice(m_entries.begin(), m_entries, found->second);
    return &found->second->answer;
}

void PostgresCatalogueAnswerCache::keep(std::string const& question, std::string snapshot, std::string answer)
{
    // The old entry goes first, so it never counts against the bounds, and an answer too large to
    // keep leaves none kept for the question.
    if (auto found = m_by_question.find(question); found != m_by_question.end())
        forget(found->second);
    Entry entry { question, std::move(snapshot), std::move(answer) };
    if (entry.bytes() > postgres_catalogue_cached_answer_bytes)
        return;
    while (!m_entries.empty()
        && (m_entries.size() >= postgres_catalogue_cached_answers
            || m_bytes + entry.bytes() > postgres_catalogue_cached_answer_bytes))
        forget(std::prev(m_entries.end()));
    m_bytes += entry.bytes();
    m_entries.push_front(std::move(entry));
    // The key views the list node's own question, which lives as long as the node.
    m_by_question.emplace(m_entries.front().question, m_entries.begin());
}

void PostgresCatalogueAnswerCache::forget(std::list<Entry>::iterator entry)
{
    m_bytes -= entry->bytes();
    // The map entry goes before the node, since its key views the node's question.
    m_by_question.erase(entry->question);
    m_entries.erase(entry);
}

} // namespace velmora
