// The software-rasterizer GL provider: loads the DRI driver "swrast" for a
// screen, turns its configurations into GLX configurations, and implements
// the GLX screen, context and drawable operations over the driver's screen,
// context and drawable objects. The driver draws into X drawables through the
// loader callbacks below, which put and get its images with server GCs, so
// rendering enters the framebuffer through the ordinary drawing path.
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>

#include <X11/X.h>
#include <GL/glxtokens.h>

#include "dixstruct.h"
#include "gc.h"
#include "gcstruct.h"
#include "glxdricommon.h"
#include "glxserver.h"
#include "mi/migetimage.h"
#include "os.h"
#include "pixmapstr.h"
#include "scrnintstr.h"

// The GL library's lookup (its header cannot be included beside the server's:
// both name a type GC).
extern "C" void (*glXGetProcAddressARB(const GLubyte *procName))(void);

namespace {

// A screen's driver objects. Made by the probe, destroyed with the screen.
struct __GLXDRIscreen {
    __GLXscreen base;
    __DRIscreen *driScreen;
    void *driver;
    const __DRIcoreExtension *core;
    const __DRIswrastExtension *swrast;
    const __DRIcopySubBufferExtension *copySubBuffer;
    const __DRItexBufferExtension *texBuffer;
    const __DRIconfig **driConfigs;
};

// A context with its driver context (null when the driver refused one).
struct __GLXDRIcontext {
    __GLXcontext base;
    __DRIcontext *driContext;
};

// A GLX drawable with its driver drawable and the two server GCs the
// driver's images are drawn with; all live exactly as long as the record.
struct __GLXDRIdrawable {
    __GLXdrawable base;
    __DRIdrawable *driDrawable;
    __GLXDRIscreen *screen;
    GCPtr gc;      // images drawn while rendering
    GCPtr swapgc;  // images drawn at a swap: no graphics exposures
};

const __DRIcoreExtension *CoreOf(__GLXscreen *screen)
{
    return reinterpret_cast<__GLXDRIscreen *>(screen)->core;
}

__DRIdrawable *DriDrawableOf(__GLXdrawable *drawable)
{
    return drawable ? reinterpret_cast<__GLXDRIdrawable *>(drawable)->driDrawable : nullptr;
}

const __DRIconfig *DriConfigOf(__GLXconfig *config)
{
    return config ? reinterpret_cast<__GLXDRIconfig *>(config)->driConfig : nullptr;
}

// ---- loader callbacks ---------------------------------------------------------------

void swrastGetDrawableInfo(__DRIdrawable *, int *x, int *y, int *w, int *h, void *loaderPrivate)
{
    auto *drawable = static_cast<__GLXDRIdrawable *>(loaderPrivate);
    DrawablePtr pDraw = drawable->base.pDraw;
    *x = pDraw->x;
    *y = pDraw->y;
    *w = pDraw->width;
    *h = pDraw->height;
}

void swrastPutImage(__DRIdrawable *, int op, int x, int y, int w, int h, char *data,
                    void *loaderPrivate)
{
    auto *drawable = static_cast<__GLXDRIdrawable *>(loaderPrivate);
    DrawablePtr pDraw = drawable->base.pDraw;
    GCPtr gc;
    switch (op) {
    case __DRI_SWRAST_IMAGE_OP_DRAW:
        gc = drawable->gc;
        break;
    case __DRI_SWRAST_IMAGE_OP_SWAP:
        gc = drawable->swapgc;
        break;
    default:
        return;
    }
    if (!gc || w <= 0 || h <= 0)
        return;
    ValidateGC(pDraw, gc);
    gc->ops->PutImage(pDraw, gc, pDraw->depth, x, y, w, h, 0, ZPixmap, data);
}

void swrastGetImage(__DRIdrawable *, int x, int y, int w, int h, char *data, void *loaderPrivate)
{
    auto *drawable = static_cast<__GLXDRIdrawable *>(loaderPrivate);
    DrawablePtr pDraw = drawable->base.pDraw;
    if (w <= 0 || h <= 0)
        return;
    // The driver reads the whole drawable; a window's pixmap may hold only
    // part of it (off screen, or larger than a redirected parent).
    miGetImageInsidePixmap(pDraw, x, y, w, h, ZPixmap, ~0UL, data);
}

const __DRIsystemTimeExtension systemTimeExtension = {
    {__DRI_SYSTEM_TIME, 1},
    getUST,
    nullptr,
};

// Version 1: the image callbacks without strides or shared memory.
__DRIswrastLoaderExtension MakeSwrastLoaderExtension()
{
    __DRIswrastLoaderExtension e{};
    e.base = {__DRI_SWRAST_LOADER, 1};
    e.getDrawableInfo = swrastGetDrawableInfo;
    e.putImage = swrastPutImage;
    e.getImage = swrastGetImage;
    return e;
}

const __DRIswrastLoaderExtension swrastLoaderExtension = MakeSwrastLoaderExtension();

const __DRIextension *loader_extensions[] = {
    &systemTimeExtension.base,
    &swrastLoaderExtension.base,
    nullptr,
};

// ---- contexts ----------------------------------------------------------------------

void __glXDRIcontextDestroy(__GLXcontext *baseContext)
{
    auto *context = reinterpret_cast<__GLXDRIcontext *>(baseContext);
    if (context->driContext)
        CoreOf(baseContext->pGlxScreen)->destroyContext(context->driContext);
    if (__glXLastContext == baseContext)
        __glXFlushContextCache();
    free(context);
}

int __glXDRIcontextMakeCurrent(__GLXcontext *baseContext)
{
    auto *context = reinterpret_cast<__GLXDRIcontext *>(baseContext);
    if (!context->driContext)
        return FALSE;
    return CoreOf(baseContext->pGlxScreen)
        ->bindContext(context->driContext, DriDrawableOf(baseContext->drawPriv),
                      DriDrawableOf(baseContext->readPriv));
}

int __glXDRIcontextLoseCurrent(__GLXcontext *baseContext)
{
    auto *context = reinterpret_cast<__GLXDRIcontext *>(baseContext);
    if (!context->driContext)
        return TRUE;
    return CoreOf(baseContext->pGlxScreen)->unbindContext(context->driContext);
}

int __glXDRIcontextCopy(__GLXcontext *baseDst, __GLXcontext *baseSrc, unsigned long mask)
{
    auto *dst = reinterpret_cast<__GLXDRIcontext *>(baseDst);
    auto *src = reinterpret_cast<__GLXDRIcontext *>(baseSrc);
    if (!dst->driContext || !src->driContext)
        return FALSE;
    return CoreOf(baseDst->pGlxScreen)->copyContext(dst->driContext, src->driContext, mask);
}

int __glXDRIbindTexImage(__GLXcontext *baseContext, int, __GLXdrawable *glxPixmap)
{
    auto *context = reinterpret_cast<__GLXDRIcontext *>(baseContext);
    auto *drawable = reinterpret_cast<__GLXDRIdrawable *>(glxPixmap);
    const __DRItexBufferExtension *texBuffer = drawable->screen->texBuffer;
    if (!texBuffer || !context->driContext)
        return Success;
    if (texBuffer->base.version > 1 && texBuffer->setTexBuffer2)
        texBuffer->setTexBuffer2(context->driContext, glxPixmap->target, glxPixmap->format,
                                 drawable->driDrawable);
    else if (texBuffer->setTexBuffer)
        texBuffer->setTexBuffer(context->driContext, glxPixmap->target, drawable->driDrawable);
    return Success;
}

int __glXDRIreleaseTexImage(__GLXcontext *, int, __GLXdrawable *) { return Success; }

__GLXtextureFromPixmap __glXDRItextureFromPixmap = {
    __glXDRIbindTexImage,
    __glXDRIreleaseTexImage,
};

__GLXcontext *__glXDRIscreenCreateContext(__GLXscreen *baseScreen, __GLXconfig *glxConfig,
                                          __GLXcontext *baseShareContext, unsigned, const uint32_t *,
                                          int *)
{
    auto *screen = reinterpret_cast<__GLXDRIscreen *>(baseScreen);
    auto *share = reinterpret_cast<__GLXDRIcontext *>(baseShareContext);
    auto *context = static_cast<__GLXDRIcontext *>(calloc(1, sizeof(__GLXDRIcontext)));
    if (!context)
        return nullptr;
    context->base.destroy = __glXDRIcontextDestroy;
    context->base.makeCurrent = __glXDRIcontextMakeCurrent;
    context->base.loseCurrent = __glXDRIcontextLoseCurrent;
    context->base.copy = __glXDRIcontextCopy;
    context->base.textureFromPixmap = &__glXDRItextureFromPixmap;
    context->base.pGlxScreen = baseScreen;
    context->base.config = glxConfig;
    context->driContext = screen->core->createNewContext(
        screen->driScreen, DriConfigOf(glxConfig), share ? share->driContext : nullptr, context);
    return &context->base;
}

// ---- drawables ---------------------------------------------------------------------

void __glXDRIdrawableDestroy(__GLXdrawable *baseDrawable)
{
    auto *drawable = reinterpret_cast<__GLXDRIdrawable *>(baseDrawable);
    if (drawable->driDrawable)
        drawable->screen->core->destroyDrawable(drawable->driDrawable);
    if (drawable->gc)
        FreeGC(drawable->gc, 0);
    if (drawable->swapgc)
        FreeGC(drawable->swapgc, 0);
    free(drawable);
}

GLboolean __glXDRIdrawableSwapBuffers(ClientPtr, __GLXdrawable *baseDrawable)
{
    auto *drawable = reinterpret_cast<__GLXDRIdrawable *>(baseDrawable);
    if (drawable->driDrawable)
        drawable->screen->core->swapBuffers(drawable->driDrawable);
    return TRUE;
}

void __glXDRIdrawableCopySubBuffer(__GLXdrawable *baseDrawable, int x, int y, int w, int h)
{
    auto *drawable = reinterpret_cast<__GLXDRIdrawable *>(baseDrawable);
    const __DRIcopySubBufferExtension *copySubBuffer = drawable->screen->copySubBuffer;
    if (copySubBuffer && drawable->driDrawable)
        copySubBuffer->copySubBuffer(drawable->driDrawable, x, y, w, h);
}

__GLXdrawable *__glXDRIscreenCreateDrawable(ClientPtr, __GLXscreen *baseScreen, DrawablePtr pDraw,
                                            XID, int type, XID glxDrawId, __GLXconfig *glxConfig)
{
    auto *screen = reinterpret_cast<__GLXDRIscreen *>(baseScreen);
    auto *drawable = static_cast<__GLXDRIdrawable *>(calloc(1, sizeof(__GLXDRIdrawable)));
    if (!drawable)
        return nullptr;
    drawable->base.pDraw = pDraw;
    drawable->base.type = type;
    drawable->base.drawId = glxDrawId;
    drawable->base.config = glxConfig;
    drawable->base.eventMask = 0;
    drawable->base.destroy = __glXDRIdrawableDestroy;
    drawable->base.swapBuffers = __glXDRIdrawableSwapBuffers;
    // Without the driver's interface the drawable has no sub-buffer copy at all.
    if (screen->copySubBuffer)
        drawable->base.copySubBuffer = __glXDRIdrawableCopySubBuffer;
    drawable->screen = screen;

    XID gcvals[2] = {GXcopy, 0};
    int status;
    drawable->gc = CreateGC(pDraw, GCFunction, gcvals, &status, 0, serverClient);
    drawable->swapgc =
        CreateGC(pDraw, GCFunction | GCGraphicsExposures, gcvals, &status, 0, serverClient);
    if (!drawable->gc || !drawable->swapgc) {
        __glXDRIdrawableDestroy(&drawable->base);
        return nullptr;
    }

    drawable->driDrawable =
        screen->swrast->createNewDrawable(screen->driScreen, DriConfigOf(glxConfig), drawable);
    return &drawable->base;
}

// ---- GL entry points ---------------------------------------------------------------

// The GL library's own lookup hands out entry points that dispatch through
// its vendor-neutral layer, which never learns of the contexts the driver
// binds here; the driver's dispatch library resolves names to entry points
// that reach the driver's current context, so the server asks it first.
using DispatchLookup = void *(*)(const char *);
DispatchLookup glapiGetProcAddress = nullptr;

glx_func_ptr DispatchGetProcAddress(const char *name)
{
    if (void *f = glapiGetProcAddress(name))
        return reinterpret_cast<glx_func_ptr>(f);
    return reinterpret_cast<glx_func_ptr>(glXGetProcAddressARB((const GLubyte *)name));
}

glx_func_ptr LibraryGetProcAddress(const char *name)
{
    return reinterpret_cast<glx_func_ptr>(glXGetProcAddressARB((const GLubyte *)name));
}

glx_gpa_proc glxDriverGetProcAddress(void *driver)
{
    glapiGetProcAddress = reinterpret_cast<DispatchLookup>(dlsym(driver, "_glapi_get_proc_address"));
    return glapiGetProcAddress ? DispatchGetProcAddress : LibraryGetProcAddress;
}

// ---- screens -----------------------------------------------------------------------

void __glXDRIscreenDestroy(__GLXscreen *baseScreen)
{
    auto *screen = reinterpret_cast<__GLXDRIscreen *>(baseScreen);
    screen->core->destroyScreen(screen->driScreen);
    dlclose(screen->driver);
    __glXScreenDestroy(baseScreen);

    for (__GLXconfig *c = baseScreen->fbconfigs; c;) {
        __GLXconfig *next = c->next;
        free(c);
        c = next;
    }
    if (screen->driConfigs) {
        for (int i = 0; screen->driConfigs[i]; i++)
            free((void *)screen->driConfigs[i]);
        free(screen->driConfigs);
    }
    free(screen);
}

void InitDriverScreenExtensions(__GLXDRIscreen *screen)
{
    const __DRIextension **extensions = screen->core->getExtensions(screen->driScreen);
    for (int i = 0; extensions && extensions[i]; i++) {
        if (strcmp(extensions[i]->name, __DRI_COPY_SUB_BUFFER) == 0)
            screen->copySubBuffer =
                reinterpret_cast<const __DRIcopySubBufferExtension *>(extensions[i]);
        if (strcmp(extensions[i]->name, __DRI_TEX_BUFFER) == 0)
            screen->texBuffer = reinterpret_cast<const __DRItexBufferExtension *>(extensions[i]);
    }
}

__GLXscreen *__glXDRIscreenProbe(ScreenPtr pScreen)
{
    auto *screen = static_cast<__GLXDRIscreen *>(calloc(1, sizeof(__GLXDRIscreen)));
    if (!screen)
        return nullptr;
    screen->base.destroy = __glXDRIscreenDestroy;
    screen->base.createContext = __glXDRIscreenCreateContext;
    screen->base.createDrawable = __glXDRIscreenCreateDrawable;
    screen->base.swapInterval = nullptr;
    screen->base.pScreen = pScreen;

    void *core = nullptr, *swrast = nullptr;
    screen->driver = glxProbeDriver("swrast", &core, __DRI_CORE, 1, &swrast, __DRI_SWRAST, 1);
    if (screen->driver) {
        screen->core = static_cast<const __DRIcoreExtension *>(core);
        screen->swrast = static_cast<const __DRIswrastExtension *>(swrast);
        screen->driScreen = screen->swrast->createNewScreen(pScreen->myNum, loader_extensions,
                                                            &screen->driConfigs, screen);
        if (!screen->driScreen) {
            LogMessage(X_ERROR, "LUMEN error: Calling driver entry point failed\n");
            dlclose(screen->driver);
        } else {
            InitDriverScreenExtensions(screen);
            screen->base.fbconfigs = glxConvertConfigs(
                screen->core, screen->driConfigs, GLX_WINDOW_BIT | GLX_PIXMAP_BIT | GLX_PBUFFER_BIT);
            __glXScreenInit(&screen->base, pScreen);
            screen->base.GLXmajor = 1;
            screen->base.GLXminor = 4;
            __glXsetGetProcAddress(glxDriverGetProcAddress(screen->driver));
            LogMessage(X_INFO, "LUMEN: Loaded and initialized %s\n", "swrast");
            return &screen->base;
        }
    }

    free(screen);
    LogMessage(X_ERROR, "GLX: could not load software renderer\n");
    return nullptr;
}

}  // namespace

__GLXprovider __glXDRISWRastProvider = {
    __glXDRIscreenProbe,
    "DRISWRAST",
    nullptr,
};
