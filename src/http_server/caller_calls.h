#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace velmora {

/// How many calls each caller the server knows holds open at once: from its head (or, for a
/// caller its handler learns of from the body, from that moment) until it is answered, however
/// long that takes. Read and changed from the server's I/O thread and from handlers' threads.
class CallerCalls {
    struct Counts;

public:
    /// One call counted for its caller until the claim is dropped.
    class Claim {
    public:
        Claim(Claim&&) noexcept = default;
        Claim& operator=(Claim&&) noexcept;
        Claim(Claim const&) = delete;
        Claim& operator=(Claim const&) = delete;
        ~Claim();

        std::string const& caller() const { return m_caller; }

    private:
        friend class CallerCalls;
        Claim(std::shared_ptr<Counts> counts, std::string caller);
        void release();

        std::shared_ptr<Counts> m_counts; // outlives the server while a claim does
        std::string m_caller;
    };

    /// Each caller holds at most `most` calls.
    explicit CallerCalls(size_t most);

    /// Counts a call of `caller`; none when it holds as many as it may.
    std::optional<Claim> claim(std::string const& caller);

private:
    std::shared_ptr<Counts> m_counts;
};

} // namespace velmora
