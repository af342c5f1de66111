#include "lib/app_run.h"

#include "desktop/platform.h"
#include "lib/core_hooks.h"
#include "base/descriptor_limit.h"
#include "base/stack_thread.h"
#include "manifest/app_manifest.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

namespace velmora {
namespace {

// The manifest and its asset table are built on a thread of their own: the tables are large
// and a deep build must not depend on the main thread's stack limit.
constexpr size_t context_stack_bytes = 8 * 1024 * 1024;

desktop::AppContext build_context()
{
    std::optional<desktop::AppContext> context;
    auto started = run_on_stack_thread(
        context_stack_bytes,
        [&context] {
            try {
                context = manifest::app_context();
            } catch (std::exception const& error) {
                std::fprintf(stderr, "creating the application context failed: %s\n", error.what());
                std::exit(101);
            }
        },
        Join::Yes);
    if (!started.ok()) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", started.error().message.c_str());
        std::abort();
    }
    return std::move(*context);
}

} // namespace

void app_run()
{
    // Before any server sizes its connection limit.
    raise_descriptor_limit();
    auto hooks = core_hooks();
    desktop::Builder builder;
    builder.command_handler(std::move(hooks.commands))
        .setup(std::move(hooks.setup))
        .on_run_event(std::move(hooks.run_events));

    auto app = builder.build(build_context(), desktop::make_platform_backend());
    if (!app.ok()) {
        std::fprintf(stderr, "building the application failed: %s\n", app.error().message.c_str());
        std::abort();
    }
    std::exit(desktop::run(*app));
}

} // namespace velmora
