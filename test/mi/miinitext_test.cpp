// The run-time extension switches of the built-in extension table and the
// message printed when a switch is refused.
#include <gtest/gtest.h>

#include <string>

#include "child.h"
#include "dix.h"
#include "extinit.h"
#include "opaque.h"

namespace {

using tarn::test::captureStderr;

TEST(ExtensionSwitchTest, FlagsFollowTheSwitch)
{
    struct Case {
        const char *name;
        Bool *flag;
    };
    const Case cases[] = {
        {"RENDER", &noRenderExtension},
        {"Composite", &noCompositeExtension},
        {"Generic Events", &noGEExtension},
        {"XINERAMA", &noPanoramiXExtension},
        {"XTEST", &noTestExtensions},
        {"XVideo", &noXvExtension},
        {"MIT-SCREEN-SAVER", &noScreenSaverExtension},
    };
    for (const Case &c : cases) {
        Bool saved = *c.flag;
        EXPECT_TRUE(EnableDisableExtension(c.name, FALSE)) << c.name;
        EXPECT_TRUE(*c.flag) << c.name;
        EXPECT_TRUE(EnableDisableExtension(c.name, TRUE)) << c.name;
        EXPECT_FALSE(*c.flag) << c.name;
        *c.flag = saved;
    }
}

TEST(ExtensionSwitchTest, AlwaysOnAndUnknownNames)
{
    EXPECT_TRUE(EnableDisableExtension("XKEYBOARD", TRUE));
    EXPECT_FALSE(EnableDisableExtension("XKEYBOARD", FALSE));
    EXPECT_TRUE(EnableDisableExtension("XInputExtension", TRUE));
    EXPECT_FALSE(EnableDisableExtension("XInputExtension", FALSE));
    EXPECT_FALSE(EnableDisableExtension("render", FALSE));  // names match exactly
    EXPECT_FALSE(EnableDisableExtension("NO-SUCH-EXTENSION", TRUE));
}

TEST(ExtensionSwitchTest, ErrorMessages)
{
    std::string out = captureStderr([] { EnableDisableExtensionError("XKEYBOARD", FALSE); });
    EXPECT_EQ(out.rfind("[mi] Extension \"XKEYBOARD\" can not be disabled\n"
                        "[mi] Only the following extensions can be run-time disabled:\n"
                        "[mi]    Generic Events\n"
                        "[mi]    Composite\n",
                        0),
              0u)
        << out;
    EXPECT_NE(out.find("[mi]    XINERAMA\n[mi]    SELinux\n[mi]    XTEST\n[mi]    XVideo\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("XInputExtension"), std::string::npos);

    out = captureStderr([] { EnableDisableExtensionError("BOGUS", TRUE); });
    EXPECT_EQ(out.rfind("[mi] Extension \"BOGUS\" is not recognized\n"
                        "[mi] Only the following extensions can be run-time enabled:\n",
                        0),
              0u)
        << out;
}

}  // namespace
