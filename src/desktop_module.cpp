// The desktop module's one entry, opened by the executable in desktop mode.
#include "entry/desktop_module.h"
#include "lib/app_run.h"

extern "C" __attribute__((visibility("default"))) [[noreturn]] void velmora_desktop_main()
{
    velmora::app_run();
}
