/*
 * Finds the reader executable beside this process's own on first use and caches it under a mutex;
 * a path set before that first use is kept, and one set later replaces it.
 */
#include "db/members/member_reader_program.h"

#include <mutex>
#include <system_error>

namespace velmora {
namespace {

constexpr char reader_name[] = "velmora-member-read";

struct ProgramSlot {
    std::mutex mutex;
    std::filesystem::path program;
};

ProgramSlot& slot()
{
    static ProgramSlot instance;
    return instance;
}

} // namespace

std::filesystem::path member_reader_program()
{
    auto& shared = slot();
    std::lock_guard guard(shared.mutex);
    if (shared.program.empty()) {
        std::error_code error;
        auto own = std::filesystem::read_symlink("/proc/self/exe", error);
        // If /proc/self/exe cannot be read, the cached path is the bare reader name, with no
        // folder.
        shared.program = (error ? std::filesystem::path() : own.parent_path()) / reader_name;
    }
    return shared.program;
}

void set_member_reader_program(std::filesystem::path program)
{
    auto& shared = slot();
    std::lock_guard guard(shared.mutex);
    shared.program = std::move(program);
}

} // namespace velmora
