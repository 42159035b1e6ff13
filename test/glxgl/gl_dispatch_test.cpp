// GL calls made by the server reach the context that the loaded software
// renderer has bound, once the server binds the GL library's dispatch.
// Its own test program: the binding is made once per process.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

#include <GL/gl.h>
#include <GL/glx.h>
#include <GL/internal/dri_interface.h>

#include "glxserver.h"

namespace {

void GetDrawableInfo(__DRIdrawable *, int *x, int *y, int *w, int *h, void *)
{
    *x = *y = 0;
    *w = *h = 4;
}
void PutImage(__DRIdrawable *, int, int, int, int, int, char *, void *) {}
void GetImage(__DRIdrawable *, int, int, int w, int h, char *data, void *)
{
    memset(data, 0, (size_t)w * h * 4);
}
const __DRIswrastLoaderExtension kLoader = {
    {__DRI_SWRAST_LOADER, 1}, GetDrawableInfo, PutImage, GetImage, nullptr, nullptr,
    nullptr,  nullptr, nullptr, nullptr};
const __DRIextension *kLoaderExtensions[] = {&kLoader.base, nullptr};

TEST(GlDispatchTest, ServerGlCallsReachTheRenderersBoundContext)
{
    // Loaded as the provider loads it: its dispatch library stays in its
    // own scope.
    void *driver = dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(driver, nullptr) << dlerror();
    auto getExtensions = reinterpret_cast<const __DRIextension **(*)(void)>(
        dlsym(driver, "__driDriverGetExtensions_swrast"));
    ASSERT_NE(getExtensions, nullptr);
    const __DRIcoreExtension *core = nullptr;
    const __DRIswrastExtension *swrast = nullptr;
    for (const __DRIextension **e = getExtensions(); *e; e++) {
        if (!strcmp((*e)->name, __DRI_CORE))
            core = reinterpret_cast<const __DRIcoreExtension *>(*e);
        if (!strcmp((*e)->name, __DRI_SWRAST))
            swrast = reinterpret_cast<const __DRIswrastExtension *>(*e);
    }
    ASSERT_TRUE(core && swrast);
    const __DRIconfig **configs = nullptr;
    __DRIscreen *screen = swrast->createNewScreen(0, kLoaderExtensions, &configs, nullptr);
    ASSERT_NE(screen, nullptr);
    __DRIcontext *context = core->createNewContext(screen, configs[0], nullptr, nullptr);
    __DRIdrawable *drawable = swrast->createNewDrawable(screen, configs[0], nullptr);
    ASSERT_TRUE(context && drawable);
    ASSERT_TRUE(core->bindContext(context, drawable, drawable));

    // The vendor-neutral GL library does not see the renderer's binding.
    EXPECT_EQ(glGetString(GL_VERSION), nullptr);

    // The GL library's own lookup, as a provider without a better one installs.
    __glXsetGetProcAddress(reinterpret_cast<glx_gpa_proc>(glXGetProcAddressARB));
    __glXbindGLDispatch();
    const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    EXPECT_NE(std::string(version).find("Mesa"), std::string::npos) << version;
    // Direct calls and looked-up ones draw into the bound context.
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    auto readPixels = reinterpret_cast<void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum,
                                                void *)>(__glGetProcAddress("glReadPixels"));
    GLubyte pixel[4] = {};
    readPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[3], 255);
    // An unknown name gives a function that does nothing.
    auto none = reinterpret_cast<void (*)(void)>(__glGetProcAddress("glNoSuchFunctionAtAll"));
    ASSERT_NE(none, nullptr);
    none();

    core->unbindContext(context);
    core->destroyDrawable(drawable);
    core->destroyContext(context);
    core->destroyScreen(screen);
    for (int i = 0; configs[i]; i++)
        free(const_cast<__DRIconfig *>(configs[i]));
    free(configs);
}

}  // namespace
