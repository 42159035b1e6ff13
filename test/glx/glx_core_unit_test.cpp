// The GLX core inside one process, over a stand-in GL provider that the
// test puts on top of the provider stack: registration, the dispatcher's
// opcode and large-command rules, vendor-private lookup, force-current and
// context tags, the lifetimes of contexts and drawables as clients and ids
// go, the answer buffer and reply shapes, and the client-information
// requests, in both byte orders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../dix/wireclient.h"
#include "../fb/screen_fixture.h"
#include "callback.h"
#include "extension.h"
#include "extnsionst.h"
#include "glxserver.h"
#include "indirect_util.h"

namespace tarn::test {
namespace {

// What the stand-in contexts saw.
struct GlLog {
    int made = 0, lost = 0, destroyed = 0, drawablesDestroyed = 0;
};
GlLog gl;

struct FakeContext {
    __GLXcontext base;
    bool failMakeCurrent;
    bool waitFails;
};

int FakeMakeCurrent(__GLXcontext *cx)
{
    gl.made++;
    return !reinterpret_cast<FakeContext *>(cx)->failMakeCurrent;
}
int FakeLoseCurrent(__GLXcontext *)
{
    gl.lost++;
    return TRUE;
}
void FakeDestroy(__GLXcontext *cx)
{
    gl.destroyed++;
    free(cx);
}
Bool FakeWait(__GLXcontext *cx, __GLXclientState *, int *error)
{
    if (!reinterpret_cast<FakeContext *>(cx)->waitFails)
        return FALSE;
    *error = BadAccess;
    return TRUE;
}
void FakeDrawableDestroy(__GLXdrawable *d)
{
    gl.drawablesDestroyed++;
    free(d);
}

__GLXscreen fakeScreen;
__GLXscreen *FakeProbe(ScreenPtr pScreen)
{
    fakeScreen = __GLXscreen{};
    fakeScreen.pScreen = pScreen;
    fakeScreen.GLXmajor = 1;
    fakeScreen.GLXminor = 3;
    return &fakeScreen;
}
__GLXprovider fakeProvider = {FakeProbe, "FAKE", nullptr};

class GlxCoreTest : public ScreenFixture {
  protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        savedGeneration_ = serverGeneration;
        serverGeneration += 9000 + (++bump_);
        gl = GlLog{};
        savedStack_ = __glXProviderStack;
        __glXProviderStack = nullptr;
        GlxPushProvider(&fakeProvider);
        AddGCScreen();
        GlxExtensionInit();
        ExtensionEntry *ext = CheckExtension("GLX");
        ASSERT_NE(ext, nullptr);
        major_ = ext->base;
        errorBase_ = ext->errorBase;
    }

    void TearDown() override
    {
        for (auto &c : clients_)
            DropClient(c.get());
        clients_.clear();
        currentMaxClients = 1;
        FreeAllResources();
        FreeGCperDepth(0);
        FreeDefaultStipple(0);
        CloseDownExtensions();
        ScreenFixture::TearDown();
        __glXProviderStack = savedStack_;
        serverGeneration = savedGeneration_;
    }

    // A running client with its resources and privates; index 1 upwards.
    WireClient *NewClient(bool swapped = false)
    {
        auto c = std::make_unique<WireClient>(swapped);
        ClientPtr rec = c->client();
        int index = (int)clients_.size() + 1;
        rec->index = (short)index;
        rec->clientAsMask = (Mask)index << CLIENTOFFSET;
        rec->closeDownMode = DestroyAll;
        clients[index] = rec;
        if (currentMaxClients <= index)
            currentMaxClients = index + 1;
        EXPECT_TRUE(InitClientResources(rec));
        EXPECT_TRUE(dixAllocatePrivates(&rec->devPrivates, PRIVATE_CLIENT));
        rec->clientState = ClientStateRunning;
        NewClientInfoRec info = {rec, nullptr, nullptr};
        CallCallbacks(&ClientStateCallback, &info);
        clients_.push_back(std::move(c));
        return clients_.back().get();
    }
    // The client goes as when its connection closes: state callbacks first,
    // then its resources.
    static void DropClient(WireClient *c)
    {
        ClientPtr rec = c->client();
        if (!clients[rec->index])
            return;
        rec->clientState = ClientStateGone;
        NewClientInfoRec info = {rec, nullptr, nullptr};
        CallCallbacks(&ClientStateCallback, &info);
        FreeClientResources(rec);
        dixFreePrivates(rec->devPrivates, PRIVATE_CLIENT);
        rec->devPrivates = nullptr;
        clients[rec->index] = nullptr;
    }

    // An indirect context named id (in c's id space), drawing to a
    // stand-in drawable, registered as a resource.
    FakeContext *NewContext(WireClient *c, XID low, bool current = true)
    {
        auto *fc = static_cast<FakeContext *>(calloc(1, sizeof(FakeContext)));
        __GLXcontext &cx = fc->base;
        cx.destroy = FakeDestroy;
        cx.makeCurrent = FakeMakeCurrent;
        cx.loseCurrent = FakeLoseCurrent;
        cx.pGlxScreen = &fakeScreen;
        cx.id = c->client()->clientAsMask | low;
        cx.idExists = GL_TRUE;
        cx.renderMode = GL_RENDER;
        if (current) {
            cx.currentClient = c->client();
            cx.drawPriv = cx.readPriv = &dummyDrawable_;
        }
        EXPECT_TRUE(__glXAddContext(&cx));
        return fc;
    }

    // Runs one GLX request through the dispatcher; its status.
    int Run(WireClient *c, std::vector<uint8_t> &bytes)
    {
        c->SetRequest(bytes);
        c->client()->minorOp = bytes[1];
        c->client()->sequence++;
        return __glXDispatch(c->client());
    }
    Bytes Req(WireClient *c, uint8_t minor)
    {
        Bytes b(Msb(c));
        b.u8((unsigned)major_).u8(minor).u16(0);
        return b;
    }
    static bool Msb(WireClient *c) { return c->client()->swapped ? OtherOrderIsMsb() : !OtherOrderIsMsb(); }
    static uint32_t U32(WireClient *c, const std::vector<uint8_t> &b, size_t at)
    {
        uint32_t v;
        memcpy(&v, &b[at], 4);
        return c->client()->swapped ? ByteSwap32(v) : v;
    }
    static uint16_t U16(WireClient *c, const std::vector<uint8_t> &b, size_t at)
    {
        uint16_t v;
        memcpy(&v, &b[at], 2);
        return c->client()->swapped ? ByteSwap16(v) : v;
    }
    int GlxError(int code) const { return errorBase_ + code; }

    int major_ = 0;
    int errorBase_ = 0;
    __GLXdrawable dummyDrawable_{};
    std::vector<std::unique_ptr<WireClient>> clients_;

  private:
    unsigned long savedGeneration_ = 0;
    __GLXprovider *savedStack_ = nullptr;
    static inline int bump_ = 0;
};

TEST_F(GlxCoreTest, RegistersWithTheLowestMinorVersionAndTheAlias)
{
    ExtensionEntry *ext = CheckExtension("GLX");
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(CheckExtension("SGI-GLX"), ext);
    EXPECT_EQ(__glXErrorBase, ext->errorBase);
    EXPECT_EQ(__glXEventBase, ext->eventBase);
    EXPECT_EQ(__glXError(GLXBadLargeRequest), ext->errorBase + 7);
    // The stand-in screen offers 1.3 only.
    EXPECT_EQ(glxMajorVersion, 1);
    EXPECT_EQ(glxMinorVersion, 3);
}

// With no provider that accepts a screen there is no GLX at all.
class GlxNoProviderTest : public ScreenFixture {};

TEST_F(GlxNoProviderTest, NoProviderNoExtension)
{
    __GLXprovider *saved = __glXProviderStack;
    __GLXprovider none = {[](ScreenPtr) -> __GLXscreen * { return nullptr; }, "NONE", nullptr};
    __glXProviderStack = &none;
    unsigned long savedGeneration = serverGeneration;
    serverGeneration = 2;  // the software provider is not appended
    AddGCScreen();
    GlxExtensionInit();
    EXPECT_EQ(CheckExtension("GLX"), nullptr);
    EXPECT_EQ(CheckExtension("SGI-GLX"), nullptr);
    __glXProviderStack = saved;
    serverGeneration = savedGeneration;
    FreeAllResources();
    FreeGCperDepth(0);
    FreeDefaultStipple(0);
    CloseDownExtensions();
}

TEST_F(GlxCoreTest, UnknownMinorOpcodesAreBadRequest)
{
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        WireClient *c = NewClient(swapped);
        for (int minor : {0, 36, 99, 100, 167, 200, 255}) {
            auto b = Req(c, (uint8_t)minor).u32(0).setLength().get();
            EXPECT_EQ(Run(c, b), BadRequest) << minor;
        }
        EXPECT_TRUE(glxGetClient(c->client())->inUse);
        // CreateContextAttribsARB has no byte-swapped form.
        auto b = Req(c, 34).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).setLength().get();
        if (swapped)
            EXPECT_EQ(Run(c, b), BadRequest);
        else
            EXPECT_NE(Run(c, b), BadRequest);
    }
}

TEST_F(GlxCoreTest, UnknownVendorCodesAreUnsupportedPrivateRequests)
{
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        WireClient *c = NewClient(swapped);
        for (uint8_t minor : {16, 17}) {
            for (uint32_t code : {0u, 15u, 1023u, 1025u, 65538u, 131071u, 131072u, 0xffffffffu}) {
                auto b = Req(c, minor).u32(code).u32(0).setLength().get();
                EXPECT_EQ(Run(c, b), GlxError(GLXUnsupportedPrivateRequest)) << code;
                EXPECT_EQ(c->client()->errorValue, code);
            }
            // The header is 3 words.
            auto shortReq = Req(c, minor).u32(1024).setLength().get();
            EXPECT_EQ(Run(c, shortReq), BadLength);
        }
    }
}

TEST_F(GlxCoreTest, ForceCurrentFindsBindsAndCachesTheTagsContext)
{
    WireClient *c = NewClient();
    __GLXclientState *cl = glxGetClient(c->client());
    FakeContext *a = NewContext(c, 1);
    FakeContext *b = NewContext(c, 2);
    int error = 0;

    // Bound once, then taken from the cache until another is bound.
    EXPECT_EQ(__glXForceCurrent(cl, a->base.id, &error), &a->base);
    EXPECT_EQ(__glXForceCurrent(cl, a->base.id, &error), &a->base);
    EXPECT_EQ(gl.made, 1);
    EXPECT_EQ(__glXForceCurrent(cl, b->base.id, &error), &b->base);
    EXPECT_EQ(__glXForceCurrent(cl, a->base.id, &error), &a->base);
    EXPECT_EQ(gl.made, 3);
    EXPECT_EQ(__glXLastContext, &a->base);

    // Unknown tag.
    EXPECT_EQ(__glXForceCurrent(cl, c->client()->clientAsMask | 99, &error), nullptr);
    EXPECT_EQ(error, GlxError(GLXBadContextTag));
    EXPECT_EQ(c->client()->errorValue, (c->client()->clientAsMask | 99));
    // A context whose drawable is gone.
    b->base.drawPriv = nullptr;
    EXPECT_EQ(__glXForceCurrent(cl, b->base.id, &error), nullptr);
    EXPECT_EQ(error, GlxError(GLXBadCurrentWindow));
    b->base.drawPriv = &dummyDrawable_;
    // The GL refuses the binding.
    b->failMakeCurrent = true;
    EXPECT_EQ(__glXForceCurrent(cl, b->base.id, &error), nullptr);
    EXPECT_EQ(error, GlxError(GLXBadContextState));
    EXPECT_EQ(c->client()->errorValue, b->base.id);
    // A wait operation that gives up decides the error.
    b->failMakeCurrent = false;
    b->base.wait = FakeWait;
    b->waitFails = true;
    EXPECT_EQ(__glXForceCurrent(cl, b->base.id, &error), nullptr);
    EXPECT_EQ(error, BadAccess);
    // A direct context is never bound and needs no drawable.
    FakeContext *d = NewContext(c, 3, false);
    d->base.isDirect = GL_TRUE;
    int before = gl.made;
    EXPECT_EQ(__glXForceCurrent(cl, d->base.id, &error), &d->base);
    EXPECT_EQ(gl.made, before);
}

TEST_F(GlxCoreTest, ContextsGoWhenBothTheirIdAndCurrencyAreGone)
{
    WireClient *a = NewClient();
    WireClient *b = NewClient();
    __GLXclientState *clA = glxGetClient(a->client());

    // Not current: its id's end frees it at once.
    FakeContext *idle = NewContext(a, 1, false);
    FreeResource(idle->base.id, RT_NONE);
    EXPECT_EQ(gl.destroyed, 1);

    // Current for its own client: it outlives its id, its tag no longer
    // finds it, and it goes with the client.
    FakeContext *cur = NewContext(a, 2);
    XID tag = cur->base.id;
    int error = 0;
    ASSERT_EQ(__glXForceCurrent(clA, tag, &error), &cur->base);
    FreeResource(tag, RT_NONE);
    EXPECT_EQ(gl.destroyed, 1);
    EXPECT_EQ(__glXForceCurrent(clA, tag, &error), nullptr);
    EXPECT_EQ(error, GlxError(GLXBadContextTag));

    // Made by b, current for a: b's departure leaves it, a's frees it.
    FakeContext *shared = NewContext(b, 3, false);
    shared->base.currentClient = a->client();
    shared->base.drawPriv = &dummyDrawable_;
    DropClient(b);
    EXPECT_EQ(gl.destroyed, 1);
    int lostBefore = gl.lost;
    DropClient(a);
    EXPECT_EQ(gl.destroyed, 3);
    EXPECT_EQ(gl.lost, lostBefore + 2);
    EXPECT_EQ(glxAllContexts, nullptr);
    EXPECT_EQ(__glXLastContext, nullptr);
}

TEST_F(GlxCoreTest, ADestroyedDrawableUnbindsTheContextsUsingIt)
{
    WireClient *c = NewClient();
    __GLXclientState *cl = glxGetClient(c->client());
    auto *d = static_cast<__GLXdrawable *>(calloc(1, sizeof(__GLXdrawable)));
    d->destroy = FakeDrawableDestroy;
    d->type = GLX_DRAWABLE_PBUFFER;
    d->drawId = c->client()->clientAsMask | 0x40;
    ASSERT_TRUE(AddResource(d->drawId, __glXDrawableRes, d));

    FakeContext *user = NewContext(c, 1);
    user->base.drawPriv = d;
    FakeContext *reader = NewContext(c, 2, false);  // not current, reads it
    reader->base.readPriv = d;
    FakeContext *other = NewContext(c, 3);
    int error = 0;
    ASSERT_EQ(__glXForceCurrent(cl, user->base.id, &error), &user->base);

    FreeResource(d->drawId, RT_NONE);
    EXPECT_EQ(gl.drawablesDestroyed, 1);
    EXPECT_EQ(gl.lost, 1);  // only the current context that used it
    EXPECT_EQ(__glXLastContext, nullptr);
    EXPECT_EQ(user->base.drawPriv, nullptr);
    EXPECT_EQ(reader->base.readPriv, nullptr);
    EXPECT_EQ(other->base.drawPriv, &dummyDrawable_);
    // Still current for its client, but its commands have no window.
    EXPECT_EQ(user->base.currentClient, c->client());
    EXPECT_EQ(__glXForceCurrent(cl, user->base.id, &error), nullptr);
    EXPECT_EQ(error, GlxError(GLXBadCurrentWindow));
}

TEST_F(GlxCoreTest, AnOpenLargeCommandBlocksEveryOtherRequest)
{
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        WireClient *c = NewClient(swapped);
        __GLXclientState *cl = glxGetClient(c->client());
        cl->largeCmdRequestsSoFar = 1;  // a series is open
        for (int minor : {1, 7, 16, 36, 255}) {
            auto b = Req(c, (uint8_t)minor).u32(0).u32(0).setLength().get();
            EXPECT_EQ(Run(c, b), GlxError(GLXBadLargeRequest)) << minor;
            EXPECT_EQ(c->client()->errorValue, (XID)minor);
            EXPECT_EQ(cl->largeCmdRequestsSoFar, 1);
        }
        // A RenderLarge request reaches its handler (here it fails on the
        // tag and resets the series).
        auto b = Req(c, 2).u32(0x1234).u16(2).u16(2).u32(0).setLength().get();
        EXPECT_EQ(Run(c, b), GlxError(GLXBadContextTag));
        EXPECT_EQ(cl->largeCmdRequestsSoFar, 0);
    }
}

TEST_F(GlxCoreTest, AnswerBufferGrowsAlignedAndRefusesOverflow)
{
    WireClient *c = NewClient();
    __GLXclientState *cl = glxGetClient(c->client());
    char local[16];
    EXPECT_EQ(__glXGetAnswerBuffer(cl, 16, local, sizeof(local), 8), local);
    void *big = __glXGetAnswerBuffer(cl, 17, local, sizeof(local), 8);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(big) % 8, 0u);
    EXPECT_GE(cl->returnBufSize, 17 + 8);
    memset(big, 0xab, 17);
    GLbyte *kept = cl->returnBuf;
    // Smaller requests reuse the buffer.
    EXPECT_NE(__glXGetAnswerBuffer(cl, 20, local, sizeof(local), 4), nullptr);
    EXPECT_EQ(cl->returnBuf, kept);
    EXPECT_EQ(__glXGetAnswerBuffer(cl, SIZE_MAX - 3, local, sizeof(local), 8), nullptr);
    EXPECT_EQ(__glXGetAnswerBuffer(cl, (size_t)INT32_MAX, local, sizeof(local), 8), nullptr);
    EXPECT_EQ(cl->returnBuf, kept);
}

TEST_F(GlxCoreTest, SingleRepliesCarryOneValueInlineAndArraysAfter)
{
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        WireClient *c = NewClient(swapped);
        ClientPtr client = c->client();
        client->sequence = 0x0102;

        auto send = swapped ? __glXSendReplySwap : __glXSendReply;

        // One 4-byte value travels inside the reply.
        uint32_t one = 0x11223344;
        send(client, &one, 1, 4, GL_FALSE, 7);
        std::vector<uint8_t> r = c->Received();
        ASSERT_EQ(r.size(), 32u);
        EXPECT_EQ(r[0], X_Reply);
        EXPECT_EQ(U16(c, r, 2), 0x0102);
        EXPECT_EQ(U32(c, r, 4), 0u);
        EXPECT_EQ(U32(c, r, 8), 7u);
        EXPECT_EQ(U32(c, r, 12), 1u);
        uint32_t inl;
        memcpy(&inl, &r[16], 4);
        EXPECT_EQ(inl, one);  // data bytes go out as given

        // Three bytes as an array: one padded word after the reply, and no
        // more than the data is read.
        auto three = std::make_unique<uint8_t[]>(3);
        three[0] = 1, three[1] = 2, three[2] = 3;
        send(client, three.get(), 3, 1, GL_FALSE, 0);
        r = c->Received();
        ASSERT_EQ(r.size(), 36u);
        EXPECT_EQ(U32(c, r, 4), 1u);
        EXPECT_EQ(U32(c, r, 12), 3u);
        EXPECT_EQ(r[16], 1);
        EXPECT_EQ(r[18], 3);
        EXPECT_EQ(r[19], 0);
        EXPECT_EQ(r[32], 1);
        EXPECT_EQ(r[34], 3);
        EXPECT_EQ(r[35], 0);

        // An always-array reply of nothing: no data at all.
        send(client, __glXDummyAnswer, 0, 4, GL_TRUE, 1);
        r = c->Received();
        ASSERT_EQ(r.size(), 32u);
        EXPECT_EQ(U32(c, r, 4), 0u);
        EXPECT_EQ(U32(c, r, 8), 1u);
    }
}

// Render requests: packed commands, each checked against its size rule.
TEST_F(GlxCoreTest, RenderChecksEachCommandAgainstItsSizeRule)
{
    const uint32_t kPosition = 0x1203, kUnknownName = 0x7777, kUByte = 0x1401, kUInt = 0x1405;
    struct Cmd {
        uint16_t length, opcode;
        std::vector<uint32_t> words;
    };
    const struct {
        const char *what;
        std::vector<Cmd> cmds;
        int status;  // GLX error offsets are given as 1000 + code
        int errorValue = -1;
    } cases[] = {
        {"header only", {}, Success},
        {"begin end", {{8, 4, {0}}, {4, 23, {}}}, Success},
        {"unknown third", {{8, 4, {0}}, {4, 23, {}}, {4, 140, {}}}, 1000 + GLXBadRenderRequest, 2},
        {"unknown first", {{4, 0, {}}}, 1000 + GLXBadRenderRequest, 0},
        {"past the request", {{12, 4, {0}}}, BadLength},
        {"below the fixed size", {{4, 4, {}}, {4, 23, {}}}, BadLength},
        {"longer than its size", {{12, 4, {0, 0}}}, BadLength},
        {"zero length", {{0, 23, {}}}, BadLength},
        {"variable part", {{28, 87, {0x4000, kPosition, 0, 0, 0, 0}}}, Success},
        {"variable part short", {{24, 87, {0x4000, kPosition, 0, 0, 0}}}, BadLength},
        {"unknown name refused", {{12, 87, {0x4000, kUnknownName}}}, BadLength},
        {"negative count", {{12, 2, {0xffffffff, kUByte}}}, BadLength},
        {"count overflows", {{12, 2, {0x7fffffff, kUInt}}}, BadLength},
    };
    for (bool swapped : {false, true}) {
        WireClient *c = NewClient(swapped);
        FakeContext *cx = NewContext(c, 1);
        for (const auto &t : cases) {
            SCOPED_TRACE(::testing::Message() << t.what << (swapped ? " swapped" : " native"));
            Bytes b = Req(c, 1);
            b.u32(cx->base.id);
            for (const Cmd &cmd : t.cmds) {
                b.u16(cmd.length).u16(cmd.opcode);
                for (uint32_t w : cmd.words)
                    b.u32(w);
            }
            auto bytes = b.setLength().get();
            cx->base.hasUnflushedCommands = GL_FALSE;
            c->client()->errorValue = 0x5555;
            int want = t.status >= 1000 ? GlxError(t.status - 1000) : t.status;
            EXPECT_EQ(Run(c, bytes), want);
            if (t.errorValue >= 0) {
                EXPECT_EQ(c->client()->errorValue, (XID)t.errorValue);
            }
            EXPECT_EQ(cx->base.hasUnflushedCommands, t.status == Success);
        }
        // A tag that names no context; a request without its header.
        auto badTag = Req(c, 1).u32(c->client()->clientAsMask | 77).setLength().get();
        EXPECT_EQ(Run(c, badTag), GlxError(GLXBadContextTag));
        auto noTag = Req(c, 1).setLength().get();
        EXPECT_EQ(Run(c, noTag), BadLength);
    }
}

// RenderLarge: one command in a numbered series of pieces.
class GlxLargeTest : public GlxCoreTest {
  protected:
    // CallLists of n unsigned bytes: 8-byte large header, n and type, lists.
    static constexpr uint32_t kN = 1000;
    static constexpr uint32_t kCmdLength = 8 + 8 + kN;

    std::vector<uint8_t> Piece(WireClient *c, XID tag, uint16_t number, uint16_t total,
                               const std::vector<uint8_t> &data, int64_t dataBytes = -1)
    {
        Bytes b = Req(c, 2);
        b.u32(tag).u16(number).u16(total).u32(dataBytes < 0 ? (uint32_t)data.size() : (uint32_t)dataBytes);
        b.raw(data.data(), data.size()).align();
        return b.setLength().get();
    }
    std::vector<uint8_t> First(WireClient *c, uint32_t length = kCmdLength, uint32_t opcode = 2,
                               uint32_t n = kN)
    {
        Bytes b(Msb(c));
        b.u32(length).u32(opcode).u32(n).u32(0x1401);
        return b.get();
    }
    static std::vector<uint8_t> Data(size_t n) { return std::vector<uint8_t>(n, 7); }
    int Send(WireClient *c, std::vector<uint8_t> bytes) { return Run(c, bytes); }
};

TEST_F(GlxLargeTest, ASeriesRunsItsCommandWhenTheLastPieceArrives)
{
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        WireClient *c = NewClient(swapped);
        __GLXclientState *cl = glxGetClient(c->client());
        FakeContext *cx = NewContext(c, 1);
        XID tag = cx->base.id;

        ASSERT_EQ(Send(c, Piece(c, tag, 1, 3, First(c))), Success);
        EXPECT_EQ(cl->largeCmdRequestsSoFar, 1);
        EXPECT_EQ(cl->largeCmdBytesTotal, (GLint)kCmdLength);
        ASSERT_EQ(Send(c, Piece(c, tag, 2, 3, Data(500))), Success);
        EXPECT_FALSE(cx->base.hasUnflushedCommands);
        ASSERT_EQ(Send(c, Piece(c, tag, 3, 3, Data(500))), Success);
        EXPECT_TRUE(cx->base.hasUnflushedCommands);
        EXPECT_EQ(cl->largeCmdRequestsSoFar, 0);

        // A series of one is kept until a second piece closes it.
        cx->base.hasUnflushedCommands = GL_FALSE;
        ASSERT_EQ(Send(c, Piece(c, tag, 1, 1, First(c, 16, 2, 0))), Success);
        EXPECT_EQ(cl->largeCmdRequestsSoFar, 1);
        ASSERT_EQ(Send(c, Piece(c, tag, 2, 1, {})), Success);
        EXPECT_TRUE(cx->base.hasUnflushedCommands);
        EXPECT_EQ(cl->largeCmdRequestsSoFar, 0);
    }
}

TEST_F(GlxLargeTest, BrokenSeriesAreRefusedAndReset)
{
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        WireClient *c = NewClient(swapped);
        __GLXclientState *cl = glxGetClient(c->client());
        XID tag = NewContext(c, 1)->base.id;
        const int bad = GlxError(GLXBadLargeRequest);
        auto open = [&] { ASSERT_EQ(Send(c, Piece(c, tag, 1, 3, First(c))), Success); };

        // Out of order, another total, more data than the command, and a
        // last piece that leaves it short: each resets the series.
        const struct {
            uint16_t number, total;
            size_t bytes;
            XID errorValue;
        } breaks[] = {{3, 3, 500, 3}, {2, 4, 500, 4}, {2, 3, 1004, 1004}};
        for (const auto &b : breaks) {
            open();
            EXPECT_EQ(Send(c, Piece(c, tag, b.number, b.total, Data(b.bytes))), bad);
            EXPECT_EQ(c->client()->errorValue, b.errorValue);
            EXPECT_EQ(cl->largeCmdRequestsSoFar, 0);
        }
        open();
        ASSERT_EQ(Send(c, Piece(c, tag, 2, 3, Data(500))), Success);
        EXPECT_EQ(Send(c, Piece(c, tag, 3, 3, Data(496))), bad);
        EXPECT_EQ(c->client()->errorValue, 496u);
        EXPECT_EQ(cl->largeCmdRequestsSoFar, 0);

        // A series must start at 1; nothing is kept.
        EXPECT_EQ(Send(c, Piece(c, tag, 2, 3, First(c))), bad);
        EXPECT_EQ(c->client()->errorValue, 2u);
        EXPECT_EQ(cl->largeCmdRequestsSoFar, 0);
        // An opcode without a size rule.
        EXPECT_EQ(Send(c, Piece(c, tag, 1, 3, First(c, kCmdLength, 140))), bad);
        EXPECT_EQ(c->client()->errorValue, 140u);

        // Length errors of the first piece leave no series open.
        const struct {
            const char *what;
            std::vector<uint8_t> req;
        } lengths[] = {
            {"header length off its size rule", Piece(c, tag, 1, 3, First(c, kCmdLength + 4))},
            {"no large header", Piece(c, tag, 1, 3, Data(4))},
            {"negative data count", Piece(c, tag, 1, 3, First(c), 0x80000000)},
            {"data count off the length", Piece(c, tag, 1, 3, First(c), 20)},
        };
        for (const auto &l : lengths) {
            SCOPED_TRACE(l.what);
            EXPECT_EQ(Send(c, l.req), BadLength);
            EXPECT_EQ(cl->largeCmdRequestsSoFar, 0);
        }
        // Too short for its own header.
        auto shortReq = Req(c, 2).u32(tag).u32(0).setLength().get();
        EXPECT_EQ(Send(c, shortReq), BadLength);
        // A bad tag resets an open series.
        open();
        EXPECT_EQ(Send(c, Piece(c, c->client()->clientAsMask | 9, 2, 3, Data(500))),
                  GlxError(GLXBadContextTag));
        EXPECT_EQ(cl->largeCmdRequestsSoFar, 0);
    }
}

// The first piece is checked against the command it starts: it must hold
// the fixed part its size rule reads, and no more data than the command.
TEST_F(GlxLargeTest, AFirstPieceStaysInsideItsRequestAndItsCommand)
{
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        WireClient *c = NewClient(swapped);
        __GLXclientState *cl = glxGetClient(c->client());
        XID tag = NewContext(c, 1)->base.id;

        Bytes header(Msb(c));
        auto onlyHeader = Piece(c, tag, 1, 3, header.u32(kCmdLength).u32(2).get());
        EXPECT_EQ(Send(c, onlyHeader), BadLength);
        EXPECT_EQ(cl->largeCmdRequestsSoFar, 0);

        // A zero count makes the command 16 bytes; the piece carries 24.
        auto longer = First(c, 16, 2, 0);
        longer.resize(24, 0);
        EXPECT_EQ(Send(c, Piece(c, tag, 1, 2, longer)), BadLength);
        EXPECT_EQ(cl->largeCmdRequestsSoFar, 0);
        // The same command in pieces that fit is taken.
        EXPECT_EQ(Send(c, Piece(c, tag, 1, 2, First(c, 16, 2, 0))), Success);
        EXPECT_EQ(Send(c, Piece(c, tag, 2, 2, {})), Success);
        EXPECT_EQ(cl->largeCmdRequestsSoFar, 0);
    }
}

TEST(GlxStringsTest, CombineKeepsTheNamesOfBothListsInTheShortersOrder)
{
    const struct {
        const char *a, *b, *want;
    } cases[] = {
        {"GL_a GL_b GL_c", "GL_c GL_a", "GL_c GL_a "},
        {"GL_c GL_a", "GL_a GL_b GL_c", "GL_c GL_a "},
        {"GL_a", "GL_ab GL_b", ""},  // whole names only
        {"GL_ab", "GL_a GL_abc", ""},
        {nullptr, "GL_a", ""},
        {"GL_a ", nullptr, ""},
        {"", "", ""},
        {"GL_a  GL_b ", "GL_b GL_a", "GL_b GL_a "},  // blank runs
        {"GL_a GL_a", "GL_a GL_b GL_c", "GL_a GL_a "},
    };
    for (const auto &c : cases) {
        char *got = __glXcombine_strings(c.a, c.b);
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got, c.want) << (c.a ? c.a : "(null)") << " / " << (c.b ? c.b : "(null)");
        free(got);
    }
}

TEST_F(GlxCoreTest, ClientInfoStoresTheAnnouncedExtensions)
{
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        WireClient *c = NewClient(swapped);
        __GLXclientState *cl = glxGetClient(c->client());
        const char text[] = "GL_ARB_x GL_EXT_y";  // 17 bytes and its NUL

        auto info = Req(c, 20).u32(1).u32(4).u32(18).raw(text, 18).align().setLength().get();
        ASSERT_EQ(Run(c, info), Success);
        ASSERT_NE(cl->GLClientextensions, nullptr);
        EXPECT_STREQ(cl->GLClientextensions, text);
        // No NUL inside the request.
        auto unterminated = Req(c, 20).u32(1).u32(4).u32(20).raw("GL_ARB_xyz", 8).setLength().get();
        EXPECT_EQ(Run(c, unterminated), BadLength);
        auto shortInfo = Req(c, 20).u32(1).u32(4).setLength().get();
        EXPECT_EQ(Run(c, shortInfo), BadLength);
        EXPECT_STREQ(cl->GLClientextensions, text);

        // SetClientInfoARB (8-byte versions) and SetClientInfo2ARB (12).
        for (auto [minor, entry] : {std::pair{33, 8}, std::pair{35, 12}}) {
            SCOPED_TRACE(minor);
            auto req = [&](uint32_t versions, uint32_t glBytes, uint32_t glxBytes,
                           const std::string &gl_, const std::string &glx_) {
                Bytes b = Req(c, (uint8_t)minor);
                b.u32(1).u32(4).u32(versions).u32(glBytes).u32(glxBytes);
                for (uint32_t i = 0; i < versions * (uint32_t)entry / 4; i++)
                    b.u32(i);
                b.raw(gl_.data(), gl_.size()).align().raw(glx_.data(), glx_.size()).align();
                return b.setLength().get();
            };
            std::string glStr("GL_ARB_z", 9), glxStr("GLX_ARB_w", 10);
            auto ok = req(2, 9, 10, glStr, glxStr);
            ASSERT_EQ(Run(c, ok), Success);
            EXPECT_STREQ(cl->GLClientextensions, "GL_ARB_z");
            // With no GL string the text there is the GLX string.
            auto glxOnly = req(1, 0, 10, "", glxStr);
            ASSERT_EQ(Run(c, glxOnly), Success);
            EXPECT_STREQ(cl->GLClientextensions, "GLX_ARB_w");
            auto none = req(0, 0, 0, "", "");
            ASSERT_EQ(Run(c, none), Success);
            EXPECT_STREQ(cl->GLClientextensions, "");

            // A count that doesn't match the length, one past the end, a
            // string without NUL in its padded bytes, and counts that would
            // overflow.
            auto exact = req(1, 9, 10, glStr, glxStr);
            Bytes longer(Msb(c));
            auto extraWord = longer.raw(exact.data(), exact.size()).u32(0).setLength().get();
            EXPECT_EQ(Run(c, extraWord), BadLength);
            auto tooLong = req(1, 13, 10, glStr, glxStr);  // 13 pads to 16: 8 more bytes claimed
            EXPECT_EQ(Run(c, tooLong), BadLength);
            std::string noNul("GL_ARB_zz", 8);
            auto unterminatedGl = req(1, 8, 10, noNul, glxStr);
            EXPECT_EQ(Run(c, unterminatedGl), BadLength);
            std::string noNulGlx("GLX_ARB_", 8);
            auto unterminatedGlx = req(1, 9, 8, glStr, noNulGlx);
            EXPECT_EQ(Run(c, unterminatedGlx), BadLength);
            for (uint32_t bad : {0x80000000u, 0xfffffffcu, 0x7ffffffdu}) {
                auto huge = req(0, 0, 0, "", "");
                size_t at = 12;  // the version count
                for (int i = 0; i < 4; i++)
                    huge[at + (size_t)i] = (uint8_t)(Msb(c) ? bad >> (24 - 8 * i) : bad >> (8 * i));
                EXPECT_EQ(Run(c, huge), BadLength) << bad;
            }
        }
    }
}

}  // namespace
}  // namespace tarn::test
