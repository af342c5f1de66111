#include "base/stack_thread.h"

#include "base/fs.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <pthread.h>

namespace velmora {
namespace {

void* thread_entry(void* raw)
{
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(raw));
    // Nothing above this frame could handle the exception: letting it escape would terminate
    // without saying why, so say it first.
    try {
        (*work)();
    } catch (std::exception const& error) {
        std::fprintf(stderr, "thread failed: %s\n", error.what());
        std::abort();
    }
    return nullptr;
}

// pthread_attr_t needs its destroy call on every path.
struct ThreadAttributes {
    pthread_attr_t value;
    int error { pthread_attr_init(&value) };
    ~ThreadAttributes()
    {
        if (error == 0)
            pthread_attr_destroy(&value);
    }
};

} // namespace

Status run_on_stack_thread(size_t stack_bytes, std::function<void()> work, Join join)
{
    ThreadAttributes attributes;
    int error = attributes.error;
    if (error == 0)
        error = pthread_attr_setstacksize(&attributes.value, stack_bytes);
    if (error == 0 && join == Join::No)
        error = pthread_attr_setdetachstate(&attributes.value, PTHREAD_CREATE_DETACHED);
    if (error != 0)
        return make_error(os_error_text(error));

    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    pthread_t thread;
    error = pthread_create(&thread, &attributes.value, thread_entry, owned.get());
    if (error != 0)
        return make_error(os_error_text(error));
    owned.release(); // the thread owns it now
    if (join == Join::Yes)
        pthread_join(thread, nullptr);
    return Ok {};
}

} // namespace velmora
