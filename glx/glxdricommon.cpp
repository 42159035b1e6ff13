// Loading a DRI driver and finding its interfaces, converting the driver's
// configurations into GLX configurations, and the loader's clock.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include <dlfcn.h>
#include <sys/time.h>

#include <GL/glxtokens.h>

#include "glxdricommon.h"
#include "os.h"

const char *glxDriverDirectory = "/usr/lib/x86_64-linux-gnu/dri";

int getUST(int64_t *ust)
{
    if (!ust)
        return -EFAULT;
    struct timeval tv;
    if (gettimeofday(&tv, nullptr) != 0)
        return -errno;
    *ust = (int64_t)tv.tv_sec * 1000000 + tv.tv_usec;
    return 0;
}

namespace {

// ---- configurations ---------------------------------------------------------------

template <auto Field>
void SetField(__GLXconfig &c, unsigned value)
{
    using T = std::remove_reference_t<decltype(c.*Field)>;
    c.*Field = static_cast<T>(value);
}

struct AttribField {
    unsigned attrib;
    void (*set)(__GLXconfig &, unsigned);
};

// Driver attributes copied as they are into a configuration field.
constexpr AttribField kAttribFields[] = {
    {__DRI_ATTRIB_BUFFER_SIZE, SetField<&__GLXconfig::rgbBits>},
    {__DRI_ATTRIB_LEVEL, SetField<&__GLXconfig::level>},
    {__DRI_ATTRIB_RED_SIZE, SetField<&__GLXconfig::redBits>},
    {__DRI_ATTRIB_GREEN_SIZE, SetField<&__GLXconfig::greenBits>},
    {__DRI_ATTRIB_BLUE_SIZE, SetField<&__GLXconfig::blueBits>},
    {__DRI_ATTRIB_ALPHA_SIZE, SetField<&__GLXconfig::alphaBits>},
    {__DRI_ATTRIB_DEPTH_SIZE, SetField<&__GLXconfig::depthBits>},
    {__DRI_ATTRIB_STENCIL_SIZE, SetField<&__GLXconfig::stencilBits>},
    {__DRI_ATTRIB_ACCUM_RED_SIZE, SetField<&__GLXconfig::accumRedBits>},
    {__DRI_ATTRIB_ACCUM_GREEN_SIZE, SetField<&__GLXconfig::accumGreenBits>},
    {__DRI_ATTRIB_ACCUM_BLUE_SIZE, SetField<&__GLXconfig::accumBlueBits>},
    {__DRI_ATTRIB_ACCUM_ALPHA_SIZE, SetField<&__GLXconfig::accumAlphaBits>},
    {__DRI_ATTRIB_SAMPLE_BUFFERS, SetField<&__GLXconfig::sampleBuffers>},
    {__DRI_ATTRIB_SAMPLES, SetField<&__GLXconfig::samples>},
    {__DRI_ATTRIB_DOUBLE_BUFFER, SetField<&__GLXconfig::doubleBufferMode>},
    {__DRI_ATTRIB_STEREO, SetField<&__GLXconfig::stereoMode>},
    {__DRI_ATTRIB_AUX_BUFFERS, SetField<&__GLXconfig::numAuxBuffers>},
    {__DRI_ATTRIB_TRANSPARENT_TYPE, SetField<&__GLXconfig::transparentPixel>},
    {__DRI_ATTRIB_TRANSPARENT_INDEX_VALUE, SetField<&__GLXconfig::transparentIndex>},
    {__DRI_ATTRIB_TRANSPARENT_RED_VALUE, SetField<&__GLXconfig::transparentRed>},
    {__DRI_ATTRIB_TRANSPARENT_GREEN_VALUE, SetField<&__GLXconfig::transparentGreen>},
    {__DRI_ATTRIB_TRANSPARENT_BLUE_VALUE, SetField<&__GLXconfig::transparentBlue>},
    {__DRI_ATTRIB_TRANSPARENT_ALPHA_VALUE, SetField<&__GLXconfig::transparentAlpha>},
    {__DRI_ATTRIB_RED_MASK, SetField<&__GLXconfig::redMask>},
    {__DRI_ATTRIB_GREEN_MASK, SetField<&__GLXconfig::greenMask>},
    {__DRI_ATTRIB_BLUE_MASK, SetField<&__GLXconfig::blueMask>},
    {__DRI_ATTRIB_ALPHA_MASK, SetField<&__GLXconfig::alphaMask>},
    {__DRI_ATTRIB_MAX_PBUFFER_WIDTH, SetField<&__GLXconfig::maxPbufferWidth>},
    {__DRI_ATTRIB_MAX_PBUFFER_HEIGHT, SetField<&__GLXconfig::maxPbufferHeight>},
    {__DRI_ATTRIB_MAX_PBUFFER_PIXELS, SetField<&__GLXconfig::maxPbufferPixels>},
    {__DRI_ATTRIB_OPTIMAL_PBUFFER_WIDTH, SetField<&__GLXconfig::optimalPbufferWidth>},
    {__DRI_ATTRIB_OPTIMAL_PBUFFER_HEIGHT, SetField<&__GLXconfig::optimalPbufferHeight>},
    {__DRI_ATTRIB_SWAP_METHOD, SetField<&__GLXconfig::swapMethod>},
    {__DRI_ATTRIB_BIND_TO_TEXTURE_RGB, SetField<&__GLXconfig::bindToTextureRgb>},
    {__DRI_ATTRIB_BIND_TO_TEXTURE_RGBA, SetField<&__GLXconfig::bindToTextureRgba>},
    {__DRI_ATTRIB_BIND_TO_MIPMAP_TEXTURE, SetField<&__GLXconfig::bindToMipmapTexture>},
    {__DRI_ATTRIB_YINVERTED, SetField<&__GLXconfig::yInverted>},
    {__DRI_ATTRIB_FRAMEBUFFER_SRGB_CAPABLE, SetField<&__GLXconfig::sRGBCapable>},
};

__GLXDRIconfig *createModeFromConfig(const __DRIcoreExtension *core, const __DRIconfig *driConfig,
                                     int visualType, unsigned drawableType)
{
    auto *c = static_cast<__GLXDRIconfig *>(calloc(1, sizeof(__GLXDRIconfig)));
    if (!c)
        return nullptr;
    c->driConfig = driConfig;
    __GLXconfig &config = c->config;

    int renderType = 0;
    unsigned attrib, value;
    for (int i = 0; core->indexConfigAttrib(driConfig, i, &attrib, &value); i++) {
        switch (attrib) {
        case __DRI_ATTRIB_CONFIG_CAVEAT:
            config.visualRating = (value & __DRI_ATTRIB_NON_CONFORMANT_CONFIG)
                                      ? GLX_NON_CONFORMANT_CONFIG
                                  : (value & __DRI_ATTRIB_SLOW_BIT) ? GLX_SLOW_CONFIG
                                                                    : GLX_NONE;
            break;
        case __DRI_ATTRIB_BIND_TO_TEXTURE_TARGETS:
            config.bindToTextureTargets =
                (int)(value & (__DRI_ATTRIB_TEXTURE_1D_BIT | __DRI_ATTRIB_TEXTURE_2D_BIT |
                               __DRI_ATTRIB_TEXTURE_RECTANGLE_BIT));
            break;
        case __DRI_ATTRIB_RENDER_TYPE:
            if (value & __DRI_ATTRIB_RGBA_BIT)
                renderType |= GLX_RGBA_BIT;
            if (value & __DRI_ATTRIB_COLOR_INDEX_BIT)
                renderType |= GLX_COLOR_INDEX_BIT;
            if (value & __DRI_ATTRIB_FLOAT_BIT)
                renderType |= GLX_RGBA_FLOAT_BIT_ARB;
            if (value & __DRI_ATTRIB_UNSIGNED_FLOAT_BIT)
                renderType |= GLX_RGBA_UNSIGNED_FLOAT_BIT_EXT;
            break;
        default:
            for (const AttribField &f : kAttribFields)
                if (f.attrib == attrib)
                    f.set(config, value);
            break;
        }
    }

    config.renderType = renderType;
    config.xRenderable = 1;
    config.yInverted = 1;
    config.visualType = visualType;
    config.drawableType = (int)drawableType;
    config.next = nullptr;
    return c;
}

bool IsFloatConfig(const __DRIcoreExtension *core, const __DRIconfig *driConfig)
{
    unsigned renderType = 0;
    return core->getConfigAttrib(driConfig, __DRI_ATTRIB_RENDER_TYPE, &renderType) &&
           (renderType & (__DRI_ATTRIB_FLOAT_BIT | __DRI_ATTRIB_UNSIGNED_FLOAT_BIT));
}

}  // namespace

__GLXconfig *glxConvertConfigs(const __DRIcoreExtension *core, const __DRIconfig **configs,
                               unsigned drawableType)
{
    __GLXconfig head{};
    __GLXconfig *tail = &head;
    for (int visualType : {GLX_TRUE_COLOR, GLX_DIRECT_COLOR}) {
        for (int i = 0; configs && configs[i]; i++) {
            if (!(drawableType & GLX_PBUFFER_BIT) && IsFloatConfig(core, configs[i]))
                continue;
            __GLXDRIconfig *c = createModeFromConfig(core, configs[i], visualType, drawableType);
            if (!c)
                return head.next;
            tail->next = &c->config;
            tail = &c->config;
        }
    }
    return head.next;
}

// ---- loading -----------------------------------------------------------------------

void *glxProbeDriver(const char *driverName, void **coreExt, const char *coreName, int coreVersion,
                     void **renderExt, const char *renderName, int renderVersion)
{
    *coreExt = nullptr;
    *renderExt = nullptr;

    // TARN_GLX_DRIVER_DIR names another directory (a test hides the driver so).
    const char *dir = getenv("TARN_GLX_DRIVER_DIR");
    if (!dir || !*dir)
        dir = glxDriverDirectory;
    char path[PATH_MAX];
    int n = snprintf(path, sizeof path, "%s/%s_dri.so", dir, driverName);
    if (n < 0 || n >= (int)sizeof path) {
        LogMessage(X_ERROR, "LUMEN error: dlopen of %s failed (%s)\n", driverName,
                   strerror(ENAMETOOLONG));
        return nullptr;
    }
    // The driver (and the code generator it carries) is never unmapped: it
    // keeps allocations reachable only from its own data and registers exit
    // handlers, so unloading it at a reset would leak and leave them dangling.
    void *driver = dlopen(path, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    if (!driver) {
        LogMessage(X_ERROR, "LUMEN error: dlopen of %s failed (%s)\n", path, dlerror());
        return nullptr;
    }

    const __DRIextension **extensions = nullptr;
    std::string getName = std::string("__driDriverGetExtensions_") + driverName;
    using GetExtensions = const __DRIextension **(*)(void);
    if (auto get = reinterpret_cast<GetExtensions>(dlsym(driver, getName.c_str())))
        extensions = get();
    if (!extensions)
        extensions = static_cast<const __DRIextension **>(dlsym(driver, __DRI_DRIVER_EXTENSIONS));
    if (!extensions) {
        const char *why = dlerror();
        LogMessage(X_ERROR, "LUMEN error: %s exports no extensions (%s)\n", driverName,
                   why ? why : "");
        dlclose(driver);
        return nullptr;
    }

    for (int i = 0; extensions[i]; i++) {
        const __DRIextension *e = extensions[i];
        if (strcmp(e->name, coreName) == 0 && e->version >= coreVersion)
            *coreExt = (void *)e;
        if (strcmp(e->name, renderName) == 0 && e->version >= renderVersion)
            *renderExt = (void *)e;
    }
    if (!*coreExt || !*renderExt) {
        LogMessage(X_ERROR, "LUMEN error: %s does not export required DRI extension\n",
                   driverName);
        *coreExt = nullptr;
        *renderExt = nullptr;
        dlclose(driver);
        return nullptr;
    }
    return driver;
}
