// Pictures: creation, attribute changes and their errors, alpha maps and
// clip masks, transforms, source pictures and gradients, and pictures that
// go with their window.
#include "render_fixture.h"

#include <utility>
#include <vector>

namespace tarn::test {
namespace {

class PictureTest : public RenderFixture {
  protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        AddRenderScreen(24);
    }
};

TEST_F(PictureTest, ChangePictureStopsAtTheFirstError)
{
    PicturePtr p = Picture(PICT_a8r8g8b8, 4, 4);
    ASSERT_NE(p, nullptr);
    p->stateChanges = 0;
    // Repeat is applied, then the unknown bit fails with the whole mask.
    XID values[] = {RepeatNormal, 0};
    EXPECT_EQ(ChangePicture(p, 0x2001, values, nullptr, serverClient), BadValue);
    EXPECT_EQ(serverClient->errorValue, 0x2001u);
    EXPECT_EQ(p->repeatType, (unsigned)RepeatNormal);
    EXPECT_TRUE(p->repeat);
    EXPECT_TRUE(p->serialNumber & PICT_CHANGE_BIT);

    // Values at and past each attribute's limit.
    struct Case {
        Mask mask;
        XID value;
        int status;
    } cases[] = {
        {CPRepeat, RepeatReflect, Success},
        {CPRepeat, 4, BadValue},
        {CPGraphicsExposure, 1, Success},
        {CPGraphicsExposure, 2, BadValue},
        {CPSubwindowMode, IncludeInferiors, Success},
        {CPSubwindowMode, 2, BadValue},
        {CPPolyEdge, PolyEdgeSmooth, Success},
        {CPPolyEdge, 2, BadValue},
        {CPPolyMode, PolyModeImprecise, Success},
        {CPPolyMode, 2, BadValue},
        {CPComponentAlpha, 1, Success},
        {CPComponentAlpha, 2, BadValue},
        {CPDither, 12345, Success},
    };
    for (auto &c : cases) {
        unsigned before = p->repeatType;
        serverClient->errorValue = 0;
        EXPECT_EQ(ChangePicture(p, c.mask, &c.value, nullptr, serverClient), c.status)
            << c.mask << " " << c.value;
        if (c.status == BadValue) {
            EXPECT_EQ(serverClient->errorValue, c.value);
            if (c.mask == CPRepeat) {
                EXPECT_EQ(p->repeatType, before);
            }
        }
    }
    EXPECT_EQ(p->repeatType, (unsigned)RepeatReflect);
    EXPECT_EQ(p->subWindowMode, (unsigned)IncludeInferiors);
    EXPECT_EQ(p->polyEdge, (unsigned)PolyEdgeSmooth);
    EXPECT_TRUE(p->componentAlpha);
    FreePicture(p, 0);
}

TEST_F(PictureTest, AlphaMapMustBeAPixmapPictureAndIsReferenced)
{
    PicturePtr p = Picture(PICT_a8r8g8b8, 4, 4);
    PicturePtr alpha = Picture(PICT_a8, 4, 4);
    WindowPtr pWin = Window(0, 0, 8, 8);
    int error;
    PicturePtr onWindow = CreatePicture(0, &pWin->drawable, PictureWindowFormat(pWin), 0, nullptr,
                                        serverClient, &error);
    ASSERT_NE(onWindow, nullptr);
    xRenderColor red = {0xffff, 0, 0, 0xffff};
    PicturePtr solid = CreateSolidPicture(0, &red, &error);
    ASSERT_NE(solid, nullptr);
    XID windowId = AddPicture(onWindow), solidId = AddPicture(solid), alphaId = AddPicture(alpha);

    for (XID bad : {windowId, solidId}) {
        EXPECT_EQ(ChangePicture(p, CPAlphaMap, &bad, nullptr, serverClient), BadMatch);
        EXPECT_EQ(serverClient->errorValue, bad);
        EXPECT_EQ(p->alphaMap, nullptr);
    }
    XID unknown = NewId();
    EXPECT_NE(ChangePicture(p, CPAlphaMap, &unknown, nullptr, serverClient), Success);
    EXPECT_EQ(serverClient->errorValue, unknown);

    EXPECT_EQ(ChangePicture(p, CPAlphaMap, &alphaId, nullptr, serverClient), Success);
    EXPECT_EQ(p->alphaMap, alpha);
    EXPECT_EQ(alpha->refcnt, 2);
    // The id goes; the picture that uses it keeps it alive.
    FreeResource(alphaId, RT_NONE);
    EXPECT_EQ(alpha->refcnt, 1);
    XID none = None;
    EXPECT_EQ(ChangePicture(p, CPAlphaMap, &none, nullptr, serverClient), Success);
    EXPECT_EQ(p->alphaMap, nullptr);
    FreePicture(p, 0);
}

TEST_F(PictureTest, AlphaMapsThatWouldLoopAreRefused)
{
    PicturePtr a = Picture(PICT_a8, 4, 4), b = Picture(PICT_a8, 4, 4), c = Picture(PICT_a8, 4, 4);
    XID aId = AddPicture(a), bId = AddPicture(b), cId = AddPicture(c);

    // Itself, and the far end of a chain back to its start.
    EXPECT_EQ(ChangePicture(a, CPAlphaMap, &aId, nullptr, serverClient), BadMatch);
    EXPECT_EQ(serverClient->errorValue, aId);
    EXPECT_EQ(a->alphaMap, nullptr);
    EXPECT_EQ(ChangePicture(a, CPAlphaMap, &bId, nullptr, serverClient), Success);
    EXPECT_EQ(ChangePicture(b, CPAlphaMap, &cId, nullptr, serverClient), Success);
    for (auto [pict, id] : {std::pair{c, aId}, {c, bId}, {b, aId}}) {
        EXPECT_EQ(ChangePicture(pict, CPAlphaMap, &id, nullptr, serverClient), BadMatch);
        EXPECT_EQ(serverClient->errorValue, id);
    }
    EXPECT_EQ(c->alphaMap, nullptr);
    EXPECT_EQ(b->alphaMap, c);
    DevUnion self;
    self.ptr = a;
    EXPECT_EQ(ChangePicture(c, CPAlphaMap, nullptr, &self, serverClient), BadMatch);

    // A chain is not a loop: c may use a fourth picture that a also uses.
    PicturePtr d = Picture(PICT_a8, 4, 4);
    XID dId = AddPicture(d);
    EXPECT_EQ(ChangePicture(c, CPAlphaMap, &dId, nullptr, serverClient), Success);
    EXPECT_EQ(d->refcnt, 2);
    // Freeing the chain's ids lets go of everything it held.
    FreeResource(aId, RT_NONE);
    FreeResource(bId, RT_NONE);
    FreeResource(cId, RT_NONE);
    EXPECT_EQ(d->refcnt, 1);
    FreeResource(dId, RT_NONE);
}

TEST_F(PictureTest, AlphaMapChainsAreFollowedOnlySoFar)
{
    // q[0] -> q[1] -> ... -> q[16], made from the head down: each new alpha
    // map has none of its own yet.
    constexpr int kLimit = 16;
    std::vector<PicturePtr> q(kLimit + 1);
    std::vector<XID> ids(kLimit + 1);
    for (int i = 0; i <= kLimit; i++) {
        q[i] = Picture(PICT_a8, 1, 1);
        ids[i] = AddPicture(q[i]);
        if (i > 0) {
            ASSERT_EQ(ChangePicture(q[i - 1], CPAlphaMap, &ids[i], nullptr, serverClient), Success);
        }
    }
    PicturePtr x = Picture(PICT_a8r8g8b8, 1, 1);
    EXPECT_EQ(ChangePicture(x, CPAlphaMap, &ids[1], nullptr, serverClient), Success);
    EXPECT_EQ(x->alphaMap, q[1]);
    EXPECT_EQ(ChangePicture(x, CPAlphaMap, &ids[0], nullptr, serverClient), BadMatch);
    EXPECT_EQ(serverClient->errorValue, ids[0]);
    EXPECT_EQ(x->alphaMap, q[1]);
    FreePicture(x, 0);
    for (XID id : ids)
        FreeResource(id, RT_NONE);
}

TEST_F(PictureTest, LongAlphaMapChainsAreFreedWithoutDeepRecursion)
{
    // Each picture uses the next as its alpha map. The ids go from the far
    // end first, so the head's release lets go of the whole chain at once.
    constexpr int kLength = 200000;
    std::vector<XID> ids(kLength);
    std::vector<PicturePtr> pictures(kLength);
    for (int i = 0; i < kLength; i++) {
        pictures[i] = Picture(PICT_a8, 1, 1);
        ASSERT_NE(pictures[i], nullptr);
        ids[i] = AddPicture(pictures[i]);
        if (i > 0) {
            ASSERT_EQ(ChangePicture(pictures[i - 1], CPAlphaMap, &ids[i], nullptr, serverClient),
                      Success);
        }
    }
    for (int i = kLength - 1; i > 0; i--)
        FreeResource(ids[i], RT_NONE);
    EXPECT_EQ(pictures[kLength - 1]->refcnt, 1);
    FreeResource(ids[0], RT_NONE);
}

TEST_F(PictureTest, ClipMaskIsADepthOneBitmapOfTheScreen)
{
    PicturePtr p = Picture(PICT_a8r8g8b8, 8, 8);
    PixmapPtr deep = screen->CreatePixmap(screen, 8, 8, 8, 0);
    PixmapPtr bitmap = screen->CreatePixmap(screen, 8, 8, 1, 0);
    XID deepId = NewId(), bitmapId = NewId();
    ASSERT_TRUE(AddResource(deepId, RT_PIXMAP, deep));
    ASSERT_TRUE(AddResource(bitmapId, RT_PIXMAP, bitmap));
    deep->drawable.id = deepId;
    bitmap->drawable.id = bitmapId;
    memset(bitmap->devPrivate.ptr, 0, (size_t)bitmap->devKind * 8);
    // Bits set in rows 2..3, columns 0..3.
    for (int y = 2; y < 4; y++)
        static_cast<uint8_t *>(bitmap->devPrivate.ptr)[y * bitmap->devKind] = 0x0f;

    EXPECT_EQ(ChangePicture(p, CPClipMask, &deepId, nullptr, serverClient), BadMatch);
    EXPECT_EQ(serverClient->errorValue, deepId);
    EXPECT_EQ(p->clientClipType, (unsigned)CT_NONE);

    EXPECT_EQ(ChangePicture(p, CPClipMask, &bitmapId, nullptr, serverClient), Success);
    ASSERT_EQ(p->clientClipType, (unsigned)CT_REGION);
    BoxPtr e = RegionExtents(p->clientClip);
    EXPECT_EQ(e->x1, 0);
    EXPECT_EQ(e->y1, 2);
    EXPECT_EQ(e->x2, 4);
    EXPECT_EQ(e->y2, 4);
    // The bitmap's reference was only needed for the conversion.
    EXPECT_EQ(bitmap->refcnt, 1);

    XID none = None;
    EXPECT_EQ(ChangePicture(p, CPClipMask, &none, nullptr, serverClient), Success);
    EXPECT_EQ(p->clientClipType, (unsigned)CT_NONE);
    EXPECT_EQ(p->clientClip, nullptr);

    // A source picture has no drawable to clip.
    int error;
    xRenderColor c = {0, 0, 0, 0xffff};
    PicturePtr solid = CreateSolidPicture(0, &c, &error);
    EXPECT_EQ(ChangePicture(solid, CPClipMask, &none, nullptr, serverClient), BadDrawable);
    FreePicture(solid, 0);
    FreePicture(p, 0);
}

TEST_F(PictureTest, ScaledIdentityIsStoredAsNoTransform)
{
    PicturePtr p = Picture(PICT_a8r8g8b8, 4, 4);
    auto diag = [](pixman_fixed_t v) {
        PictTransform t = {};
        t.matrix[0][0] = t.matrix[1][1] = t.matrix[2][2] = v;
        return t;
    };
    PictTransform two = diag(2 << 16), identity = diag(1 << 16);
    EXPECT_EQ(SetPictureTransform(p, &two), Success);
    EXPECT_EQ(p->transform, nullptr);
    EXPECT_EQ(SetPictureTransform(p, &identity), Success);
    EXPECT_EQ(p->transform, nullptr);
    PictTransform scale = identity;
    scale.matrix[0][0] = 1 << 15;
    EXPECT_EQ(SetPictureTransform(p, &scale), Success);
    ASSERT_NE(p->transform, nullptr);
    EXPECT_EQ(p->transform->matrix[0][0], 1 << 15);
    EXPECT_EQ(SetPictureTransform(p, nullptr), Success);
    EXPECT_EQ(p->transform, nullptr);
    FreePicture(p, 0);
}

TEST_F(PictureTest, GradientStopsAreChecked)
{
    xPointFixed p1 = {0, 0}, p2 = {10 << 16, 0};
    xRenderColor colors[3] = {{0, 0, 0, 0xffff}, {0xffff, 0xffff, 0xffff, 0xffff}, {}};
    struct Case {
        std::vector<xFixed> stops;
        int status;
    } cases[] = {
        {{0}, BadValue},
        {{}, BadValue},
        {{0, 0x8000, 0x4000}, BadValue},
        {{0, 0x10001}, BadValue},
        {{-2, 0x10000}, BadValue},
        {{-1, 0x10000}, Success},
        {{0, 0}, Success},
        {{0, 0x8000, 0x10000}, Success},
    };
    for (auto &c : cases) {
        int error = -1;
        int n = (int)c.stops.size();
        PicturePtr linear =
            CreateLinearGradientPicture(0, &p1, &p2, n, c.stops.data(), colors, &error);
        EXPECT_EQ(error, c.status) << n;
        PicturePtr radial =
            CreateRadialGradientPicture(0, &p1, &p1, 0, 5 << 16, n, c.stops.data(), colors, &error);
        EXPECT_EQ(error, c.status) << n;
        PicturePtr conical =
            CreateConicalGradientPicture(0, &p1, 0, n, c.stops.data(), colors, &error);
        EXPECT_EQ(error, c.status) << n;
        EXPECT_EQ(linear != nullptr, c.status == Success);
        for (PicturePtr g : {linear, radial, conical}) {
            if (!g)
                continue;
            EXPECT_EQ(g->format, PICT_a8r8g8b8);
            EXPECT_EQ(g->pSourcePict->gradient.nstops, n);
            FreePicture(g, 0);
        }
    }
    xRenderColor c = {0x1234, 0x5678, 0x9abc, 0xdef0};
    int error;
    PicturePtr solid = CreateSolidPicture(0, &c, &error);
    ASSERT_NE(solid, nullptr);
    EXPECT_EQ(solid->pSourcePict->solidFill.color, 0xde12569au);
    FreePicture(solid, 0);
}

TEST_F(PictureTest, DestroyedWindowTakesItsPicturesAndIds)
{
    WindowPtr pWin = Window(2, 2, 10, 10);
    XID winId = pWin->drawable.id;
    std::vector<XID> ids;
    for (int i = 0; i < 3; i++) {
        int error;
        PicturePtr p = CreatePicture(0, &pWin->drawable, PictureWindowFormat(pWin), 0, nullptr,
                                     serverClient, &error);
        ASSERT_NE(p, nullptr);
        ids.push_back(AddPicture(p));
    }
    EXPECT_NE(GetPictureWindow(pWin), nullptr);
    FreeResource(winId, RT_NONE);
    for (XID id : ids) {
        void *value = nullptr;
        EXPECT_NE(dixLookupResourceByType(&value, id, PictureType, clients[1], ACCESS_READ),
                  Success);
    }
}

TEST_F(PictureTest, FormatOfAnotherDepthIsRefused)
{
    PixmapPtr pPixmap = screen->CreatePixmap(screen, 4, 4, 16, 0);
    int error = Success;
    EXPECT_EQ(CreatePicture(0, &pPixmap->drawable, Format(32, PICT_a8r8g8b8), 0, nullptr,
                            serverClient, &error),
              nullptr);
    EXPECT_EQ(error, BadMatch);
    EXPECT_EQ(pPixmap->refcnt, 1);
    // A bad attribute at creation leaves no picture and no reference.
    XID bad = 7;
    EXPECT_EQ(CreatePicture(0, &pPixmap->drawable, Format(16, PICT_r5g6b5), CPRepeat, &bad,
                            serverClient, &error),
              nullptr);
    EXPECT_EQ(error, BadValue);
    EXPECT_EQ(pPixmap->refcnt, 1);
    screen->DestroyPixmap(pPixmap);
}

TEST_F(PictureTest, ClipRegionIsCopiedAndNullRemovesIt)
{
    PicturePtr p = Picture(PICT_a8r8g8b8, 8, 8);
    BoxRec box = {1, 2, 5, 6};
    RegionPtr region = RegionCreate(&box, 1);
    p->stateChanges = 0;
    ASSERT_EQ(SetPictureClipRegion(p, 3, 4, region), Success);
    ASSERT_EQ(p->clientClipType, (unsigned)CT_REGION);
    EXPECT_NE(p->clientClip, region);
    EXPECT_TRUE(RegionEqual(p->clientClip, region));
    EXPECT_EQ(p->clipOrigin.x, 3);
    EXPECT_EQ(p->clipOrigin.y, 4);
    EXPECT_EQ(p->stateChanges & (CPClipXOrigin | CPClipYOrigin | CPClipMask),
              (unsigned)(CPClipXOrigin | CPClipYOrigin | CPClipMask));
    RegionDestroy(region);
    ASSERT_EQ(SetPictureClipRegion(p, 0, 0, nullptr), Success);
    EXPECT_EQ(p->clientClipType, (unsigned)CT_NONE);
    EXPECT_EQ(p->clientClip, nullptr);
    FreePicture(p, 0);
}

}  // namespace
}  // namespace tarn::test
