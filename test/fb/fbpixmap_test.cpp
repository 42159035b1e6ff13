// The renderer's pixmaps: stride and size limits, the block layout, the
// reference count, the region of a bitmap, tile padding, best sizes, and the
// scratch pixmap headers lent over caller-owned memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "regions.h"
#include "regionstr.h"
#include "screen_fixture.h"

namespace {

class FbPixmapTest : public tarn::test::ScreenFixture {
  protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(AddScratchScreen());
        screen_ = screenInfo.screens[0];
    }

    PixmapPtr Create(int w, int h, int depth, unsigned hint = 0)
    {
        return screen_->CreatePixmap(screen_, w, h, depth, hint);
    }

    ScreenPtr screen_ = nullptr;
};

TEST_F(FbPixmapTest, StrideIsTheRowRoundedToWholeUnits)
{
    struct Case {
        int depth, width, stride;
    };
    const Case cases[] = {{1, 1, 4},  {1, 32, 4},  {1, 33, 8},  {8, 1, 4},  {8, 5, 8},
                          {16, 3, 8}, {24, 3, 12}, {32, 3, 12}, {15, 2, 4}, {4, 9, 12}};
    for (const Case &c : cases) {
        PixmapPtr p = Create(c.width, 2, c.depth);
        ASSERT_NE(p, nullptr) << c.depth << " " << c.width;
        EXPECT_EQ(p->devKind, c.stride) << "depth " << c.depth << " width " << c.width;
        EXPECT_EQ(p->drawable.bitsPerPixel, BppOfDepth(c.depth));
        // Every row is writable: ASan reports a stride larger than the block.
        memset(p->devPrivate.ptr, 0xa5, (size_t)p->devKind * 2);
        EXPECT_TRUE(screen_->DestroyPixmap(p));
    }
}

// New pixels are cleared, whatever the memory held before (another
// pixmap's pixels, freed just now), for every usage.
TEST_F(FbPixmapTest, NewPixelsAreCleared)
{
    struct Case {
        int w, h, depth;
        unsigned hint;
    } cases[] = {{7, 5, 1, 0},
                 {64, 64, 8, 0},
                 {300, 20, 24, CREATE_PIXMAP_USAGE_SCRATCH},
                 {40, 40, 32, CREATE_PIXMAP_USAGE_BACKING_PIXMAP}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.depth);
        PixmapPtr old = Create(c.w, c.h, c.depth, c.hint);
        ASSERT_NE(old, nullptr);
        const size_t bytes = (size_t)old->devKind * c.h;
        memset(old->devPrivate.ptr, 0x5a, bytes);
        screen_->DestroyPixmap(old);
        PixmapPtr p = Create(c.w, c.h, c.depth, c.hint);
        ASSERT_NE(p, nullptr);
        const auto *b = static_cast<const unsigned char *>(p->devPrivate.ptr);
        size_t nonzero = 0;
        for (size_t i = 0; i < bytes; i++)
            nonzero += b[i] != 0;
        EXPECT_EQ(nonzero, 0u);
        screen_->DestroyPixmap(p);
    }
}

TEST_F(FbPixmapTest, OversizedAndNegativeRequestsAreRefused)
{
    // 32768 pixels at 32 bits: a stride of 131072 bytes.
    EXPECT_EQ(Create(32768, 1, 24), nullptr);
    EXPECT_EQ(Create(1, 32768, 8), nullptr);
    EXPECT_EQ(Create(-1, 1, 8), nullptr);
    EXPECT_EQ(Create(1, -1, 8), nullptr);
    EXPECT_EQ(Create(1, 1, 0), nullptr);
    EXPECT_EQ(Create(1, 1, 33), nullptr);
    // A depth without a pixmap format has no pixel size.
    EXPECT_EQ(Create(1, 1, 12), nullptr);

    PixmapPtr widest = Create(32767, 1, 32);  // stride 131068
    ASSERT_NE(widest, nullptr);
    EXPECT_EQ(widest->devKind, 131068);
    screen_->DestroyPixmap(widest);
    PixmapPtr tallest = Create(1, 32767, 1);
    ASSERT_NE(tallest, nullptr);
    static_cast<char *>(tallest->devPrivate.ptr)[4 * 32767 - 1] = 1;
    screen_->DestroyPixmap(tallest);
}

TEST_F(FbPixmapTest, HeaderFieldsAndBlockLayout)
{
    unsigned long before = globalSerialNumber;
    PixmapPtr p = Create(10, 3, 8, CREATE_PIXMAP_USAGE_SCRATCH);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->drawable.type, DRAWABLE_PIXMAP);
    EXPECT_EQ(p->drawable.c_class, 0);
    EXPECT_EQ(p->drawable.depth, 8);
    EXPECT_EQ(p->drawable.id, 0u);
    EXPECT_EQ(p->drawable.x, 0);
    EXPECT_EQ(p->drawable.width, 10);
    EXPECT_EQ(p->drawable.height, 3);
    EXPECT_EQ(p->drawable.pScreen, screen_);
    EXPECT_EQ(p->drawable.serialNumber, before + 1);
    EXPECT_EQ(p->refcnt, 1);
    EXPECT_EQ(p->usage_hint, (unsigned)CREATE_PIXMAP_USAGE_SCRATCH);
    EXPECT_EQ(p->master_pixmap, nullptr);
    EXPECT_EQ(p->screen_x, 0);
    // The pixels follow the record and privates at the next 8-byte boundary.
    auto offset = (uintptr_t)p->devPrivate.ptr - (uintptr_t)p;
    EXPECT_GE(offset, screen_->totalPixmapSize);
    EXPECT_LT(offset, screen_->totalPixmapSize + 8u);
    EXPECT_EQ((uintptr_t)p->devPrivate.ptr % 8, 0u);
    screen_->DestroyPixmap(p);

    // A 0 x 0 pixmap is a header without pixel bytes.
    PixmapPtr header = Create(0, 0, 8);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->devKind, 0);
    screen_->DestroyPixmap(header);
}

TEST_F(FbPixmapTest, DestroyDropsOneReferenceAtATime)
{
    PixmapPtr p = Create(4, 4, 8);
    ASSERT_NE(p, nullptr);
    p->refcnt = 3;
    EXPECT_TRUE(screen_->DestroyPixmap(p));
    EXPECT_EQ(p->refcnt, 2);
    EXPECT_TRUE(screen_->DestroyPixmap(p));
    EXPECT_EQ(p->refcnt, 1);
    EXPECT_TRUE(screen_->DestroyPixmap(p));  // freed now; ASan would report a leak otherwise
}

TEST_F(FbPixmapTest, SerialNumbersWrapAfterTheLimit)
{
    globalSerialNumber = SERIAL_NUMBER_LIMIT - 1;
    EXPECT_EQ(NextSerialNumber(), SERIAL_NUMBER_LIMIT);
    EXPECT_EQ(NextSerialNumber(), 1u);
    PixmapPtr p = Create(1, 1, 8);
    EXPECT_EQ(p->drawable.serialNumber, 2u);
    screen_->DestroyPixmap(p);
}

TEST_F(FbPixmapTest, QueryBestSize)
{
    struct Case {
        int c_class;
        unsigned short w, h, wantW, wantH;
    };
    const Case cases[] = {
        {TileShape, 5, 7, 8, 7},       {TileShape, 48, 3, 48, 3},
        {TileShape, 0, 0, 0, 0},       {StippleShape, 17, 1, 32, 1},
        {StippleShape, 16, 2, 16, 2},  {CursorShape, 4000, 10, 64, 10},
        {CursorShape, 3, 4000, 3, 32}, {7, 5, 5, 5, 5},
    };
    for (const Case &c : cases) {
        unsigned short w = c.w, h = c.h;
        screen_->QueryBestSize(c.c_class, &w, &h, screen_);
        EXPECT_EQ(w, c.wantW) << c.c_class << " " << c.w;
        EXPECT_EQ(h, c.wantH) << c.c_class << " " << c.h;
    }
}

// ---- bitmaps to regions -------------------------------------------------------------------

class BitmapRegionTest : public FbPixmapTest {
  protected:
    PixmapPtr Bitmap(int w, int h, const std::vector<const char *> &rows)
    {
        PixmapPtr p = Create(w, h, 1);
        EXPECT_NE(p, nullptr);
        memset(p->devPrivate.ptr, 0, (size_t)p->devKind * h);
        for (int y = 0; y < h && y < (int)rows.size(); y++) {
            auto *row = static_cast<uint8_t *>(p->devPrivate.ptr) + (size_t)y * p->devKind;
            for (int x = 0; rows[y][x]; x++)
                if (rows[y][x] == '#')
                    row[x >> 3] |= (uint8_t)(1u << (x & 7));
        }
        pixmaps_.push_back(p);
        return p;
    }

    static std::vector<BoxRec> Boxes(RegionPtr r)
    {
        std::vector<BoxRec> out;
        for (int i = 0; i < RegionNumRects(r); i++)
            out.push_back(RegionRects(r)[i]);
        return out;
    }

    // The region as pixman builds it from one box per set pixel.
    static RegionRec Reference(PixmapPtr p)
    {
        RegionRec ref;
        RegionNull(&ref);
        for (int y = 0; y < p->drawable.height; y++) {
            auto *row = static_cast<uint8_t *>(p->devPrivate.ptr) + (size_t)y * p->devKind;
            for (int x = 0; x < p->drawable.width; x++) {
                if (row[x >> 3] & (1u << (x & 7))) {
                    tarn::test::UnionBox(&ref,
                                         {(short)x, (short)y, (short)(x + 1), (short)(y + 1)});
                }
            }
        }
        return ref;
    }

    void TearDown() override
    {
        for (PixmapPtr p : pixmaps_)
            screen_->DestroyPixmap(p);
        FbPixmapTest::TearDown();
    }

    std::vector<PixmapPtr> pixmaps_;
};

TEST_F(BitmapRegionTest, EmptyBitmapGivesAnEmptyRegion)
{
    RegionPtr r = screen_->BitmapToRegion(Bitmap(40, 3, {}));
    EXPECT_FALSE(RegionNotEmpty(r));
    EXPECT_EQ(r->extents.x1, 0);
    EXPECT_EQ(r->extents.x2, 0);
    EXPECT_EQ(r->extents.y2, 0);
    RegionDestroy(r);
}

TEST_F(BitmapRegionTest, SolidBlockIsOneBox)
{
    RegionPtr r = screen_->BitmapToRegion(Bitmap(6, 4, {"......", ".###..", ".###..", "......"}));
    ASSERT_EQ(RegionNumRects(r), 1);
    EXPECT_EQ(r->data, nullptr);  // one box keeps only its extents
    BoxRec want = {1, 1, 4, 3};
    EXPECT_EQ(memcmp(&r->extents, &want, sizeof want), 0);
    RegionDestroy(r);
}

TEST_F(BitmapRegionTest, CheckerboardGivesOneBoxPerSquare)
{
    RegionPtr r = screen_->BitmapToRegion(Bitmap(2, 2, {"#.", ".#"}));
    auto boxes = Boxes(r);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].x1, 0);
    EXPECT_EQ(boxes[0].x2, 1);
    EXPECT_EQ(boxes[1].x1, 1);
    EXPECT_EQ(boxes[1].y1, 1);
    RegionDestroy(r);
}

TEST_F(BitmapRegionTest, MatchesTheRegionOfItsPixels)
{
    // Runs across unit boundaries, full units, rows that repeat the row
    // above (merged into one band) and a run open at the right edge.
    std::string full(70, '#');
    std::string cross = std::string(30, '.') + std::string(10, '#') + std::string(30, '.');
    std::string edge = std::string(65, '.') + "#####";
    std::string gaps = "#.#." + std::string(60, '.') + "##..#.";
    std::vector<const char *> rows = {full.c_str(),  full.c_str(), cross.c_str(), cross.c_str(),
                                      cross.c_str(), edge.c_str(), gaps.c_str(),  full.c_str()};
    PixmapPtr p = Bitmap(70, 9, rows);
    RegionPtr r = screen_->BitmapToRegion(p);
    Bool overlap = FALSE;
    RegionRec copy;
    RegionNull(&copy);
    RegionCopy(&copy, r);
    EXPECT_TRUE(RegionValidate(&copy, &overlap));
    EXPECT_FALSE(overlap);
    RegionRec ref = Reference(p);
    EXPECT_TRUE(RegionEqual(r, &ref));
    // The two full rows and the three crossing rows are single bands.
    EXPECT_EQ(RegionNumRects(r), RegionNumRects(&ref));
    RegionUninit(&ref);
    RegionUninit(&copy);
    RegionDestroy(r);
}

// ---- tile padding -------------------------------------------------------------------------

TEST_F(FbPixmapTest, PadPixmapReplicatesNarrowRowsAcrossTheUnit)
{
    struct Case {
        int depth, width;
        uint32_t row, padded;
    };
    const Case cases[] = {
        {8, 2, 0xdeadbeefu, 0xbeefbeefu},  // 16 bits twice
        {1, 4, 0xfffffff5u, 0x55555555u},  // 4 bits eight times
        {8, 4, 0x12345678u, 0x12345678u},  // a whole unit already
        {16, 1, 0x0000abcdu, 0xabcdabcdu},
    };
    for (const Case &c : cases) {
        PixmapPtr p = Create(c.width, 2, c.depth);
        ASSERT_NE(p, nullptr);
        auto *rows = static_cast<uint32_t *>(p->devPrivate.ptr);
        rows[0] = c.row;
        rows[p->devKind / 4] = c.row;
        fbPadPixmap(p);
        EXPECT_EQ(rows[0], c.padded) << c.depth << "x" << c.width;
        EXPECT_EQ(rows[p->devKind / 4], c.padded);
        screen_->DestroyPixmap(p);
    }
}

// ---- scratch pixmap headers -------------------------------------------------------------

TEST_F(FbPixmapTest, ScratchHeaderDescribesCallerMemory)
{
    std::vector<uint32_t> bits(16 * 4);
    PixmapPtr h = GetScratchPixmapHeader(screen_, 16, 4, 8, 8, 16, bits.data());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->devPrivate.ptr, bits.data());
    EXPECT_EQ(h->drawable.width, 16);
    EXPECT_EQ(h->drawable.height, 4);
    EXPECT_EQ(h->devKind, 16);
    EXPECT_EQ(h->refcnt, 1);
    FreeScratchPixmapHeader(h);
    EXPECT_EQ(screen_->pScratchPixmap, h);  // kept as the spare
    EXPECT_EQ(h->devPrivate.ptr, nullptr);

    // The spare is lent again.
    PixmapPtr again = GetScratchPixmapHeader(screen_, 2, 2, 8, 8, 4, bits.data());
    EXPECT_EQ(again, h);
    EXPECT_EQ(screen_->pScratchPixmap, nullptr);
    FreeScratchPixmapHeader(again);
    FreeScratchPixmapHeader(nullptr);
}

TEST_F(FbPixmapTest, InterleavedScratchBorrowersGetTwoHeaders)
{
    std::vector<uint32_t> a(8), b(8);
    PixmapPtr first = GetScratchPixmapHeader(screen_, 4, 2, 8, 8, 4, a.data());
    PixmapPtr second = GetScratchPixmapHeader(screen_, 4, 2, 8, 8, 4, b.data());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    FreeScratchPixmapHeader(second);
    EXPECT_EQ(screen_->pScratchPixmap, second);
    FreeScratchPixmapHeader(first);  // destroyed: a spare exists already
    EXPECT_EQ(screen_->pScratchPixmap, second);
}

TEST_F(FbPixmapTest, AllocatePixmapRefusesOverflowingSizes)
{
    EXPECT_EQ(AllocatePixmap(screen_, SIZE_MAX), nullptr);
    EXPECT_EQ(AllocatePixmap(screen_, SIZE_MAX - screen_->totalPixmapSize + 1), nullptr);
    PixmapPtr p = AllocatePixmap(screen_, 16);
    ASSERT_NE(p, nullptr);
    FreePixmap(p);
}

}  // namespace
