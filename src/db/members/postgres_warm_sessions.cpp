#include "db/members/postgres_warm_sessions.h"

#include "base/hex.h"
#include "db/members/postgres_warm_session.h"
#include "db/query_bounds.h"
#include "db/query_time_limits.h"
#include "db/work_limits.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <openssl/sha.h>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;
using Session = std::unique_ptr<PostgresWarmSession>;

std::atomic<std::chrono::milliseconds::rep> idle_limit_ms {
    std::chrono::milliseconds(postgres_catalogue_session_idle_limit).count()
};

std::chrono::milliseconds idle_limit() { return std::chrono::milliseconds(idle_limit_ms.load()); }

// Everything that shapes a session: a saved connection changed in any of it, its password
// included, gets sessions of its own. The password is kept as its digest only.
std::string session_key(DbTarget const& target, std::chrono::milliseconds statement_limit)
{
    auto const& conn = target.conn;
    std::string key;
    for (auto const& part : { conn.host, std::to_string(conn.port), conn.user, conn.database, std::string(conn.tls ? "tls" : ""),
             std::to_string(statement_limit.count()) }) {
        key += part;
        key += '\0';
    }
    if (target.password) {
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<unsigned char const*>(target.password->data()), target.password->size(), digest);
        key += "password ";
        for (unsigned char byte : digest)
            append_hex_byte(key, byte);
    }
    return key;
}

struct Idle {
    Session session;
    Clock::time_point since;
    uint64_t generation;
};

// The warm sessions of one key.
struct Pool {
    std::vector<Idle> idle;  // the most recently used last
    size_t alive { 0 };      // idle, answering or being opened
    uint64_t generation { 0 }; // raised when the key's sessions are retired
    uint64_t failures { 0 };
    std::string last_failure;
};

struct Taken {
    Session session;
    uint64_t generation;
};

class WarmSessions {
public:
    WarmSessions()
        : m_on_application_end(application_end().on_end([this] { end(); }))
    {
    }

    Result<Taken> take(std::string const& key, DbTarget const& target, std::chrono::milliseconds statement_limit,
        Clock::time_point deadline, CallEnd* call)
    {
        // Set, under the lock, when nobody waits any more; taken outside it so that no lock of a
        // CallEnd is ever taken under this one.
        auto called_off = std::make_shared<bool>(false);
        auto wake = [this, called_off] {
            std::lock_guard guard(m_mutex);
            *called_off = true;
            m_changed.notify_all();
        };
        CallEnd::Subscription on_call_end;
        if (call)
            on_call_end = call->on_end(wake);
        auto on_application_end = application_end().on_end(wake);

        std::unique_lock lock(m_mutex);
        auto& pool = m_pools[key];
        auto failures_seen = pool.failures;
        while (true) {
            if (m_ended || *called_off)
                return make_error(std::string(cancelled_text));
            if (!pool.idle.empty()) {
                Taken taken { std::move(pool.idle.back().session), pool.idle.back().generation };
                pool.idle.pop_back();
                return taken;
            }
            if (pool.failures != failures_seen)
                return make_error(pool.last_failure);
            if (pool.alive < postgres_catalogue_sessions_per_connection) {
                ++pool.alive;
                open_in_background(key, target, statement_limit);
            }
            if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout && pool.idle.empty())
                return make_error("no warm catalogue session came free in time");
        }
    }

    void give_back(std::string const& key, Taken taken, bool reusable)
    {
        Session closing;
        {
            std::lock_guard guard(m_mutex);
            auto& pool = m_pools[key];
            if (reusable && !m_ended && taken.generation == pool.generation) {
                pool.idle.push_back({ std::move(taken.session), Clock::now(), taken.generation });
                start_sweeping();
            } else {
                --pool.alive;
                closing = std::move(taken.session);
            }
        }
        m_changed.notify_all();
        m_sweep.notify_all();
    }

    void retire(std::string const& key)
    {
        std::vector<Idle> closing;
        {
            std::lock_guard guard(m_mutex);
            auto found = m_pools.find(key);
            if (found == m_pools.end())
                return;
            ++found->second.generation;
            closing = take_idle(found->second);
        }
    }

    void idle_limit_changed() { m_sweep.notify_all(); }

private:
    static std::vector<Idle> take_idle(Pool& pool)
    {
        pool.alive -= pool.idle.size();
        return std::exchange(pool.idle, {});
    }

    // Opening takes round trips (and up to the connect limit on a server that does not answer),
    // so it runs on a thread of its own: the asking read waits for it only within its deadline,
    // and a session that opens after that is kept for the next one.
    void open_in_background(std::string const& key, DbTarget const& target, std::chrono::milliseconds statement_limit)
    {
        std::thread([this, key, target, statement_limit] {
            auto opened = PostgresWarmSession::open(target, statement_limit);
            Session closing;
            {
                std::lock_guard guard(m_mutex);
                auto& pool = m_pools[key];
                if (opened.ok() && !m_ended) {
                    pool.idle.push_back({ std::move(opened.value()), Clock::now(), pool.generation });
                    start_sweeping();
                } else {
                    --pool.alive;
                    if (opened.ok()) {
                        closing = std::move(opened.value());
                    } else {
                        ++pool.failures;
                        pool.last_failure = opened.error().message;
                    }
                }
            }
            m_changed.notify_all();
            m_sweep.notify_all();
        }).detach();
    }

    // Under the lock.
    void start_sweeping()
    {
        if (m_sweeping)
            return;
        m_sweeping = true;
        std::thread([this] { sweep(); }).detach();
    }

    // Closes the sessions that have waited unused for the idle while, until the application ends.
    void sweep()
    {
        std::unique_lock lock(m_mutex);
        while (!m_ended) {
            std::vector<Idle> closing;
            auto now = Clock::now();
            auto next = Clock::time_point::max();
            for (auto& [key, pool] : m_pools) {
                std::vector<Idle> kept;
                for (auto& idle : pool.idle) {
                    if (idle.since + idle_limit() <= now) {
                        closing.push_back(std::move(idle));
                        --pool.alive;
                    } else {
                        next = std::min(next, idle.since + idle_limit());
                        kept.push_back(std::move(idle));
                    }
                }
                pool.idle = std::move(kept);
            }
            if (!closing.empty()) {
                lock.unlock();
                closing.clear();
                lock.lock();
                continue;
            }
            if (next == Clock::time_point::max())
                m_sweep.wait(lock);
            else
                m_sweep.wait_until(lock, next);
        }
    }

    void end()
    {
        std::vector<Idle> closing;
        {
            std::lock_guard guard(m_mutex);
            m_ended = true;
            for (auto& [key, pool] : m_pools) {
                auto idle = take_idle(pool);
                std::move(idle.begin(), idle.end(), std::back_inserter(closing));
            }
        }
        m_changed.notify_all();
        m_sweep.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed; // a session came free, one failed to open, a wait was called off
    std::condition_variable m_sweep;   // the idle sessions or their limit changed
    std::map<std::string, Pool> m_pools;
    bool m_ended { false };
    bool m_sweeping { false };
    CallEnd::Subscription m_on_application_end;
};

// Never destroyed: detached threads use it until the process ends.
WarmSessions& warm_sessions()
{
    static auto* sessions = new WarmSessions;
    return *sessions;
}

} // namespace

std::string answer_on_warm_catalogue_session(DbTarget const& target, PostgresCatalogueAsked const& asked,
    Clock::time_point deadline, CallEnd* call, Clock::time_point session_by)
{
    auto statement_limit = current_member_query_time_limit();
    auto key = session_key(target, statement_limit);
    auto& sessions = warm_sessions();
    // A session the server dropped while it waited (a restart, an idle limit of the server's
    // own, the owner ending it) is replaced once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto taken = sessions.take(key, target, statement_limit, std::min(deadline, session_by), call);
        if (!taken.ok())
            return postgres_catalogue_failed_line(taken.error().message);
        auto answer = taken->session->answer(asked, deadline, call);
        bool lost = answer.connection_lost;
        sessions.give_back(key, std::move(taken.value()), answer.reusable);
        if (!lost)
            return std::move(answer.line);
    }
    return postgres_catalogue_failed_line("the warm catalogue session broke twice");
}

void retire_warm_catalogue_sessions(DbTarget const& target)
{
    warm_sessions().retire(session_key(target, current_member_query_time_limit()));
}

WarmCatalogueIdleLimitForTests::WarmCatalogueIdleLimitForTests(std::chrono::milliseconds limit)
{
    idle_limit_ms = limit.count();
    warm_sessions().idle_limit_changed();
}

WarmCatalogueIdleLimitForTests::~WarmCatalogueIdleLimitForTests()
{
    idle_limit_ms = std::chrono::milliseconds(postgres_catalogue_session_idle_limit).count();
    warm_sessions().idle_limit_changed();
}

} // namespace velmora
