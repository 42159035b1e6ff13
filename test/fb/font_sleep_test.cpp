// Requests that wait for a font source: a path-element type of the test's
// own answers Suspended until the test lets it go on, as a font server
// does. OpenFont, ListFonts and PolyText put the client to sleep, resume
// from their closures once the element signals the client, and finish as
// if they had run at once (the PolyText's GC shows its last font at once,
// its fonts keep their reference counts balanced). A request asleep when
// its client goes lets go of everything it holds.
#include <gtest/gtest.h>

#include <X11/Xproto.h>

#include <cstring>
#include <string>
#include <vector>

#include "../dix/wireclient.h"
#include "dixfont.h"
#include "gc.h"
#include "screen_fixture.h"

namespace {

// The element type: names "slow:..."; "sleepy" is its one font.
struct SlowSource {
    bool ready = false;        // answers instead of Suspended
    bool glyphsReady = false;  // load_glyphs answers instead of Suspended
    bool nextReady = false;    // list_next_font_with_info answers (the end)
    int opens = 0, lists = 0, loads = 0, diedFor = 0, closes = 0, frees = 0;
    int listings = 0;         // ListFontsWithInfo listings the element holds
    void *listing = nullptr;  // the one it holds
    ClientPtr waiting = nullptr;
};
SlowSource slow;

// One 4 by 4 solid glyph, advance 5, for every character.
uint32_t glyphRows[4] = {0xf, 0xf, 0xf, 0xf};
CharInfoRec glyph = {{0, 4, 5, 4, 0, 0}, reinterpret_cast<char *>(glyphRows)};

int GetGlyphs(FontPtr, unsigned long count, unsigned char *, FontEncoding, unsigned long *n,
              CharInfoPtr *glyphs)
{
    for (unsigned long i = 0; i < count; i++)
        glyphs[i] = &glyph;
    *n = count;
    return Successful;
}

int GetMetrics(FontPtr, unsigned long count, unsigned char *, FontEncoding, unsigned long *n,
               xCharInfo **info)
{
    for (unsigned long i = 0; i < count; i++)
        info[i] = &glyph.metrics;
    *n = count;
    return Successful;
}

FontPtr MakeFont()
{
    auto *f = static_cast<FontPtr>(calloc(1, sizeof(FontRec)));
    f->info.lastCol = 255;
    f->info.fontAscent = 4;
    f->info.ink_minbounds = f->info.ink_maxbounds = glyph.metrics;
    f->info.minbounds = f->info.maxbounds = glyph.metrics;
    f->info.allExist = 1;
    f->get_glyphs = GetGlyphs;
    f->get_metrics = GetMetrics;
    return f;
}

int Suspend(void *client)
{
    slow.waiting = static_cast<ClientPtr>(client);
    return Suspended;
}

const xfont2_fpe_funcs_rec kSlowFuncs = {
    .version = XFONT2_FPE_FUNCS_VERSION,
    .name_check = [](const char *name) -> Bool { return strncmp(name, "slow:", 5) == 0; },
    .init_fpe = [](FontPathElementPtr) { return Successful; },
    .free_fpe =
        [](FontPathElementPtr) {
            slow.frees++;
            return Successful;
        },
    .reset_fpe = [](FontPathElementPtr) { return Successful; },
    .open_font = [](void *client, FontPathElementPtr, Mask, const char *name, int len,
                    fsBitmapFormat, fsBitmapFormatMask, XID, FontPtr *pFont, char **,
                    FontPtr) -> int {
        if (std::string(name, (size_t)len) == "broken") {
            // Columns that run backwards.
            *pFont = MakeFont();
            (*pFont)->info.firstCol = 10;
            (*pFont)->info.lastCol = 5;
            return Successful;
        }
        if (std::string(name, (size_t)len) != "sleepy")
            return BadFontName;
        slow.opens++;
        if (!slow.ready)
            return Suspend(client);
        *pFont = MakeFont();
        return Successful;
    },
    .close_font =
        [](FontPathElementPtr, FontPtr pFont) {
            slow.closes++;
            free(pFont);
        },
    .list_fonts = [](void *client, FontPathElementPtr, const char *, int, int,
                     FontNamesPtr names) -> int {
        slow.lists++;
        if (!slow.ready)
            return Suspend(client);
        xfont2_add_font_names_name(names, const_cast<char *>("sleepy"), 6);
        return Successful;
    },
    // A listing with info holds a record from its start until its end or
    // until its client dies, as a font server's does.
    .start_list_fonts_with_info = [](void *client, FontPathElementPtr, const char *, int, int,
                                     void **priv) -> int {
        if (!slow.ready)
            return Suspend(client);
        *priv = slow.listing = malloc(16);
        slow.listings++;
        return Successful;
    },
    .list_next_font_with_info = [](void *client, FontPathElementPtr, char **, int *, FontInfoPtr *,
                                   int *, void *priv) -> int {
        if (!slow.nextReady)
            return Suspend(client);
        free(priv);
        slow.listing = nullptr;
        slow.listings--;
        return BadFontName;
    },
    .wakeup_fpe = [](FontPathElementPtr) { return Successful; },
    .client_died =
        [](void *, FontPathElementPtr) {
            slow.diedFor++;
            if (slow.listings > 0) {
                free(slow.listing);
                slow.listing = nullptr;
                slow.listings--;
            }
        },
    .load_glyphs = [](void *client, FontPtr, Bool, unsigned int, int, unsigned char *) -> int {
        slow.loads++;
        if (!slow.glyphsReady)
            return Suspend(client);
        return Successful;
    },
    .start_list_fonts_and_aliases = nullptr,
    .list_next_font_or_alias = nullptr,
    .set_path_hook = nullptr,
};

class FontSleepTest : public tarn::test::ScreenFixture {
  protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(AddGCScreen());
        screen_ = screenInfo.screens[0];
        InitFonts();
        ASSERT_GE(RegisterFPEFunctions(&kSlowFuncs), 0);
        // The same element under "still:", with no client_died (as local
        // directories and the built-ins have none).
        xfont2_fpe_funcs_rec still = kSlowFuncs;
        still.name_check = [](const char *name) -> Bool { return strncmp(name, "still:", 6) == 0; };
        still.client_died = nullptr;
        ASSERT_GE(RegisterFPEFunctions(&still), 0);
        slow = SlowSource{};
        wire_ = std::make_unique<tarn::test::WireClient>();
        client_ = wire_->client();
        clients[1] = client_;
        currentMaxClients = 2;
        ASSERT_TRUE(InitClientResources(client_));
        static unsigned char path[] = "\x06"
                                      "slow:1"
                                      "\x09"
                                      "built-ins";
        ASSERT_EQ(SetFontPath(client_, 2, path), Success);
    }
    void TearDown() override
    {
        FreeClientResources(client_);
        clients[1] = nullptr;
        wire_.reset();
        FreeGCperDepth(0);
        FreeDefaultStipple(0);
        ScreenFixture::TearDown();
        FreeFonts();
    }

    // What the element does when its data has come: signal the waiting
    // client, whose closure then runs from the work queue.
    void LetGo()
    {
        ASSERT_NE(slow.waiting, nullptr);
        EXPECT_TRUE(ClientSignal(slow.waiting));
        ProcessWorkQueue();
    }

    FontPtr FontOf(XID id)
    {
        void *p = nullptr;
        dixLookupResourceByType(&p, id, RESTYPE_FONT, nullptr, ACCESS_READ);
        return static_cast<FontPtr>(p);
    }

    ScreenPtr screen_ = nullptr;
    std::unique_ptr<tarn::test::WireClient> wire_;
    ClientPtr client_ = nullptr;
};

TEST_F(FontSleepTest, OpenFontWaitsForItsSource)
{
    XID id = (1u << CLIENTOFFSET) | 5;
    ASSERT_EQ(OpenFont(client_, id, 0, 6, "sleepy"), Success);
    EXPECT_TRUE(ClientIsAsleep(client_));
    EXPECT_EQ(FontOf(id), nullptr);
    // A wake-up before the data came: the open asks again and sleeps on.
    LetGo();
    EXPECT_TRUE(ClientIsAsleep(client_));
    EXPECT_EQ(slow.opens, 2);

    slow.ready = true;
    LetGo();
    EXPECT_FALSE(ClientIsAsleep(client_));
    FontPtr f = FontOf(id);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->refcnt, 1);
    EXPECT_TRUE(wire_->Received().empty());  // no error went out
}

TEST_F(FontSleepTest, AnImpossibleFontIsRefusedAndClosed)
{
    XID id = (1u << CLIENTOFFSET) | 6;
    ASSERT_EQ(OpenFont(client_, id, 0, 6, "broken"), Success);
    EXPECT_EQ(FontOf(id), nullptr);
    EXPECT_EQ(slow.closes, 1);
    std::vector<uint8_t> got = wire_->Received();
    ASSERT_GE(got.size(), 32u);
    EXPECT_EQ(got[0], X_Error);
    EXPECT_EQ(got[1], BadAlloc);
}

TEST_F(FontSleepTest, ListFontsWaitsThenReplies)
{
    ASSERT_EQ(ListFonts(client_, (unsigned char *)"sl*", 3, 10), Success);
    EXPECT_TRUE(ClientIsAsleep(client_));
    EXPECT_TRUE(wire_->Received().empty());
    slow.ready = true;
    LetGo();
    EXPECT_FALSE(ClientIsAsleep(client_));
    std::vector<uint8_t> got = wire_->Received();
    ASSERT_GE(got.size(), 40u);
    EXPECT_EQ(got[0], X_Reply);
    EXPECT_EQ(got[8] | got[9] << 8, 1);  // one name
    EXPECT_EQ(got[32], 6);
    EXPECT_EQ(std::string(got.begin() + 33, got.begin() + 39), "sleepy");
}

TEST_F(FontSleepTest, PolyTextWaitsForGlyphs)
{
    slow.ready = true;
    XID sleepyId = (1u << CLIENTOFFSET) | 7, fixedId = (1u << CLIENTOFFSET) | 8;
    ASSERT_EQ(OpenFont(client_, sleepyId, 0, 6, "sleepy"), Success);
    ASSERT_EQ(OpenFont(client_, fixedId, 0, 5, "fixed"), Success);
    FontPtr sleepy = FontOf(sleepyId), fixed = FontOf(fixedId);
    ASSERT_TRUE(sleepy && fixed);
    int sleepyRefs = sleepy->refcnt, fixedRefs = fixed->refcnt;

    // The pixmap is a resource: a sleeping request looks its id up again.
    XID pid = (1u << CLIENTOFFSET) | 9;
    PixmapPtr pix = screen_->CreatePixmap(screen_, 40, 10, 8, 0);
    memset(pix->devPrivate.ptr, 0, (size_t)pix->devKind * 10);
    pix->drawable.id = pid;
    ASSERT_TRUE(AddResource(pid, RESTYPE_PIXMAP, pix));
    GCPtr gc = CreateScratchGC(screen_, 8);
    ChangeGCVal v[2];
    v[0].val = 0x33;
    v[1].ptr = sleepy;
    ASSERT_EQ(ChangeGC(nullptr, gc, GCForeground | GCFont, v), Success);
    ValidateGC(&pix->drawable, gc);

    // "ab" in the slow font, a change to fixed, then "c".
    std::vector<uint8_t> items = {2, 0, 'a', 'b', 255};
    for (int shift = 24; shift >= 0; shift -= 8)
        items.push_back((uint8_t)(fixedId >> shift));
    items.insert(items.end(), {1, 0, 'c'});
    ASSERT_EQ(PolyText(client_, &pix->drawable, gc, items.data(), items.data() + items.size(), 1, 5,
                       X_PolyText8, pid),
              Success);
    EXPECT_TRUE(ClientIsAsleep(client_));
    // The GC already shows the request's last font; nothing is drawn yet.
    EXPECT_EQ(gc->font, fixed);
    auto *px = static_cast<uint8_t *>(pix->devPrivate.ptr);
    int drawn = 0;
    for (int i = 0; i < pix->devKind * 10; i++)
        drawn += px[i] != 0;
    EXPECT_EQ(drawn, 0);

    slow.glyphsReady = true;
    LetGo();
    EXPECT_FALSE(ClientIsAsleep(client_));
    // The two solid 4 by 4 glyphs at x 1 and 6, rows 1 to 4.
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 11; x++) {
            bool ink = y >= 1 && y < 5 && ((x >= 1 && x < 5) || (x >= 6 && x < 10));
            EXPECT_EQ(px[(size_t)y * pix->devKind + x], ink ? 0x33 : 0) << x << "," << y;
        }
    // Then "c" in fixed, to the right of them.
    drawn = 0;
    for (int y = 0; y < 10; y++)
        for (int x = 11; x < 40; x++)
            drawn += px[(size_t)y * pix->devKind + x] != 0;
    EXPECT_GT(drawn, 0);
    EXPECT_TRUE(wire_->Received().empty());

    FreeScratchGC(gc);
    FreeResource(pid, RESTYPE_NONE);
    // Every reference the sleeping request took came back.
    EXPECT_EQ(sleepy->refcnt, sleepyRefs);
    EXPECT_EQ(fixed->refcnt, fixedRefs);
}

TEST_F(FontSleepTest, ImageTextWaitsAndAGoneClientCleansUp)
{
    slow.ready = true;
    XID sleepyId = (1u << CLIENTOFFSET) | 7;
    ASSERT_EQ(OpenFont(client_, sleepyId, 0, 6, "sleepy"), Success);
    FontPtr sleepy = FontOf(sleepyId);
    ASSERT_NE(sleepy, nullptr);
    int refs = sleepy->refcnt;
    XID pid = (1u << CLIENTOFFSET) | 9;
    PixmapPtr pix = screen_->CreatePixmap(screen_, 20, 8, 8, 0);
    memset(pix->devPrivate.ptr, 0, (size_t)pix->devKind * 8);
    pix->drawable.id = pid;
    ASSERT_TRUE(AddResource(pid, RESTYPE_PIXMAP, pix));
    GCPtr gc = CreateScratchGC(screen_, 8);
    ChangeGCVal v[3];
    v[0].val = 0x44;
    v[1].val = 0x11;
    v[2].ptr = sleepy;
    ASSERT_EQ(ChangeGC(nullptr, gc, GCForeground | GCBackground | GCFont, v), Success);
    ValidateGC(&pix->drawable, gc);
    auto *px = static_cast<uint8_t *>(pix->devPrivate.ptr);

    // ImageText: drawn only once the glyphs are there, with the request's
    // characters kept across the sleep.
    unsigned char chars[2] = {'x', 'y'};
    ASSERT_EQ(ImageText(client_, &pix->drawable, gc, 2, chars, 0, 4, X_ImageText8, pid), Success);
    EXPECT_TRUE(ClientIsAsleep(client_));
    EXPECT_EQ(px[0], 0);
    chars[0] = chars[1] = 0;
    slow.glyphsReady = true;
    LetGo();
    EXPECT_FALSE(ClientIsAsleep(client_));
    EXPECT_EQ(px[0], 0x44);                           // glyph
    EXPECT_EQ(px[4], 0x11);                           // background between the cells
    EXPECT_EQ(px[(size_t)pix->devKind * 4 + 12], 0);  // below the box: untouched

    // A PolyText asleep when its client goes: the element is told, nothing
    // is drawn, and the copies and references are given back.
    memset(px, 0, (size_t)pix->devKind * 8);
    slow.glyphsReady = false;
    std::vector<uint8_t> items = {1, 0, 'z'};
    ASSERT_EQ(PolyText(client_, &pix->drawable, gc, items.data(), items.data() + items.size(), 0, 4,
                       X_PolyText8, pid),
              Success);
    ASSERT_TRUE(ClientIsAsleep(client_));
    client_->clientGone = TRUE;
    int died = slow.diedFor;
    LetGo();
    client_->clientGone = FALSE;
    EXPECT_GT(slow.diedFor, died);
    EXPECT_FALSE(ClientIsAsleep(client_));
    int drawn = 0;
    for (int i = 0; i < pix->devKind * 8; i++)
        drawn += px[i] != 0;
    EXPECT_EQ(drawn, 0);
    FreeScratchGC(gc);
    FreeResource(pid, RESTYPE_NONE);
    EXPECT_EQ(sleepy->refcnt, refs);
}

// A listing or an open asleep when its client goes (as at a close or a
// reset): the element is told when its type can be (a type without
// client_died is not called), nothing is sent, the element's listing
// record is let go, and the request's hold on its element ends with it,
// even after the path has changed beneath it.
TEST_F(FontSleepTest, RequestsAsleepWhenTheirClientGoesLetGo)
{
    enum Kind {
        Names,
        Info,
        Open
    };
    struct Case {
        const char *name;
        Kind kind;
        bool sleepInNext, typeHasDied;
    };
    const Case cases[] = {
        {"ListFonts", Names, false, true},
        {"ListFontsWithInfo at its start", Info, false, true},
        {"ListFontsWithInfo between names", Info, true, true},
        {"OpenFont", Open, false, true},
        {"ListFonts, no client_died", Names, false, false},
        {"ListFontsWithInfo, no client_died", Info, false, false},
        {"OpenFont, no client_died", Open, false, false},
    };
    static unsigned char slowPath[] = "\x06"
                                      "slow:1"
                                      "\x09"
                                      "built-ins";
    static unsigned char stillPath[] = "\x07"
                                       "still:1"
                                       "\x09"
                                       "built-ins";
    static unsigned char builtinsOnly[] = "\x09"
                                          "built-ins";
    const XID fid = (1u << CLIENTOFFSET) | 7;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(SetFontPath(client_, 2, k.typeHasDied ? slowPath : stillPath), Success);
        slow = SlowSource{};
        slow.ready = k.sleepInNext;
        if (k.kind == Info)
            ASSERT_EQ(StartListFontsWithInfo(client_, 2, (unsigned char *)"s*", 10), Success);
        else if (k.kind == Names)
            ASSERT_EQ(ListFonts(client_, (unsigned char *)"s*", 2, 10), Success);
        else
            ASSERT_EQ(OpenFont(client_, fid, 0, 6, "sleepy"), Success);
        ASSERT_TRUE(ClientIsAsleep(client_));
        EXPECT_EQ(slow.listings, k.sleepInNext ? 1 : 0);
        ASSERT_EQ(SetFontPath(client_, 1, builtinsOnly), Success);
        EXPECT_EQ(slow.frees, 0);  // the sleeping request still holds it

        client_->clientGone = TRUE;
        LetGo();
        client_->clientGone = FALSE;
        EXPECT_FALSE(ClientIsAsleep(client_));
        EXPECT_EQ(slow.diedFor, k.typeHasDied ? 1 : 0);
        EXPECT_EQ(slow.listings, 0);
        EXPECT_EQ(slow.frees, 1);
        EXPECT_EQ(FontOf(fid), nullptr);
        EXPECT_TRUE(wire_->Received().empty());
    }
}

}  // namespace
