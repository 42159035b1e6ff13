// Lookups of drawables, windows, GCs, fonts and clients with their errors,
// client time stamps across the 32-bit wrap, ISO Latin-1 name comparison and
// per-client save sets.
#include <gtest/gtest.h>

#include <cstring>

#include "resource_fixture.h"
#include "gcstruct.h"
#include "pixmapstr.h"

using namespace tarn::test;

namespace {

class LookupTest : public ResourceFixture {
  protected:
    void SetUp() override
    {
        ResourceFixture::SetUp();
        // Drawables of a test type of the drawable class: their deletion
        // needs no window or pixmap layer.
        drawableType_ = CreateNewResourceType(NoDelete, "TEST DRAWABLE") | RESCLASS_DRAWABLE;
        window_.type = DRAWABLE_WINDOW;
        pixmap_.type = DRAWABLE_PIXMAP;
        inputOnly_.type = UNDRAWABLE_WINDOW;
        ASSERT_TRUE(AddResource(kWindow, drawableType_, &window_));
        ASSERT_TRUE(AddResource(kPixmap, drawableType_, &pixmap_));
        ASSERT_TRUE(AddResource(kInputOnly, drawableType_, &inputOnly_));
    }

    void TearDown() override
    {
        // The predefined types' delete functions belong to their layers;
        // the test objects are freed without them.
        FreeResourceByType(kGC, RESTYPE_GC, TRUE);
        FreeResourceByType(kFont, RESTYPE_FONT, TRUE);
        ResourceFixture::TearDown();
    }

    static int NoDelete(void *, XID) { return Success; }

    static constexpr XID kWindow = (1u << 21) | 1;
    static constexpr XID kPixmap = (1u << 21) | 2;
    static constexpr XID kInputOnly = (1u << 21) | 3;
    static constexpr XID kGC = (1u << 21) | 4;
    static constexpr XID kFont = (1u << 21) | 5;
    static constexpr XID kMissing = (1u << 21) | 99;

    RESTYPE drawableType_ = 0;
    DrawableRec window_{}, pixmap_{}, inputOnly_{};
};

TEST_F(LookupTest, Drawables)
{
    struct Case {
        XID id;
        Mask mask;
        int rc;
        DrawableRec *want;
    };
    const Case cases[] = {
        {kWindow, 0, Success, &window_},           {kPixmap, 0, Success, &pixmap_},
        {kInputOnly, 0, BadMatch, nullptr},        {kInputOnly, M_WINDOW, Success, &inputOnly_},
        {kPixmap, M_WINDOW, BadMatch, nullptr},    {kWindow, M_DRAWABLE_PIXMAP, BadMatch, nullptr},
        {kInputOnly, M_ANY, Success, &inputOnly_}, {kMissing, 0, BadDrawable, nullptr},
        {(2u << 21) | 1, 0, BadDrawable, nullptr},
    };
    for (const Case &c : cases) {
        DrawablePtr d = &window_;
        EXPECT_EQ(dixLookupDrawable(&d, c.id, client(1), c.mask, ACCESS_READ), c.rc)
            << std::hex << c.id << " " << c.mask;
        EXPECT_EQ(d, c.want);
    }
    client(1)->errorValue = 0;
    DrawablePtr d;
    EXPECT_EQ(dixLookupDrawable(&d, kMissing, client(1), 0, ACCESS_READ), BadDrawable);
    EXPECT_EQ(client(1)->errorValue, kMissing);
}

TEST_F(LookupTest, Windows)
{
    WindowPtr w;
    EXPECT_EQ(dixLookupWindow(&w, kWindow, client(2), ACCESS_GET_ATTR), Success);
    EXPECT_EQ((void *)w, (void *)&window_);
    EXPECT_EQ(dixLookupWindow(&w, kInputOnly, client(2), ACCESS_GET_ATTR), Success);

    // A pixmap and a missing id both answer BadWindow; the error names the id.
    client(2)->errorValue = 0;
    EXPECT_EQ(dixLookupWindow(&w, kPixmap, client(2), ACCESS_GET_ATTR), BadWindow);
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(client(2)->errorValue, kPixmap);
    client(2)->errorValue = 0;
    EXPECT_EQ(dixLookupWindow(&w, kMissing, client(2), ACCESS_GET_ATTR), BadWindow);
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(client(2)->errorValue, kMissing);
}

TEST_F(LookupTest, GCsAndFontables)
{
    int fontStorage;
    auto font = reinterpret_cast<FontPtr>(&fontStorage);
    GC gc{};
    gc.font = font;
    ASSERT_TRUE(AddResource(kGC, RESTYPE_GC, &gc));
    ASSERT_TRUE(AddResource(kFont, RESTYPE_FONT, font));

    GCPtr g;
    EXPECT_EQ(dixLookupGC(&g, kGC, client(1), ACCESS_READ), Success);
    EXPECT_EQ(g, &gc);
    EXPECT_EQ(dixLookupGC(&g, kFont, client(1), ACCESS_READ), BadGC);
    EXPECT_EQ(g, nullptr);

    FontPtr f;
    EXPECT_EQ(dixLookupFontable(&f, kFont, client(1), ACCESS_GET_ATTR), Success);
    EXPECT_EQ(f, font);
    EXPECT_EQ(dixLookupFontable(&f, kGC, client(1), ACCESS_GET_ATTR), Success);
    EXPECT_EQ(f, font);
    client(1)->errorValue = 0;
    EXPECT_EQ(dixLookupFontable(&f, kWindow, client(1), ACCESS_GET_ATTR), BadFont);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(client(1)->errorValue, kWindow);
}

TEST_F(LookupTest, Clients)
{
    Counted obj;
    XID rid = idOf(2, 77);
    ASSERT_TRUE(AddResource(rid, counted_, &obj));
    XID fake = FakeClientID(2);
    ASSERT_TRUE(AddResource(fake, counted_, &obj));
    XID serverOwned = FakeClientID(0);
    ASSERT_TRUE(AddResource(serverOwned, counted_, &obj));

    ClientPtr c = nullptr;
    EXPECT_EQ(dixLookupClient(&c, rid, client(1), ACCESS_DESTROY), Success);
    EXPECT_EQ(c, client(2));
    // Any resource of the client names it, the requester's own included.
    EXPECT_EQ(dixLookupClient(&c, kWindow, client(1), ACCESS_DESTROY), Success);
    EXPECT_EQ(c, client(1));

    const XID refused[] = {idOf(2, 78), fake, serverOwned, idOf(3, 1), idOf(9, 1)};
    for (XID id : refused) {
        client(1)->errorValue = 0;
        c = client(3);
        EXPECT_EQ(dixLookupClient(&c, id, client(1), ACCESS_DESTROY), BadValue) << std::hex << id;
        EXPECT_EQ(c, nullptr);
        EXPECT_EQ(client(1)->errorValue, id);
    }
    FreeResource(rid, RESTYPE_NONE);
    FreeResource(fake, RESTYPE_NONE);
    FreeResource(serverOwned, RESTYPE_NONE);
}

TEST_F(LookupTest, ClientAccessHookDecides)
{
    Counted obj;
    XID rid = idOf(3, 5);
    ASSERT_TRUE(AddResource(rid, counted_, &obj));
    static XaceClientAccessRec seen;
    ASSERT_TRUE(AddCallback(
        &XaceHooks[XACE_HOOK_CLIENT_ACCESS],
        [](CallbackListPtr *, void *, void *data) {
            auto *rec = static_cast<XaceClientAccessRec *>(data);
            seen = *rec;
            if (rec->access_mode & ACCESS_DESTROY)
                rec->status = BadAccess;
        },
        nullptr));
    ClientPtr c;
    EXPECT_EQ(dixLookupClient(&c, rid, client(1), ACCESS_DESTROY), BadAccess);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(seen.client, client(1));
    EXPECT_EQ(seen.target, client(3));
    EXPECT_EQ(dixLookupClient(&c, rid, client(1), ACCESS_GET_ATTR), Success);
    EXPECT_EQ(c, client(3));
}

TEST_F(LookupTest, TimeStampsAcrossTheWrap)
{
    TimeStamp saved = currentTime;
    struct Case {
        TimeStamp now;
        CARD32 client;
        TimeStamp want;
        int order;  // of the result against now
    };
    const Case cases[] = {
        {{5, 10}, 0xFFFFFFFAu, {4, 0xFFFFFFFAu}, EARLIER},  // wrapped before now
        {{5, 0xFFFFFFF0u}, 6, {6, 6}, LATER},               // wrapped after now
        {{5, 1000}, 500, {5, 500}, EARLIER},
        {{5, 1000}, 2000, {5, 2000}, LATER},
        {{5, 1000}, 1000, {5, 1000}, SAMETIME},
        {{5, 0}, 0x80000000u, {5, 0x80000000u}, LATER},  // exactly half: same month
        {{5, 0}, 0x80000001u, {4, 0x80000001u}, EARLIER},
        {{5, 0xFFFFFFFFu}, 0x7FFFFFFFu, {5, 0x7FFFFFFFu}, EARLIER},
        {{5, 0xFFFFFFFFu}, 0x7FFFFFFEu, {6, 0x7FFFFFFEu}, LATER},
        {{7, 123}, CurrentTime, {7, 123}, SAMETIME},
    };
    for (const Case &c : cases) {
        currentTime = c.now;
        TimeStamp t = ClientTimeToServerTime(c.client);
        EXPECT_EQ(t.months, c.want.months) << c.client;
        EXPECT_EQ(t.milliseconds, c.want.milliseconds) << c.client;
        EXPECT_EQ(CompareTimeStamps(t, currentTime), c.order) << c.client;
    }
    EXPECT_EQ(CompareTimeStamps({1, 0xFFFFFFFFu}, {2, 0}), EARLIER);
    EXPECT_EQ(CompareTimeStamps({0xFFFFFFFFu, 0}, {1, 5}), LATER);
    currentTime = saved;
}

TEST_F(LookupTest, Latin1Names)
{
    auto u = [](const char *s) { return reinterpret_cast<const unsigned char *>(s); };
    EXPECT_EQ(CompareISOLatin1Lowered(u("Fixed"), 5, u("fixed"), -1), 0);
    EXPECT_EQ(CompareISOLatin1Lowered(u("FIXED-bold"), 5, u("fixed"), 5), 0);
    EXPECT_LT(CompareISOLatin1Lowered(u("fix"), 3, u("fixed"), 5), 0);
    EXPECT_EQ(CompareISOLatin1Lowered(u("fix"), 3, u("fixed"), 5), 0 - 'e');
    EXPECT_GT(CompareISOLatin1Lowered(u("fixed"), -1, u("fix"), -1), 0);
    EXPECT_EQ(CompareISOLatin1Lowered(u("b"), 1, u("A"), 1), 'b' - 'a');
    EXPECT_EQ(CompareISOLatin1Lowered(u(""), 0, u(""), -1), 0);

    const unsigned char upper[] = {201}, lower[] = {233}, times[] = {215}, divide[] = {247};
    EXPECT_EQ(CompareISOLatin1Lowered(upper, 1, lower, 1), 0);
    EXPECT_NE(CompareISOLatin1Lowered(times, 1, divide, 1), 0);

    struct Case {
        unsigned char in, out;
    };
    const Case cases[] = {{'A', 'a'}, {'Z', 'z'}, {'a', 'a'}, {'@', '@'}, {'[', '['},
                          {192, 224}, {214, 246}, {215, 215}, {216, 248}, {222, 254},
                          {223, 223}, {191, 191}, {255, 255}};
    for (const Case &c : cases)
        EXPECT_EQ(ISOLatin1ToLower(c.in), c.out) << (int)c.in;
}

TEST_F(LookupTest, SaveSets)
{
    auto w = [](int n) { return reinterpret_cast<WindowPtr>(static_cast<uintptr_t>(0x1000 * n)); };
    ClientPtr c = client(1);
    EXPECT_EQ(AlterSaveSetForClient(c, w(1), SetModeInsert, TRUE, FALSE), Success);
    EXPECT_EQ(AlterSaveSetForClient(c, w(2), SetModeInsert, FALSE, TRUE), Success);
    EXPECT_EQ(AlterSaveSetForClient(c, w(1), SetModeInsert, FALSE, TRUE), Success);
    EXPECT_EQ(AlterSaveSetForClient(c, w(3), SetModeInsert, FALSE, FALSE), Success);
    ASSERT_EQ(c->numSaved, 3);
    EXPECT_EQ((void *)c->saveSet[0].windowPtr, (void *)w(1));
    EXPECT_TRUE(c->saveSet[0].toRoot);  // the first insertion's flags stay
    EXPECT_FALSE(c->saveSet[0].map);
    EXPECT_EQ((void *)c->saveSet[2].windowPtr, (void *)w(3));

    // Deleting keeps the order of the rest; unknown windows and modes do nothing.
    EXPECT_EQ(AlterSaveSetForClient(c, w(2), SetModeDelete, FALSE, FALSE), Success);
    EXPECT_EQ(AlterSaveSetForClient(c, w(9), SetModeDelete, FALSE, FALSE), Success);
    EXPECT_EQ(AlterSaveSetForClient(c, w(9), 7, FALSE, FALSE), Success);
    ASSERT_EQ(c->numSaved, 2);
    EXPECT_EQ((void *)c->saveSet[0].windowPtr, (void *)w(1));
    EXPECT_EQ((void *)c->saveSet[1].windowPtr, (void *)w(3));

    // A window being destroyed leaves every save set.
    ClientPtr d = client(2);
    EXPECT_EQ(AlterSaveSetForClient(d, w(3), SetModeInsert, FALSE, FALSE), Success);
    DeleteWindowFromAnySaveSet(w(3));
    ASSERT_EQ(c->numSaved, 1);
    EXPECT_EQ((void *)c->saveSet[0].windowPtr, (void *)w(1));
    EXPECT_EQ(d->numSaved, 0);
    EXPECT_EQ(d->saveSet, nullptr);
    EXPECT_EQ(AlterSaveSetForClient(c, w(1), SetModeDelete, FALSE, FALSE), Success);
    EXPECT_EQ(c->numSaved, 0);
    EXPECT_EQ(c->saveSet, nullptr);
}

}  // namespace
