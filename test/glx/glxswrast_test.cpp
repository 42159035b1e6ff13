// The software-rasterizer provider over the system's swrast driver on a
// renderer screen: its configurations and visuals, and rendering through a
// driver context into a pixmap, whose pixels arrive through the loader's
// image callbacks and the server's GCs; GL entry points that reach the
// driver's context.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "../fb/screen_fixture.h"
#include "glxdricommon.h"
#include "glxserver.h"

#include <GL/glxtokens.h>

namespace {

using ClearColorFn = void (*)(float, float, float, float);
using ClearFn = void (*)(unsigned);
using FinishFn = void (*)(void);
using GetStringFn = const unsigned char *(*)(unsigned);
using ReadPixelsFn = void (*)(int, int, int, int, unsigned, unsigned, void *);

class SwrastTest : public tarn::test::ScreenFixture {
  protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        ASSERT_EQ(AddFbScreen({.width = 32, .height = 16, .depth = 24}), 0);
        CreateResources();
        pScreen_ = screenInfo.screens[0];
        visualsBefore_ = pScreen_->numVisuals;
        screen_ = __glXDRISWRastProvider.screenProbe(pScreen_);
        ASSERT_NE(screen_, nullptr);
    }

    void TearDown() override
    {
        if (context_) {
            context_->loseCurrent(context_);
            context_->destroy(context_);
        }
        if (drawable_)
            drawable_->destroy(drawable_);
        if (pixmap_)
            pScreen_->DestroyPixmap(pixmap_);
        ScreenFixture::TearDown();
    }

    // An 8x4 pixmap filled with pixel.
    void MakePixmap(Pixel pixel)
    {
        pixmap_ = pScreen_->CreatePixmap(pScreen_, 8, 4, 24, 0);
        ASSERT_NE(pixmap_, nullptr);
        GCPtr gc = GetScratchGC(24, pScreen_);
        ASSERT_NE(gc, nullptr);
        ChangeGCVal fg;
        fg.val = pixel;
        ASSERT_EQ(ChangeGC(nullptr, gc, GCForeground, &fg), Success);
        ValidateGC(&pixmap_->drawable, gc);
        xRectangle all = {0, 0, 8, 4};
        gc->ops->PolyFillRect(&pixmap_->drawable, gc, 1, &all);
        FreeScratchGC(gc);
    }

    // A context and a drawable for config over the pixmap, bound to the driver.
    void Bind(__GLXconfig *config)
    {
        drawable_ = screen_->createDrawable(serverClient, screen_, &pixmap_->drawable,
                                            FakeClientID(0), 1 /* pixmap */, FakeClientID(0),
                                            config);
        ASSERT_NE(drawable_, nullptr);
        int err = Success;
        context_ = screen_->createContext(screen_, config, nullptr, 0, nullptr, &err);
        ASSERT_NE(context_, nullptr);
        context_->pGlxScreen = screen_;
        context_->config = config;
        context_->drawPriv = context_->readPriv = drawable_;
        ASSERT_TRUE(context_->makeCurrent(context_));
    }

    uint32_t PixmapPixel(int x, int y)
    {
        uint32_t pixel = 0;
        pScreen_->GetImage(&pixmap_->drawable, x, y, 1, 1, ZPixmap, ~0UL, (char *)&pixel);
        return pixel & 0xffffff;
    }

    __GLXconfig *Find(bool doubleBuffered)
    {
        for (__GLXconfig *c = screen_->fbconfigs; c; c = c->next)
            if (c->visualType == GLX_TRUE_COLOR && c->redBits == 8 && c->greenBits == 8 &&
                c->blueBits == 8 && c->rgbBits == 32 && c->visualRating == GLX_NONE &&
                c->sampleBuffers == 0 && (c->doubleBufferMode != 0) == doubleBuffered)
                return c;
        return nullptr;
    }

    ScreenPtr pScreen_ = nullptr;
    int visualsBefore_ = 0;
    __GLXscreen *screen_ = nullptr;
    PixmapPtr pixmap_ = nullptr;
    __GLXdrawable *drawable_ = nullptr;
    __GLXcontext *context_ = nullptr;
};

TEST_F(SwrastTest, ScreenOffersTheDriversConfigurationsTwiceAndTiesVisuals)
{
    EXPECT_EQ(screen_->GLXmajor, 1u);
    EXPECT_EQ(screen_->GLXminor, 4u);
    EXPECT_EQ(glxGetScreen(pScreen_), screen_);
    ASSERT_GT(screen_->numFBConfigs, 0);
    EXPECT_EQ(screen_->numFBConfigs % 2, 0);

    // The first half TrueColor, the second DirectColor, pairwise alike.
    __GLXconfig *half = screen_->fbconfigs;
    for (int i = 0; i < screen_->numFBConfigs / 2; i++)
        half = half->next;
    int n = 0;
    for (__GLXconfig *a = screen_->fbconfigs, *b = half; b; a = a->next, b = b->next, n++) {
        ASSERT_EQ(a->visualType, GLX_TRUE_COLOR);
        ASSERT_EQ(b->visualType, GLX_DIRECT_COLOR);
        ASSERT_EQ(a->rgbBits, b->rgbBits);
        ASSERT_EQ(a->depthBits, b->depthBits);
        ASSERT_EQ(a->doubleBufferMode, b->doubleBufferMode);
        ASSERT_EQ(reinterpret_cast<__GLXDRIconfig *>(a)->driConfig,
                  reinterpret_cast<__GLXDRIconfig *>(b)->driConfig);
        ASSERT_EQ(a->drawableType & GLX_PIXMAP_BIT, GLX_PIXMAP_BIT);
        ASSERT_EQ(a->yInverted, 1);
    }
    EXPECT_EQ(n, screen_->numFBConfigs / 2);

    // Both 24-plane visuals are tied, and the rest of the window
    // configurations of 24 colour bits got visuals of their own.
    ASSERT_GT(screen_->numVisuals, 2);
    EXPECT_EQ(screen_->visuals[0]->visualID, (int)pScreen_->visuals[0].vid);
    EXPECT_EQ(screen_->visuals[1]->visualID, (int)pScreen_->visuals[1].vid);
    EXPECT_EQ(pScreen_->numVisuals, visualsBefore_ + screen_->numVisuals - 2);
    for (__GLXconfig *c = screen_->fbconfigs; c; c = c->next) {
        const int colour = c->redBits + c->greenBits + c->blueBits;
        if (colour != 24) {
            ASSERT_EQ(c->drawableType & GLX_WINDOW_BIT, 0) << colour;
        }
        ASSERT_EQ(c->visualID != 0, colour == 24);
    }
}

TEST_F(SwrastTest, SwapPutsTheRenderedImageIntoThePixmap)
{
    __GLXconfig *config = Find(true);
    ASSERT_NE(config, nullptr);
    MakePixmap(0);
    Bind(config);

    auto getString = reinterpret_cast<GetStringFn>(__glGetProcAddress("glGetString"));
    const char *renderer = reinterpret_cast<const char *>(getString(GL_RENDERER));
    ASSERT_NE(renderer, nullptr);
    EXPECT_NE(std::string(renderer).find("llvmpipe"), std::string::npos) << renderer;

    reinterpret_cast<ClearColorFn>(__glGetProcAddress("glClearColor"))(0.0f, 1.0f, 0.0f, 1.0f);
    reinterpret_cast<ClearFn>(__glGetProcAddress("glClear"))(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(PixmapPixel(3, 2), 0u);  // still in the back buffer
    ASSERT_TRUE(drawable_->swapBuffers(serverClient, drawable_));
    EXPECT_EQ(PixmapPixel(0, 0), 0x00ff00u);
    EXPECT_EQ(PixmapPixel(7, 3), 0x00ff00u);
    // The driver's screen offers no sub-buffer copy: the drawable has none.
    EXPECT_EQ(drawable_->copySubBuffer, nullptr);

    EXPECT_TRUE(context_->loseCurrent(context_));
}

TEST_F(SwrastTest, BoundTexImageReadsThePixmapThroughGetImage)
{
    __GLXconfig *config = Find(true);
    ASSERT_NE(config, nullptr);
    MakePixmap(0);
    Bind(config);

    // A second pixmap with what X drew, bound as the context's texture.
    PixmapPtr source = pScreen_->CreatePixmap(pScreen_, 8, 4, 24, 0);
    ASSERT_NE(source, nullptr);
    GCPtr gc = GetScratchGC(24, pScreen_);
    ChangeGCVal fg;
    fg.val = 0x2040c0;
    ASSERT_EQ(ChangeGC(nullptr, gc, GCForeground, &fg), Success);
    ValidateGC(&source->drawable, gc);
    xRectangle all = {0, 0, 8, 4};
    gc->ops->PolyFillRect(&source->drawable, gc, 1, &all);
    FreeScratchGC(gc);
    __GLXdrawable *texture = screen_->createDrawable(serverClient, screen_, &source->drawable,
                                                     FakeClientID(0), 1, FakeClientID(0), config);
    ASSERT_NE(texture, nullptr);
    texture->target = GL_TEXTURE_2D;
    texture->format = GLX_TEXTURE_FORMAT_RGBA_EXT;

    unsigned name = 0;
    reinterpret_cast<void (*)(int, unsigned *)>(__glGetProcAddress("glGenTextures"))(1, &name);
    reinterpret_cast<void (*)(unsigned, unsigned)>(__glGetProcAddress("glBindTexture"))(
        GL_TEXTURE_2D, name);
    ASSERT_NE(context_->textureFromPixmap, nullptr);
    EXPECT_EQ(context_->textureFromPixmap->bindTexImage(context_, GLX_FRONT_LEFT_EXT, texture),
              Success);
    uint8_t rgba[8 * 4 * 4] = {};
    reinterpret_cast<void (*)(unsigned, int, unsigned, unsigned, void *)>(
        __glGetProcAddress("glGetTexImage"))(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    EXPECT_EQ(rgba[0], 0x20);
    EXPECT_EQ(rgba[1], 0x40);
    EXPECT_EQ(rgba[2], 0xc0);
    EXPECT_EQ(context_->textureFromPixmap->releaseTexImage(context_, GLX_FRONT_LEFT_EXT, texture),
              Success);
    reinterpret_cast<void (*)(int, const unsigned *)>(__glGetProcAddress("glDeleteTextures"))(
        1, &name);
    EXPECT_TRUE(context_->loseCurrent(context_));
    texture->destroy(texture);
    pScreen_->DestroyPixmap(source);
}

}  // namespace
