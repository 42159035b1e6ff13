// Region copies and spans: the box order and flags miCopyRegion hands a
// copy procedure for each direction, copies into unrealized windows,
// exposures of a pixmap source read outside its bounds, and span reads,
// writes and fills clipped by a composite clip of two boxes in one band.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gc.h"
#include "mi/mi.h"
#include "regionstr.h"
#include "screen_fixture.h"

namespace {

struct Recorded {
    std::vector<BoxRec> boxes;
    Bool reverse = FALSE, upsidedown = FALSE;
    int calls = 0;
};
Recorded recorded;

void RecordProc(DrawablePtr, DrawablePtr, GCPtr, BoxPtr pbox, int nbox, int, int, Bool reverse,
                Bool upsidedown, Pixel, void *)
{
    recorded.boxes.assign(pbox, pbox + nbox);
    recorded.reverse = reverse;
    recorded.upsidedown = upsidedown;
    recorded.calls++;
}

class CopySpanTest : public tarn::test::ScreenFixture {
  protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(AddScratchScreen());
        screen_ = screenInfo.screens[0];
        recorded = Recorded{};
    }
    PixmapPtr Pixmap(int w, int h, int depth)
    {
        PixmapPtr p = screen_->CreatePixmap(screen_, w, h, depth, 0);
        memset(p->devPrivate.ptr, 0, (size_t)p->devKind * h);
        pixmaps_.push_back(p);
        return p;
    }
    void TearDown() override
    {
        for (PixmapPtr p : pixmaps_)
            screen_->DestroyPixmap(p);
        ScreenFixture::TearDown();
    }
    ScreenPtr screen_ = nullptr;
    std::vector<PixmapPtr> pixmaps_;
};

bool SameBoxes(const std::vector<BoxRec> &a, const std::vector<BoxRec> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].x1 != b[i].x1 || a[i].y1 != b[i].y1 || a[i].x2 != b[i].x2 || a[i].y2 != b[i].y2)
            return false;
    return true;
}

TEST_F(CopySpanTest, BoxOrderAndFlagsFollowTheDirection)
{
    PixmapPtr p = Pixmap(40, 40, 8), q = Pixmap(40, 40, 8);
    // Two bands of two boxes each.
    xRectangle rects[] = {{0, 0, 5, 5}, {10, 0, 5, 5}, {0, 10, 5, 5}, {10, 10, 5, 5}};
    RegionPtr rgn = RegionFromRects(4, rects, CLIPTYPE_YXBANDED);
    const BoxRec a = {0, 0, 5, 5}, b = {10, 0, 15, 5}, c = {0, 10, 5, 15}, d = {10, 10, 15, 15};
    struct Case {
        DrawablePtr dst;
        int dx, dy;
        std::vector<BoxRec> order;
        Bool reverse, upsidedown;
    };
    const Case cases[] = {
        {&p->drawable, -1, -1, {d, c, b, a}, TRUE, TRUE},    // moving down-right
        {&p->drawable, 1, 1, {a, b, c, d}, FALSE, FALSE},    // moving up-left
        {&p->drawable, -1, 1, {b, a, d, c}, FALSE, FALSE},   // moving right and up
        {&p->drawable, -1, 0, {b, a, d, c}, TRUE, FALSE},    // moving straight right
        {&p->drawable, 0, -1, {c, d, a, b}, FALSE, TRUE},    // moving straight down
        {&q->drawable, -1, -1, {a, b, c, d}, FALSE, FALSE},  // another pixmap
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.dx << "," << k.dy);
        recorded = Recorded{};
        miCopyRegion(&p->drawable, k.dst, nullptr, rgn, k.dx, k.dy, RecordProc, 0, nullptr);
        EXPECT_EQ(recorded.calls, 1);
        EXPECT_TRUE(SameBoxes(recorded.boxes, k.order));
        EXPECT_EQ(recorded.reverse, k.reverse);
        EXPECT_EQ(recorded.upsidedown, k.upsidedown);
    }
    RegionDestroy(rgn);
}

TEST_F(CopySpanTest, ExposuresOfAPixmapSourceReadOutsideItsBounds)
{
    PixmapPtr src = Pixmap(10, 10, 8), dst = Pixmap(40, 40, 8);
    GCPtr gc = CreateScratchGC(screen_, 8);
    ValidateGC(&dst->drawable, gc);
    // Wholly inside: no region (NoExpose). Columns 10..14 missing: exactly
    // the destination area opposite them.
    EXPECT_EQ(
        miDoCopy(&src->drawable, &dst->drawable, gc, 0, 0, 10, 10, 5, 5, RecordProc, 0, nullptr),
        nullptr);
    RegionPtr r =
        miDoCopy(&src->drawable, &dst->drawable, gc, 5, 0, 10, 10, 20, 20, RecordProc, 0, nullptr);
    ASSERT_NE(r, nullptr);
    BoxRec want = {25, 20, 30, 30};
    EXPECT_EQ(RegionNumRects(r), 1);
    EXPECT_TRUE(SameBoxes({*RegionExtents(r)}, {want}));
    // The part that existed was handed to the copy procedure.
    EXPECT_TRUE(SameBoxes(recorded.boxes, {BoxRec{20, 20, 25, 30}}));
    RegionDestroy(r);
    FreeGC(gc, 0);
}

TEST_F(CopySpanTest, CopyIntoAnUnrealizedWindowDoesNothing)
{
    CreateResources();
    WindowPtr root = screen_->root;
    PixmapPtr src = Pixmap(10, 10, 8);
    GCPtr gc = CreateScratchGC(screen_, 8);
    ValidateGC(&root->drawable, gc);
    root->realized = FALSE;
    EXPECT_EQ(
        miDoCopy(&src->drawable, &root->drawable, gc, 0, 0, 20, 20, 0, 0, RecordProc, 0, nullptr),
        nullptr);
    EXPECT_EQ(recorded.calls, 0);
    root->realized = TRUE;
    FreeGC(gc, 0);
}

TEST_F(CopySpanTest, SpansAreClippedBoxByBox)
{
    PixmapPtr p = Pixmap(40, 4, 8);
    GCPtr gc = CreateScratchGC(screen_, 8);
    xRectangle clip[] = {{2, 0, 5, 4}, {10, 0, 5, 4}};
    ASSERT_EQ(SetClipRects(gc, 0, 0, 2, clip, YXBanded), Success);
    ChangeGCVal fg;
    fg.val = 0x66;
    ChangeGC(nullptr, gc, GCForeground, &fg);
    ValidateGC(&p->drawable, gc);
    auto *bits = static_cast<uint8_t *>(p->devPrivate.ptr);
    auto inClip = [](int x) { return (x >= 2 && x < 7) || (x >= 10 && x < 15); };

    // SetSpans: a span of 20 pixels crossing both boxes writes two pieces;
    // an unaligned source buffer works.
    std::vector<uint8_t> buf(64);
    for (int i = 0; i < 64; i++)
        buf[(size_t)i] = (uint8_t)(i + 1);
    DDXPointRec pt = {0, 1};
    int width = 20;
    gc->ops->SetSpans(&p->drawable, gc, reinterpret_cast<char *>(buf.data() + 1), &pt, &width, 1,
                      TRUE);
    for (int x = 0; x < 40; x++)
        ASSERT_EQ(bits[p->devKind + x], x < 20 && inClip(x) ? x + 2 : 0) << x;

    // FillSpans on row 2, and a span above everything draws nothing.
    DDXPointRec pts[] = {{0, 2}, {0, -5}};
    int widths[] = {40, 40};
    gc->ops->FillSpans(&p->drawable, gc, 2, pts, widths, TRUE);
    for (int x = 0; x < 40; x++)
        ASSERT_EQ(bits[2 * p->devKind + x], inClip(x) ? 0x66 : 0) << x;

    // GetSpans reads rows into padded buffers: 5 pixels take 8 bytes.
    DDXPointRec gpts[] = {{8, 1}, {2, 2}};
    int gw[] = {5, 3};
    std::vector<uint8_t> out(16, 0xee);
    screen_->GetSpans(&p->drawable, 5, gpts, gw, 2, reinterpret_cast<char *>(out.data()));
    const uint8_t want[] = {0, 0, 12, 13, 14, 0xee, 0xee, 0xee, 0x66, 0x66, 0x66};
    for (size_t i = 0; i < sizeof want; i++)
        EXPECT_EQ(out[i], want[i]) << i;
    FreeGC(gc, 0);
}

TEST_F(CopySpanTest, WindowCopyMovesTheOldVisibleContents)
{
    CreateResources();
    WindowPtr root = screen_->root;
    auto *fb = static_cast<uint8_t *>(Framebuffer(0));
    const int stride = 64;  // the fixture's 64-pixel screen at 8 bits
    auto pattern = [](int x, int y) { return (uint8_t)(x * 7 + y * 13 + 1); };
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++)
            fb[y * stride + x] = pattern(x, y);
    // The contents that were at (3, 2)-(23, 12) move to (0, 0): an
    // overlapping copy up and to the left; then back down-right by (5, 4).
    BoxRec old = {3, 2, 23, 12};
    RegionPtr src = RegionCreate(&old, 1);
    fbCopyWindow(root, DDXPointRec{3, 2}, src);
    RegionDestroy(src);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++)
            ASSERT_EQ(fb[y * stride + x], x < 20 && y < 10 ? pattern(x + 3, y + 2) : pattern(x, y))
                << x << "," << y;
    BoxRec moved = {0, 0, 20, 10};
    src = RegionCreate(&moved, 1);
    fbCopyWindow(root, DDXPointRec{-5, -4}, src);
    RegionDestroy(src);
    for (int y = 4; y < 14; y++)
        for (int x = 5; x < 25; x++)
            ASSERT_EQ(fb[y * stride + x], pattern(x - 5 + 3, y - 4 + 2)) << x << "," << y;
}

}  // namespace
