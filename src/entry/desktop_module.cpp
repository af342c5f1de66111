#include "entry/desktop_module.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace velmora {
namespace {

// The module's place relative to the folder of the executable, the same in the build folder
// and in an installed tree (VELMORA_DESKTOP_MODULE is set by the build).
std::filesystem::path module_path()
{
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return VELMORA_DESKTOP_MODULE;
    return executable.parent_path() / VELMORA_DESKTOP_MODULE;
}

} // namespace

void run_desktop_module()
{
    auto path = module_path();
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "cannot open the desktop module: %s\n", ::dlerror());
        std::exit(1);
    }
    auto* run = reinterpret_cast<void (*)()>(::dlsym(module, desktop_module_entry));
    if (!run) {
        std::fprintf(stderr, "the desktop module %s has no %s\n", path.c_str(), desktop_module_entry);
        std::exit(1);
    }
    run();
    std::exit(0); // the entry never returns; this only keeps the promise of the declaration
}

} // namespace velmora
