// The SELinux layer on this host as it is, through the policy library
// itself: a host without SELinux leaves it off, with the information line,
// no extension and no callbacks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dixstruct.h"
#include "extension.h"
#include "os.h"
#include "resource.h"
#include "xace.h"
#include "xselinuxint.h"

namespace {

TEST(SELinuxHostTest, AHostWithoutSELinuxLeavesTheLayerOff)
{
    if (is_selinux_enabled() > 0)
        GTEST_SKIP() << "this host runs SELinux";
    ASSERT_EQ(getenv("TARN_SELINUX_SEAM"), nullptr);
    // The line is of the information class: it shows at a raised verbosity.
    LogSetParameter(XLOG_VERBOSITY, 1);
    testing::internal::CaptureStderr();
    SELinuxExtensionInit();
    std::string err = testing::internal::GetCapturedStderr();
    LogSetParameter(XLOG_VERBOSITY, 0);

    EXPECT_NE(err.find("SELinux: Disabled on system\n"), std::string::npos) << err;
    EXPECT_EQ(CheckExtension("SELinux"), nullptr);
    for (int hook = 0; hook < XACE_NUM_HOOKS; hook++)
        EXPECT_EQ(XaceHooks[hook], nullptr) << hook;
    EXPECT_EQ(ClientStateCallback, nullptr);
    EXPECT_EQ(ResourceStateCallback, nullptr);
    EXPECT_EQ(selinuxFlask, &selinuxLibraryFlask);
}

}  // namespace
