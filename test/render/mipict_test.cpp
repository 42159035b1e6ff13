// The generic picture layer's clips: the composite clip of pixmap and
// window pictures with a client clip, and the region a composite changes.
#include "render_fixture.h"

namespace tarn::test {
namespace {

class MiPictTest : public RenderFixture {
  protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        AddRenderScreen(24, 64, 48);
    }
};

TEST_F(MiPictTest, ClientClipIsMovedByItsOrigin)
{
    PicturePtr p = Picture(PICT_a8r8g8b8, 20, 20);
    xRectangle rect = {0, 0, 10, 10};
    ASSERT_EQ(SetPictureClipRects(p, 5, 5, 1, &rect), Success);
    ValidatePicture(p);
    BoxPtr e = RegionExtents(p->pCompositeClip);
    EXPECT_EQ(e->x1, 5);
    EXPECT_EQ(e->y1, 5);
    EXPECT_EQ(e->x2, 15);
    EXPECT_EQ(e->y2, 15);
    // Within the pixmap's bounds.
    ASSERT_EQ(SetPictureClipRects(p, 15, -5, 1, &rect), Success);
    ValidatePicture(p);
    e = RegionExtents(p->pCompositeClip);
    EXPECT_EQ(e->x1, 15);
    EXPECT_EQ(e->y1, 0);
    EXPECT_EQ(e->x2, 20);
    EXPECT_EQ(e->y2, 5);

    // A window's composite clip is in screen coordinates, clipped by its
    // clip list (ClipByChildren) or not by its children (IncludeInferiors).
    WindowPtr pWin = Window(10, 8, 20, 20);
    Window(0, 0, 5, 5, pWin);
    int error;
    PicturePtr w = CreatePicture(0, &pWin->drawable, PictureWindowFormat(pWin), 0, nullptr,
                                 serverClient, &error);
    ASSERT_EQ(SetPictureClipRects(w, 2, 2, 1, &rect), Success);
    ValidatePicture(w);
    e = RegionExtents(w->pCompositeClip);
    EXPECT_EQ(e->x1, 12);
    EXPECT_EQ(e->y1, 10);
    EXPECT_EQ(e->x2, 22);
    EXPECT_EQ(e->y2, 20);
    EXPECT_FALSE(RegionContainsPoint(w->pCompositeClip, 13, 11, nullptr));  // under the child
    XID mode = IncludeInferiors;
    ASSERT_EQ(ChangePicture(w, CPSubwindowMode, &mode, nullptr, serverClient), Success);
    ValidatePicture(w);
    EXPECT_TRUE(RegionContainsPoint(w->pCompositeClip, 13, 11, nullptr));
    FreePicture(w, 0);
    FreePicture(p, 0);
}

TEST_F(MiPictTest, CompositeRegion)
{
    PicturePtr dst = Picture(PICT_a8r8g8b8, 40, 40);
    PicturePtr src = Picture(PICT_a8r8g8b8, 40, 40);
    ValidatePicture(dst);
    ValidatePicture(src);
    RegionRec region;

    // Wholly outside the destination's clip.
    EXPECT_FALSE(miComputeCompositeRegion(&region, src, nullptr, dst, 0, 0, 0, 0, 50, 50, 5, 5));
    EXPECT_FALSE(RegionNotEmpty(&region));
    RegionUninit(&region);
    // Empty box.
    EXPECT_FALSE(miComputeCompositeRegion(&region, src, nullptr, dst, 0, 0, 0, 0, 1, 1, 0, 5));
    RegionUninit(&region);

    // Partly inside: clipped to the destination.
    EXPECT_TRUE(miComputeCompositeRegion(&region, src, nullptr, dst, 0, 0, 0, 0, 30, -5, 20, 10));
    BoxPtr e = RegionExtents(&region);
    EXPECT_EQ(e->x1, 30);
    EXPECT_EQ(e->y1, 0);
    EXPECT_EQ(e->x2, 40);
    EXPECT_EQ(e->y2, 5);
    RegionUninit(&region);

    // A source client clip that misses the box still answers TRUE, empty.
    xRectangle far = {0, 0, 2, 2};
    ASSERT_EQ(SetPictureClipRects(src, 30, 30, 1, &far), Success);
    EXPECT_TRUE(miComputeCompositeRegion(&region, src, nullptr, dst, 0, 0, 0, 0, 0, 0, 10, 10));
    EXPECT_FALSE(RegionNotEmpty(&region));
    RegionUninit(&region);
    // The source clip lands where the source point maps: source (30, 30)
    // is destination (35, 31).
    EXPECT_TRUE(miComputeCompositeRegion(&region, src, nullptr, dst, 0, 0, 0, 0, 5, 1, 40, 40));
    e = RegionExtents(&region);
    EXPECT_EQ(e->x1, 35);
    EXPECT_EQ(e->y1, 31);
    EXPECT_EQ(e->x2, 37);
    EXPECT_EQ(e->y2, 33);
    RegionUninit(&region);
    FreePicture(src, 0);
    FreePicture(dst, 0);

    // The right edge is cut at 32767.
    PicturePtr wide = Picture(PICT_a8, 1, 1);
    RegionPtr everything = RegionCreate(nullptr, 0);
    BoxRec big = {-32768, -32768, 32767, 32767};
    RegionReset(everything, &big);
    PicturePtr s = Picture(PICT_a8, 1, 1);
    ValidatePicture(wide);
    RegionCopy(wide->pCompositeClip, everything);
    EXPECT_TRUE(miComputeCompositeRegion(&region, s, nullptr, wide, 0, 0, 0, 0, 32000, 0, 1000, 1));
    EXPECT_EQ(RegionExtents(&region)->x2, 32767);
    RegionUninit(&region);
    RegionDestroy(everything);
    FreePicture(s, 0);
    FreePicture(wide, 0);
}

}  // namespace
}  // namespace tarn::test
