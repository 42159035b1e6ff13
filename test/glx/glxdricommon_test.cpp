// Loading DRI drivers (stand-in drivers built beside the tests: the array
// symbol only, a getter that gives nothing, too old an interface, no
// interface list, no file) with the message each failure logs; converting
// driver configurations into GLX configurations; the loader's clock.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <GL/glxtokens.h>

#include "glxdricommon.h"
#include "os.h"

namespace {

// Captures what is written to standard error while it lives, with the
// log's verbosity raised so that error-class messages are written.
class StderrCapture {
  public:
    StderrCapture()
    {
        fflush(stderr);
        file_ = tmpfile();
        saved_ = dup(STDERR_FILENO);
        dup2(fileno(file_), STDERR_FILENO);
        LogSetParameter(XLOG_VERBOSITY, 1);
    }
    ~StderrCapture()
    {
        Restore();
        fclose(file_);
    }
    std::string Text()
    {
        Restore();
        std::string s;
        rewind(file_);
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, file_)) > 0)
            s.append(buf, n);
        return s;
    }

  private:
    void Restore()
    {
        if (saved_ < 0)
            return;
        fflush(stderr);
        LogSetParameter(XLOG_VERBOSITY, 0);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    FILE *file_ = nullptr;
    int saved_ = -1;
};

class DriverDirectory {
  public:
    explicit DriverDirectory(const char *dir) : saved_(glxDriverDirectory)
    {
        glxDriverDirectory = dir;
    }
    ~DriverDirectory() { glxDriverDirectory = saved_; }

  private:
    const char *saved_;
};

TEST(GlxProbeDriverTest, AcceptsOrRefusesEachKindOfDriverWithItsMessage)
{
    DriverDirectory dir(TARN_FAKE_DRI_DIR);
    struct Case {
        const char *driver;
        bool loads;
        std::string message;
    } cases[] = {
        {"fakearray", true, ""},
        {"fakenullget", true, ""},
        {"fakeold", false, "LUMEN error: fakeold does not export required DRI extension\n"},
        {"fakenone", false, "LUMEN error: fakenone exports no extensions ("},
        {"fakemissing", false,
         std::string("LUMEN error: dlopen of ") + TARN_FAKE_DRI_DIR + "/fakemissing_dri.so failed ("},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.driver);
        void *core = (void *)1, *render = (void *)1;
        StderrCapture capture;
        void *handle = glxProbeDriver(c.driver, &core, "DRI_Core", 1, &render, "DRI_SWRast", 1);
        std::string text = capture.Text();
        if (c.loads) {
            ASSERT_NE(handle, nullptr);
            ASSERT_NE(core, nullptr);
            ASSERT_NE(render, nullptr);
            EXPECT_STREQ(static_cast<__DRIextension *>(core)->name, "DRI_Core");
            EXPECT_STREQ(static_cast<__DRIextension *>(render)->name, "DRI_SWRast");
            EXPECT_EQ(text, "");
            dlclose(handle);
        } else {
            EXPECT_EQ(handle, nullptr);
            EXPECT_EQ(core, nullptr);
            EXPECT_EQ(render, nullptr);
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
        }
    }
}

TEST(GlxProbeDriverTest, AskedVersionIsTheLeastAccepted)
{
    DriverDirectory dir(TARN_FAKE_DRI_DIR);
    void *core, *render;
    // fakearray exports both at version 1.
    void *handle = glxProbeDriver("fakearray", &core, "DRI_Core", 1, &render, "DRI_SWRast", 2);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(core, nullptr);
    handle = glxProbeDriver("fakearray", &core, "DRI_Other", 9, &render, "DRI_SWRast", 1);
    ASSERT_NE(handle, nullptr);
    EXPECT_STREQ(static_cast<__DRIextension *>(core)->name, "DRI_Other");
    dlclose(handle);
}

// ---- configuration conversion ----------------------------------------------------------

struct FakeConfig {
    std::vector<std::pair<unsigned, unsigned>> attribs;
};

int FakeIndexConfigAttrib(const __DRIconfig *config, int index, unsigned *attrib, unsigned *value)
{
    auto *c = reinterpret_cast<const FakeConfig *>(config);
    if (index < 0 || (size_t)index >= c->attribs.size())
        return 0;
    *attrib = c->attribs[(size_t)index].first;
    *value = c->attribs[(size_t)index].second;
    return 1;
}

int FakeGetConfigAttrib(const __DRIconfig *config, unsigned attrib, unsigned *value)
{
    for (auto [a, v] : reinterpret_cast<const FakeConfig *>(config)->attribs)
        if (a == attrib) {
            *value = v;
            return 1;
        }
    return 0;
}

__DRIcoreExtension FakeCore()
{
    __DRIcoreExtension core{};
    core.base = {"DRI_Core", 2};
    core.indexConfigAttrib = FakeIndexConfigAttrib;
    core.getConfigAttrib = FakeGetConfigAttrib;
    return core;
}

std::vector<__GLXconfig *> List(__GLXconfig *head)
{
    std::vector<__GLXconfig *> v;
    for (; head; head = head->next)
        v.push_back(head);
    return v;
}

void FreeList(__GLXconfig *head)
{
    while (head) {
        __GLXconfig *next = head->next;
        free(head);
        head = next;
    }
}

TEST(GlxConvertConfigsTest, EveryAttributeLandsInItsField)
{
    FakeConfig full{{
        {__DRI_ATTRIB_BUFFER_SIZE, 32},         {__DRI_ATTRIB_LEVEL, 1},
        {__DRI_ATTRIB_RED_SIZE, 8},             {__DRI_ATTRIB_GREEN_SIZE, 7},
        {__DRI_ATTRIB_BLUE_SIZE, 6},            {__DRI_ATTRIB_LUMINANCE_SIZE, 99},
        {__DRI_ATTRIB_ALPHA_SIZE, 5},           {__DRI_ATTRIB_DEPTH_SIZE, 24},
        {__DRI_ATTRIB_STENCIL_SIZE, 8},         {__DRI_ATTRIB_ACCUM_RED_SIZE, 16},
        {__DRI_ATTRIB_ACCUM_GREEN_SIZE, 15},    {__DRI_ATTRIB_ACCUM_BLUE_SIZE, 14},
        {__DRI_ATTRIB_ACCUM_ALPHA_SIZE, 13},    {__DRI_ATTRIB_SAMPLE_BUFFERS, 1},
        {__DRI_ATTRIB_SAMPLES, 4},              {__DRI_ATTRIB_RENDER_TYPE, 0x1b},
        {__DRI_ATTRIB_CONFIG_CAVEAT, 0x03},     {__DRI_ATTRIB_DOUBLE_BUFFER, 1},
        {__DRI_ATTRIB_STEREO, 1},               {__DRI_ATTRIB_AUX_BUFFERS, 2},
        {__DRI_ATTRIB_TRANSPARENT_TYPE, 0x8008}, {__DRI_ATTRIB_TRANSPARENT_INDEX_VALUE, 3},
        {__DRI_ATTRIB_TRANSPARENT_RED_VALUE, 4}, {__DRI_ATTRIB_TRANSPARENT_GREEN_VALUE, 5},
        {__DRI_ATTRIB_TRANSPARENT_BLUE_VALUE, 6}, {__DRI_ATTRIB_TRANSPARENT_ALPHA_VALUE, 7},
        {__DRI_ATTRIB_RED_MASK, 0xff000000u},   {__DRI_ATTRIB_GREEN_MASK, 0xfe0000},
        {__DRI_ATTRIB_BLUE_MASK, 0xfc00},       {__DRI_ATTRIB_ALPHA_MASK, 0xf8},
        {__DRI_ATTRIB_MAX_PBUFFER_WIDTH, 4096}, {__DRI_ATTRIB_MAX_PBUFFER_HEIGHT, 2048},
        {__DRI_ATTRIB_MAX_PBUFFER_PIXELS, 1 << 22}, {__DRI_ATTRIB_OPTIMAL_PBUFFER_WIDTH, 64},
        {__DRI_ATTRIB_OPTIMAL_PBUFFER_HEIGHT, 32}, {__DRI_ATTRIB_VISUAL_SELECT_GROUP, 5},
        {__DRI_ATTRIB_SWAP_METHOD, 0x8062},     {__DRI_ATTRIB_BIND_TO_TEXTURE_RGB, 1},
        {__DRI_ATTRIB_BIND_TO_TEXTURE_RGBA, 1}, {__DRI_ATTRIB_BIND_TO_MIPMAP_TEXTURE, 1},
        {__DRI_ATTRIB_BIND_TO_TEXTURE_TARGETS, 0xff}, {__DRI_ATTRIB_YINVERTED, 0},
        {__DRI_ATTRIB_FRAMEBUFFER_SRGB_CAPABLE, 1},
    }};
    const __DRIconfig *configs[] = {reinterpret_cast<const __DRIconfig *>(&full), nullptr};
    __DRIcoreExtension core = FakeCore();
    __GLXconfig *head = glxConvertConfigs(&core, configs, GLX_WINDOW_BIT | GLX_PBUFFER_BIT);
    std::vector<__GLXconfig *> list = List(head);
    ASSERT_EQ(list.size(), 2u);
    const __GLXconfig &c = *list[0];
    EXPECT_EQ(reinterpret_cast<__GLXDRIconfig *>(list[0])->driConfig, configs[0]);
    EXPECT_EQ(c.rgbBits, 32);
    EXPECT_EQ(c.level, 1);
    EXPECT_EQ(c.redBits, 8);
    EXPECT_EQ(c.greenBits, 7);
    EXPECT_EQ(c.blueBits, 6);
    EXPECT_EQ(c.alphaBits, 5);
    EXPECT_EQ(c.depthBits, 24);
    EXPECT_EQ(c.stencilBits, 8);
    EXPECT_EQ(c.accumRedBits, 16);
    EXPECT_EQ(c.accumGreenBits, 15);
    EXPECT_EQ(c.accumBlueBits, 14);
    EXPECT_EQ(c.accumAlphaBits, 13);
    EXPECT_EQ(c.sampleBuffers, 1);
    EXPECT_EQ(c.samples, 4);
    // RGBA, colour index, float and unsigned float; luminance (0x04) is not carried.
    EXPECT_EQ(c.renderType, GLX_RGBA_BIT | GLX_COLOR_INDEX_BIT | GLX_RGBA_FLOAT_BIT_ARB |
                                GLX_RGBA_UNSIGNED_FLOAT_BIT_EXT);
    EXPECT_EQ(c.visualRating, GLX_NON_CONFORMANT_CONFIG);  // wins over slow
    EXPECT_EQ(c.doubleBufferMode, 1u);
    EXPECT_EQ(c.stereoMode, 1u);
    EXPECT_EQ(c.numAuxBuffers, 2);
    EXPECT_EQ(c.transparentPixel, 0x8008);
    EXPECT_EQ(c.transparentIndex, 3);
    EXPECT_EQ(c.transparentRed, 4);
    EXPECT_EQ(c.transparentGreen, 5);
    EXPECT_EQ(c.transparentBlue, 6);
    EXPECT_EQ(c.transparentAlpha, 7);
    EXPECT_EQ(c.redMask, 0xff000000u);
    EXPECT_EQ(c.greenMask, 0xfe0000u);
    EXPECT_EQ(c.blueMask, 0xfc00u);
    EXPECT_EQ(c.alphaMask, 0xf8u);
    EXPECT_EQ(c.maxPbufferWidth, 4096);
    EXPECT_EQ(c.maxPbufferHeight, 2048);
    EXPECT_EQ(c.maxPbufferPixels, 1 << 22);
    EXPECT_EQ(c.optimalPbufferWidth, 64);
    EXPECT_EQ(c.optimalPbufferHeight, 32);
    EXPECT_EQ(c.visualSelectGroup, 0);  // not carried from the driver
    EXPECT_EQ(c.swapMethod, 0x8062);
    EXPECT_EQ(c.bindToTextureRgb, 1);
    EXPECT_EQ(c.bindToTextureRgba, 1);
    EXPECT_EQ(c.bindToMipmapTexture, 1);
    EXPECT_EQ(c.bindToTextureTargets, 0x7);
    EXPECT_EQ(c.yInverted, 1);  // set after the driver's attributes
    EXPECT_EQ(c.sRGBCapable, 1);
    EXPECT_EQ(c.xRenderable, 1);
    EXPECT_EQ(c.visualType, GLX_TRUE_COLOR);
    EXPECT_EQ(c.drawableType, GLX_WINDOW_BIT | GLX_PBUFFER_BIT);
    EXPECT_EQ(list[1]->visualType, GLX_DIRECT_COLOR);
    EXPECT_EQ(list[1]->depthBits, 24);
    FreeList(head);
}

TEST(GlxConvertConfigsTest, TrueColorPassThenDirectColorPassAndFloatSkippedWithoutPbuffers)
{
    struct Case {
        unsigned caveat;
        int rating;
    } caveats[] = {{0, GLX_NONE}, {__DRI_ATTRIB_SLOW_BIT, GLX_SLOW_CONFIG}};
    FakeConfig a{{{__DRI_ATTRIB_CONFIG_CAVEAT, caveats[0].caveat}, {__DRI_ATTRIB_DEPTH_SIZE, 1}}};
    FakeConfig floating{{{__DRI_ATTRIB_RENDER_TYPE, __DRI_ATTRIB_FLOAT_BIT}}};
    FakeConfig b{{{__DRI_ATTRIB_CONFIG_CAVEAT, caveats[1].caveat}, {__DRI_ATTRIB_DEPTH_SIZE, 2}}};
    const __DRIconfig *configs[] = {reinterpret_cast<const __DRIconfig *>(&a),
                                    reinterpret_cast<const __DRIconfig *>(&floating),
                                    reinterpret_cast<const __DRIconfig *>(&b), nullptr};
    __DRIcoreExtension core = FakeCore();

    __GLXconfig *head = glxConvertConfigs(&core, configs, GLX_WINDOW_BIT);
    std::vector<__GLXconfig *> list = List(head);
    ASSERT_EQ(list.size(), 4u);
    const int depth[] = {1, 2, 1, 2};
    const int type[] = {GLX_TRUE_COLOR, GLX_TRUE_COLOR, GLX_DIRECT_COLOR, GLX_DIRECT_COLOR};
    const int rating[] = {GLX_NONE, GLX_SLOW_CONFIG, GLX_NONE, GLX_SLOW_CONFIG};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(list[i]->depthBits, depth[i]);
        EXPECT_EQ(list[i]->visualType, type[i]);
        EXPECT_EQ(list[i]->visualRating, rating[i]);
    }
    FreeList(head);

    head = glxConvertConfigs(&core, configs, GLX_WINDOW_BIT | GLX_PBUFFER_BIT);
    EXPECT_EQ(List(head).size(), 6u);
    FreeList(head);
}

TEST(GlxLoaderClockTest, MicrosecondsOfTheDayOrTheFaultForNoPointer)
{
    EXPECT_EQ(getUST(nullptr), -14);
    struct timeval before, after;
    int64_t ust = 0;
    gettimeofday(&before, nullptr);
    EXPECT_EQ(getUST(&ust), 0);
    gettimeofday(&after, nullptr);
    EXPECT_GE(ust, (int64_t)before.tv_sec * 1000000 + before.tv_usec);
    EXPECT_LE(ust, (int64_t)after.tv_sec * 1000000 + after.tv_usec);
}

}  // namespace
