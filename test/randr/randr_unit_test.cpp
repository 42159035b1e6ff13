// RANDR's core in-process, on a screen with two CRTCs that the wire cannot
// make: the contiguity of enabled CRTCs, the complete CRTC matrix, transform
// equality and shared modes.
#include <gtest/gtest.h>

#include <cstring>

#include "../render/render_fixture.h"
#include "randrstr.h"

namespace tarn::test {
namespace {

Bool NotifyCrtcSet(ScreenPtr, RRCrtcPtr crtc, RRModePtr mode, int x, int y, Rotation rotation,
                   int numOutputs, RROutputPtr *outputs)
{
    return RRCrtcNotify(crtc, mode, x, y, rotation, nullptr, numOutputs, outputs);
}

Bool NoInfo(ScreenPtr, Rotation *) { return TRUE; }

class RandrUnitTest : public RenderFixture {
  protected:
    static bool InitRandr(ScreenPtr pScreen)
    {
        if (!InitPictures(pScreen) || !RRScreenInit(pScreen))
            return false;
        rrScrPrivPtr priv = rrGetScrPriv(pScreen);
        priv->rrGetInfo = NoInfo;
        priv->rrCrtcSet = NotifyCrtcSet;
        return true;
    }
    void SetUp() override
    {
        RenderFixture::SetUp();
        FbScreenConfig config;
        config.depth = 24;
        config.width = 64;
        config.height = 32;
        config.afterInit = InitRandr;
        ASSERT_EQ(AddFbScreen(config), 0);
        CreateResources();
        screen = screenInfo.screens[0];
        priv_ = rrGetScrPriv(screen);
        ASSERT_NE(priv_, nullptr);
        xRRModeInfo info{};
        info.width = 16;
        info.height = 16;
        info.nameLength = 5;
        mode_ = RRModeGet(&info, "16x16");
        ASSERT_NE(mode_, nullptr);
        a_ = RRCrtcCreate(screen, nullptr);
        b_ = RRCrtcCreate(screen, nullptr);
        ASSERT_TRUE(a_ && b_);
    }
    void TearDown() override
    {
        if (mode_)
            RRModeDestroy(mode_);
        RenderFixture::TearDown();
    }
    rrScrPrivPtr priv_ = nullptr;
    RRModePtr mode_ = nullptr;
    RRCrtcPtr a_ = nullptr, b_ = nullptr;
};

TEST_F(RandrUnitTest, CrtcsTouchingAtACornerAreContiguous)
{
    ASSERT_TRUE(RRCrtcSet(a_, mode_, 0, 0, RR_Rotate_0, 0, nullptr));
    ASSERT_TRUE(RRCrtcSet(b_, mode_, 16, 16, RR_Rotate_0, 0, nullptr));
    EXPECT_FALSE(priv_->discontiguous);
    // One pixel apart.
    ASSERT_TRUE(RRCrtcSet(b_, mode_, 17, 16, RR_Rotate_0, 0, nullptr));
    EXPECT_TRUE(priv_->discontiguous);
    // With one of them off, what is left is contiguous.
    ASSERT_TRUE(RRCrtcSet(a_, nullptr, 0, 0, RR_Rotate_0, 0, nullptr));
    EXPECT_FALSE(priv_->discontiguous);
    // The mode is held by the CRTC that shows it, and let go when it goes off.
    const int held = mode_->refcnt;
    ASSERT_TRUE(RRCrtcSet(b_, nullptr, 0, 0, RR_Rotate_0, 0, nullptr));
    EXPECT_EQ(mode_->refcnt, held - 1);
}

TEST_F(RandrUnitTest, CompleteMatrixOfRotationsAndPosition)
{
    PictTransform t;
    struct pixman_f_transform ft, fi;
    // Unrotated and untransformed: a translation to the CRTC's position.
    EXPECT_FALSE(RRTransformCompute(5, 7, 100, 50, RR_Rotate_0, nullptr, &t, &ft, &fi));
    struct pixman_f_vector v = {{1, 1, 1}};
    ASSERT_TRUE(pixman_f_transform_point(&ft, &v));
    EXPECT_DOUBLE_EQ(v.v[0], 6);
    EXPECT_DOUBLE_EQ(v.v[1], 8);
    // Rotated a quarter turn, CRTC (0, 0) is screen (50, 0).
    EXPECT_TRUE(RRTransformCompute(0, 0, 100, 50, RR_Rotate_90, nullptr, &t, &ft, &fi));
    v = {{0, 0, 1}};
    ASSERT_TRUE(pixman_f_transform_point(&ft, &v));
    EXPECT_NEAR(v.v[0], 50, 1e-9);
    EXPECT_NEAR(v.v[1], 0, 1e-9);
    // The inverse brings it back.
    ASSERT_TRUE(pixman_f_transform_point(&fi, &v));
    EXPECT_NEAR(v.v[0], 0, 1e-9);
    EXPECT_NEAR(v.v[1], 0, 1e-9);
    // A CRTC far from the origin still shows its mode's size.
    RRTransformCompute(32000, 0, 16, 16, RR_Rotate_0, nullptr, &t, nullptr, nullptr);
    int w = 0, h = 0;
    RRModeGetScanoutSize(mode_, &t, &w, &h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);
}

TEST_F(RandrUnitTest, TransformsAndModesCompareAsTheyShould)
{
    RRTransformRec x, y;
    RRTransformInit(&x);
    RRTransformInit(&y);
    // Identity matrices count as no transform, whatever their filters.
    PictFilterPtr filter = PictureFindFilter(screen, "nearest", 7);
    ASSERT_NE(filter, nullptr);
    ASSERT_TRUE(RRTransformSetFilter(&x, filter, nullptr, 0, 1, 1));
    EXPECT_TRUE(RRTransformEqual(&x, &y));
    EXPECT_TRUE(RRTransformEqual(&x, nullptr));
    // A scale is unequal to none, equal to the same scale.
    pixman_transform_init_scale(&x.transform, 0x8000, 0x8000);
    EXPECT_FALSE(RRTransformEqual(&x, &y));
    EXPECT_FALSE(RRTransformEqual(&x, nullptr));
    ASSERT_TRUE(RRTransformCopy(&y, &x));
    EXPECT_TRUE(RRTransformEqual(&x, &y));
    RRTransformFini(&x);
    RRTransformFini(&y);

    // The same timings and name give the same mode, one reference more.
    xRRModeInfo info{};
    info.width = 16;
    info.height = 16;
    info.nameLength = 5;
    const int before = mode_->refcnt;
    RRModePtr again = RRModeGet(&info, "16x16");
    EXPECT_EQ(again, mode_);
    EXPECT_EQ(mode_->refcnt, before + 1);
    RRModeDestroy(again);
    info.dotClock = 1;
    RRModePtr other = RRModeGet(&info, "16x16");
    EXPECT_NE(other, mode_);
    RRModeDestroy(other);
}

}  // namespace
}  // namespace tarn::test
