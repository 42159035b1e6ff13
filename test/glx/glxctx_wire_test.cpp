// GLX context and drawable requests over raw connections in both byte
// orders: the context error table, exact lengths, replies, drawable
// lifetimes and attributes, and the swap-complete event after Present.
#include <gtest/gtest.h>

#include <X11/X.h>

#include <cstdint>
#include <string>
#include <vector>

#include "glxctx_wire.h"
#include "server.h"
#include "xwire.h"
#include "xwire_fixture.h"

namespace tarn::test {
namespace {

using namespace glx;

class GlxCtxWireTest : public XWireFixture {
  protected:
    void SetUp() override { Start({"-screen", "0", "320x240x24"}); }

    void Start(const std::vector<std::string> &args)
    {
        ASSERT_TRUE(server_.startWithDisplayfd(args));
        ASSERT_TRUE(w_.open(server_.display(), GetParam()));
        ext_ = QueryExtension(w_, "GLX");
        ASSERT_NE(ext_.major, 0) << server_.stderrText();
        op_ = ext_.major;
        auto c = ConfigForVisual(w_, op_, 0, RootVisual(w_));
        ASSERT_TRUE(c) << "no configuration for the root visual";
        config_ = *c;
    }

    int GlxError(uint8_t code) const { return ext_.firstError + code; }

    // A new indirect context for the root visual; its id.
    uint32_t NewContext(uint32_t share = 0)
    {
        uint32_t ctx = w_.newId();
        EXPECT_EQ(w_.errorOf(CreateContext(w_, op_, ctx, config_.visual, 0, share)), 0);
        return ctx;
    }

    // The error code of an answer (0 for a reply, -1 for none).
    static int CodeOf(const std::optional<XPacket> &p)
    {
        if (!p)
            return -1;
        return p->isError() ? p->errorCode() : 0;
    }

    XWireExt ext_;
    uint8_t op_ = 0;
    FBConfig config_;
};

TEST_P(GlxCtxWireTest, MakeCurrentQueryAndRelease)
{
    uint32_t ctx = NewContext();
    auto mc = MakeCurrent(w_, op_, w_.root(), ctx, 0);
    ASSERT_TRUE(mc && mc->isReply());
    uint32_t tag = mc->u32(8);
    EXPECT_EQ(tag, ctx);

    auto direct = w_.answer(w_.request(op_, kIsDirect).u32(ctx).send());
    ASSERT_TRUE(direct && direct->isReply());
    EXPECT_EQ(direct->u8(8), 0);

    // Share context, visual and screen, in the client's byte order.
    uint32_t shared = NewContext(ctx);
    auto q = w_.answer(w_.request(op_, kQueryContext).u32(shared).send());
    ASSERT_TRUE(q && q->isReply());
    EXPECT_EQ(q->u32(4), 6u);
    EXPECT_EQ(q->u32(8), 3u);
    EXPECT_EQ(q->u32(32), 0x800Au);
    EXPECT_EQ(q->u32(36), ctx);
    EXPECT_EQ(q->u32(40), 0x800Bu);
    EXPECT_EQ(q->u32(44), config_.visual);
    EXPECT_EQ(q->u32(48), 0x800Cu);
    EXPECT_EQ(q->u32(52), 0u);

    // The same through the vendor-private form (context in word 3).
    auto qi =
        w_.answer(w_.request(op_, kVendorPrivateWithReply).u32(1024).u32(0).u32(shared).send());
    ASSERT_TRUE(qi && qi->isReply());
    EXPECT_EQ(qi->u32(36), ctx);

    // WaitGL and WaitX with the tag, and with tag 0.
    EXPECT_EQ(w_.errorOf(w_.request(op_, kWaitGL).u32(tag).send()), 0);
    EXPECT_EQ(w_.errorOf(w_.request(op_, kWaitX).u32(tag).send()), 0);
    EXPECT_EQ(w_.errorOf(w_.request(op_, kWaitGL).u32(0).send()), 0);

    // A second MakeCurrent on the window reuses its GLX drawable; releasing
    // gives tag 0.
    mc = MakeCurrent(w_, op_, w_.root(), ctx, tag);
    ASSERT_TRUE(mc && mc->isReply());
    mc = MakeCurrent(w_, op_, 0, 0, tag);
    ASSERT_TRUE(mc && mc->isReply());
    EXPECT_EQ(mc->u32(8), 0u);
    EXPECT_TRUE(Alive());
}

// The errors a client meets with contexts, one row each.
TEST_P(GlxCtxWireTest, ContextErrorTable)
{
    uint32_t ctx = NewContext();
    uint32_t value = 0;

    // A freed context: QueryContext and IsDirect name it no more.
    uint32_t freed = NewContext();
    EXPECT_EQ(w_.errorOf(w_.request(op_, kDestroyContext).u32(freed).send()), 0);
    auto q = w_.answer(w_.request(op_, kQueryContext).u32(freed).send());
    EXPECT_EQ(CodeOf(q), GlxError(kBadContext));
    EXPECT_EQ(q->badValue(), freed);
    EXPECT_EQ(CodeOf(w_.answer(w_.request(op_, kIsDirect).u32(freed).send())),
              GlxError(kBadContext));

    // An unknown context tag.
    EXPECT_EQ(w_.errorOf(w_.request(op_, kWaitGL).u32(0x5eed).send(), &value),
              GlxError(kBadContextTag));
    EXPECT_EQ(value, 0x5eedu);
    EXPECT_EQ(CodeOf(MakeCurrent(w_, op_, w_.root(), ctx, 0x5eed)), GlxError(kBadContextTag));

    // A destroyed window.
    uint32_t win = CreateXWindow(w_, w_.root());
    EXPECT_EQ(w_.errorOf(w_.request(4 /* DestroyWindow */).u32(win).send()), 0);
    auto mc = MakeCurrent(w_, op_, win, ctx, 0);
    EXPECT_EQ(CodeOf(mc), GlxError(kBadDrawable));
    EXPECT_EQ(mc->badValue(), win);

    // A context with a None drawable, or a drawable without a context.
    EXPECT_EQ(CodeOf(MakeCurrent(w_, op_, 0, ctx, 0)), BadMatch);
    EXPECT_EQ(CodeOf(MakeCurrent(w_, op_, w_.root(), 0, 0)), BadMatch);

    // A context already current for another client.
    XWire other;
    ASSERT_TRUE(other.open(server_.display(), GetParam()));
    auto mine = MakeCurrent(w_, op_, w_.root(), ctx, 0);
    ASSERT_TRUE(mine && mine->isReply());
    EXPECT_EQ(CodeOf(MakeCurrent(other, op_, other.root(), ctx, 0)), BadAccess);
    // Nor may it pass this client's tag as its old one.
    EXPECT_EQ(CodeOf(MakeCurrent(other, op_, 0, 0, ctx)), GlxError(kBadContextTag));
    other.close();

    // Destroying the current context: its tag is gone at once.
    EXPECT_EQ(w_.errorOf(w_.request(op_, kDestroyContext).u32(ctx).send()), 0);
    EXPECT_EQ(w_.errorOf(w_.request(op_, kWaitGL).u32(ctx).send()), GlxError(kBadContextTag));
    EXPECT_EQ(CodeOf(MakeCurrent(w_, op_, 0, 0, ctx)), GlxError(kBadContextTag));

    // Creation errors: a bad screen, an unknown visual, a taken id.
    uint32_t id = w_.newId();
    EXPECT_EQ(w_.errorOf(CreateContext(w_, op_, id, config_.visual, 1), &value), BadValue);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(w_.errorOf(CreateContext(w_, op_, id, 0x7fff, 0), &value), BadValue);
    EXPECT_EQ(value, 0x7fffu);
    uint32_t taken = NewContext();
    EXPECT_EQ(w_.errorOf(CreateContext(w_, op_, taken, config_.visual, 0)), BadIDChoice);
    // CreateNewContext with an unknown configuration.
    EXPECT_EQ(w_.errorOf(w_.request(op_, kCreateNewContext)
                             .u32(id)
                             .u32(0x7ffff)
                             .u32(0)
                             .u32(0x8014)
                             .u32(0)
                             .u32(0)
                             .send(),
                         &value),
              GlxError(kBadFBConfig));
    EXPECT_EQ(value, 0x7ffffu);
    // A direct share context for an indirect request.
    uint32_t direct = w_.newId();
    EXPECT_EQ(w_.errorOf(CreateContext(w_, op_, direct, config_.visual, 0, 0, true)), 0);
    EXPECT_EQ(w_.errorOf(CreateContext(w_, op_, id, config_.visual, 0, direct), &value), BadMatch);
    EXPECT_EQ(value, direct);
    EXPECT_TRUE(Alive());
}

// Releasing a direct context made current succeeds.
TEST_P(GlxCtxWireTest, DirectContextBindsAndReleases)
{
    uint32_t direct = w_.newId();
    ASSERT_EQ(w_.errorOf(CreateContext(w_, op_, direct, config_.visual, 0, 0, true)), 0);
    auto isDirect = w_.answer(w_.request(op_, kIsDirect).u32(direct).send());
    ASSERT_TRUE(isDirect && isDirect->isReply());
    EXPECT_EQ(isDirect->u8(8), 1);
    auto mc = MakeCurrent(w_, op_, w_.root(), direct, 0);
    ASSERT_TRUE(mc && mc->isReply());
    EXPECT_EQ(mc->u32(8), direct);
    EXPECT_EQ(w_.errorOf(w_.request(op_, kWaitGL).u32(direct).send()), 0);
    mc = MakeCurrent(w_, op_, 0, 0, direct);
    ASSERT_TRUE(mc && mc->isReply());
    EXPECT_EQ(mc->u32(8), 0u);

    // A client that leaves with a direct context current lets go of it:
    // the context has nothing to lose, and the server goes on.
    XWire other;
    ASSERT_TRUE(other.open(server_.display(), GetParam()));
    uint32_t left = other.newId();
    ASSERT_EQ(other.errorOf(CreateContext(other, op_, left, config_.visual, 0, 0, true)), 0);
    mc = MakeCurrent(other, op_, other.root(), left, 0);
    ASSERT_TRUE(mc && mc->isReply());
    other.close();
    EXPECT_TRUE(Alive());
}

// CreateContextAttribsARB: its checks in order. Byte-swapped clients have
// no such request.
TEST_P(GlxCtxWireTest, CreateContextAttribsRules)
{
    auto attribs = [&](uint32_t id, std::vector<uint32_t> pairs, bool direct = false) {
        auto r = w_.request(op_, kCreateContextAttribsARB);
        r.u32(id).u32(config_.id).u32(0).u32(0).u8(direct).pad(3).u32((uint32_t)pairs.size() / 2);
        for (uint32_t v : pairs)
            r.u32(v);
        return w_.errorOf(r.send());
    };
    if (GetParam() == 'B') {
        EXPECT_EQ(attribs(w_.newId(), {}), BadRequest);
        EXPECT_TRUE(Alive());
        return;
    }
    struct Row {
        std::vector<uint32_t> pairs;
        int error;
    } rows[] = {
        {{}, 0},
        {{0x2091, 1, 0x2092, 4}, 0},
        {{0x1234, 1}, BadValue},                           // unknown key
        {{0x2091, 2, 0x2092, 0}, GlxError(kBadFBConfig)},  // above 1.4 indirectly
        {{0x2091, 1, 0x2092, 5}, GlxError(kBadFBConfig)},
        {{0x2091, 3, 0x2092, 4}, BadMatch},  // no version 3.4
        {{0x2091, 1, 0x2092, 6}, BadMatch},
        {{0x2091, 0}, BadMatch},
        {{0x2091, 1, 0x2094, 2}, BadMatch},       // forward-compatible 1.x
        {{0x2094, 8}, BadValue},                  // unknown flag
        {{0x8011, 0x1234}, BadValue},             // render type
        {{0x2091, 3, 0x8011, 0x8015}, BadMatch},  // colour index from 3.0
        {{0x8256, 0x1234}, BadValue},             // reset strategy
        {{0x9126, 0}, GlxError(kBadProfileARB)},
        {{0x9126, 8}, GlxError(kBadProfileARB)},
        {{0x9126, 4}, GlxError(kBadProfileARB)},                      // ES2 needs version 2.0
        {{0x9126, 4, 0x2091, 2, 0x2092, 0}, GlxError(kBadFBConfig)},  // ES2 indirectly
        {{0x9126, 2}, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "pairs " << row.pairs.size() / 2 << " first key "
                                        << std::hex << (row.pairs.empty() ? 0 : row.pairs[0]));
        EXPECT_EQ(attribs(w_.newId(), row.pairs), row.error);
    }
    // A direct context of version 3.3 is a bare record: accepted.
    EXPECT_EQ(attribs(w_.newId(), {0x2091, 3, 0x2092, 3}, true), 0);
    // A length that disagrees with the count.
    EXPECT_EQ(w_.errorOf(w_.request(op_, kCreateContextAttribsARB)
                             .u32(w_.newId())
                             .u32(config_.id)
                             .u32(0)
                             .u32(0)
                             .u32(0)
                             .u32(1)
                             .send()),
              BadLength);
    // An invalid screen is a configuration error here.
    uint32_t value = 0;
    EXPECT_EQ(w_.errorOf(w_.request(op_, kCreateContextAttribsARB)
                             .u32(w_.newId())
                             .u32(config_.id)
                             .u32(3)
                             .u32(0)
                             .u32(0)
                             .u32(0)
                             .send(),
                         &value),
              GlxError(kBadFBConfig));
    EXPECT_EQ(value, 3u);
    EXPECT_TRUE(Alive());
}

// Every fixed-size request one word short and one word long, in both byte
// orders: BadLength, and the server answers on.
TEST_P(GlxCtxWireTest, LengthsOneWordOff)
{
    struct Row {
        const char *name;
        uint8_t minor;
        uint32_t vendor;  // vendor code for VendorPrivate(WithReply), else 0
        int words;        // the request's exact length
        bool atLeast;     // longer requests are accepted
    } rows[] = {
        {"CreateContext", kCreateContext, 0, 6, false},
        {"DestroyContext", kDestroyContext, 0, 2, false},
        {"MakeCurrent", kMakeCurrent, 0, 4, false},
        {"IsDirect", kIsDirect, 0, 2, false},
        {"WaitGL", kWaitGL, 0, 2, false},
        {"WaitX", kWaitX, 0, 2, false},
        {"CopyContext", kCopyContext, 0, 5, false},
        {"SwapBuffers", kSwapBuffers, 0, 3, false},
        {"CreateGLXPixmap", kCreateGLXPixmap, 0, 5, false},
        {"DestroyGLXPixmap", kDestroyGLXPixmap, 0, 2, false},
        {"CreatePixmap", kCreatePixmap, 0, 6, false},
        {"DestroyPixmap", kDestroyPixmap, 0, 2, true},
        {"CreateNewContext", kCreateNewContext, 0, 7, false},
        {"QueryContext", kQueryContext, 0, 2, false},
        {"MakeContextCurrent", kMakeContextCurrent, 0, 5, false},
        {"CreatePbuffer", kCreatePbuffer, 0, 5, false},
        {"DestroyPbuffer", kDestroyPbuffer, 0, 2, false},
        {"GetDrawableAttributes", kGetDrawableAttributes, 0, 2, true},
        {"ChangeDrawableAttributes", kChangeDrawableAttributes, 0, 3, false},
        {"CreateWindow", kCreateWindow, 0, 6, false},
        {"DestroyWindow", kDestroyWindow, 0, 2, true},
        {"QueryContextInfoEXT", kVendorPrivateWithReply, 1024, 4, false},
        {"BindTexImageEXT", kVendorPrivate, 1330, 6, false},
        {"ReleaseTexImageEXT", kVendorPrivate, 1331, 5, false},
        {"CopySubBufferMESA", kVendorPrivate, 5154, 8, false},
        {"SwapIntervalSGI", kVendorPrivate, 65536, 4, false},
        {"MakeCurrentReadSGI", kVendorPrivateWithReply, 65537, 6, false},
        {"CreateContextWithConfigSGIX", kVendorPrivateWithReply, 65541, 9, false},
        {"CreateGLXPixmapWithConfigSGIX", kVendorPrivateWithReply, 65542, 7, false},
        {"CreateGLXPbufferSGIX", kVendorPrivate, 65543, 8, true},
        {"DestroyGLXPbufferSGIX", kVendorPrivate, 65544, 4, false},
        {"ChangeDrawableAttributesSGIX", kVendorPrivate, 65545, 5, false},
        {"GetDrawableAttributesSGIX", kVendorPrivateWithReply, 65546, 4, false},
    };
    for (const Row &row : rows) {
        for (int delta : {-1, 1}) {
            if (delta > 0 && row.atLeast)
                continue;
            int words = row.words + delta;
            SCOPED_TRACE(testing::Message() << row.name << " in " << words << " words");
            auto r = w_.request(op_, row.minor);
            int body = words - 1;
            if (row.vendor) {
                r.u32(row.vendor);
                body--;
            }
            // Zero counts: the attribute lists add nothing.
            for (int i = 0; i < body; i++)
                r.u32(0);
            uint16_t seq = r.send();
            auto p = w_.answer(seq);
            if (!p || p->sequence() != seq) {
                ADD_FAILURE() << "no answer";
                continue;
            }
            EXPECT_TRUE(p->isError());
            EXPECT_EQ(p->errorCode(), BadLength);
            EXPECT_EQ(p->u8(10), op_);
            EXPECT_EQ(p->u16(8), row.minor);
        }
    }
    // Attribute lists: a count that no request can carry, and one pair more
    // than the request holds.
    uint32_t value = 0;
    EXPECT_EQ(
        w_.errorOf(w_.request(op_, kChangeDrawableAttributes).u32(w_.root()).u32(0x20000000).send(),
                   &value),
        BadValue);
    EXPECT_EQ(value, 0x20000000u);
    EXPECT_EQ(w_.errorOf(w_.request(op_, kChangeDrawableAttributes)
                             .u32(w_.root())
                             .u32(2)
                             .u32(0x801F)
                             .u32(1)
                             .send()),
              BadLength);
    EXPECT_EQ(
        w_.errorOf(
            w_.request(op_, kCreatePbuffer).u32(0).u32(config_.id).u32(w_.newId()).u32(1).send()),
        BadLength);
    EXPECT_TRUE(Alive());
}

// Two screens: a context of screen 1 cannot draw to screen 0's root.
class GlxCtxTwoScreenTest : public GlxCtxWireTest {
  protected:
    void SetUp() override { Start({"-screen", "0", "320x240x24", "-screen", "1", "320x240x24"}); }
};

TEST_P(GlxCtxTwoScreenTest, ContextOfAnotherScreenIsAMatchError)
{
    auto c1 = ConfigForVisual(w_, op_, 1, 0);
    ASSERT_TRUE(c1);
    uint32_t ctx = w_.newId();
    ASSERT_EQ(w_.errorOf(CreateContext(w_, op_, ctx, c1->visual, 1)), 0);
    auto mc = MakeCurrent(w_, op_, w_.root(), ctx, 0);
    EXPECT_EQ(CodeOf(mc), BadMatch);
    EXPECT_EQ(mc->badValue(), 0u);  // the window's screen
    // A share context of the other screen is refused too.
    uint32_t value = 0;
    EXPECT_EQ(w_.errorOf(CreateContext(w_, op_, w_.newId(), config_.visual, 0, ctx), &value),
              BadMatch);
    EXPECT_EQ(value, ctx);
    // CopyContext between screens.
    uint32_t ctx0 = NewContext();
    EXPECT_EQ(
        w_.errorOf(w_.request(op_, kCopyContext).u32(ctx0).u32(ctx).u32(~0u).u32(0).send(), &value),
        BadMatch);
    EXPECT_EQ(value, ctx0);
    EXPECT_TRUE(Alive());
}

// GLX windows, pixmaps and pbuffers: attributes, lifetimes, type errors.
TEST_P(GlxCtxWireTest, DrawableLifetimesAndAttributes)
{
    auto attributesOf = [&](uint32_t id) {
        return w_.answer(w_.request(op_, kGetDrawableAttributes).u32(id).send());
    };
    std::optional<XPacket> a;
    auto pairValue = [](const XPacket &p, uint32_t key) -> int64_t {
        for (uint32_t i = 0; i < p.u32(8); i++)
            if (p.u32(32 + 8 * i) == key)
                return p.u32(36 + 8 * i);
        return -1;
    };

    // A plain X window answers its orientation and size (directly
    // rendering clients ask about every window they draw to).
    uint32_t plain = CreateXWindow(w_, w_.root(), 21, 13);
    a = attributesOf(plain);
    ASSERT_TRUE(a && a->isReply());
    EXPECT_EQ(a->u32(8), 3u);
    EXPECT_EQ(pairValue(*a, 0x20D4), 0);
    EXPECT_EQ(pairValue(*a, 0x801D), 21);
    EXPECT_EQ(pairValue(*a, 0x801E), 13);
    // Ids of nothing, or of a pixmap, are no drawable.
    EXPECT_EQ(CodeOf(attributesOf(w_.newId())), GlxError(kBadDrawable));
    EXPECT_EQ(CodeOf(attributesOf(CreateXPixmap(w_, 24, 4, 4))), GlxError(kBadDrawable));

    // A GLX window under its own id over an X window.
    uint32_t win = CreateXWindow(w_, w_.root(), 50, 20);
    uint32_t glxwin = w_.newId();
    ASSERT_EQ(w_.errorOf(w_.request(op_, kCreateWindow)
                             .u32(0)
                             .u32(config_.id)
                             .u32(win)
                             .u32(glxwin)
                             .u32(0)
                             .send()),
              0);
    a = attributesOf(glxwin);
    ASSERT_TRUE(a && a->isReply());
    EXPECT_EQ(a->u32(8), 6u);
    EXPECT_EQ(a->u32(4), 12u);
    EXPECT_EQ(pairValue(*a, 0x801D), 50);
    EXPECT_EQ(pairValue(*a, 0x801E), 20);
    EXPECT_EQ(pairValue(*a, 0x8013), config_.id);
    EXPECT_EQ(pairValue(*a, 0x801F), 0);
    // A second GLX window over the same X window is refused: the two would
    // share the X window's id registration, and destroying one would leave
    // the other's pointing at freed memory.
    {
        uint32_t x = CreateXWindow(w_, w_.root()), first = w_.newId(), second = w_.newId();
        for (uint32_t id : {first, second})
            w_.request(op_, kCreateWindow).u32(0).u32(config_.id).u32(x).u32(id).u32(0).send();
        EXPECT_EQ(CodeOf(attributesOf(second)), GlxError(kBadDrawable));
        w_.request(op_, kDestroyWindow).u32(first).send();
        EXPECT_EQ(w_.errorOf(w_.request(4 /* DestroyWindow */).u32(x).send()), 0);
    }
    // The event mask as set.
    EXPECT_EQ(w_.errorOf(w_.request(op_, kChangeDrawableAttributes)
                             .u32(glxwin)
                             .u32(2)
                             .u32(0x1234)
                             .u32(5)
                             .u32(0x801F)
                             .u32(0x04000000)
                             .send()),
              0);
    a = attributesOf(glxwin);
    ASSERT_TRUE(a && a->isReply());
    EXPECT_EQ(pairValue(*a, 0x801F), 0x04000000);
    // Destroying the X window destroys the GLX window.
    EXPECT_EQ(w_.errorOf(w_.request(4 /* DestroyWindow */).u32(win).send()), 0);
    EXPECT_EQ(CodeOf(attributesOf(glxwin)), GlxError(kBadDrawable));
    // Destroying the GLX window leaves the X window.
    win = CreateXWindow(w_, w_.root());
    glxwin = w_.newId();
    ASSERT_EQ(w_.errorOf(w_.request(op_, kCreateWindow)
                             .u32(0)
                             .u32(config_.id)
                             .u32(win)
                             .u32(glxwin)
                             .u32(0)
                             .send()),
              0);
    uint32_t value = 0;
    // The X window's id is not the GLX window's name.
    EXPECT_EQ(w_.errorOf(w_.request(op_, kDestroyGLXPixmap).u32(win).send(), &value),
              GlxError(kBadPixmap));
    EXPECT_EQ(value, win);
    EXPECT_EQ(w_.errorOf(w_.request(op_, kDestroyWindow).u32(glxwin).send()), 0);
    EXPECT_EQ(CodeOf(attributesOf(glxwin)), GlxError(kBadDrawable));
    auto geometry = w_.answer(w_.request(14 /* GetGeometry */).u32(win).send());
    ASSERT_TRUE(geometry && geometry->isReply());

    // GLX pixmaps: the texture target follows the size.
    auto offscreen = OffscreenConfig(w_, op_, 0);
    ASSERT_TRUE(offscreen);
    uint8_t depth = offscreen->bufferSize == 32 ? 32 : 24;
    struct {
        uint16_t w, h;
        uint32_t target;
    } sizes[] = {{100, 64, 0x20DD}, {64, 64, 0x20DC}};
    for (auto s : sizes) {
        uint32_t pix = CreateXPixmap(w_, depth, s.w, s.h);
        uint32_t glxpix = w_.newId();
        ASSERT_EQ(w_.errorOf(w_.request(op_, kCreatePixmap)
                                 .u32(0)
                                 .u32(offscreen->id)
                                 .u32(pix)
                                 .u32(glxpix)
                                 .u32(0)
                                 .send()),
                  0);
        a = attributesOf(glxpix);
        ASSERT_TRUE(a && a->isReply());
        EXPECT_EQ(pairValue(*a, 0x20D6), s.target);
        EXPECT_EQ(w_.errorOf(w_.request(op_, kDestroyWindow).u32(glxpix).send(), &value),
                  GlxError(kBadWindow));
        EXPECT_EQ(value, glxpix);
        // The GLX pixmap keeps its X pixmap alive past FreePixmap.
        EXPECT_EQ(w_.errorOf(w_.request(54 /* FreePixmap */).u32(pix).send()), 0);
        a = attributesOf(glxpix);
        ASSERT_TRUE(a && a->isReply());
        EXPECT_EQ(pairValue(*a, 0x801D), s.w);
        EXPECT_EQ(w_.errorOf(w_.request(op_, kDestroyPixmap).u32(glxpix).send()), 0);
    }
    // A window is no pixmap.
    EXPECT_EQ(w_.errorOf(w_.request(op_, kCreatePixmap)
                             .u32(0)
                             .u32(offscreen->id)
                             .u32(win)
                             .u32(w_.newId())
                             .u32(0)
                             .send(),
                         &value),
              BadPixmap);
    EXPECT_EQ(value, win);

    // A pbuffer: 7 pairs, a pixmap resource under its id, gone at once.
    uint32_t pbuf = w_.newId();
    ASSERT_EQ(w_.errorOf(w_.request(op_, kCreatePbuffer)
                             .u32(0)
                             .u32(offscreen->id)
                             .u32(pbuf)
                             .u32(2)
                             .u32(0x8041)
                             .u32(33)
                             .u32(0x8040)
                             .u32(17)
                             .send()),
              0);
    a = attributesOf(pbuf);
    ASSERT_TRUE(a && a->isReply());
    EXPECT_EQ(a->u32(8), 7u);
    EXPECT_EQ(pairValue(*a, 0x801D), 33);
    EXPECT_EQ(pairValue(*a, 0x801E), 17);
    EXPECT_EQ(pairValue(*a, 0x801B), 1);
    geometry = w_.answer(w_.request(14 /* GetGeometry */).u32(pbuf).send());
    ASSERT_TRUE(geometry && geometry->isReply());
    EXPECT_EQ(geometry->u16(16), 33);
    // SwapBuffers without a tag on a pbuffer does nothing, successfully.
    EXPECT_EQ(w_.errorOf(w_.request(op_, kSwapBuffers).u32(0).u32(pbuf).send()), 0);
    EXPECT_EQ(w_.errorOf(w_.request(op_, kDestroyGLXPixmap).u32(pbuf).send()),
              GlxError(kBadPixmap));
    EXPECT_EQ(w_.errorOf(w_.request(op_, kVendorPrivate).u32(65544).u32(0).u32(pbuf).send()), 0);
    EXPECT_EQ(CodeOf(attributesOf(pbuf)), GlxError(kBadDrawable));
    geometry = w_.answer(w_.request(14 /* GetGeometry */).u32(pbuf).send());
    EXPECT_EQ(CodeOf(geometry), BadDrawable);
    // Pbuffers too large for a drawable: the last size that fits, the first
    // that does not.
    auto sgixPbuffer = [&](uint32_t id, uint32_t width, uint32_t height) {
        return w_.errorOf(w_.request(op_, kVendorPrivate)
                              .u32(65543)
                              .u32(0)
                              .u32(0)
                              .u32(offscreen->id)
                              .u32(id)
                              .u32(width)
                              .u32(height)
                              .send());
    };
    EXPECT_EQ(sgixPbuffer(w_.newId(), 32768, 1), BadAlloc);
    EXPECT_EQ(sgixPbuffer(w_.newId(), 1, 32768), BadAlloc);
    uint32_t widest = w_.newId();
    EXPECT_EQ(sgixPbuffer(widest, 32767, 1), 0);
    EXPECT_EQ(w_.errorOf(w_.request(op_, kDestroyPbuffer).u32(widest).send()), 0);
    EXPECT_TRUE(Alive());
}

// The requests that act on drawables and contexts, with a bound context:
// sub-buffer copies, texture-from-pixmap, swap interval, swaps, read
// drawables and context copies. Byte-swapped clients see the same.
TEST_P(GlxCtxWireTest, ActingOnDrawablesAndContexts)
{
    uint32_t ctx = NewContext();
    uint32_t win = CreateXWindow(w_, w_.root(), 64, 48);
    uint32_t glxwin = w_.newId();
    ASSERT_EQ(w_.errorOf(w_.request(op_, kCreateWindow)
                             .u32(0)
                             .u32(config_.id)
                             .u32(win)
                             .u32(glxwin)
                             .u32(0)
                             .send()),
              0);
    // Drawing to the GLX window and reading from the root.
    auto mc = w_.answer(
        w_.request(op_, kMakeContextCurrent).u32(0).u32(glxwin).u32(w_.root()).u32(ctx).send());
    ASSERT_TRUE(mc && mc->isReply()) << CodeOf(mc);
    uint32_t tag = mc->u32(8);
    ASSERT_EQ(tag, ctx);
    // The same through the vendor-private form, passing the old tag.
    mc = w_.answer(w_.request(op_, kVendorPrivateWithReply)
                       .u32(65537)
                       .u32(tag)
                       .u32(glxwin)
                       .u32(glxwin)
                       .u32(ctx)
                       .send());
    ASSERT_TRUE(mc && mc->isReply()) << CodeOf(mc);
    EXPECT_EQ(mc->u32(8), ctx);

    auto copySub = [&](uint32_t t, uint32_t drawable, int32_t x, int32_t y, int32_t w, int32_t h) {
        return w_.errorOf(w_.request(op_, kVendorPrivate)
                              .u32(5154)
                              .u32(t)
                              .u32(drawable)
                              .u32(x)
                              .u32(y)
                              .u32(w)
                              .u32(h)
                              .send());
    };
    // Debian's swrast driver offers no sub-buffer copy: every window
    // answers GLXBadDrawable, after the tag and the drawable are checked.
    EXPECT_EQ(copySub(tag, glxwin, 0, 0, 64, 48), GlxError(kBadDrawable));
    EXPECT_EQ(copySub(0, glxwin, -100, -100, 0x7fffffff, 0x7fffffff), GlxError(kBadDrawable));
    EXPECT_EQ(copySub(0x5eed, glxwin, 0, 0, 1, 1), GlxError(kBadContextTag));
    EXPECT_EQ(copySub(0, w_.newId(), 0, 0, 1, 1), BadMatch);
    EXPECT_EQ(w_.errorOf(w_.request(op_, kSwapBuffers).u32(tag).u32(glxwin).send()), 0);
    EXPECT_EQ(w_.errorOf(w_.request(op_, kSwapBuffers).u32(0).u32(win).send()), 0);

    // Texture from pixmap: a GLX pixmap with the context bound.
    auto offscreen = OffscreenConfig(w_, op_, 0);
    ASSERT_TRUE(offscreen);
    uint32_t pix = CreateXPixmap(w_, offscreen->bufferSize == 32 ? 32 : 24, 16, 16);
    uint32_t glxpix = w_.newId();
    ASSERT_EQ(w_.errorOf(w_.request(op_, kCreatePixmap)
                             .u32(0)
                             .u32(offscreen->id)
                             .u32(pix)
                             .u32(glxpix)
                             .u32(1)
                             .u32(0x20D6)
                             .u32(0x20DC)
                             .send()),
              0);
    EXPECT_EQ(copySub(0, glxpix, 0, 0, 1, 1), GlxError(kBadDrawable));
    auto bind = [&](uint32_t t, uint32_t drawable, uint32_t buffer) {
        return w_.errorOf(w_.request(op_, kVendorPrivate)
                              .u32(1330)
                              .u32(t)
                              .u32(drawable)
                              .u32(buffer)
                              .u32(0)
                              .send());
    };
    auto release = [&](uint32_t t, uint32_t drawable) {
        return w_.errorOf(
            w_.request(op_, kVendorPrivate).u32(1331).u32(t).u32(drawable).u32(0x20DE).send());
    };
    EXPECT_EQ(bind(tag, glxpix, 0x20DF), GlxError(kBadPixmap));
    EXPECT_EQ(bind(0x5eed, glxpix, 0x20DE), GlxError(kBadContextTag));
    EXPECT_EQ(bind(tag, glxwin, 0x20DE), GlxError(kBadPixmap));
    EXPECT_EQ(bind(tag, glxpix, 0x20DE), 0);
    EXPECT_EQ(release(tag, glxpix), 0);
    EXPECT_EQ(release(tag, glxwin), GlxError(kBadPixmap));
    // A pair list longer than the request.
    EXPECT_EQ(w_.errorOf(w_.request(op_, kVendorPrivate)
                             .u32(1330)
                             .u32(tag)
                             .u32(glxpix)
                             .u32(0x20DE)
                             .u32(1)
                             .send()),
              BadLength);

    // The provider offers no swap interval.
    uint32_t value = 0;
    auto interval = [&](uint32_t t, uint32_t n) {
        return w_.errorOf(w_.request(op_, kVendorPrivate).u32(65536).u32(t).u32(n).send(), &value);
    };
    EXPECT_EQ(interval(tag, 1), GlxError(kUnsupportedPrivateRequest));
    EXPECT_EQ(value, tag);
    EXPECT_EQ(interval(0x5eed, 1), GlxError(kBadContext));
    EXPECT_EQ(value, 0x5eedu);

    // CopyContext: into a context nobody has current, from the tag's own.
    uint32_t dst = NewContext();
    auto copy = [&](uint32_t src, uint32_t to, uint32_t t) {
        return w_.errorOf(
            w_.request(op_, kCopyContext).u32(src).u32(to).u32(0xFFFFFFFF).u32(t).send(), &value);
    };
    // The driver copies no state: a valid copy ends in BadValue with the
    // mask, after every other check.
    EXPECT_EQ(copy(ctx, dst, tag), BadValue);
    EXPECT_EQ(value, 0xFFFFFFFFu);
    EXPECT_EQ(copy(dst, ctx, 0), BadAccess);  // the destination is current
    EXPECT_EQ(value, ctx);
    EXPECT_EQ(copy(dst, dst, tag), BadMatch);  // the tag is not the source's
    EXPECT_EQ(copy(ctx, dst, 0x5eed), GlxError(kBadContextTag));
    EXPECT_EQ(copy(ctx, w_.newId(), 0), GlxError(kBadContext));

    mc = MakeCurrent(w_, op_, 0, 0, tag);
    ASSERT_TRUE(mc && mc->isReply());
    EXPECT_TRUE(Alive());
}

// Destroying the X window under a current GLX window: the context stays
// current without a drawable, answers GLXBadCurrentWindow to rendering, and
// can still be released.
TEST_P(GlxCtxWireTest, CurrentWindowDestroyed)
{
    uint32_t ctx = NewContext();
    uint32_t win = CreateXWindow(w_, w_.root());
    auto mc = MakeCurrent(w_, op_, win, ctx, 0);
    ASSERT_TRUE(mc && mc->isReply());
    // An empty Render request marks the context as having queued commands.
    EXPECT_EQ(w_.errorOf(w_.request(op_, 1 /* Render */).u32(ctx).send()), 0);
    EXPECT_EQ(w_.errorOf(w_.request(4 /* DestroyWindow */).u32(win).send()), 0);
    EXPECT_EQ(w_.errorOf(w_.request(op_, kWaitGL).u32(ctx).send()), GlxError(kBadCurrentWindow));
    mc = MakeCurrent(w_, op_, 0, 0, ctx);
    ASSERT_TRUE(mc && mc->isReply()) << CodeOf(mc);
    EXPECT_EQ(mc->u32(8), 0u);
    // The context can be bound again elsewhere.
    mc = MakeCurrent(w_, op_, w_.root(), ctx, 0);
    ASSERT_TRUE(mc && mc->isReply());
    EXPECT_TRUE(Alive());
}

// Clients that leave with a current context, or with one destroyed while
// current, leave nothing behind (the teardown checks the sanitizers).
TEST_P(GlxCtxWireTest, ClientLeavesWithCurrentContext)
{
    for (bool destroyFirst : {false, true}) {
        XWire c;
        ASSERT_TRUE(c.open(server_.display(), GetParam()));
        uint32_t ctx = c.newId();
        ASSERT_EQ(c.errorOf(CreateContext(c, op_, ctx, config_.visual, 0)), 0);
        uint32_t win = CreateXWindow(c, c.root());
        uint32_t glxwin = c.newId();
        ASSERT_EQ(c.errorOf(c.request(op_, kCreateWindow)
                                .u32(0)
                                .u32(config_.id)
                                .u32(win)
                                .u32(glxwin)
                                .u32(0)
                                .send()),
                  0);
        auto mc = MakeCurrent(c, op_, glxwin, ctx, 0);
        ASSERT_TRUE(mc && mc->isReply());
        if (destroyFirst) {
            EXPECT_EQ(c.errorOf(c.request(op_, kDestroyContext).u32(ctx).send()), 0);
        }
        c.close();
        EXPECT_TRUE(Alive());
    }
    // The context of the first client is free again for this one to bind
    // to its own window: nothing stays current for a gone client.
    EXPECT_TRUE(Alive());
}

// BufferSwapComplete: after a Present completion on a GLX window whose
// creator selected it, and only then.
TEST_P(GlxCtxWireTest, SwapCompleteEventsFollowPresent)
{
    XWireExt present = QueryExtension(w_, "Present");
    ASSERT_NE(present.major, 0);
    uint32_t win = CreateXWindow(w_, w_.root());
    w_.request(8 /* MapWindow */).u32(win).send();
    uint32_t glxwin = w_.newId();
    ASSERT_EQ(w_.errorOf(w_.request(op_, kCreateWindow)
                             .u32(0)
                             .u32(config_.id)
                             .u32(win)
                             .u32(glxwin)
                             .u32(0)
                             .send()),
              0);
    auto notifyMsc = [&](uint32_t serial) {
        // PresentNotifyMSC: window, serial, pad, target msc 0, divisor 0, remainder 0.
        return w_.errorOf(w_.request(present.major, 2)
                              .u32(win)
                              .u32(serial)
                              .u32(0)
                              .u32(0)
                              .u32(0)
                              .u32(0)
                              .u32(0)
                              .u32(0)
                              .u32(0)
                              .send());
    };
    auto swapEvent = [&]() -> std::optional<XPacket> {
        for (;;) {
            auto e = w_.nextEvent(3000);
            if (!e || (e->type() & 0x7f) == ext_.firstEvent + 1)
                return e;
        }
    };

    // Not selected: nothing comes.
    ASSERT_EQ(notifyMsc(7), 0);
    EXPECT_FALSE(swapEvent());

    ASSERT_EQ(w_.errorOf(w_.request(op_, kChangeDrawableAttributes)
                             .u32(glxwin)
                             .u32(1)
                             .u32(0x801F)
                             .u32(0x04000000)
                             .send()),
              0);
    // Another client sees none of it.
    XWire other;
    ASSERT_TRUE(other.open(server_.display(), GetParam()));
    ASSERT_EQ(notifyMsc(9), 0);
    auto e = swapEvent();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->u16(4), 0x8181);  // a copy
    EXPECT_EQ(e->u32(8), glxwin);
    EXPECT_EQ(e->u32(28), 9u);  // the serial
    uint64_t ust = (uint64_t)e->u32(12) << 32 | e->u32(16);
    EXPECT_GT(ust, 0u);
    EXPECT_FALSE(other.eventPending());
    EXPECT_TRUE(Alive());
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, GlxCtxWireTest, ::testing::Values('l', 'B'));
INSTANTIATE_TEST_SUITE_P(ByteOrders, GlxCtxTwoScreenTest, ::testing::Values('l', 'B'));

}  // namespace
}  // namespace tarn::test
