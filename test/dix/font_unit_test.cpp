// Font code in process: the resolution offered to the font library follows
// screen 0's size in millimetres, and the font library's results map to
// protocol errors by one rule.
#include <gtest/gtest.h>

#include "dixfont.h"
#include "scrnintstr.h"

namespace {

TEST(FontUnitTest, ClientResolutionFollowsScreenZero)
{
    ScreenRec screen{};
    ScreenInfo saved = screenInfo;
    screenInfo.numScreens = 1;
    screenInfo.screens[0] = &screen;
    struct Case {
        short w, h, mmw, mmh;
        unsigned short x, y;
    };
    const Case cases[] = {
        {1280, 1024, 325, 260, 100, 100},
        {1280, 1024, 433, 347, 75, 75},
        {1280, 1024, 325, 347, 100, 75},
        {1280, 1024, 369, 296, 100, 75},  // 88.1 and 87.9 pixels per inch
    };
    for (const Case &k : cases) {
        screen.width = k.w;
        screen.height = k.h;
        screen.mmWidth = k.mmw;
        screen.mmHeight = k.mmh;
        int n = 0;
        FontResolutionPtr r = GetClientResolutions(&n);
        EXPECT_EQ(n, 1);
        EXPECT_EQ(r->x_resolution, k.x) << k.mmw;
        EXPECT_EQ(r->y_resolution, k.y) << k.mmh;
        EXPECT_EQ(r->point_size, 120);
    }
    screenInfo = saved;
}

TEST(FontUnitTest, LibraryResultsBecomeProtocolErrors)
{
    EXPECT_EQ(FontToXError(Successful), Success);
    EXPECT_EQ(FontToXError(AllocError), BadAlloc);
    EXPECT_EQ(FontToXError(BadFontName), BadName);
    EXPECT_EQ(FontToXError(BadFontPath), BadValue);
    EXPECT_EQ(FontToXError(BadCharRange), BadValue);
    EXPECT_EQ(FontToXError(BadFontFormat), BadValue);
    EXPECT_EQ(FontToXError(BadImplementation), BadImplementation);
}

}  // namespace
