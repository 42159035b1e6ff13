// The glyph requests run in process on a depth-24 screen: uploads checked
// against the request's length, glyphs shared and replaced within one
// upload, FreeGlyphs stopping at an unknown id, and CompositeGlyphs runs
// with set switches and pen moves drawn pixel-exact, or refused with
// nothing drawn.
#include "render_fixture.h"

#include "cursorstr.h"
#include "render/animcur.h"
#include "render/renderproc.h"

namespace tarn::test {
namespace {

constexpr int kErrBase = 140;

class GlyphRequestTest : public RenderFixture {
  protected:
    virtual int ScreenDepth() { return 24; }
    void SetUp() override
    {
        RenderFixture::SetUp();
        AddRenderScreen(ScreenDepth(), 32, 16);
        savedErrBase_ = RenderErrBase;
        RenderErrBase = kErrBase;
        SetResourceTypeErrorValue(GlyphSetType, kErrBase + BadGlyphSet);
        SetResourceTypeErrorValue(PictureType, kErrBase + BadPicture);
        SetResourceTypeErrorValue(PictFormatType, kErrBase + BadPictFormat);
        a8 = Format(8, PICT_a8);
    }
    void TearDown() override
    {
        RenderErrBase = savedErrBase_;
        RenderFixture::TearDown();
    }

    // Runs the handler on a request of the given words (the header word
    // first, its length filled in).
    int Run(int (*handler)(ClientPtr), CARD8 minor, std::vector<CARD32> words)
    {
        words[0] = (CARD32)minor << 8 | (CARD32)words.size() << 16;
        req_ = std::move(words);
        clients[1]->requestBuffer = req_.data();
        clients[1]->req_len = (unsigned)req_.size();
        return handler(clients[1]);
    }

    XID CreateSet(PictFormatPtr format)
    {
        XID id = NewId();
        EXPECT_EQ(Run(ProcRenderCreateGlyphSet, X_RenderCreateGlyphSet, {0, id, format->id}),
                  Success);
        return id;
    }

    GlyphSetPtr SetOf(XID id)
    {
        void *res = nullptr;
        dixLookupResourceByType(&res, id, GlyphSetType, nullptr, ACCESS_READ);
        return static_cast<GlyphSetPtr>(res);
    }

    // An a8 glyph of w x h bytes of one value; rows padded to 4 bytes.
    struct Upload {
        CARD32 id;
        CARD16 w, h;
        CARD8 value;
        INT16 xOff = 0;
    };
    static std::vector<CARD32> AddGlyphsWords(XID set, const std::vector<Upload> &glyphs,
                                              int dropImageWords = 0, int extraWords = 0,
                                              int count = -1)
    {
        std::vector<CARD32> w = {0, set, (CARD32)(count < 0 ? glyphs.size() : count)};
        for (const Upload &g : glyphs)
            w.push_back(g.id);
        for (const Upload &g : glyphs) {
            xGlyphInfo gi = {g.w, g.h, 0, 0, g.xOff, 0};
            CARD32 info[3];
            memcpy(info, &gi, sizeof(gi));
            w.insert(w.end(), info, info + 3);
        }
        for (const Upload &g : glyphs) {
            size_t stride = (g.w + 3u) & ~3u;
            std::vector<CARD8> bytes(stride * g.h, g.value);
            std::vector<CARD32> img(bytes.size() / 4);
            if (!bytes.empty())
                memcpy(img.data(), bytes.data(), bytes.size());
            w.insert(w.end(), img.begin(), img.end());
        }
        w.resize(w.size() - dropImageWords);
        w.insert(w.end(), extraWords, 0);
        return w;
    }

    int AddGlyphs(XID set, const std::vector<Upload> &glyphs)
    {
        return Run(ProcRenderAddGlyphs, X_RenderAddGlyphs, AddGlyphsWords(set, glyphs));
    }

    // A solid white source and a cleared 32 x 16 a8r8g8b8 destination.
    void Pictures()
    {
        xRenderColor white = {0xffff, 0xffff, 0xffff, 0xffff};
        int error = Success;
        src = AddPicture(CreateSolidPicture(0, &white, &error));
        dstPict = Picture(PICT_a8r8g8b8, 32, 16);
        dst = AddPicture(dstPict);
    }

    // A CompositeGlyphs8 request of op Over through set, then elements.
    std::vector<CARD32> Glyphs8(XID set, std::vector<CARD32> elements)
    {
        std::vector<CARD32> w = {0, PictOpOver, src, dst, 0, set, 0};
        w.insert(w.end(), elements.begin(), elements.end());
        return w;
    }
    // An element header of count glyphs moving the pen by (dx, dy).
    static CARD32 Elt(CARD8 count) { return count; }
    static CARD32 Delta(INT16 dx, INT16 dy) { return (CARD16)dx | (CARD32)(CARD16)dy << 16; }

    int Composite(std::vector<CARD32> words)
    {
        return Run(ProcRenderCompositeGlyphs, X_RenderCompositeGlyphs8, std::move(words));
    }

    static bool InA1Glyph(int x, int y) { return x >= 2 && x < 11 && y >= 3 && y < 5; }

    bool NothingDrawn()
    {
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 32; x++)
                if (Get(dstPict, x, y))
                    return false;
        return true;
    }

    PictFormatPtr a8 = nullptr;
    XID src = 0, dst = 0;
    PicturePtr dstPict = nullptr;

  private:
    std::vector<CARD32> req_;
    int savedErrBase_ = 0;
};

TEST_F(GlyphRequestTest, CreateGlyphSetTakesDirectFormatsOfGlyphDepthsOnly)
{
    XID id = NewId();
    EXPECT_EQ(Run(ProcRenderCreateGlyphSet, X_RenderCreateGlyphSet,
                  {0, id, Format(24, PICT_x8r8g8b8)->id}),
              BadMatch);
    EXPECT_EQ(Run(ProcRenderCreateGlyphSet, X_RenderCreateGlyphSet, {0, id, 0x7777}),
              kErrBase + BadPictFormat);
    EXPECT_EQ(clients[1]->errorValue, 0x7777u);
    XID set = CreateSet(Format(32, PICT_a8r8g8b8));
    EXPECT_EQ(Run(ProcRenderCreateGlyphSet, X_RenderCreateGlyphSet, {0, set, a8->id}), BadIDChoice);
    EXPECT_EQ(Run(ProcRenderCreateGlyphSet, X_RenderCreateGlyphSet, {0, id, a8->id, 0}), BadLength);
}

TEST_F(GlyphRequestTest, ReferencedSetLivesUntilItsLastId)
{
    XID set = CreateSet(a8);
    ASSERT_EQ(AddGlyphs(set, {{1, 2, 2, 0xff}}), Success);
    XID other = NewId();
    ASSERT_EQ(Run(ProcRenderReferenceGlyphSet, X_RenderReferenceGlyphSet, {0, other, set}),
              Success);
    EXPECT_EQ(SetOf(other), SetOf(set));
    ASSERT_EQ(Run(ProcRenderFreeGlyphSet, X_RenderFreeGlyphSet, {0, set}), Success);
    EXPECT_EQ(SetOf(set), nullptr);
    ASSERT_NE(SetOf(other), nullptr);
    EXPECT_NE(FindGlyph(SetOf(other), 1), nullptr);
    EXPECT_EQ(Run(ProcRenderFreeGlyphSet, X_RenderFreeGlyphSet, {0, set}), kErrBase + BadGlyphSet);
    EXPECT_EQ(clients[1]->errorValue, set);
}

// Each refused upload leaves the set and the shared table as they were.
TEST_F(GlyphRequestTest, AddGlyphsRefusesUploadsThatDoNotFitTheRequest)
{
    XID set = CreateSet(a8);
    ASSERT_EQ(AddGlyphs(set, {{9, 3, 2, 0x11}}), Success);
    Bool exists;
    const CARD32 before = GlyphGlobalEntries(GlyphFormat8, &exists);
    const std::vector<Upload> two = {{1, 4, 4, 0x40}, {2, 5, 1, 0x50}};
    struct Case {
        const char *what;
        std::vector<CARD32> words;
        int error;
    } cases[] = {
        {"the second image missing", AddGlyphsWords(set, two, 2), BadLength},
        {"the last image one word short", AddGlyphsWords(set, two, 1), BadLength},
        {"one word after the last image", AddGlyphsWords(set, two, 0, 1), BadLength},
        {"more ids and infos than the request holds", AddGlyphsWords(set, two, 0, 0, 3), BadLength},
        {"the largest count, with a short request", AddGlyphsWords(set, two, 0, 0, 107374182),
         BadLength},
        {"a count past the largest", AddGlyphsWords(set, two, 0, 0, 107374183), BadAlloc},
        {"an unknown set", AddGlyphsWords(0x5555, two), kErrBase + BadGlyphSet},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Run(ProcRenderAddGlyphs, X_RenderAddGlyphs, c.words), c.error) << c.what;
        EXPECT_EQ(FindGlyph(SetOf(set), 1), nullptr) << c.what;
        EXPECT_EQ(FindGlyph(SetOf(set), 2), nullptr) << c.what;
        EXPECT_EQ(GlyphGlobalEntries(GlyphFormat8, &exists), before) << c.what;
    }
    EXPECT_EQ(Run(ProcRenderAddGlyphs, X_RenderAddGlyphs, AddGlyphsWords(set, two)), Success);
    EXPECT_NE(FindGlyph(SetOf(set), 2), nullptr);
}

TEST_F(GlyphRequestTest, EqualImagesOfOneUploadShareOneGlyph)
{
    XID set = CreateSet(a8);
    ASSERT_EQ(AddGlyphs(set, {{1, 3, 3, 0x77}, {2, 3, 3, 0x77}, {3, 0, 0, 0}}), Success);
    GlyphPtr g1 = FindGlyph(SetOf(set), 1);
    ASSERT_NE(g1, nullptr);
    EXPECT_EQ(g1, FindGlyph(SetOf(set), 2));
    EXPECT_EQ(g1->refcnt, 2u);
    EXPECT_NE(GetGlyphPicture(g1, screen), nullptr);
    // An empty glyph has no picture.
    ASSERT_NE(FindGlyph(SetOf(set), 3), nullptr);
    EXPECT_EQ(GetGlyphPicture(FindGlyph(SetOf(set), 3), screen), nullptr);
}

// The upload replaces id 1's glyph A, whose last reference that drops,
// and gives id 2 an image equal to A: A must stay alive for id 2.
TEST_F(GlyphRequestTest, GlyphFoundByContentSurvivesTheReplacementOfItsId)
{
    XID set = CreateSet(a8);
    ASSERT_EQ(AddGlyphs(set, {{1, 2, 2, 0xaa}}), Success);
    GlyphPtr a = FindGlyph(SetOf(set), 1);
    ASSERT_EQ(AddGlyphs(set, {{1, 2, 2, 0xbb}, {2, 2, 2, 0xaa}}), Success);
    GlyphPtr b = FindGlyph(SetOf(set), 1);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(FindGlyph(SetOf(set), 2), a);
    EXPECT_EQ(a->refcnt, 1u);
    EXPECT_EQ(b->refcnt, 1u);
    EXPECT_EQ(Get(GetGlyphPicture(a, screen), 1, 1), 0xaau);
}

TEST_F(GlyphRequestTest, FreeGlyphsStopsAtTheFirstUnknownId)
{
    XID set = CreateSet(a8);
    ASSERT_EQ(AddGlyphs(set, {{1, 1, 1, 1}, {2, 1, 1, 2}}), Success);
    EXPECT_EQ(Run(ProcRenderFreeGlyphs, X_RenderFreeGlyphs, {0, set, 1, 99, 2}),
              kErrBase + BadGlyph);
    EXPECT_EQ(clients[1]->errorValue, 99u);
    EXPECT_EQ(FindGlyph(SetOf(set), 1), nullptr);
    EXPECT_NE(FindGlyph(SetOf(set), 2), nullptr);
}

// Set A's glyph 1 is a 2 x 2 square advancing 3; set B's glyph 1 a 1 x 3
// bar of half coverage. Two A glyphs from (1, 2), a switch to B, then one
// B glyph after a move of (5, 3).
TEST_F(GlyphRequestTest, RunsWithASetSwitchAndAMoveLandPixelExact)
{
    Pictures();
    XID a = CreateSet(a8), b = CreateSet(a8);
    ASSERT_EQ(AddGlyphs(a, {{1, 2, 2, 0xff, 3}}), Success);
    ASSERT_EQ(AddGlyphs(b, {{1, 1, 3, 0x80}}), Success);
    ASSERT_EQ(Composite(Glyphs8(
                  a, {Elt(2), Delta(1, 2), 0x0101, Elt(0xff), 0, b, Elt(1), Delta(5, 3), 1})),
              Success);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 32; x++) {
            uint32_t want = 0;
            if ((x == 1 || x == 2 || x == 4 || x == 5) && (y == 2 || y == 3))
                want = 0xffffffff;
            if (x == 12 && y >= 5 && y <= 7)
                want = 0x80808080;
            ASSERT_EQ(Get(dstPict, x, y), want) << x << "," << y;
        }
}

// A mask format whose depth is not its bits per pixel (x1r5g5b5 of a
// depth-15 screen, 16-bit pixels): the glyphs go into a mask of that format,
// which has no alpha, so the whole box the run covers takes the source.
class GlyphRequestDepth15Test : public GlyphRequestTest {
  protected:
    int ScreenDepth() override { return 15; }
};

TEST_F(GlyphRequestDepth15Test, MaskFormatOfDepth15Covers)
{
    Pictures();
    XID a = CreateSet(a8);
    ASSERT_EQ(AddGlyphs(a, {{1, 2, 2, 0x80}}), Success);
    PictFormatPtr x15 = Format(15, PICT_FORMAT(16, PICT_TYPE_ARGB, 0, 5, 5, 5));
    ASSERT_NE(x15, nullptr);
    std::vector<CARD32> words = {0, PictOpOver, src, dst, x15->id, a, 0, Elt(1), Delta(3, 4), 1};
    ASSERT_EQ(Composite(words), Success);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 32; x++) {
            const bool inBox = x >= 3 && x < 5 && y >= 4 && y < 6;
            ASSERT_EQ(Get(dstPict, x, y), inBox ? 0xffffffffu : 0u) << x << "," << y;
        }
}

TEST_F(GlyphRequestTest, CompositeGlyphsBadElementsDrawNothing)
{
    Pictures();
    XID set = CreateSet(a8);
    ASSERT_EQ(AddGlyphs(set, {{1, 2, 2, 0xff}, {2, 2, 2, 0x40}}), Success);
    XID freed = CreateSet(a8);
    ASSERT_EQ(AddGlyphs(freed, {{1, 2, 2, 0xff}}), Success);
    ASSERT_EQ(Run(ProcRenderFreeGlyphSet, X_RenderFreeGlyphSet, {0, freed}), Success);
    struct Case {
        const char *what;
        std::vector<CARD32> elements;
        int error;
    } cases[] = {
        {"an element claiming 10 glyphs holding 4", {Elt(10), 0, 0x01010101}, BadLength},
        {"a switch to a freed set", {Elt(0xff), 0, freed, Elt(1), 0, 1}, kErrBase + BadGlyphSet},
        {"a run after a switch to a freed set",
         {Elt(1), 0, 1, Elt(0xff), 0, freed, Elt(1), 0, 1},
         kErrBase + BadGlyphSet},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Composite(Glyphs8(set, c.elements)), c.error) << c.what;
        EXPECT_TRUE(NothingDrawn()) << c.what;
    }
    EXPECT_EQ(clients[1]->errorValue, freed);
    EXPECT_EQ(Composite(Glyphs8(0x5555, {Elt(1), 0, 1})), kErrBase + BadGlyphSet);
    CARD32 badOp = 0x2c;
    EXPECT_EQ(Run(ProcRenderCompositeGlyphs, X_RenderCompositeGlyphs8,
                  {0, badOp, src, dst, 0, set, 0, Elt(1), 0, 1}),
              BadValue);
    EXPECT_EQ(clients[1]->errorValue, badOp);
    EXPECT_TRUE(NothingDrawn());
}

TEST_F(GlyphRequestTest, UnknownIdsAndATrailingSwitchAreSkipped)
{
    Pictures();
    XID set = CreateSet(a8);
    ASSERT_EQ(AddGlyphs(set, {{1, 1, 1, 0xff}}), Success);
    // Glyph 7 is unknown; the switch's unknown id ends at the request's end.
    ASSERT_EQ(Composite(Glyphs8(set, {Elt(2), Delta(3, 4), 0x0107, Elt(0xff), 0, 0x5555})),
              Success);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 32; x++)
            ASSERT_EQ(Get(dstPict, x, y), x == 3 && y == 4 ? 0xffffffffu : 0u) << x << "," << y;
}

// An a1 glyph's rows are padded to 32 bits: a 9 x 2 glyph of all bits set.
TEST_F(GlyphRequestTest, BitmapGlyphsUseTheirDepthsRowStride)
{
    Pictures();
    XID set = CreateSet(Format(1, PICT_a1));
    xGlyphInfo gi = {9, 2, 0, 0, 0, 0};
    CARD32 info[3];
    memcpy(info, &gi, sizeof(gi));
    ASSERT_EQ(Run(ProcRenderAddGlyphs, X_RenderAddGlyphs,
                  {0, set, 1, 5, info[0], info[1], info[2], 0x1ff, 0x1ff}),
              Success);
    ASSERT_EQ(Composite(Glyphs8(set, {Elt(1), Delta(2, 3), 5})), Success);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 32; x++)
            ASSERT_EQ(Get(dstPict, x, y), InA1Glyph(x, y) ? 0xffffffffu : 0u) << x << "," << y;
}

// 16- and 32-bit ids, and a run longer than the stack arrays.
TEST_F(GlyphRequestTest, WideIdsAndLongRuns)
{
    Pictures();
    XID set = CreateSet(a8);
    ASSERT_EQ(AddGlyphs(set, {{0x10001, 1, 1, 0xff, 0}}), Success);
    std::vector<CARD32> w = {0, PictOpOver, src, dst, 0, set, 0};
    for (int i = 0; i < 300; i++) {
        w.push_back(Elt(1));
        w.push_back(Delta(i == 0 ? 2 : 0, i == 0 ? 1 : 0));
        w.push_back(0x10001);
    }
    ASSERT_EQ(Run(ProcRenderCompositeGlyphs, X_RenderCompositeGlyphs32, w), Success);
    EXPECT_EQ(Get(dstPict, 2, 1), 0xffffffffu);
    EXPECT_EQ(Get(dstPict, 3, 1), 0u);
    // As a 16-bit id it is 1, which the set lacks.
    ASSERT_EQ(Run(ProcRenderCompositeGlyphs, X_RenderCompositeGlyphs16,
                  {0, PictOpOver, src, dst, 0, set, 0, Elt(1), Delta(5, 5), 1}),
              Success);
    EXPECT_EQ(Get(dstPict, 5, 5), 0u);
}

}  // namespace
}  // namespace tarn::test

namespace tarn::test {
namespace {

// CreateCursor and CreateAnimCursor on the same in-process screen, with the
// animated-cursor layer installed as the extension's registration does.
class CursorRequestTest : public GlyphRequestTest {
  protected:
    // A 16 x 16 a8r8g8b8 picture, transparent but for the given pixels of row 0.
    XID Source(std::vector<uint32_t> row0, CARD32 code = PICT_a8r8g8b8)
    {
        PicturePtr p = Picture(code, 16, 16);
        for (size_t x = 0; x < row0.size(); x++)
            Put(p, (int)x, 0, row0[x]);
        return AddPicture(p);
    }
    int CreateCursor(XID cid, XID src, CARD16 x = 0, CARD16 y = 0)
    {
        return Run(ProcRenderCreateCursor, X_RenderCreateCursor,
                   {0, cid, src, (CARD32)x | (CARD32)y << 16});
    }
    CursorPtr CursorOf(XID id)
    {
        void *res = nullptr;
        dixLookupResourceByType(&res, id, RESTYPE_CURSOR, nullptr, ACCESS_READ);
        return static_cast<CursorPtr>(res);
    }
    static int Bit(const unsigned char *bits, int x) { return (bits[x / 8] >> (x % 8)) & 1; }
};

TEST_F(CursorRequestTest, TwoOpaqueColoursMakeAPlainCursor)
{
    XID cid = NewId();
    ASSERT_EQ(CreateCursor(cid, Source({0xffff0000, 0xffffffff}), 3, 4), Success);
    CursorPtr c = CursorOf(cid);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->bits->argb, nullptr);
    EXPECT_EQ(c->bits->width, 16);
    EXPECT_EQ(c->bits->xhot, 3);
    EXPECT_EQ(c->bits->yhot, 4);
    EXPECT_EQ(c->foreRed, 0xffff);
    EXPECT_EQ(c->foreGreen, 0);
    EXPECT_EQ(c->backBlue, 0xffff);
    EXPECT_EQ(Bit(c->bits->mask, 0), 1);
    EXPECT_EQ(Bit(c->bits->mask, 1), 1);
    EXPECT_EQ(Bit(c->bits->mask, 2), 0);
    EXPECT_EQ(Bit(c->bits->source, 0), 1);
    EXPECT_EQ(Bit(c->bits->source, 1), 0);
}

TEST_F(CursorRequestTest, TranslucencyKeepsTheImageWithADitheredBitmap)
{
    XID cid = NewId();
    ASSERT_EQ(CreateCursor(cid, Source({0xffff0000, 0xffffffff, 0x80808080})), Success);
    CursorPtr c = CursorOf(cid);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->bits->argb, nullptr);
    EXPECT_EQ(c->bits->argb[2], 0x80808080u);
    EXPECT_EQ(c->foreRed, 0);
    EXPECT_EQ(c->backRed, 0xffff);
    // Red is dark enough for the source bit, white and half grey are not.
    EXPECT_EQ(Bit(c->bits->source, 0), 1);
    EXPECT_EQ(Bit(c->bits->source, 1), 0);
    EXPECT_EQ(Bit(c->bits->mask, 1), 1);
    EXPECT_EQ(Bit(c->bits->mask, 2), 1);
    EXPECT_EQ(Bit(c->bits->mask, 3), 0);
}

TEST_F(CursorRequestTest, OtherFormatsAreConvertedThroughAnArgbPicture)
{
    PicturePtr p = Picture(PICT_x8r8g8b8, 8, 2);
    Fill(p, 0x123456);
    XID src = AddPicture(p), cid = NewId();
    ASSERT_EQ(CreateCursor(cid, src), Success);
    CursorPtr c = CursorOf(cid);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->bits->argb, nullptr);
    EXPECT_EQ(c->foreRed, 0x1212);
    EXPECT_EQ(c->foreBlue, 0x5656);
    EXPECT_EQ(c->bits->mask[0], 0xff);
}

TEST_F(CursorRequestTest, CreateCursorErrors)
{
    XID src = Source({0xff000000});
    xRenderColor red = {0xffff, 0, 0, 0xffff};
    int error = Success;
    XID solid = AddPicture(CreateSolidPicture(0, &red, &error));
    XID cid = NewId();
    EXPECT_EQ(CreateCursor(cid, src, 17, 0), BadMatch);
    EXPECT_EQ(CreateCursor(cid, src, 0, 17), BadMatch);
    EXPECT_EQ(CreateCursor(cid, solid), BadDrawable);
    EXPECT_EQ(CreateCursor(cid, 0x4444), kErrBase + BadPicture);
    EXPECT_EQ(clients[1]->errorValue, 0x4444u);
    EXPECT_EQ(CursorOf(cid), nullptr);
    EXPECT_EQ(CreateCursor(cid, src, 16, 16), Success);
    EXPECT_EQ(CreateCursor(cid, src), BadIDChoice);
}

TEST_F(CursorRequestTest, CreateAnimCursorChecksItsFrames)
{
    XID f1 = NewId(), f2 = NewId(), anim = NewId(), cid = NewId();
    ASSERT_EQ(CreateCursor(f1, Source({0xffff0000})), Success);
    ASSERT_EQ(CreateCursor(f2, Source({0xff00ff00})), Success);
    auto animCursor = [&](XID id, std::vector<CARD32> frames) {
        std::vector<CARD32> w = {0, id};
        w.insert(w.end(), frames.begin(), frames.end());
        return Run(ProcRenderCreateAnimCursor, X_RenderCreateAnimCursor, w);
    };
    // Without the layer on the screen no animated cursor can be made.
    EXPECT_EQ(animCursor(anim, {f1, 50}), BadImplementation);
    ASSERT_TRUE(AnimCurInit(screen));
    EXPECT_EQ(animCursor(anim, {f1, 50, f2}), BadLength);
    EXPECT_EQ(animCursor(anim, {}), BadLength);
    EXPECT_EQ(animCursor(anim, {f1, 50, 0x4321, 50}), BadCursor);
    EXPECT_EQ(clients[1]->errorValue, 0x4321u);
    ASSERT_EQ(animCursor(anim, {f1, 50, f2, 70}), Success);
    EXPECT_TRUE(IsAnimCursor(CursorOf(anim)));
    EXPECT_EQ(CursorOf(f1)->refcnt, 2);
    EXPECT_EQ(animCursor(cid, {f1, 10, anim, 10}), BadMatch);
    EXPECT_EQ(CursorOf(cid), nullptr);
    FreeResource(anim, RESTYPE_NONE);
    EXPECT_EQ(CursorOf(f1)->refcnt, 1);
    EXPECT_EQ(CursorOf(f2)->refcnt, 1);
}

}  // namespace
}  // namespace tarn::test
