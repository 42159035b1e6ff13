// Dirty tracking of pixmaps in one process: what is drawn into a tracked
// source is copied, within the asked region and at the entry's offset, into
// the destination (or the pixmap whose storage it shares), and stopping
// releases the entries.
#include <gtest/gtest.h>

#include <cstring>

#include "../fb/screen_fixture.h"
#include "gc.h"
#include "gcstruct.h"
#include "miext/damage/damage.h"
#include "regionstr.h"

namespace tarn::test {
namespace {

class PixmapDirtyTest : public ScreenFixture {
  protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        ASSERT_EQ(AddFbScreen({.width = 64,
                               .height = 32,
                               .depth = 8,
                               .afterInit = [](ScreenPtr s) -> bool { return DamageSetup(s); }}),
                  0);
        CreateResources();
        screen = screenInfo.screens[0];
    }

    void TearDown() override
    {
        for (PixmapPtr p : pixmaps)
            screen->DestroyPixmap(p);
        ScreenFixture::TearDown();
    }

    PixmapPtr Pixmap(int w, int h, uint8_t fill)
    {
        PixmapPtr p = screen->CreatePixmap(screen, w, h, 8, 0);
        EXPECT_NE(p, nullptr);
        for (int y = 0; y < h; y++)
            memset(static_cast<uint8_t *>(p->devPrivate.ptr) + (size_t)y * p->devKind, fill,
                   (size_t)w);
        pixmaps.push_back(p);
        return p;
    }

    static uint8_t At(PixmapPtr p, int x, int y)
    {
        return static_cast<uint8_t *>(p->devPrivate.ptr)[(size_t)y * p->devKind + x];
    }

    void Fill(PixmapPtr p, xRectangle rect, Pixel pixel)
    {
        GCPtr gc = GetScratchGC(8, screen);
        ASSERT_NE(gc, nullptr);
        ChangeGCVal v[1];
        v[0].val = (CARD32)pixel;
        ASSERT_EQ(ChangeGC(nullptr, gc, GCForeground, v), Success);
        ValidateGC(&p->drawable, gc);
        gc->ops->PolyFillRect(&p->drawable, gc, 1, &rect);
        FreeScratchGC(gc);
    }

    PixmapDirtyUpdatePtr Entry()
    {
        if (corvid_list_is_empty(&screen->pixmap_dirty_list))
            return nullptr;
        return corvid_container_of(screen->pixmap_dirty_list.next, PixmapDirtyUpdateRec, ent);
    }

    static inline int validations = 0;
    static void CountValidate(DrawablePtr, int, int, int, int, unsigned) { validations++; }

    ScreenPtr screen = nullptr;
    std::vector<PixmapPtr> pixmaps;
};

TEST_F(PixmapDirtyTest, ChangesAreCopiedWithinTheRegionAtTheOffset)
{
    PixmapPtr src = Pixmap(32, 16, 1);
    PixmapPtr dst = Pixmap(16, 8, 2);
    ASSERT_TRUE(PixmapStartDirtyTracking(src, dst, 8, 4));
    PixmapDirtyUpdatePtr entry = Entry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->src, src);
    EXPECT_EQ(entry->slave_dst, dst);

    // Nothing drawn yet: nothing to copy.
    BoxRec all = {0, 0, 16, 8};
    RegionRec region;
    RegionInit(&region, &all, 1);
    EXPECT_FALSE(PixmapSyncDirtyHelper(entry, &region));

    // Drawn at (10,5)-(14,8) of the source: lands at (2,1)-(6,4).
    Fill(src, {10, 5, 4, 3}, 7);
    validations = 0;
    SourceValidateProcPtr saved = screen->SourceValidate;
    screen->SourceValidate = CountValidate;
    EXPECT_TRUE(PixmapSyncDirtyHelper(entry, &region));
    EXPECT_EQ(validations, 0);
    EXPECT_EQ(screen->SourceValidate, CountValidate);
    screen->SourceValidate = saved;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++) {
            bool inside = x >= 2 && x < 6 && y >= 1 && y < 4;
            EXPECT_EQ(At(dst, x, y), inside ? 7 : 2) << x << "," << y;
        }
    // The region is as it was given.
    EXPECT_EQ(RegionNumRects(&region), 1);
    EXPECT_EQ(RegionRects(&region)->x1, 0);
    RegionUninit(&region);

    // Only the part inside the asked region is copied.
    Fill(src, {8, 4, 16, 8}, 9);
    BoxRec left = {0, 0, 4, 8};
    RegionInit(&region, &left, 1);
    EXPECT_TRUE(PixmapSyncDirtyHelper(entry, &region));
    RegionUninit(&region);
    EXPECT_EQ(At(dst, 3, 0), 9);
    EXPECT_EQ(At(dst, 4, 0), 2);
    EXPECT_EQ(At(dst, 5, 2), 7);

    EXPECT_TRUE(PixmapStopDirtyTracking(src, dst));
    EXPECT_TRUE(corvid_list_is_empty(&screen->pixmap_dirty_list));
}

TEST_F(PixmapDirtyTest, ASharingDestinationIsWrittenThroughItsMaster)
{
    PixmapPtr src = Pixmap(8, 8, 1);
    PixmapPtr slave = Pixmap(8, 8, 2);
    PixmapPtr master = Pixmap(8, 8, 3);
    slave->master_pixmap = master;
    ASSERT_TRUE(PixmapStartDirtyTracking(src, slave, 0, 0));
    Fill(src, {0, 0, 2, 2}, 5);
    BoxRec all = {0, 0, 8, 8};
    RegionRec region;
    RegionInit(&region, &all, 1);
    EXPECT_TRUE(PixmapSyncDirtyHelper(Entry(), &region));
    RegionUninit(&region);
    EXPECT_EQ(At(master, 1, 1), 5);
    EXPECT_EQ(At(master, 2, 2), 3);
    EXPECT_EQ(At(slave, 1, 1), 2);
    slave->master_pixmap = nullptr;
    EXPECT_TRUE(PixmapStopDirtyTracking(src, slave));
}

TEST_F(PixmapDirtyTest, StopRemovesEveryEntryOfThePairAndOnlyThose)
{
    PixmapPtr src = Pixmap(8, 8, 0);
    PixmapPtr a = Pixmap(8, 8, 0);
    PixmapPtr b = Pixmap(8, 8, 0);
    ASSERT_TRUE(PixmapStartDirtyTracking(src, a, 0, 0));
    ASSERT_TRUE(PixmapStartDirtyTracking(src, b, 0, 0));
    ASSERT_TRUE(PixmapStartDirtyTracking(src, a, 1, 1));
    EXPECT_TRUE(PixmapStopDirtyTracking(src, a));
    ASSERT_NE(Entry(), nullptr);
    EXPECT_EQ(Entry()->slave_dst, b);
    EXPECT_EQ(screen->pixmap_dirty_list.next->next, &screen->pixmap_dirty_list);
    EXPECT_TRUE(PixmapStopDirtyTracking(src, b));
    EXPECT_TRUE(corvid_list_is_empty(&screen->pixmap_dirty_list));
}

}  // namespace
}  // namespace tarn::test
