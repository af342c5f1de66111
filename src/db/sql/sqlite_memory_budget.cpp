#include "db/sql/sqlite_memory_budget.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <sqlite3.h>

namespace velmora {
namespace {

// Before each allocation: its size and the budget it was charged to (0: none). Sixteen bytes
// keep the block as aligned as malloc's.
struct alignas(16) BlockHead {
    uint64_t size;
    uint64_t budget;
};

// The budget of this thread; a fresh id per budget, so that a block charged to an earlier one
// is never credited to a later one.
struct ThreadBudget {
    uint64_t id { 0 };
    size_t limit { 0 };
    size_t used { 0 };
    bool exceeded { false };
};

thread_local ThreadBudget current;
std::atomic<uint64_t> next_budget_id { 1 };

BlockHead* head_of(void* block) { return static_cast<BlockHead*>(block) - 1; }

// Whether `bytes` more fit the current budget; a refusal is remembered.
bool fits(size_t already, size_t bytes)
{
    if (current.id == 0)
        return true;
    if (bytes > current.limit || already > current.limit - bytes) {
        current.exceeded = true;
        return false;
    }
    return true;
}

void* counted_malloc(int bytes)
{
    auto size = static_cast<size_t>(bytes);
    if (!fits(current.used, size))
        return nullptr;
    auto* head = static_cast<BlockHead*>(std::malloc(sizeof(BlockHead) + size));
    if (!head)
        return nullptr;
    *head = { size, current.id };
    current.used += current.id ? size : 0;
    return head + 1;
}

void counted_free(void* block)
{
    if (!block)
        return;
    BlockHead* head = head_of(block);
    if (head->budget != 0 && head->budget == current.id)
        current.used -= head->size;
    std::free(head);
}

void* counted_realloc(void* block, int bytes)
{
    auto size = static_cast<size_t>(bytes);
    BlockHead* head = head_of(block);
    bool charged_here = head->budget != 0 && head->budget == current.id;
    size_t others = current.used - (charged_here ? head->size : 0);
    if (!fits(others, size))
        return nullptr;
    auto* moved = static_cast<BlockHead*>(std::realloc(head, sizeof(BlockHead) + size));
    if (!moved)
        return nullptr;
    *moved = { size, current.id };
    if (current.id)
        current.used = others + size;
    return moved + 1;
}

int counted_size(void* block) { return static_cast<int>(head_of(block)->size); }

int rounded_up(int bytes) { return (bytes + 7) & ~7; }

int no_set_up(void*) { return SQLITE_OK; }
void no_shut_down(void*) { }

bool install()
{
    static sqlite3_mem_methods const methods {
        counted_malloc, counted_free, counted_realloc, counted_size, rounded_up, no_set_up, no_shut_down, nullptr,
    };
    return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
}

// SQLite takes an allocator only before it starts, which the first connection does; this runs
// while the program loads, before any code can open one.
[[maybe_unused]] bool const installed_at_load = install();

} // namespace

SqliteMemoryBudget::SqliteMemoryBudget(size_t limit)
{
    current = { next_budget_id.fetch_add(1), limit, 0, false };
}

SqliteMemoryBudget::~SqliteMemoryBudget()
{
    current = {};
}

bool SqliteMemoryBudget::exceeded() const { return current.exceeded; }

} // namespace velmora
