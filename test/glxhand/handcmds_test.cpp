// The hand-written single and rendering commands inside one process, over a
// stand-in GL provider whose contexts are real software GL contexts (EGL on
// the surfaceless platform, a 32 x 32 pbuffer): render modes with their
// feedback and selection buffers, the pixel reads, vertex arrays and maps,
// in both byte orders, with the length and size errors.
#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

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
#include "resource.h"

#include "dixfont.h"
#include "glxhand.h"
#include "render2.h"
#include "singlesize.h"

// The software GL keeps some allocations for the life of the process.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libEGL_mesa.so\nleak:swrast_dri.so\nleak:libGLdispatch.so\nleak:libglapi.so\n"
           "leak:libLLVM\nleak:libEGL.so\n";
}

namespace tarn::test {
namespace {

// One software GL context for the whole test program.
struct Egl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;
    bool ok = false;

    static Egl &Get()
    {
        static Egl egl = Make();
        return egl;
    }
    static Egl Make()
    {
        Egl e;
        auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getDisplay)
            return e;
        e.display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major, minor;
        if (!eglInitialize(e.display, &major, &minor) || !eglBindAPI(EGL_OPENGL_API))
            return e;
        const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, 8,
                                  EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                  EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLConfig config;
        EGLint n = 0;
        if (!eglChooseConfig(e.display, attribs, &config, 1, &n) || n != 1)
            return e;
        const EGLint size[] = {EGL_WIDTH, 32, EGL_HEIGHT, 32, EGL_NONE};
        e.surface = eglCreatePbufferSurface(e.display, config, size);
        e.context = eglCreateContext(e.display, config, EGL_NO_CONTEXT, nullptr);
        e.ok = e.surface != EGL_NO_SURFACE && e.context != EGL_NO_CONTEXT;
        return e;
    }
};

int RealMakeCurrent(__GLXcontext *)
{
    Egl &e = Egl::Get();
    return eglMakeCurrent(e.display, e.surface, e.surface, e.context);
}
int RealLoseCurrent(__GLXcontext *) { return TRUE; }
void FreeContext(__GLXcontext *cx) { free(cx); }

__GLXscreen standInScreen;
__GLXscreen *StandInProbe(ScreenPtr pScreen)
{
    standInScreen = __GLXscreen{};
    standInScreen.pScreen = pScreen;
    standInScreen.GLXmajor = 1;
    standInScreen.GLXminor = 4;
    return &standInScreen;
}
__GLXprovider standInProvider = {StandInProbe, "STAND-IN", nullptr};

class HandCommands : public ScreenFixture {
  protected:
    void SetUp() override
    {
        if (!Egl::Get().ok)
            GTEST_SKIP() << "no software GL through EGL";
        ScreenFixture::SetUp();
        savedGeneration_ = serverGeneration;
        serverGeneration += 7000 + (++bump_);  // not the first: no real provider appended
        savedStack_ = __glXProviderStack;
        __glXProviderStack = nullptr;
        GlxPushProvider(&standInProvider);
        AddGCScreen();
        GlxExtensionInit();
        // The functions fetched by name come from the software GL, as the
        // real provider arranges.
        __glXsetGetProcAddress(reinterpret_cast<glx_gpa_proc>(eglGetProcAddress));
        ASSERT_NE(CheckExtension("GLX"), nullptr);
        errorBase_ = CheckExtension("GLX")->errorBase;
    }

    void TearDown() override
    {
        if (!Egl::Get().ok)
            return;
        for (auto &c : clients_)
            DropClient(c.get());
        clients_.clear();
        currentMaxClients = 1;
        FreeAllResources();
        FreeGCperDepth(0);
        FreeDefaultStipple(0);
        CloseDownExtensions();
        ScreenFixture::TearDown();
        __glXsetGetProcAddress(nullptr);
        __glXProviderStack = savedStack_;
        serverGeneration = savedGeneration_;
    }

    // A running client with a current context; tag_ names it.
    WireClient *NewClient(bool swapped)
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

        auto *cx = static_cast<__GLXcontext *>(calloc(1, sizeof(__GLXcontext)));
        cx->destroy = FreeContext;
        cx->makeCurrent = RealMakeCurrent;
        cx->loseCurrent = RealLoseCurrent;
        cx->pGlxScreen = &standInScreen;
        cx->id = rec->clientAsMask | 0x42;
        cx->idExists = GL_TRUE;
        cx->renderMode = GL_RENDER;
        cx->currentClient = rec;
        cx->drawPriv = cx->readPriv = &dummyDrawable_;
        EXPECT_TRUE(__glXAddContext(cx));
        context_ = cx;
        tag_ = cx->id;
        clients_.push_back(std::move(c));
        // The context is bound to the GL the way the first command binds it.
        int error;
        EXPECT_EQ(__glXForceCurrent(glxGetClient(rec), tag_, &error), cx);
        ResetGl();
        return clients_.back().get();
    }

    static void DropClient(WireClient *c)
    {
        ClientPtr rec = c->client();
        rec->clientState = ClientStateGone;
        NewClientInfoRec info = {rec, nullptr, nullptr};
        CallCallbacks(&ClientStateCallback, &info);
        FreeClientResources(rec);
        dixFreePrivates(rec->devPrivates, PRIVATE_CLIENT);
        rec->devPrivates = nullptr;
        clients[rec->index] = nullptr;
    }

    // The GL state every test starts from (one GL context serves them all).
    static void ResetGl()
    {
        while (glGetError() != GL_NO_ERROR) {
        }
        glRenderMode(GL_RENDER);
        glDisable(GL_SCISSOR_TEST);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    }

    // A single request: header with the tag, then the words.
    std::vector<uint8_t> Single(WireClient *c, uint8_t minor, std::initializer_list<uint32_t> words)
    {
        Bytes b(Msb(c));
        b.u8(140).u8(minor).u16(0).u32(tag_);
        for (uint32_t w : words)
            b.u32(w);
        return b.setLength().get();
    }
    // Runs a decoder on the request as the dispatcher would.
    int Run(WireClient *c, int (*decoder)(__GLXclientState *, GLbyte *), std::vector<uint8_t> &req)
    {
        c->SetRequest(req);
        c->client()->sequence++;
        return decoder(glxGetClient(c->client()), reinterpret_cast<GLbyte *>(req.data()));
    }

    static bool Msb(WireClient *c)
    {
        return c->client()->swapped ? OtherOrderIsMsb() : !OtherOrderIsMsb();
    }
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
    // The reply's length word must match the data that follows it.
    static void ExpectWholeReply(WireClient *c, const std::vector<uint8_t> &r)
    {
        ASSERT_GE(r.size(), 32u);
        EXPECT_EQ(r[0], X_Reply);
        EXPECT_EQ(U16(c, r, 2), uint16_t(c->client()->sequence));
        EXPECT_EQ(r.size(), 32u + 4u * U32(c, r, 4));
    }

    int GlxError(int code) const { return errorBase_ + code; }

    __GLXcontext *context_ = nullptr;
    uint32_t tag_ = 0;
    int errorBase_ = 0;
    __GLXdrawable dummyDrawable_{};
    std::vector<std::unique_ptr<WireClient>> clients_;

  private:
    unsigned long savedGeneration_ = 0;
    __GLXprovider *savedStack_ = nullptr;
    static inline int bump_ = 0;
};

// Both byte orders, one client each.
#define FOR_BOTH_ORDERS(c)                                     \
    for (bool swapped_ : {false, true})                        \
        for (WireClient *c = NewClient(swapped_); c; c = nullptr) \
            if (SCOPED_TRACE(swapped_ ? "swapped" : "native"); true)

TEST_F(HandCommands, SelectionHitsComeBackAsRecords)
{
    FOR_BOTH_ORDERS(c)
    {
        bool sw = c->client()->swapped;
        auto sel = Single(c, X_GLsop_SelectBuffer, {64});
        ASSERT_EQ(Run(c, sw ? __glXDispSwap_SelectBuffer : __glXDisp_SelectBuffer, sel), Success);
        auto *decoder = sw ? __glXDispSwap_RenderMode : __glXDisp_RenderMode;
        auto mode = Single(c, X_GLsop_RenderMode, {GL_SELECT});
        ASSERT_EQ(Run(c, decoder, mode), Success);
        c->Received();
        // Two hits: one with the name 7, one with the names 1, 2, 3.
        glInitNames();
        glPushName(7);
        glBegin(GL_POINTS);
        glVertex2f(0, 0);
        glEnd();
        glPopName();
        glPushName(1);
        glPushName(2);
        glPushName(3);
        glBegin(GL_POINTS);
        glVertex2f(0, 0);
        glEnd();
        auto back = Single(c, X_GLsop_RenderMode, {GL_RENDER});
        ASSERT_EQ(Run(c, decoder, back), Success);
        auto r = c->Received();
        ExpectWholeReply(c, r);
        EXPECT_EQ(U32(c, r, 8), 2u);    // retval: hits
        EXPECT_EQ(U32(c, r, 12), 10u);  // 1 + 3 names, 3 words each besides
        EXPECT_EQ(U32(c, r, 16), uint32_t(GL_RENDER));
        ASSERT_EQ(r.size(), 32u + 40u);
        const uint32_t names[] = {1, 7, 3, 1, 2, 3};
        const size_t at[] = {0, 3, 4, 7, 8, 9};
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(U32(c, r, 32 + 4 * at[i]), names[i]) << i;
        EXPECT_EQ(context_->renderMode, GLenum(GL_RENDER));
    }
}

TEST_F(HandCommands, FeedbackComesBackWholeOrCutAtOverflow)
{
    FOR_BOTH_ORDERS(c)
    {
        bool sw = c->client()->swapped;
        auto fb = sw ? __glXDispSwap_FeedbackBuffer : __glXDisp_FeedbackBuffer;
        auto rm = sw ? __glXDispSwap_RenderMode : __glXDisp_RenderMode;
        for (uint32_t size : {16u, 4u}) {
            auto req = Single(c, X_GLsop_FeedbackBuffer, {size, GL_2D});
            ASSERT_EQ(Run(c, fb, req), Success);
            auto on = Single(c, X_GLsop_RenderMode, {GL_FEEDBACK});
            ASSERT_EQ(Run(c, rm, on), Success);
            c->Received();
            glBegin(GL_POINTS);
            glVertex2f(0, 0);
            glVertex2f(0.5f, 0.5f);
            glEnd();
            auto off = Single(c, X_GLsop_RenderMode, {GL_RENDER});
            ASSERT_EQ(Run(c, rm, off), Success);
            auto r = c->Received();
            ExpectWholeReply(c, r);
            // Two point tokens with x and y each; with room for 4 values the
            // GL overflows and the whole buffer comes back.
            int32_t retval = int32_t(U32(c, r, 8));
            uint32_t items = U32(c, r, 12);
            if (size == 16) {
                EXPECT_EQ(retval, 6);
                EXPECT_EQ(items, 6u);
            } else {
                // The whole buffer the GL was lent, not the larger one kept
                // from before.
                EXPECT_LT(retval, 0);
                EXPECT_EQ(items, 4u);
            }
            ASSERT_EQ(r.size(), 32u + 4 * items);
            float token;
            uint32_t w = U32(c, r, 32);
            memcpy(&token, &w, 4);
            EXPECT_EQ(token, float(GL_POINT_TOKEN));
        }
    }
}

TEST_F(HandCommands, ARefusedFeedbackBufferKeepsTheOneTheGlUses)
{
    WireClient *c = NewClient(false);
    auto req = Single(c, X_GLsop_FeedbackBuffer, {8, GL_2D});
    ASSERT_EQ(Run(c, __glXDisp_FeedbackBuffer, req), Success);
    GLfloat *lent = context_->feedbackBuf;
    // A larger buffer of a type the GL refuses: the GL keeps writing into the
    // first one, so it must stay.
    auto bad = Single(c, X_GLsop_FeedbackBuffer, {4096, 0x1234});
    ASSERT_EQ(Run(c, __glXDisp_FeedbackBuffer, bad), Success);
    EXPECT_EQ(context_->feedbackBuf, lent);
    EXPECT_EQ(context_->feedbackBufSize, 8);
    auto on = Single(c, X_GLsop_RenderMode, {GL_FEEDBACK});
    ASSERT_EQ(Run(c, __glXDisp_RenderMode, on), Success);
    // While in feedback mode the GL refuses a new buffer too.
    auto during = Single(c, X_GLsop_FeedbackBuffer, {4096, GL_2D});
    ASSERT_EQ(Run(c, __glXDisp_FeedbackBuffer, during), Success);
    EXPECT_EQ(context_->feedbackBuf, lent);
    glBegin(GL_POINTS);
    glVertex2f(0, 0);
    glEnd();
    auto off = Single(c, X_GLsop_RenderMode, {GL_RENDER});
    c->Received();
    ASSERT_EQ(Run(c, __glXDisp_RenderMode, off), Success);
    auto r = c->Received();
    ExpectWholeReply(c, r);
    EXPECT_EQ(U32(c, r, 8), 3u);
}

TEST_F(HandCommands, ARefusedRenderModeSendsNothingAndTheModeKept)
{
    WireClient *c = NewClient(false);
    auto req = Single(c, X_GLsop_RenderMode, {0x1234});
    c->Received();
    ASSERT_EQ(Run(c, __glXDisp_RenderMode, req), Success);
    auto r = c->Received();
    ExpectWholeReply(c, r);
    EXPECT_EQ(U32(c, r, 12), 0u);
    EXPECT_EQ(U32(c, r, 16), uint32_t(GL_RENDER));
    EXPECT_EQ(r.size(), 32u);
}

TEST_F(HandCommands, ReadPixelsPacksRowsAndSwapsForTheClient)
{
    FOR_BOTH_ORDERS(c)
    {
        bool sw = c->client()->swapped;
        auto rp = sw ? __glXDispSwap_ReadPixels : __glXDisp_ReadPixels;
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(2, 0, 30, 32);
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        // A pack state the client may have set with PixelStorei: the answer
        // is still packed as its size says.
        glPixelStorei(GL_PACK_ROW_LENGTH, 100);
        glPixelStorei(GL_PACK_ALIGNMENT, 8);

        // 3 x 2 RGB bytes: rows of 9 bytes padded to 12.
        auto req = Single(c, X_GLsop_ReadPixels, {0, 0, 3, 2, GL_RGB, GL_UNSIGNED_BYTE, 0});
        c->Received();
        ASSERT_EQ(Run(c, rp, req), Success);
        auto r = c->Received();
        ExpectWholeReply(c, r);
        ASSERT_EQ(r.size(), 32u + 24u);
        const uint8_t row[12] = {255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0};
        EXPECT_EQ(0, memcmp(&r[32], row, 9));
        EXPECT_EQ(0, memcmp(&r[44], row, 9));

        // 32 x 32 RGBA shorts: 8 KB through the client's reply buffer, each
        // short in the client's byte order.
        auto big = Single(c, X_GLsop_ReadPixels, {0, 0, 32, 32, GL_RGBA, GL_UNSIGNED_SHORT, 0});
        ASSERT_EQ(Run(c, rp, big), Success);
        r = c->Received();
        ExpectWholeReply(c, r);
        ASSERT_EQ(r.size(), 32u + 32 * 32 * 8);
        EXPECT_EQ(U16(c, r, 32), 0xFFFF);       // red of pixel 0
        EXPECT_EQ(U16(c, r, 32 + 2), 0);        // green
        EXPECT_EQ(U16(c, r, 32 + 16 + 4), 0xFFFF);  // blue of pixel 2
        EXPECT_EQ(U16(c, r, 32 + 16), 0);
    }
}

TEST_F(HandCommands, PixelReadErrors)
{
    FOR_BOTH_ORDERS(c)
    {
        bool sw = c->client()->swapped;
        auto rp = sw ? __glXDispSwap_ReadPixels : __glXDisp_ReadPixels;
        struct {
            const char *what;
            std::vector<uint32_t> words;
            int error;
        } cases[] = {
            {"unknown format", {0, 0, 2, 2, 0x1234, GL_UNSIGNED_BYTE, 0}, BadLength},
            {"unknown type", {0, 0, 2, 2, GL_RGBA, 0x1234, 0}, BadLength},
            {"negative width", {0, 0, 0xFFFFFFFF, 2, GL_RGBA, GL_UNSIGNED_BYTE, 0}, BadLength},
            {"overflowing size", {0, 0, 1 << 27, 1, GL_RGBA, GL_FLOAT, 0}, BadLength},
            {"one word short", {0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE}, BadLength},
            {"one word long", {0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, 0, 0}, BadLength},
        };
        for (auto &k : cases) {
            Bytes b(Msb(c));
            b.u8(140).u8(X_GLsop_ReadPixels).u16(0).u32(tag_);
            for (uint32_t w : k.words)
                b.u32(w);
            auto req = b.setLength().get();
            EXPECT_EQ(Run(c, rp, req), k.error) << k.what;
        }
        auto wrongTag = Single(c, X_GLsop_ReadPixels, {0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, 0});
        uint32_t bad = tag_ + 1;
        uint32_t wire = sw ? ByteSwap32(bad) : bad;
        memcpy(&wrongTag[4], &wire, 4);
        EXPECT_EQ(Run(c, rp, wrongTag), GlxError(GLXBadContextTag));
        EXPECT_EQ(c->client()->errorValue, bad);
        // Every fixed-length single command refuses a request one word short
        // of its parameters.
        struct {
            int (*decoder)(__GLXclientState *, GLbyte *);
            int words;
        } fixed[] = {
            {__glXDisp_FeedbackBuffer, 4}, {__glXDisp_SelectBuffer, 3},
            {__glXDisp_RenderMode, 3},     {__glXDisp_Flush, 2},
            {__glXDisp_Finish, 2},         {__glXDisp_GetTexImage, 7},
            {__glXDisp_GetPolygonStipple, 3}, {__glXDisp_GetSeparableFilter, 6},
            {__glXDisp_GetConvolutionFilter, 6}, {__glXDisp_GetHistogram, 6},
            {__glXDisp_GetMinmax, 6},      {__glXDisp_GetColorTable, 6},
            {__glXDisp_GetCompressedTexImage, 4}, {__glXDisp_UseXFont, 6},
        };
        if (!sw) {
            for (auto &f : fixed) {
                for (int words : {f.words - 1, f.words + 1}) {
                    std::vector<uint8_t> req(size_t(words) * 4, 0);
                    req[0] = 140;
                    if (req.size() >= 8)
                        memcpy(&req[4], &tag_, 4);
                    EXPECT_EQ(Run(c, f.decoder, req), BadLength) << f.words;
                }
            }
            // A single command of one word has no tag to read.
            std::vector<uint8_t> one(4, 0);
            EXPECT_EQ(Run(c, __glXDisp_GetCompressedTexImage, one), BadLength);
        }
    }
}

TEST_F(HandCommands, TexImagesComeBackWithTheirDimensions)
{
    FOR_BOTH_ORDERS(c)
    {
        bool sw = c->client()->swapped;
        auto get = sw ? __glXDispSwap_GetTexImage : __glXDisp_GetTexImage;
        GLuint tex[2];
        glGenTextures(2, tex);
        glBindTexture(GL_TEXTURE_2D, tex[0]);
        const uint8_t texels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        auto req = Single(c, X_GLsop_GetTexImage, {GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0});
        c->Received();
        ASSERT_EQ(Run(c, get, req), Success);
        auto r = c->Received();
        ExpectWholeReply(c, r);
        EXPECT_EQ(U32(c, r, 16), 2u);
        EXPECT_EQ(U32(c, r, 20), 2u);
        EXPECT_EQ(U32(c, r, 24), 1u);
        ASSERT_EQ(r.size(), 32u + 16u);
        EXPECT_EQ(0, memcmp(&r[32], texels, 16));

        // An array texture packs all its layers: 8 x 8 x 3 RGBA bytes.
        glBindTexture(GL_TEXTURE_2D_ARRAY, tex[1]);
        std::vector<uint8_t> layers(8 * 8 * 4 * 3, 0x5A);
        glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, 8, 8, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     layers.data());
        auto arr = Single(c, X_GLsop_GetTexImage,
                          {GL_TEXTURE_2D_ARRAY, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0});
        ASSERT_EQ(Run(c, get, arr), Success);
        r = c->Received();
        ExpectWholeReply(c, r);
        EXPECT_EQ(U32(c, r, 24), 3u);
        ASSERT_EQ(r.size(), 32u + layers.size());
        EXPECT_EQ(std::vector<uint8_t>(r.begin() + 32, r.end()), layers);
        glDeleteTextures(2, tex);
    }
}

TEST_F(HandCommands, PolygonStippleAndFinish)
{
    FOR_BOTH_ORDERS(c)
    {
        bool sw = c->client()->swapped;
        uint8_t pattern[128];
        for (int i = 0; i < 128; i++)
            pattern[i] = uint8_t(i * 7 + 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
        glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
        glPolygonStipple(pattern);
        auto req = Single(c, X_GLsop_GetPolygonStipple, {0});
        c->Received();
        ASSERT_EQ(Run(c, sw ? __glXDispSwap_GetPolygonStipple : __glXDisp_GetPolygonStipple, req),
                  Success);
        auto r = c->Received();
        ExpectWholeReply(c, r);
        ASSERT_EQ(r.size(), 32u + 128u);
        EXPECT_EQ(0, memcmp(&r[32], pattern, 128));

        context_->hasUnflushedCommands = GL_TRUE;
        auto fin = Single(c, X_GLsop_Finish, {});
        ASSERT_EQ(Run(c, sw ? __glXDispSwap_Finish : __glXDisp_Finish, fin), Success);
        r = c->Received();
        ExpectWholeReply(c, r);
        EXPECT_EQ(r.size(), 32u);
        EXPECT_FALSE(context_->hasUnflushedCommands);
    }
}

// A rendering command's parameters, in the host's order.
struct Params {
    std::vector<uint32_t> w;
    Params &u(uint32_t v) { w.push_back(v); return *this; }
    Params &f(float v)
    {
        uint32_t x;
        memcpy(&x, &v, 4);
        return u(x);
    }
    GLbyte *pc() { return reinterpret_cast<GLbyte *>(w.data()); }
};

TEST_F(HandCommands, DrawArraysDrawsItsInterleavedVertices)
{
    NewClient(false);
    // A triangle over the whole pbuffer, green, with 3 float coordinates and
    // 4 bytes of colour per vertex.
    Params p;
    p.u(3).u(2).u(GL_TRIANGLES);
    p.u(GL_FLOAT).u(3).u(GL_VERTEX_ARRAY);
    p.u(GL_UNSIGNED_BYTE).u(4).u(GL_COLOR_ARRAY);
    const float verts[3][2] = {{-1, -1}, {3, -1}, {-1, 3}};
    for (auto &v : verts)
        p.f(v[0]).f(v[1]).f(0).u(HostIsMSBFirst ? 0x00FF00FFu : 0xFF00FF00u);  // bytes 0, 255, 0, 255
    ASSERT_EQ(__glXDrawArraysReqSize(p.pc(), FALSE, int(p.w.size() * 4)), int(p.w.size() * 4) - 12);
    __glXDisp_DrawArrays(p.pc());
    uint8_t px[4] = {};
    glReadPixels(16, 16, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 255);
    EXPECT_EQ(px[2], 0);
    // Nothing is left enabled or pointing into the command.
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    GLvoid *ptr = &px;
    glGetPointerv(GL_VERTEX_ARRAY_POINTER, &ptr);
    EXPECT_EQ(ptr, nullptr);

    // A vertex array of 7 values, refused by the GL, draws nothing.
    glClear(GL_COLOR_BUFFER_BIT);
    Params q;
    q.u(3).u(1).u(GL_TRIANGLES).u(GL_FLOAT).u(7).u(GL_VERTEX_ARRAY);
    for (int i = 0; i < 21; i++)
        q.f(i % 2 ? 3.0f : -1.0f);
    __glXDisp_DrawArrays(q.pc());
    glReadPixels(16, 16, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[1], 0);

    // An edge-flag array of no values has nothing for the GL to read: the
    // command draws nothing, though the size rule lets it through.
    Params e;
    e.u(3).u(3).u(GL_TRIANGLES);
    e.u(GL_FLOAT).u(3).u(GL_VERTEX_ARRAY);
    e.u(GL_UNSIGNED_BYTE).u(4).u(GL_COLOR_ARRAY);
    e.u(GL_UNSIGNED_BYTE).u(0).u(GL_EDGE_FLAG_ARRAY);
    for (auto &v : verts)
        e.f(v[0]).f(v[1]).f(0).u(HostIsMSBFirst ? 0x00FF00FFu : 0xFF00FF00u);
    ASSERT_EQ(__glXDrawArraysReqSize(e.pc(), FALSE, int(e.w.size() * 4)), int(e.w.size() * 4) - 12);
    __glXDisp_DrawArrays(e.pc());
    glReadPixels(16, 16, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[1], 0);
}

TEST_F(HandCommands, MapsReachTheGlWithTheirStrides)
{
    NewClient(false);
    // Map2f, GL_MAP2_VERTEX_3, 2 x 3 control points.
    Params p;
    p.u(GL_MAP2_VERTEX_3).f(0).f(1).u(2).f(0).f(1).u(3);
    for (int i = 0; i < 18; i++)
        p.f(float(i));
    __glXDisp_Map2f(p.pc());
    GLfloat coeff[18] = {};
    glGetMapfv(GL_MAP2_VERTEX_3, GL_COEFF, coeff);
    for (int i = 0; i < 18; i++)
        EXPECT_EQ(coeff[i], float(i)) << i;
    GLint order[2] = {};
    glGetMapiv(GL_MAP2_VERTEX_3, GL_ORDER, order);
    EXPECT_EQ(order[0], 2);
    EXPECT_EQ(order[1], 3);
    EXPECT_EQ(__glGetMapfv_size(GL_MAP2_VERTEX_3, GL_COEFF), 18);
    EXPECT_EQ(__glGetMapfv_size(GL_MAP2_VERTEX_3, GL_DOMAIN), 4);
    EXPECT_EQ(__glGetMapiv_size(0x1234, GL_COEFF), -1);

    // Map1d with its points 4 bytes off an 8-byte boundary.
    std::vector<uint64_t> store(16);
    GLbyte *pc = reinterpret_cast<GLbyte *>(store.data()) + 4;
    const double u[2] = {0, 1};
    memcpy(pc, u, 16);
    uint32_t fields[2] = {GL_MAP1_VERTEX_4, 2};
    memcpy(pc + 16, fields, 8);
    const double points[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    memcpy(pc + 24, points, sizeof points);
    __glXDisp_Map1d(pc);
    GLdouble got[8] = {};
    glGetMapdv(GL_MAP1_VERTEX_4, GL_COEFF, got);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(got[i], points[i]) << i;
}

// A vendor-private request: header with the vendor code and the tag, then
// the words.
std::vector<uint8_t> VendorPrivate(bool msb, uint32_t code, uint32_t tag,
                                   std::initializer_list<uint32_t> words)
{
    Bytes b(msb);
    b.u8(140).u8(X_GLXVendorPrivateWithReply).u16(0).u32(code).u32(tag);
    for (uint32_t w : words)
        b.u32(w);
    return b.setLength().get();
}

TEST_F(HandCommands, ProgramStringsComeBackCounted)
{
    auto gen = reinterpret_cast<PFNGLGENPROGRAMSARBPROC>(eglGetProcAddress("glGenProgramsARB"));
    auto bind = reinterpret_cast<PFNGLBINDPROGRAMARBPROC>(eglGetProcAddress("glBindProgramARB"));
    auto source =
        reinterpret_cast<PFNGLPROGRAMSTRINGARBPROC>(eglGetProcAddress("glProgramStringARB"));
    ASSERT_TRUE(gen && bind && source);
    const char text[] = "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n";
    FOR_BOTH_ORDERS(c)
    {
        bool sw = c->client()->swapped;
        auto get = sw ? __glXDispSwap_GetProgramStringARB : __glXDisp_GetProgramStringARB;
        GLuint prog;
        gen(1, &prog);
        bind(GL_VERTEX_PROGRAM_ARB, prog);
        source(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(strlen(text)), text);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        auto req = VendorPrivate(Msb(c), X_GLvop_GetProgramStringARB, tag_,
                                 {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_STRING_ARB});
        c->Received();
        ASSERT_EQ(Run(c, get, req), Success);
        auto r = c->Received();
        ExpectWholeReply(c, r);
        ASSERT_EQ(U32(c, r, 12), strlen(text));
        EXPECT_EQ(std::string(r.begin() + 32, r.begin() + 32 + strlen(text)), text);

        // A short request still binds the context before it is refused.
        auto shortReq = VendorPrivate(Msb(c), X_GLvop_GetProgramStringARB, tag_,
                                      {GL_VERTEX_PROGRAM_ARB});
        __glXFlushContextCache();
        EXPECT_EQ(Run(c, get, shortReq), BadLength);
        EXPECT_EQ(__glXLastContext, context_);
    }
}

TEST_F(HandCommands, CompressedImagesComeBackAsStored)
{
    FOR_BOTH_ORDERS(c)
    {
        bool sw = c->client()->swapped;
        auto get = sw ? __glXDispSwap_GetCompressedTexImage : __glXDisp_GetCompressedTexImage;
        GLuint tex;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        // One 4 x 4 block of DXT1: two colours and 32 bits of indices.
        const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x1B, 0xE4, 0x1B, 0xE4};
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 0, 8,
                               block);
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &tex);
            GTEST_SKIP() << "no S3TC in this GL";
        }
        // A pack state the client may have set does not change the answer.
        glPixelStorei(GL_PACK_SKIP_PIXELS, 3);
        auto req = Single(c, X_GLsop_GetCompressedTexImage, {GL_TEXTURE_2D, 0});
        c->Received();
        ASSERT_EQ(Run(c, get, req), Success);
        auto r = c->Received();
        ExpectWholeReply(c, r);
        ASSERT_EQ(U32(c, r, 12), 8u);
        ASSERT_EQ(r.size(), 40u);
        EXPECT_EQ(0, memcmp(&r[32], block, 8));
        glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
        glDeleteTextures(1, &tex);
    }
}

TEST_F(HandCommands, UseXFontRefusesWhileAListIsCompiled)
{
    FOR_BOTH_ORDERS(c)
    {
        bool sw = c->client()->swapped;
        auto use = sw ? __glXDispSwap_UseXFont : __glXDisp_UseXFont;
        glNewList(5, GL_COMPILE);
        auto req = Single(c, X_GLXUseXFont, {0x1234, 32, 10, 100});
        EXPECT_EQ(Run(c, use, req), GlxError(GLXBadContextState));
        EXPECT_EQ(c->client()->errorValue, context_->id);
        glEndList();
        // Outside a list the font is looked up: no such font.
        EXPECT_EQ(Run(c, use, req), BadFont);
        EXPECT_EQ(c->client()->errorValue, 0x1234u);
    }
}

// A font of three characters: 65 a small diagonal, 66 a solid block taller
// than the decoder's local bitmap buffer, 67 missing.
struct FakeFont {
    FontRec rec{};
    uint8_t small[4 * 4] = {0x01, 0, 0, 0, 0x02, 0, 0, 0, 0x04, 0, 0, 0, 0x08, 0, 0, 0};
    std::vector<uint8_t> big = std::vector<uint8_t>(8 * 300, 0xFF);
    CharInfoRec glyphs[2]{};
    std::vector<FontEncoding> encodings;

    static FakeFont *Of(FontPtr f) { return reinterpret_cast<FakeFont *>(f); }
    static int GetGlyphs(FontPtr font, unsigned long count, unsigned char *chars,
                         FontEncoding encoding, unsigned long *found, CharInfoPtr *out)
    {
        FakeFont *f = Of(font);
        f->encodings.push_back(encoding);
        *found = 0;
        if (count == 1 && chars[0] == 0 && (chars[1] == 65 || chars[1] == 66)) {
            out[0] = &f->glyphs[chars[1] - 65];
            *found = 1;
        }
        return Successful;
    }
    FakeFont()
    {
        rec.glyph = 4;
        rec.info.lastRow = 0;
        rec.info.lastCol = 255;
        rec.get_glyphs = GetGlyphs;
        glyphs[0].metrics = {1, 9, 10, 3, 1, 0};  // bearings 1..9, width 10, ascent 3, descent 1
        glyphs[0].bits = reinterpret_cast<char *>(small);
        glyphs[1].metrics = {0, 64, 64, 300, 0, 0};
        glyphs[1].bits = reinterpret_cast<char *>(big.data());
    }
};

TEST_F(HandCommands, UseXFontCompilesGlyphsIntoLists)
{
    FOR_BOTH_ORDERS(c)
    {
        bool sw = c->client()->swapped;
        FakeFont font;
        XID fontId = c->client()->clientAsMask | 0x99;
        ASSERT_TRUE(AddResource(fontId, RT_FONT, &font.rec));
        auto req = Single(c, X_GLXUseXFont, {fontId, 65, 3, 1000});
        ASSERT_EQ(Run(c, sw ? __glXDispSwap_UseXFont : __glXDisp_UseXFont, req), Success);
        FreeResourceByType(fontId, RT_FONT, TRUE);
        ASSERT_EQ(font.encodings.size(), 3u);
        EXPECT_EQ(font.encodings[0], Linear16Bit);
        for (GLuint list = 1000; list < 1003; list++)
            EXPECT_TRUE(glIsList(list)) << list;

        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 32, 0, 32, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glColor3f(1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glRasterPos2i(4, 10);
        glCallList(1000);
        GLfloat pos[4];
        glGetFloatv(GL_CURRENT_RASTER_POSITION, pos);
        EXPECT_EQ(pos[0], 14.0f);  // advanced by the character width
        // The glyph's top row lies highest: origin 4 + 1, 10 - 1, 4 rows up.
        auto lit = [](int x, int y) {
            uint8_t px[4] = {};
            glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
            return px[0] == 255;
        };
        for (int row = 0; row < 4; row++) {
            EXPECT_TRUE(lit(5 + row, 12 - row)) << row;
            EXPECT_FALSE(lit(6 + row, 12 - row)) << row;
        }
        // The tall glyph, from an allocated bitmap, fills its columns.
        glRasterPos2i(20, 0);
        glCallList(1001);
        EXPECT_TRUE(lit(25, 5));
        EXPECT_TRUE(lit(31, 31));
        EXPECT_FALSE(lit(19, 5));
        // The missing glyph's list is empty: the raster position stays.
        glRasterPos2i(2, 2);
        glCallList(1002);
        glGetFloatv(GL_CURRENT_RASTER_POSITION, pos);
        EXPECT_EQ(pos[0], 2.0f);
        glDeleteLists(1000, 3);

        // A run past the last 16-bit character is refused.
        auto past = Single(c, X_GLXUseXFont, {fontId, 0xFFFF, 2, 1000});
        ASSERT_TRUE(AddResource(fontId, RT_FONT, &font.rec));
        EXPECT_EQ(Run(c, sw ? __glXDispSwap_UseXFont : __glXDisp_UseXFont, past), BadValue);
        FreeResourceByType(fontId, RT_FONT, TRUE);
    }
}

// Pixel reads whose bytes differ under a swap: 5-6-5 pixels and floats come
// back in the client's byte order.
TEST_F(HandCommands, PixelReadsAreInTheClientsByteOrder)
{
    FOR_BOTH_ORDERS(c)
    {
        bool sw = c->client()->swapped;
        auto rp = sw ? __glXDispSwap_ReadPixels : __glXDisp_ReadPixels;
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(1, 0, 31, 32);
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);

        // Red 0xf800 and blue 0x001f: each short reads as another under a
        // missing swap.
        auto req = Single(c, X_GLsop_ReadPixels, {0, 0, 2, 1, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 0});
        c->Received();
        ASSERT_EQ(Run(c, rp, req), Success);
        auto r = c->Received();
        ExpectWholeReply(c, r);
        ASSERT_GE(r.size(), 32u + 4u);
        EXPECT_EQ(U16(c, r, 32), 0xf800);
        EXPECT_EQ(U16(c, r, 34), 0x001f);

        // Floats: 1.0 is 0x3f800000.
        req = Single(c, X_GLsop_ReadPixels, {0, 0, 2, 1, GL_RGB, GL_FLOAT, 0});
        ASSERT_EQ(Run(c, rp, req), Success);
        r = c->Received();
        ExpectWholeReply(c, r);
        ASSERT_GE(r.size(), 32u + 24u);
        EXPECT_EQ(U32(c, r, 32), 0x3f800000u);  // red of pixel 0
        EXPECT_EQ(U32(c, r, 36), 0u);
        EXPECT_EQ(U32(c, r, 52), 0x3f800000u);  // blue of pixel 1
    }
}

} // namespace
} // namespace tarn::test
