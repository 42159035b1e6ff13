// Image censoring: the parts of a band outside the visible region are
// filled with pixel 0 through a scratch pixmap header and a scratch GC.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "regionstr.h"
#include "screen_fixture.h"
#include "xace.h"

namespace {

class CensorTest : public tarn::test::ScreenFixture {
  protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(AddScratchScreen());
        screen_ = screenInfo.screens[0];
    }
    void TearDown() override
    {
        for (PixmapPtr p : pixmaps_)
            screen_->DestroyPixmap(p);
        ScreenFixture::TearDown();
    }
    // A drawable of the depth (only its depth and pixel size matter).
    DrawablePtr Drawable(int depth)
    {
        PixmapPtr p = screen_->CreatePixmap(screen_, 1, 1, depth, 0);
        pixmaps_.push_back(p);
        return &p->drawable;
    }
    static RegionRec BoxRegion(short x1, short y1, short x2, short y2)
    {
        RegionRec r;
        BoxRec b = {x1, y1, x2, y2};
        RegionInit(&r, &b, 1);
        return r;
    }
    ScreenPtr screen_ = nullptr;
    std::vector<PixmapPtr> pixmaps_;
};

TEST_F(CensorTest, BandInsideTheVisibleRegionIsUntouched)
{
    std::vector<unsigned char> buf(40 * 4, 0x77);
    RegionRec visible = BoxRegion(0, 0, 100, 100);
    XaceCensorImage(nullptr, &visible, 40, Drawable(8), 10, 20, 40, 4, ZPixmap, (char *)buf.data());
    for (unsigned char b : buf)
        EXPECT_EQ(b, 0x77);
    RegionUninit(&visible);
}

TEST_F(CensorTest, HiddenColumnsAreZeroed)
{
    // A band starting at x = 10 whose columns 10 to 19 are hidden.
    struct Case {
        int depth, bpp;
        unsigned format;
        long stride;
    };
    const Case cases[] = {{8, 8, ZPixmap, 32},
                          {24, 32, ZPixmap, 128},
                          {16, 16, ZPixmap, 64},
                          {8, 1, XYPixmap, 4},
                          {1, 1, ZPixmap, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.depth);
        std::vector<unsigned char> buf(c.stride * 3, 0xFF);
        RegionRec visible = BoxRegion(20, 0, 200, 200);
        XaceCensorImage(nullptr, &visible, c.stride, Drawable(c.depth), 10, 5, 30, 3, c.format,
                        (char *)buf.data());
        for (int row = 0; row < 3; row++) {
            for (int x = 0; x < 30; x++) {
                size_t bit = (size_t)x * c.bpp;
                unsigned v = buf[row * c.stride + bit / 8];
                unsigned pixel = c.bpp >= 8 ? v : (v >> (bit % 8)) & 1u;
                if (x < 10)
                    ASSERT_EQ(pixel, 0u) << row << "," << x;
                else
                    ASSERT_NE(pixel, 0u) << row << "," << x;
            }
        }
        RegionUninit(&visible);
    }
}

TEST_F(CensorTest, BandOutsideEverythingIsBlank)
{
    std::vector<unsigned char> buf(16 * 2, 0x55);
    RegionRec visible = BoxRegion(0, 0, 10, 10);
    DrawablePtr d = Drawable(8);
    XaceCensorImage(nullptr, &visible, 16, d, 50, 50, 16, 2, ZPixmap, (char *)buf.data());
    for (unsigned char b : buf)
        EXPECT_EQ(b, 0);
    // A band partly hidden at the bottom.
    std::fill(buf.begin(), buf.end(), 0x55);
    XaceCensorImage(nullptr, &visible, 16, d, 0, 9, 10, 2, ZPixmap, (char *)buf.data());
    // Row 9 is visible; of row 10 the band's ten columns are blanked and
    // the bytes beyond the band stay.
    for (int x = 0; x < 16; x++) {
        EXPECT_EQ(buf[x], 0x55) << x;
        EXPECT_EQ(buf[16 + x], x < 10 ? 0 : 0x55) << x;
    }
    RegionUninit(&visible);
}

}  // namespace
