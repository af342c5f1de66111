#pragma once

#include <mutex>
#include <utility>

namespace velmora {

/// A value that can only be reached while its own mutex is held, so every field of the shared
/// state carries its lock with it and no code can read it unlocked by accident.
template<typename T>
class Guarded {
public:
    class Locked {
    public:
        Locked(std::mutex& mutex, T& value) : m_lock(mutex), m_value(&value) {}
        T& operator*() { return *m_value; }
        T* operator->() { return m_value; }

    private:
        std::unique_lock<std::mutex> m_lock;
        T* m_value;
    };

    Guarded() = default;
    explicit Guarded(T value) : m_value(std::move(value)) {}

    Locked lock() { return Locked(m_mutex, m_value); }

    /// Copies the value under the lock; the common "copy, unlock, then act" step.
    T copy()
    {
        std::lock_guard guard(m_mutex);
        return m_value;
    }

private:
    std::mutex m_mutex;
    T m_value {};
};

} // namespace velmora
