/*
 * Builds a scratch folder of device files step by step and checks has_render_node at each step. A
 * missing folder, an empty one and one holding only card0 all give false. A renderD128 file gives
 * true only once this user may open it.
 */
#include "desktop/gtk/render_device.h"

#include <fstream>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

namespace velmora::desktop {
namespace {

TEST(RenderDevice, OnlyARenderNodeThisUserMayOpenCountsAsAGpu)
{
    char pattern[] = "/tmp/velmora-dri-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    std::filesystem::path dri = pattern;

    EXPECT_FALSE(has_render_node(dri / "missing"));
    EXPECT_FALSE(has_render_node(dri)) << "an empty folder";
    std::ofstream(dri / "card0") << "";
    EXPECT_FALSE(has_render_node(dri)) << "a display card alone";
    std::ofstream(dri / "renderD128") << "";
    // Taking every permission away makes the node unopenable for any user other than root.
    std::filesystem::permissions(dri / "renderD128", std::filesystem::perms::none);
    // Root opens anything; the refusal can only be seen as another user.
    if (::geteuid() != 0)
        EXPECT_FALSE(has_render_node(dri)) << "a render node this user may not open";
    std::filesystem::permissions(dri / "renderD128", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(has_render_node(dri));

    // The temporary folder from mkdtemp is removed here because nothing else deletes it.
    std::filesystem::remove_all(dri);
}

} // namespace
} // namespace velmora::desktop
