/*
 * Counts each caller's open calls under one mutex, bounded by `most`. claim raises a caller's
 * count and returns a Claim whose destruction or overwrite lowers it, erasing the caller at zero
 * so the map holds only callers with calls. Counts is shared, so a claim can outlive its
 * CallerCalls.
 */
#include "http_server/caller_calls.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace velmora {

struct CallerCalls::Counts {
    explicit Counts(size_t most)
        : most(most)
    {
    }

    size_t const most;
    std::mutex mutex;
    std::unordered_map<std::string, size_t> held; // callers that hold a call, and how many
};

CallerCalls::Claim::Claim(std::shared_ptr<Counts> counts, std::string caller)
    : m_counts(std::move(counts))
    , m_caller(std::move(caller))
{
}

CallerCalls::Claim& CallerCalls::Claim::operator=(Claim&& other) noexcept
{
    if (this != &other) {
        // The claim being overwritten gives its own count back first; the self check keeps a
        // self-move from releasing the claim it keeps.
        release();
        m_counts = std::move(other.m_counts);
        m_caller = std::move(other.m_caller);
    }
    return *this;
}

CallerCalls::Claim::~Claim() { release(); }

void CallerCalls::Claim::release()
{
    if (!m_counts)
        return;
    {
        std::lock_guard lock(m_counts->mutex);
        auto found = m_counts->held.find(m_caller);
        if (found != m_counts->held.end() && --found->second == 0)
            m_counts->held.erase(found);
    }
    // Cleared so that releasing twice, or releasing a moved-from claim, does nothing.
    m_counts.reset();
}

CallerCalls::CallerCalls(size_t most)
    : m_counts(std::make_shared<Counts>(most))
{
}

std::optional<CallerCalls::Claim> CallerCalls::claim(std::string const& caller)
{
    {
        std::lock_guard lock(m_counts->mutex);
        auto& held = m_counts->held[caller];
        if (held >= m_counts->most) {
            // The lookup above inserted a zero entry; with `most` zero it is erased so refusals
            // leave nothing behind.
            if (held == 0)
                m_counts->held.erase(caller);
            return std::nullopt;
        }
        ++held;
    }
    return Claim(m_counts, caller);
}

} // namespace velmora
