#pragma once

#include "peak_memory.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_TEST_ASAN 1
#endif
#endif

#ifdef VELMORA_TEST_ASAN
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(void const volatile*, size_t),
    void (*free_hook)(void const volatile*));
extern "C" size_t __sanitizer_get_allocated_size(void const volatile* pointer);
#endif

namespace velmora::testing {

/// How far the memory this process holds rose at its peak while watched, in a way that means the
/// same on every build. Without sanitizers that is the resident peak (`PeakMemory`). Under
/// AddressSanitizer the resident peak counts every allocation ever made, since freed memory waits
/// in its quarantine, so there it is the most heap held at once above the start, counted by the
/// allocator's own hooks (stacks are not counted there).
class CheckPeak {
public:
    CheckPeak()
    {
#ifdef VELMORA_TEST_ASAN
        static bool const installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
        m_measured = installed;
        s_peak = s_live.load();
        m_start = s_live.load();
        s_watching = true;
#else
        m_measured = m_resident.reset();
#endif
    }
    ~CheckPeak()
    {
#ifdef VELMORA_TEST_ASAN
        s_watching = false;
#endif
    }
    CheckPeak(CheckPeak const&) = delete;
    CheckPeak& operator=(CheckPeak const&) = delete;

    /// Whether this build can measure it (the kernel took the reset, or the hooks went in).
    bool measured() const { return m_measured; }

    /// MiB the peak rose above the start.
    double rise_mib() const
    {
#ifdef VELMORA_TEST_ASAN
        return double(s_peak.load() - m_start) / (1 << 20);
#else
        return m_resident.rise_mib();
#endif
    }

    /// MiB held now above the start: what the watched work kept rather than let go.
    double held_mib() const
    {
#ifdef VELMORA_TEST_ASAN
        return double(s_live.load() - m_start) / (1 << 20);
#else
        return m_resident.held_mib();
#endif
    }

private:
    bool m_measured { false };
#ifdef VELMORA_TEST_ASAN
    static void on_malloc(void const volatile*, size_t size)
    {
        auto live = s_live.fetch_add(int64_t(size)) + int64_t(size);
        if (!s_watching)
            return;
        for (auto peak = s_peak.load(); live > peak && !s_peak.compare_exchange_weak(peak, live);) { }
    }
    static void on_free(void const volatile* pointer) { s_live.fetch_sub(int64_t(__sanitizer_get_allocated_size(pointer))); }

    static inline std::atomic<int64_t> s_live { 0 };
    static inline std::atomic<int64_t> s_peak { 0 };
    static inline std::atomic<bool> s_watching { false };
    int64_t m_start { 0 };
#else
    PeakMemory m_resident;
#endif
};

} // namespace velmora::testing
