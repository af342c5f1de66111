#include "member_reader/allocation_failure.h"

#include "member_reader/memory_limit.h"

#include <atomic>
#include <cstddef>

namespace velmora {
namespace {

std::atomic<bool> refused { false };

} // namespace

bool is_allocation_failure(std::string_view failure)
{
    for (std::string_view phrase : { "out of memory", "cannot allocate memory" }) {
        if (failure.find(phrase) != std::string_view::npos)
            return true;
    }
    return false;
}

bool allocation_was_refused() { return refused.load(std::memory_order_relaxed); }

} // namespace velmora

#ifndef VELMORA_ADDRESS_SANITIZER
// The reader's own allocation functions, which the libraries it loads bind to before the C
// library's: each passes the request on to the C library's allocator, unchanged, and notes a
// refusal. The C library's free and aligned allocations serve the same heap.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);

void* malloc(std::size_t size) noexcept
{
    void* block = __libc_malloc(size);
    if (!block && size != 0)
        velmora::refused.store(true, std::memory_order_relaxed);
    return block;
}

void* calloc(std::size_t count, std::size_t size) noexcept
{
    void* block = __libc_calloc(count, size);
    if (!block && count != 0 && size != 0)
        velmora::refused.store(true, std::memory_order_relaxed);
    return block;
}

void* realloc(void* block, std::size_t size) noexcept
{
    void* moved = __libc_realloc(block, size);
    if (!moved && size != 0)
        velmora::refused.store(true, std::memory_order_relaxed);
    return moved;
}
}
#endif
