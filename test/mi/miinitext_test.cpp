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

namespace {

void NotRun() {}

// The module list begins with the built-in table however it is first
// reached, always ends in a null row, and announces each row it takes.
TEST(ExtensionListTest, LoadedRowsFollowTheBuiltInTable)
{
    Bool off = TRUE;
    const ExtensionModule extra{NotRun, "Test Extension", &off};
    std::string out = captureStderr([&] { LoadExtension(&extra, FALSE); });
    const int n = numExtensionModules;
    ASSERT_GE(n, 4);
    EXPECT_NE(out.find("Loading extension Test Extension\n"), std::string::npos) << out;
    EXPECT_STREQ(ExtensionModuleList[0].name, "Generic Event Extension");
    EXPECT_EQ(ExtensionModuleList[0].disablePtr, &noGEExtension);
    EXPECT_STREQ(ExtensionModuleList[n - 1].name, "Test Extension");
    EXPECT_EQ(ExtensionModuleList[n - 1].initFunc, NotRun);
    EXPECT_EQ(ExtensionModuleList[n].name, nullptr);

    // Null rows and rows without a name are not taken.
    out = captureStderr([] {
        LoadExtension(nullptr, TRUE);
        const ExtensionModule unnamed{NotRun, nullptr, nullptr};
        LoadExtension(&unnamed, TRUE);
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(numExtensionModules, n);

    // Take the test row back out of the process-wide list.
    numExtensionModules = n - 1;
    ExtensionModuleList[n - 1] = ExtensionModule{nullptr, nullptr, nullptr};
}

}  // namespace
