// GLX context and drawable requests: creating, binding, querying, copying
// and destroying contexts; GLX windows, pixmaps and pbuffers with their
// attributes; buffer swaps, sub-buffer copies and texture-from-pixmap; and
// the swap-complete events that follow Present's completions.
//
// These are the handlers for clients of the server's byte order; the
// byte-swapped twins in glxcmdsswap.cpp swap the request in place and call
// them, so every check here holds for both orders.
#include <cstdlib>
#include <cstring>
#include <vector>

// The GLX protocol header builds on the core protocol's types.
#include <X11/X.h>
#include <X11/Xproto.h>
#include <X11/extensions/presenttokens.h>

#include <GL/gl.h>
#include <GL/glxproto.h>
#include <GL/glxtokens.h>

#include "byteorder.h"
#include "dix.h"
#include "dixaccess.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "glxcmds.h"
#include "glxguard.h"
#include "input.h"
#include "os.h"
#include "pixmapstr.h"
#include "present.h"
#include "resource.h"
#include "scrnintstr.h"
#include "swaprep.h"
#include "windowstr.h"

using glxcmd::AttribListFits;

namespace {

// GLX attribute keys and values the requests read or answer.
constexpr uint32_t kShareContext = 0x800A;          // GLX_SHARE_CONTEXT_EXT
constexpr uint32_t kVisualId = 0x800B;              // GLX_VISUAL_ID_EXT
constexpr uint32_t kScreen = 0x800C;                // GLX_SCREEN_EXT
constexpr uint32_t kEventMask = 0x801F;             // GLX_EVENT_MASK
constexpr uint32_t kWidth = 0x801D;                 // GLX_WIDTH
constexpr uint32_t kHeight = 0x801E;                // GLX_HEIGHT
constexpr uint32_t kFBConfigId = 0x8013;            // GLX_FBCONFIG_ID
constexpr uint32_t kPreservedContents = 0x801B;     // GLX_PRESERVED_CONTENTS
constexpr uint32_t kPbufferWidth = 0x8041;          // GLX_PBUFFER_WIDTH
constexpr uint32_t kPbufferHeight = 0x8040;         // GLX_PBUFFER_HEIGHT
constexpr uint32_t kTextureFormat = 0x20D5;         // GLX_TEXTURE_FORMAT_EXT
constexpr uint32_t kTextureTarget = 0x20D6;         // GLX_TEXTURE_TARGET_EXT
constexpr uint32_t kYInverted = 0x20D4;             // GLX_Y_INVERTED_EXT
constexpr uint32_t kTexture2D = 0x20DC;             // GLX_TEXTURE_2D_EXT
constexpr uint32_t kTextureRectangle = 0x20DD;      // GLX_TEXTURE_RECTANGLE_EXT
constexpr uint32_t kFrontLeft = 0x20DE;             // GLX_FRONT_LEFT_EXT
constexpr GLenum kGLTexture2D = 0x0DE1;             // GL_TEXTURE_2D
constexpr GLenum kGLTextureRectangle = 0x84F5;      // GL_TEXTURE_RECTANGLE
constexpr GLenum kNoResetNotification = 0x8261;     // GL_NO_RESET_NOTIFICATION_ARB
constexpr GLenum kLoseContextOnReset = 0x8252;      // GL_LOSE_CONTEXT_ON_RESET_ARB
constexpr uint32_t kSwapCompleteMask = 0x04000000;  // GLX_BUFFER_SWAP_COMPLETE_INTEL_MASK
constexpr uint16_t kBlitComplete = 0x8181;          // GLX_BLIT_COMPLETE_INTEL
constexpr uint16_t kFlipComplete = 0x8182;          // GLX_FLIP_COMPLETE_INTEL

// CreateContextAttribsARB's keys and values.
constexpr uint32_t kMajorVersion = 0x2091;
constexpr uint32_t kMinorVersion = 0x2092;
constexpr uint32_t kFlags = 0x2094;
constexpr uint32_t kRenderType = 0x8011;
constexpr uint32_t kResetStrategy = 0x8256;
constexpr uint32_t kProfileMask = 0x9126;
constexpr int32_t kRGBAType = 0x8014;
constexpr int32_t kColorIndexType = 0x8015;
constexpr int32_t kRGBAFloatType = 0x20B9;
constexpr int32_t kRGBAUnsignedFloatType = 0x20B1;
constexpr int32_t kForwardCompatible = 0x2;
constexpr int32_t kProfileES2 = 0x4;

// One reply: a 32-byte header and what follows, every 16- and 32-bit value
// in the client's byte order; Send() fills in the length.
class Reply {
  public:
    explicit Reply(ClientPtr client) : client_(client)
    {
        u8(X_Reply).u8(0).u16((uint16_t)client->sequence).u32(0);
    }
    Reply &u8(unsigned v)
    {
        b_.push_back((uint8_t)v);
        return *this;
    }
    Reply &u16(unsigned v)
    {
        uint16_t x = SwapIf16(client_->swapped, (uint16_t)v);
        auto *p = reinterpret_cast<uint8_t *>(&x);
        b_.insert(b_.end(), p, p + 2);
        return *this;
    }
    Reply &u32(uint32_t v)
    {
        uint32_t x = SwapIf32(client_->swapped, v);
        auto *p = reinterpret_cast<uint8_t *>(&x);
        b_.insert(b_.end(), p, p + 4);
        return *this;
    }
    int Send()
    {
        if (b_.size() < 32)
            b_.resize(32, 0);
        b_.resize((b_.size() + 3) & ~size_t(3), 0);
        uint32_t len = SwapIf32(client_->swapped, (uint32_t)((b_.size() - 32) / 4));
        memcpy(b_.data() + 4, &len, 4);
        WriteToClient(client_, (int)b_.size(), b_.data());
        return Success;
    }

  private:
    ClientPtr client_;
    std::vector<uint8_t> b_;
};

// The GL's finish and flush, looked up once per call site through the
// provider's procedure lookup (a no-op when the GL has none).
void GLFinish() { reinterpret_cast<void (*)(void)>(__glGetProcAddress("glFinish"))(); }
void GLFlush() { reinterpret_cast<void (*)(void)>(__glGetProcAddress("glFlush"))(); }

// The configuration of the screen tied to the X visual vid, or null.
__GLXconfig *TiedConfig(__GLXscreen *screen, VisualID vid)
{
    for (int i = 0; i < screen->numVisuals; i++)
        if ((VisualID)screen->visuals[i]->visualID == vid)
            return screen->visuals[i];
    return nullptr;
}

// The screen's visual record for vid, or null.
VisualPtr FindVisual(ScreenPtr pScreen, VisualID vid)
{
    for (int i = 0; i < pScreen->numVisuals; i++)
        if (pScreen->visuals[i].vid == vid)
            return &pScreen->visuals[i];
    return nullptr;
}

// The provider reads and writes a drawable's pixels in the configuration's
// pixel size: a drawable of another size would make it read or write past
// its image buffers.
bool DrawableFitsConfig(DrawablePtr pDraw, const __GLXconfig *config)
{
    int bpp = config->rgbBits > 16 ? 32 : 16;
    return pDraw->bitsPerPixel == bpp;
}

bool IsPowerOfTwo(unsigned v) { return v && !(v & (v - 1)); }

// The drawable's window registration under the X window's id, if any.
bool WindowHasGlxDrawable(WindowPtr pWin)
{
    void *found;
    return dixLookupResourceByType(&found, pWin->drawable.id, __glXDrawableRes, nullptr,
                                   ACCESS_GET_ATTR) == Success;
}

}  // namespace

// ---------------------------------------------------------------------------
// Contexts

void __glXContextDestroy(__GLXcontext *context)
{
    (void)context;
    __glXFlushContextCache();
}

static void __glXdirectContextDestroy(__GLXcontext *context)
{
    __glXContextDestroy(context);
    free(context);
}

__GLXcontext *__glXdirectContextCreate(__GLXscreen *screen, __GLXconfig *config)
{
    (void)screen;
    (void)config;
    auto *context = static_cast<__GLXcontext *>(calloc(1, sizeof(__GLXcontext)));
    if (!context)
        return nullptr;
    context->destroy = __glXdirectContextDestroy;
    // A direct context renders nothing here: being made or lost current
    // succeeds and does nothing, and it copies nothing.
    context->makeCurrent = [](__GLXcontext *) { return (int)GL_TRUE; };
    context->loseCurrent = [](__GLXcontext *) { return (int)GL_TRUE; };
    context->copy = [](__GLXcontext *, __GLXcontext *, unsigned long) { return (int)GL_FALSE; };
    return context;
}

Bool validGlxContext(ClientPtr client, XID id, int access_mode, __GLXcontext **context, int *err)
{
    int rc = dixLookupResourceByType(reinterpret_cast<void **>(context), id, __glXContextRes,
                                     client, access_mode);
    if (rc == Success && (*context)->idExists)
        return TRUE;
    client->errorValue = id;
    *err = (rc == BadValue || rc == Success) ? __glXError(GLXBadContext) : rc;
    return FALSE;
}

// The common fields of a new context; the caller registers it.
static void FillContext(__GLXcontext *glxc, __GLXscreen *pGlxScreen, __GLXconfig *config, XID id,
                        XID shareList, __GLXcontext *share, GLboolean isDirect,
                        GLenum resetStrategy)
{
    glxGuardContextMade(glxc, share);
    glxc->pGlxScreen = pGlxScreen;
    glxc->config = config;
    glxc->id = id;
    glxc->share_id = shareList;
    glxc->idExists = GL_TRUE;
    glxc->currentClient = nullptr;
    glxc->isDirect = isDirect;
    glxc->hasUnflushedCommands = GL_FALSE;
    glxc->renderMode = GL_RENDER;
    glxc->feedbackBuf = nullptr;
    glxc->feedbackBufSize = 0;
    glxc->selectBuf = nullptr;
    glxc->selectBufSize = 0;
    glxc->drawPriv = nullptr;
    glxc->readPriv = nullptr;
    glxc->resetNotificationStrategy = resetStrategy;
}

// The screen a request names and the configuration it names on that screen.
static bool ScreenAndFBConfig(ClientPtr client, int screen, XID fbconfig, __GLXscreen **pGlxScreen,
                              __GLXconfig **config, int *err)
{
    return validGlxScreen(client, screen, pGlxScreen, err) &&
           validGlxFBConfig(client, *pGlxScreen, fbconfig, config, err);
}

// The screen a request names and the configuration tied to the visual it
// names there (BadValue with the visual where there is none).
static int ScreenAndVisualConfig(ClientPtr client, int screen, VisualID visual,
                                 __GLXscreen **pGlxScreen, __GLXconfig **config)
{
    int err;
    if (!validGlxScreen(client, screen, pGlxScreen, &err))
        return err;
    *config = TiedConfig(*pGlxScreen, visual);
    return glxRequire(client, *config, visual, BadValue);
}

static int DoCreateContext(__GLXclientState *cl, XID gcId, XID shareList, __GLXconfig *config,
                           __GLXscreen *pGlxScreen, GLboolean isDirect)
{
    ClientPtr client = cl->client;
    if (int rc = glxRequire(client, LegalNewID(gcId, client), gcId, BadIDChoice))
        return rc;

    __GLXcontext *shareglxc = nullptr;
    if (shareList != None) {
        int err;
        if (!validGlxContext(client, shareList, ACCESS_READ, &shareglxc, &err))
            return err;
        // A direct share context can only serve another direct one; an
        // indirect one makes the new context indirect whatever was asked.
        if (shareglxc->isDirect) {
            if (int rc = glxRequire(client, isDirect, shareList, BadMatch))
                return rc;
        } else {
            isDirect = GL_FALSE;
        }
        // Driver contexts of different screens cannot share their objects.
        if (int rc = glxRequire(client, shareglxc->pGlxScreen == pGlxScreen, shareList, BadMatch))
            return rc;
    }

    __GLXcontext *glxc;
    if (isDirect) {
        glxc = __glXdirectContextCreate(pGlxScreen, config);
    } else {
        int err = BadAlloc;
        glxc = pGlxScreen->createContext(pGlxScreen, config, shareglxc, 0, nullptr, &err);
    }
    if (!glxc)
        return BadAlloc;
    FillContext(glxc, pGlxScreen, config, gcId, shareList, shareglxc, isDirect,
                kNoResetNotification);
    if (!__glXAddContext(glxc)) {
        client->errorValue = gcId;
        return BadAlloc;
    }
    return Success;
}

int __glXDisp_CreateContext(__GLXclientState *cl, GLbyte *pc)
{
    ClientPtr client = cl->client;
    auto *req = RequestSizeMatch<xGLXCreateContextReq>(client);
    if (!req)
        return BadLength;
    (void)pc;
    __GLXscreen *pGlxScreen;
    __GLXconfig *config;
    if (int rc = ScreenAndVisualConfig(client, req->screen, req->visual, &pGlxScreen, &config))
        return rc;
    return DoCreateContext(cl, req->context, req->shareList, config, pGlxScreen, req->isDirect);
}

// A context of a configuration: the requests that name one differ only in
// their type.
template <class Req>
static int CreateContextOfFBConfig(__GLXclientState *cl)
{
    ClientPtr client = cl->client;
    auto *req = RequestSizeMatch<Req>(client);
    if (!req)
        return BadLength;
    __GLXscreen *pGlxScreen;
    __GLXconfig *config;
    int err;
    if (!ScreenAndFBConfig(client, req->screen, req->fbconfig, &pGlxScreen, &config, &err))
        return err;
    return DoCreateContext(cl, req->context, req->shareList, config, pGlxScreen, req->isDirect);
}

int __glXDisp_CreateNewContext(__GLXclientState *cl, GLbyte *pc)
{
    (void)pc;
    return CreateContextOfFBConfig<xGLXCreateNewContextReq>(cl);
}

int __glXDisp_CreateContextWithConfigSGIX(__GLXclientState *cl, GLbyte *pc)
{
    (void)pc;
    return CreateContextOfFBConfig<xGLXCreateContextWithConfigSGIXReq>(cl);
}

int __glXDisp_CreateContextAttribsARB(__GLXclientState *cl, GLbyte *pc)
{
    ClientPtr client = cl->client;
    auto *req = RequestAtLeastSize<xGLXCreateContextAttribsARBReq>(client);
    if (!req)
        return BadLength;
    (void)pc;
    if ((uint64_t)client->req_len != ((uint64_t)req->numAttribs * 8 + 28) / 4)
        return BadLength;
    if (int rc = glxRequire(client, LegalNewID(req->context, client), req->context, BadIDChoice))
        return rc;

    __GLXscreen *pGlxScreen = nullptr;
    __GLXconfig *config = nullptr;
    int err;
    if (!validGlxScreen(client, req->screen, &pGlxScreen, &err) || !pGlxScreen) {
        client->errorValue = req->screen;
        return __glXError(GLXBadFBConfig);
    }
    if (!validGlxFBConfig(client, pGlxScreen, req->fbconfig, &config, &err))
        return err;

    __GLXcontext *shareCtx = nullptr;
    if (req->shareList != None) {
        if (!validGlxContext(client, req->shareList, ACCESS_READ, &shareCtx, &err))
            return err;
        if (int rc =
                glxRequire(client, !shareCtx->isDirect == !req->isDirect, req->shareList, BadMatch))
            return rc;
        if (int rc = glxRequire(client, shareCtx->pGlxScreen == pGlxScreen,
                                (XID)shareCtx->pGlxScreen->pScreen->myNum, BadMatch))
            return rc;
    }

    int32_t major = 1, minor = 0, flags = 0, renderType = kRGBAType, profile = 1;
    uint32_t reset = kNoResetNotification;
    const auto *attribs = reinterpret_cast<const uint32_t *>(req + 1);
    for (uint32_t i = 0; i < req->numAttribs; i++) {
        uint32_t key = attribs[2 * i], value = attribs[2 * i + 1];
        switch (key) {
        case kMajorVersion:
            major = (int32_t)value;
            break;
        case kMinorVersion:
            minor = (int32_t)value;
            break;
        case kFlags:
            flags = (int32_t)value;
            break;
        case kRenderType:
            renderType = (int32_t)value;
            break;
        case kProfileMask:
            profile = (int32_t)value;
            break;
        case kResetStrategy:
            if (value != kLoseContextOnReset && value != kNoResetNotification)
                return BadValue;
            reset = value;
            break;
        default:
            return BadValue;
        }
    }

    if (req->numAttribs > 0) {
        bool forward = flags & kForwardCompatible;
        if (minor < 0 || major <= 0)
            return BadMatch;
        if (major == 1 && (minor > 5 || forward))
            return BadMatch;
        if (major == 2 && (minor > 1 || forward))
            return BadMatch;
        if (major == 3 && minor > 3)
            return BadMatch;
        if (major >= 3 && renderType == kColorIndexType)
            return BadMatch;
        if (renderType != kRGBAUnsignedFloatType && renderType != kRGBAFloatType &&
            renderType != kRGBAType && renderType != kColorIndexType)
            return BadValue;
    }
    if (flags & ~0x7)
        return BadValue;
    bool es2 = profile == kProfileES2 && major == 2 && minor == 0;
    if (profile < 1 || (profile != 1 && profile != 2 && !es2))
        return __glXError(GLXBadProfileARB);
    if (shareCtx && shareCtx->resetNotificationStrategy != reset)
        return BadMatch;

    __GLXcontext *ctx;
    if (req->isDirect) {
        ctx = __glXdirectContextCreate(pGlxScreen, config);
        if (!ctx)
            return BadAlloc;
    } else {
        if (major > 1 || minor > 4 || es2)
            return __glXError(GLXBadFBConfig);
        err = BadAlloc;
        ctx =
            pGlxScreen->createContext(pGlxScreen, config, shareCtx, req->numAttribs, attribs, &err);
        if (!ctx)
            return err;
    }
    FillContext(ctx, pGlxScreen, config, req->context, req->shareList, shareCtx,
                req->isDirect ? GL_TRUE : GL_FALSE, reset);
    if (!__glXAddContext(ctx)) {
        client->errorValue = req->context;
        return BadAlloc;
    }
    return Success;
}

int __glXDisp_DestroyContext(__GLXclientState *cl, GLbyte *pc)
{
    ClientPtr client = cl->client;
    auto *req = RequestSizeMatch<xGLXDestroyContextReq>(client);
    if (!req)
        return BadLength;
    (void)pc;
    __GLXcontext *glxc;
    int err;
    if (!validGlxContext(client, req->context, ACCESS_DESTROY, &glxc, &err))
        return err;
    FreeResourceByType(req->context, __glXContextRes, FALSE);
    return Success;
}

// ---------------------------------------------------------------------------
// Drawables a context binds

// The window's visual must be of the configuration's class and the
// configuration must render to windows.
Bool validGlxFBConfigForWindow(ClientPtr client, __GLXconfig *config, DrawablePtr pDraw, int *err)
{
    auto *pWin = reinterpret_cast<WindowPtr>(pDraw);
    VisualPtr visual = FindVisual(pDraw->pScreen, wVisual(pWin));
    if (!visual || visual->c_class != glxConvertToXVisualType(config->visualType) ||
        !(config->drawableType & GLX_WINDOW_BIT) || !DrawableFitsConfig(pDraw, config)) {
        client->errorValue = pDraw->id;
        *err = BadMatch;
        return FALSE;
    }
    return TRUE;
}

__GLXdrawable *__glXGetDrawable(__GLXcontext *glxc, XID drawId, ClientPtr client, int *error)
{
    __GLXdrawable *pGlxDraw;
    int rc = dixLookupResourceByType(reinterpret_cast<void **>(&pGlxDraw), drawId, __glXDrawableRes,
                                     client, ACCESS_WRITE);
    if (rc == Success) {
        if (!glxc || glxc->config == pGlxDraw->config)
            return pGlxDraw;
        client->errorValue = drawId;
        *error = BadMatch;
        return nullptr;
    }

    // Not a GLX drawable: without a context there is nothing to make it.
    if (!glxc) {
        client->errorValue = drawId;
        *error = BadMatch;
        return nullptr;
    }

    // A plain X window becomes a GLX window under its own id.
    DrawablePtr pDraw;
    rc = dixLookupDrawable(&pDraw, drawId, client, M_ANY, ACCESS_GET_ATTR);
    if (rc != Success || pDraw->type != DRAWABLE_WINDOW) {
        client->errorValue = drawId;
        *error = __glXError(GLXBadDrawable);
        return nullptr;
    }
    if (pDraw->pScreen != glxc->pGlxScreen->pScreen) {
        client->errorValue = pDraw->pScreen->myNum;
        *error = BadMatch;
        return nullptr;
    }
    if (!validGlxFBConfigForWindow(client, glxc->config, pDraw, error))
        return nullptr;

    pGlxDraw = glxc->pGlxScreen->createDrawable(client, glxc->pGlxScreen, pDraw, drawId,
                                                GLX_DRAWABLE_WINDOW, drawId, glxc->config);
    if (!pGlxDraw) {
        *error = BadAlloc;
        return nullptr;
    }
    // On failure the resource layer runs the drawable's delete function.
    if (!AddResource(drawId, __glXDrawableRes, pGlxDraw)) {
        *error = BadAlloc;
        return nullptr;
    }
    return pGlxDraw;
}

// ---------------------------------------------------------------------------
// Making contexts current

static int DoMakeCurrent(__GLXclientState *cl, XID drawId, XID readId, XID contextId,
                         GLXContextTag tag)
{
    ClientPtr client = cl->client;
    __GLXcontext *glxc = nullptr, *prevglxc = nullptr;
    __GLXdrawable *drawPriv = nullptr, *readPriv = nullptr;
    int error;

    // All three named, or none.
    bool noDraw = drawId == None, noRead = readId == None, noContext = contextId == None;
    if (noDraw != noRead || noRead != noContext)
        return BadMatch;

    if (tag) {
        prevglxc = __glXLookupContextByTag(cl, tag);
        // The old tag must be a context this client has current: another
        // client's context is not this client's to release.
        if (!prevglxc || prevglxc->currentClient != client) {
            client->errorValue = tag;
            return __glXError(GLXBadContextTag);
        }
        if (prevglxc->renderMode != GL_RENDER) {
            client->errorValue = prevglxc->id;
            return __glXError(GLXBadContextState);
        }
    }

    if (contextId != None) {
        if (!validGlxContext(client, contextId, ACCESS_USE, &glxc, &error))
            return error;
        if (glxc != prevglxc && glxc->currentClient)
            return BadAccess;
        drawPriv = __glXGetDrawable(glxc, drawId, client, &error);
        if (!drawPriv)
            return error;
        readPriv = __glXGetDrawable(glxc, readId, client, &error);
        if (!readPriv)
            return error;
    }

    if (prevglxc) {
        // Flush what was queued, when there is still a drawable to flush
        // into (one whose drawable went can never be forced current again).
        if (prevglxc->hasUnflushedCommands && (prevglxc->isDirect || prevglxc->drawPriv)) {
            if (!__glXForceCurrent(cl, tag, &error))
                return error;
            GLFlush();
        }
        prevglxc->hasUnflushedCommands = GL_FALSE;
        if (!prevglxc->isDirect && !prevglxc->loseCurrent(prevglxc))
            return __glXError(GLXBadContext);
        __glXFlushContextCache();
        if (!prevglxc->isDirect) {
            prevglxc->drawPriv = nullptr;
            prevglxc->readPriv = nullptr;
        }
    }

    if (glxc && !glxc->isDirect) {
        glxc->drawPriv = drawPriv;
        glxc->readPriv = readPriv;
        if (!glxc->makeCurrent(glxc)) {
            glxc->drawPriv = nullptr;
            glxc->readPriv = nullptr;
            return __glXError(GLXBadContext);
        }
    }

    if (prevglxc) {
        if (prevglxc == __glXLastContext)
            __glXFlushContextCache();
        prevglxc->currentClient = nullptr;
    }
    if (glxc) {
        glxc->currentClient = client;
        __glXLastContext = glxc;
    }

    return Reply(client).u32(glxc ? glxc->id : 0).Send();
}

int __glXDisp_MakeCurrent(__GLXclientState *cl, GLbyte *pc)
{
    auto *req = RequestSizeMatch<xGLXMakeCurrentReq>(cl->client);
    if (!req)
        return BadLength;
    (void)pc;
    return DoMakeCurrent(cl, req->drawable, req->drawable, req->context, req->oldContextTag);
}

int __glXDisp_MakeContextCurrent(__GLXclientState *cl, GLbyte *pc)
{
    auto *req = RequestSizeMatch<xGLXMakeContextCurrentReq>(cl->client);
    if (!req)
        return BadLength;
    (void)pc;
    return DoMakeCurrent(cl, req->drawable, req->readdrawable, req->context, req->oldContextTag);
}

int __glXDisp_MakeCurrentReadSGI(__GLXclientState *cl, GLbyte *pc)
{
    auto *req = RequestSizeMatch<xGLXMakeCurrentReadSGIReq>(cl->client);
    if (!req)
        return BadLength;
    (void)pc;
    return DoMakeCurrent(cl, req->drawable, req->readable, req->context, req->oldContextTag);
}

// ---------------------------------------------------------------------------
// Context queries, waits and copies

int __glXDisp_IsDirect(__GLXclientState *cl, GLbyte *pc)
{
    ClientPtr client = cl->client;
    auto *req = RequestSizeMatch<xGLXIsDirectReq>(client);
    if (!req)
        return BadLength;
    (void)pc;
    __GLXcontext *glxc;
    int err;
    if (!validGlxContext(client, req->context, ACCESS_READ, &glxc, &err))
        return err;
    return Reply(client).u8(glxc->isDirect ? 1 : 0).Send();
}

static int DoQueryContext(__GLXclientState *cl, XID gcId)
{
    ClientPtr client = cl->client;
    __GLXcontext *ctx;
    int err;
    if (!validGlxContext(client, gcId, ACCESS_READ, &ctx, &err))
        return err;
    return Reply(client)
        .u32(3)
        .u32(0)
        .u32(0)
        .u32(0)
        .u32(0)
        .u32(0)
        .u32(kShareContext)
        .u32(ctx->share_id)
        .u32(kVisualId)
        .u32(ctx->config ? ctx->config->visualID : 0)
        .u32(kScreen)
        .u32(ctx->pGlxScreen->pScreen->myNum)
        .Send();
}

template <class Req>
static int QueryContextOf(__GLXclientState *cl)
{
    auto *req = RequestSizeMatch<Req>(cl->client);
    if (!req)
        return BadLength;
    return DoQueryContext(cl, req->context);
}

int __glXDisp_QueryContext(__GLXclientState *cl, GLbyte *pc)
{
    (void)pc;
    return QueryContextOf<xGLXQueryContextReq>(cl);
}

int __glXDisp_QueryContextInfoEXT(__GLXclientState *cl, GLbyte *pc)
{
    (void)pc;
    return QueryContextOf<xGLXQueryContextInfoEXTReq>(cl);
}

// The context of a non-zero tag, bound: null with the error otherwise.
static __GLXcontext *ContextOfTag(__GLXclientState *cl, GLXContextTag tag, int *error)
{
    if (!__glXLookupContextByTag(cl, tag)) {
        cl->client->errorValue = tag;
        *error = __glXError(GLXBadContextTag);
        return nullptr;
    }
    return __glXForceCurrent(cl, tag, error);
}

int __glXDisp_WaitGL(__GLXclientState *cl, GLbyte *pc)
{
    auto *req = RequestSizeMatch<xGLXWaitGLReq>(cl->client);
    if (!req)
        return BadLength;
    (void)pc;
    if (!req->contextTag)
        return Success;
    int error;
    __GLXcontext *glxc = ContextOfTag(cl, req->contextTag, &error);
    if (!glxc)
        return error;
    // A direct context never renders here: there is nothing of it to finish.
    if (!glxc->isDirect)
        GLFinish();
    if (glxc->drawPriv && glxc->drawPriv->waitGL)
        glxc->drawPriv->waitGL(glxc->drawPriv);
    return Success;
}

int __glXDisp_WaitX(__GLXclientState *cl, GLbyte *pc)
{
    auto *req = RequestSizeMatch<xGLXWaitXReq>(cl->client);
    if (!req)
        return BadLength;
    (void)pc;
    if (!req->contextTag)
        return Success;
    int error;
    __GLXcontext *glxc = ContextOfTag(cl, req->contextTag, &error);
    if (!glxc)
        return error;
    if (glxc->drawPriv && glxc->drawPriv->waitX)
        glxc->drawPriv->waitX(glxc->drawPriv);
    return Success;
}

int __glXDisp_CopyContext(__GLXclientState *cl, GLbyte *pc)
{
    ClientPtr client = cl->client;
    auto *req = RequestSizeMatch<xGLXCopyContextReq>(client);
    if (!req)
        return BadLength;
    (void)pc;
    __GLXcontext *src, *dst;
    int error;
    if (!validGlxContext(client, req->source, ACCESS_READ, &src, &error))
        return error;
    if (!validGlxContext(client, req->dest, ACCESS_WRITE, &dst, &error))
        return error;
    if (int rc = glxRequire(client,
                            !src->isDirect && !dst->isDirect && src->pGlxScreen == dst->pGlxScreen,
                            req->source, BadMatch))
        return rc;
    if (int rc = glxRequire(client, !dst->currentClient, req->dest, BadAccess))
        return rc;
    if (req->contextTag) {
        __GLXcontext *tagcx = __glXLookupContextByTag(cl, req->contextTag);
        if (int rc = glxRequire(client, tagcx, req->contextTag, __glXError(GLXBadContextTag)))
            return rc;
        if (tagcx != src)
            return BadMatch;
        if (!__glXForceCurrent(cl, req->contextTag, &error))
            return error;
        GLFinish();
        tagcx->hasUnflushedCommands = GL_FALSE;
    }
    if (int rc = glxRequire(client, dst->copy(dst, src, req->mask), req->mask, BadValue))
        return rc;
    return Success;
}

// ---------------------------------------------------------------------------
// GLX drawables

GLboolean __glXDrawableInit(__GLXdrawable *drawable, __GLXscreen *screen, DrawablePtr pDraw,
                            int type, XID drawId, __GLXconfig *config)
{
    (void)screen;
    drawable->pDraw = pDraw;
    drawable->type = type;
    drawable->drawId = drawId;
    drawable->config = config;
    drawable->eventMask = 0;
    return GL_TRUE;
}

void __glXDrawableRelease(__GLXdrawable *drawable) { (void)drawable; }

Bool validGlxDrawable(ClientPtr client, XID id, int type, int access_mode, __GLXdrawable **drawable,
                      int *err)
{
    int rc = dixLookupResourceByType(reinterpret_cast<void **>(drawable), id, __glXDrawableRes,
                                     client, access_mode);
    if (rc != Success && rc != BadValue) {
        client->errorValue = id;
        *err = rc;
        return FALSE;
    }
    // A window's second registration, under the X window's id, does not
    // name the GLX window.
    if (rc == Success && (*drawable)->drawId == id &&
        (type == GLX_DRAWABLE_ANY || type == (*drawable)->type))
        return TRUE;
    client->errorValue = id;
    switch (type) {
    case GLX_DRAWABLE_WINDOW:
        *err = __glXError(GLXBadWindow);
        break;
    case GLX_DRAWABLE_PIXMAP:
        *err = __glXError(GLXBadPixmap);
        break;
    case GLX_DRAWABLE_PBUFFER:
        *err = __glXError(GLXBadPbuffer);
        break;
    default:
        *err = __glXError(GLXBadDrawable);
        break;
    }
    return FALSE;
}

// Makes the provider's drawable and registers it under the GLX id and, for
// a window with another id, under the X window's id as well. A GLX pixmap
// holds a reference on its X pixmap from here on (released when it goes).
static int DoCreateGLXDrawable(ClientPtr client, __GLXscreen *pGlxScreen, __GLXconfig *config,
                               DrawablePtr pDraw, XID drawableId, XID glxDrawableId, int type,
                               __GLXdrawable **out = nullptr)
{
    if (pGlxScreen->pScreen != pDraw->pScreen)
        return BadMatch;
    __GLXdrawable *pGlxDraw = pGlxScreen->createDrawable(client, pGlxScreen, pDraw, drawableId,
                                                         type, glxDrawableId, config);
    if (!pGlxDraw)
        return BadAlloc;
    // The reference is taken before registration: a failed registration
    // runs the delete function, which releases it.
    if (type == GLX_DRAWABLE_PIXMAP)
        reinterpret_cast<PixmapPtr>(pDraw)->refcnt++;
    if (!AddResource(glxDrawableId, __glXDrawableRes, pGlxDraw))
        return BadAlloc;
    if (pDraw->type == DRAWABLE_WINDOW && drawableId != glxDrawableId &&
        !AddResource(pDraw->id, __glXDrawableRes, pGlxDraw))
        return BadAlloc;
    if (out)
        *out = pGlxDraw;
    return Success;
}

static int DoCreateGLXPixmap(ClientPtr client, __GLXscreen *pGlxScreen, __GLXconfig *config,
                             XID drawableId, XID glxDrawableId, __GLXdrawable **out = nullptr)
{
    if (int rc = glxRequire(client, LegalNewID(glxDrawableId, client), glxDrawableId, BadIDChoice))
        return rc;
    DrawablePtr pDraw;
    int rc = dixLookupDrawable(&pDraw, drawableId, client, M_ANY, ACCESS_ADD);
    if (rc != Success) {
        client->errorValue = drawableId;
        return rc;
    }
    if (int rc2 = glxRequire(client, pDraw->type == DRAWABLE_PIXMAP, drawableId, BadPixmap))
        return rc2;
    if (pDraw->pScreen != pGlxScreen->pScreen)
        return BadMatch;
    if (int rc2 = glxRequire(client, DrawableFitsConfig(pDraw, config), drawableId, BadMatch))
        return rc2;
    return DoCreateGLXDrawable(client, pGlxScreen, config, pDraw, drawableId, glxDrawableId,
                               GLX_DRAWABLE_PIXMAP, out);
}

int __glXDisp_CreateGLXPixmap(__GLXclientState *cl, GLbyte *pc)
{
    ClientPtr client = cl->client;
    auto *req = RequestSizeMatch<xGLXCreateGLXPixmapReq>(client);
    if (!req)
        return BadLength;
    (void)pc;
    __GLXscreen *pGlxScreen;
    __GLXconfig *config;
    if (int rc = ScreenAndVisualConfig(client, req->screen, req->visual, &pGlxScreen, &config))
        return rc;
    return DoCreateGLXPixmap(client, pGlxScreen, config, req->pixmap, req->glxpixmap);
}

int __glXDisp_CreatePixmap(__GLXclientState *cl, GLbyte *pc)
{
    ClientPtr client = cl->client;
    auto *req = RequestAtLeastSize<xGLXCreatePixmapReq>(client);
    if (!req)
        return BadLength;
    (void)pc;
    if (int rc = AttribListFits(client, req->numAttribs, sz_xGLXCreatePixmapReq / 4))
        return rc;
    __GLXscreen *pGlxScreen;
    __GLXconfig *config;
    __GLXdrawable *pGlxDraw = nullptr;
    int err;
    if (!ScreenAndFBConfig(client, req->screen, req->fbconfig, &pGlxScreen, &config, &err))
        return err;
    err = DoCreateGLXPixmap(client, pGlxScreen, config, req->pixmap, req->glxpixmap, &pGlxDraw);
    if (err != Success)
        return err;

    const auto *attribs = reinterpret_cast<const uint32_t *>(req + 1);
    GLenum target = 0;
    for (uint32_t i = 0; i < req->numAttribs; i++) {
        uint32_t key = attribs[2 * i], value = attribs[2 * i + 1];
        if (key == kTextureTarget) {
            if (value == kTexture2D)
                target = kGLTexture2D;
            else if (value == kTextureRectangle)
                target = kGLTextureRectangle;
        } else if (key == kTextureFormat) {
            pGlxDraw->format = value;
        }
    }
    if (!target) {
        DrawablePtr pDraw = pGlxDraw->pDraw;
        target = IsPowerOfTwo(pDraw->width) && IsPowerOfTwo(pDraw->height) ? kGLTexture2D
                                                                           : kGLTextureRectangle;
    }
    pGlxDraw->target = target;
    return Success;
}

int __glXDisp_CreateGLXPixmapWithConfigSGIX(__GLXclientState *cl, GLbyte *pc)
{
    ClientPtr client = cl->client;
    auto *req = RequestSizeMatch<xGLXCreateGLXPixmapWithConfigSGIXReq>(client);
    if (!req)
        return BadLength;
    (void)pc;
    __GLXscreen *pGlxScreen;
    __GLXconfig *config;
    int err;
    if (!ScreenAndFBConfig(client, req->screen, req->fbconfig, &pGlxScreen, &config, &err))
        return err;
    return DoCreateGLXPixmap(client, pGlxScreen, config, req->pixmap, req->glxpixmap);
}

static int DoDestroyDrawable(ClientPtr client, XID glxdrawable, int type)
{
    __GLXdrawable *pGlxDraw;
    int err;
    if (!validGlxDrawable(client, glxdrawable, type, ACCESS_DESTROY, &pGlxDraw, &err))
        return err;
    FreeResource(glxdrawable, RT_NONE);
    return Success;
}

int __glXDisp_DestroyGLXPixmap(__GLXclientState *cl, GLbyte *pc)
{
    auto *req = RequestSizeMatch<xGLXDestroyGLXPixmapReq>(cl->client);
    if (!req)
        return BadLength;
    (void)pc;
    return DoDestroyDrawable(cl->client, req->glxpixmap, GLX_DRAWABLE_PIXMAP);
}

int __glXDisp_DestroyPixmap(__GLXclientState *cl, GLbyte *pc)
{
    auto *req = RequestAtLeastSize<xGLXDestroyPixmapReq>(cl->client);
    if (!req)
        return BadLength;
    (void)pc;
    return DoDestroyDrawable(cl->client, req->glxpixmap, GLX_DRAWABLE_PIXMAP);
}

// A pbuffer is an X pixmap made for it, registered as an ordinary pixmap
// and as a GLX drawable under the one id.
static int DoCreatePbuffer(ClientPtr client, int screenNum, XID fbconfigId, uint32_t width,
                           uint32_t height, XID glxDrawableId)
{
    if (int rc = glxRequire(client, LegalNewID(glxDrawableId, client), glxDrawableId, BadIDChoice))
        return rc;
    __GLXscreen *pGlxScreen;
    __GLXconfig *config;
    int err;
    if (!ScreenAndFBConfig(client, screenNum, fbconfigId, &pGlxScreen, &config, &err))
        return err;

    // Drawables have 16-bit sizes and 16-bit coordinates; the client's
    // pbuffers share one budget.
    if (width > 32767 || height > 32767)
        return BadAlloc;
    __GLXclientState *cl = glxGetClient(client);
    const int64_t bytes = int64_t(width) * height * 8;
    if (cl->pbufferBytes + bytes > kGlxPbufferBudget)
        return BadAlloc;
    ScreenPtr pScreen = pGlxScreen->pScreen;
    __glXenterServer(GL_FALSE);
    PixmapPtr pPixmap = pScreen->CreatePixmap(pScreen, (int)width, (int)height, config->rgbBits, 0);
    __glXleaveServer(GL_FALSE);
    if (!pPixmap)
        return BadAlloc;
    pPixmap->drawable.id = glxDrawableId;
    if (!AddResource(glxDrawableId, RT_PIXMAP, pPixmap))
        return BadAlloc;
    int rc = DoCreateGLXDrawable(client, pGlxScreen, config, &pPixmap->drawable, glxDrawableId,
                                 glxDrawableId, GLX_DRAWABLE_PBUFFER);
    void *made = nullptr;
    if (rc == Success && dixLookupResourceByType(&made, glxDrawableId, __glXDrawableRes, client,
                                                 ACCESS_READ) == Success) {
        static_cast<__GLXdrawable *>(made)->budgetBytes = bytes;
        cl->pbufferBytes += bytes;
    }
    return rc;
}

int __glXDisp_CreatePbuffer(__GLXclientState *cl, GLbyte *pc)
{
    ClientPtr client = cl->client;
    auto *req = RequestAtLeastSize<xGLXCreatePbufferReq>(client);
    if (!req)
        return BadLength;
    (void)pc;
    if (int rc = AttribListFits(client, req->numAttribs, sz_xGLXCreatePbufferReq / 4))
        return rc;
    uint32_t width = 0, height = 0;
    const auto *attribs = reinterpret_cast<const uint32_t *>(req + 1);
    for (uint32_t i = 0; i < req->numAttribs; i++) {
        if (attribs[2 * i] == kPbufferWidth)
            width = attribs[2 * i + 1];
        else if (attribs[2 * i] == kPbufferHeight)
            height = attribs[2 * i + 1];
    }
    return DoCreatePbuffer(client, (int)req->screen, req->fbconfig, width, height, req->pbuffer);
}

int __glXDisp_CreateGLXPbufferSGIX(__GLXclientState *cl, GLbyte *pc)
{
    ClientPtr client = cl->client;
    auto *req = RequestAtLeastSize<xGLXCreateGLXPbufferSGIXReq>(client);
    if (!req)
        return BadLength;
    (void)pc;
    return DoCreatePbuffer(client, (int)req->screen, req->fbconfig, req->width, req->height,
                           req->pbuffer);
}

template <class Req>
static int DestroyPbufferOf(__GLXclientState *cl)
{
    auto *req = RequestSizeMatch<Req>(cl->client);
    if (!req)
        return BadLength;
    return DoDestroyDrawable(cl->client, req->pbuffer, GLX_DRAWABLE_PBUFFER);
}

int __glXDisp_DestroyPbuffer(__GLXclientState *cl, GLbyte *pc)
{
    (void)pc;
    return DestroyPbufferOf<xGLXDestroyPbufferReq>(cl);
}

int __glXDisp_DestroyGLXPbufferSGIX(__GLXclientState *cl, GLbyte *pc)
{
    (void)pc;
    return DestroyPbufferOf<xGLXDestroyGLXPbufferSGIXReq>(cl);
}

int __glXDisp_CreateWindow(__GLXclientState *cl, GLbyte *pc)
{
    ClientPtr client = cl->client;
    auto *req = RequestAtLeastSize<xGLXCreateWindowReq>(client);
    if (!req)
        return BadLength;
    (void)pc;
    if (int rc = AttribListFits(client, req->numAttribs, sz_xGLXCreateWindowReq / 4))
        return rc;
    if (int rc =
            glxRequire(client, LegalNewID(req->glxwindow, client), req->glxwindow, BadIDChoice))
        return rc;
    __GLXscreen *pGlxScreen;
    __GLXconfig *config;
    int err;
    if (!ScreenAndFBConfig(client, req->screen, req->fbconfig, &pGlxScreen, &config, &err))
        return err;
    WindowPtr pWin;
    if (int rc =
            glxRequire(client, dixLookupWindow(&pWin, req->window, client, ACCESS_ADD) == Success,
                       req->window, BadWindow))
        return rc;
    if (!validGlxFBConfigForWindow(client, config, &pWin->drawable, &err))
        return err;
    if (pWin->drawable.pScreen != pGlxScreen->pScreen)
        return BadMatch;
    // One GLX window per X window: a second would share the window's id
    // registration with the first.
    if (int rc = glxRequire(client, !WindowHasGlxDrawable(pWin), req->window, BadAlloc))
        return rc;
    return DoCreateGLXDrawable(client, pGlxScreen, config, &pWin->drawable, req->window,
                               req->glxwindow, GLX_DRAWABLE_WINDOW);
}

int __glXDisp_DestroyWindow(__GLXclientState *cl, GLbyte *pc)
{
    auto *req = RequestAtLeastSize<xGLXDestroyWindowReq>(cl->client);
    if (!req)
        return BadLength;
    (void)pc;
    return DoDestroyDrawable(cl->client, req->glxwindow, GLX_DRAWABLE_WINDOW);
}

// ---------------------------------------------------------------------------
// Drawable attributes

static int DoChangeDrawableAttributes(ClientPtr client, XID glxdrawable, uint32_t numAttribs,
                                      const uint32_t *attribs)
{
    __GLXdrawable *pGlxDraw;
    int err;
    if (!validGlxDrawable(client, glxdrawable, GLX_DRAWABLE_ANY, ACCESS_SET_ATTR, &pGlxDraw, &err))
        return err;
    for (uint32_t i = 0; i < numAttribs; i++)
        if (attribs[2 * i] == kEventMask)
            pGlxDraw->eventMask = attribs[2 * i + 1];
    return Success;
}

template <class Req, int Size>
static int ChangeDrawableAttributesOf(__GLXclientState *cl)
{
    ClientPtr client = cl->client;
    auto *req = RequestAtLeastSize<Req>(client);
    if (!req)
        return BadLength;
    // Pairs past the request's end are never read: a short list is refused
    // as a long one is.
    if (int rc = AttribListFits(client, req->numAttribs, Size / 4))
        return rc;
    return DoChangeDrawableAttributes(client, req->drawable, req->numAttribs,
                                      reinterpret_cast<const uint32_t *>(req + 1));
}

int __glXDisp_ChangeDrawableAttributes(__GLXclientState *cl, GLbyte *pc)
{
    (void)pc;
    return ChangeDrawableAttributesOf<xGLXChangeDrawableAttributesReq,
                                      sz_xGLXChangeDrawableAttributesReq>(cl);
}

int __glXDisp_ChangeDrawableAttributesSGIX(__GLXclientState *cl, GLbyte *pc)
{
    (void)pc;
    return ChangeDrawableAttributesOf<xGLXChangeDrawableAttributesSGIXReq,
                                      sz_xGLXChangeDrawableAttributesSGIXReq>(cl);
}

static int DoGetDrawableAttributes(ClientPtr client, XID drawId)
{
    __GLXdrawable *pGlxDraw;
    int err;
    if (!validGlxDrawable(client, drawId, GLX_DRAWABLE_ANY, ACCESS_GET_ATTR, &pGlxDraw, &err)) {
        // A plain X window that a directly rendering client draws to (it
        // asks about every drawable it binds) answers what it has without
        // a GLX drawable: orientation and size.
        WindowPtr pWin;
        if (dixLookupWindow(&pWin, drawId, client, ACCESS_GET_ATTR) != Success)
            return err;
        Reply r(client);
        r.u32(3).u32(0).u32(0).u32(0).u32(0).u32(0);
        r.u32(kYInverted).u32(0);
        r.u32(kWidth).u32(pWin->drawable.width);
        r.u32(kHeight).u32(pWin->drawable.height);
        return r.Send();
    }
    bool pbuffer = pGlxDraw->type == GLX_DRAWABLE_PBUFFER;
    uint32_t n = pbuffer ? 7 : 6;
    Reply r(client);
    r.u32(n).u32(0).u32(0).u32(0).u32(0).u32(0);
    r.u32(kTextureTarget).u32(pGlxDraw->target == kGLTexture2D ? kTexture2D : kTextureRectangle);
    r.u32(kYInverted).u32(0);
    r.u32(kEventMask).u32((uint32_t)pGlxDraw->eventMask);
    r.u32(kWidth).u32(pGlxDraw->pDraw->width);
    r.u32(kHeight).u32(pGlxDraw->pDraw->height);
    r.u32(kFBConfigId).u32(pGlxDraw->config->fbconfigID);
    if (pbuffer)
        r.u32(kPreservedContents).u32(1);
    return r.Send();
}

int __glXDisp_GetDrawableAttributes(__GLXclientState *cl, GLbyte *pc)
{
    auto *req = RequestAtLeastSize<xGLXGetDrawableAttributesReq>(cl->client);
    if (!req)
        return BadLength;
    (void)pc;
    return DoGetDrawableAttributes(cl->client, req->drawable);
}

int __glXDisp_GetDrawableAttributesSGIX(__GLXclientState *cl, GLbyte *pc)
{
    auto *req = RequestSizeMatch<xGLXGetDrawableAttributesSGIXReq>(cl->client);
    if (!req)
        return BadLength;
    (void)pc;
    return DoGetDrawableAttributes(cl->client, req->drawable);
}

// ---------------------------------------------------------------------------
// Swaps, sub-buffer copies, texture-from-pixmap, swap interval

// The drawable a swap or copy names, after finishing the tag's context.
static __GLXdrawable *SwapTarget(__GLXclientState *cl, GLXContextTag tag, XID drawId, int *error)
{
    __GLXcontext *glxc = nullptr;
    if (tag) {
        glxc = ContextOfTag(cl, tag, error);
        if (!glxc)
            return nullptr;
        if (!glxc->isDirect)
            GLFinish();
        glxc->hasUnflushedCommands = GL_FALSE;
    }
    return __glXGetDrawable(glxc, drawId, cl->client, error);
}

int __glXDisp_SwapBuffers(__GLXclientState *cl, GLbyte *pc)
{
    ClientPtr client = cl->client;
    auto *req = RequestSizeMatch<xGLXSwapBuffersReq>(client);
    if (!req)
        return BadLength;
    (void)pc;
    int error;
    __GLXdrawable *pGlxDraw = SwapTarget(cl, req->contextTag, req->drawable, &error);
    if (!pGlxDraw)
        return error;
    if (pGlxDraw->type == GLX_DRAWABLE_WINDOW && !pGlxDraw->swapBuffers(client, pGlxDraw))
        return __glXError(GLXBadDrawable);
    return Success;
}

struct CopySubBufferReq {
    xGLXVendorPrivateReq header;
    CARD32 drawable;
    INT32 x, y, width, height;
};
static_assert(sizeof(CopySubBufferReq) == 32);

int __glXDisp_CopySubBufferMESA(__GLXclientState *cl, GLbyte *pc)
{
    auto *req = RequestSizeMatch<CopySubBufferReq>(cl->client);
    if (!req)
        return BadLength;
    (void)pc;
    int error;
    __GLXdrawable *pGlxDraw = SwapTarget(cl, req->header.contextTag, req->drawable, &error);
    if (!pGlxDraw)
        return error;
    if (pGlxDraw->type != GLX_DRAWABLE_WINDOW || !pGlxDraw->copySubBuffer)
        return __glXError(GLXBadDrawable);
    // The driver copies what lies inside the drawable; the rectangle is
    // clipped to it first.
    int64_t x1 = req->x < 0 ? 0 : req->x, y1 = req->y < 0 ? 0 : req->y;
    int64_t x2 = (int64_t)req->x + req->width, y2 = (int64_t)req->y + req->height;
    if (x2 > pGlxDraw->pDraw->width)
        x2 = pGlxDraw->pDraw->width;
    if (y2 > pGlxDraw->pDraw->height)
        y2 = pGlxDraw->pDraw->height;
    if (x2 > x1 && y2 > y1)
        pGlxDraw->copySubBuffer(pGlxDraw, (int)x1, (int)y1, (int)(x2 - x1), (int)(y2 - y1));
    return Success;
}

struct BindTexImageReq {
    xGLXVendorPrivateReq header;
    CARD32 drawable;
    INT32 buffer;
    CARD32 numAttribs;
};
static_assert(sizeof(BindTexImageReq) == 24);

struct ReleaseTexImageReq {
    xGLXVendorPrivateReq header;
    CARD32 drawable;
    INT32 buffer;
};
static_assert(sizeof(ReleaseTexImageReq) == 20);

// The tag's context, bound, and the GLX pixmap a texture request names;
// the context must take images from pixmaps.
static int TexImageSource(__GLXclientState *cl, GLXContextTag tag, XID drawable,
                          __GLXcontext **context, __GLXdrawable **pGlxDraw)
{
    int error;
    *context = __glXForceCurrent(cl, tag, &error);
    if (!*context)
        return error;
    if (!validGlxDrawable(cl->client, drawable, GLX_DRAWABLE_PIXMAP, ACCESS_READ, pGlxDraw, &error))
        return error;
    if (!(*context)->textureFromPixmap)
        return __glXError(GLXUnsupportedPrivateRequest);
    return Success;
}

int __glXDisp_BindTexImageEXT(__GLXclientState *cl, GLbyte *pc)
{
    ClientPtr client = cl->client;
    auto *req = RequestAtLeastSize<BindTexImageReq>(client);
    if (!req)
        return BadLength;
    (void)pc;
    if (int rc = AttribListFits(client, req->numAttribs, sizeof(BindTexImageReq) / 4))
        return rc;
    if ((uint32_t)req->buffer != kFrontLeft)
        return __glXError(GLXBadPixmap);
    __GLXcontext *context;
    __GLXdrawable *pGlxDraw;
    if (int rc = TexImageSource(cl, req->header.contextTag, req->drawable, &context, &pGlxDraw))
        return rc;
    return context->textureFromPixmap->bindTexImage(context, (int)kFrontLeft, pGlxDraw);
}

int __glXDisp_ReleaseTexImageEXT(__GLXclientState *cl, GLbyte *pc)
{
    auto *req = RequestSizeMatch<ReleaseTexImageReq>(cl->client);
    if (!req)
        return BadLength;
    (void)pc;
    __GLXcontext *context;
    __GLXdrawable *pGlxDraw;
    if (int rc = TexImageSource(cl, req->header.contextTag, req->drawable, &context, &pGlxDraw))
        return rc;
    return context->textureFromPixmap->releaseTexImage(context, req->buffer, pGlxDraw);
}

struct SwapIntervalReq {
    xGLXVendorPrivateReq header;
    CARD32 interval;
};
static_assert(sizeof(SwapIntervalReq) == 16);

int DoSwapInterval(__GLXclientState *cl, GLbyte *pc, int do_swap)
{
    ClientPtr client = cl->client;
    auto *req = RequestSizeMatch<SwapIntervalReq>(client);
    if (!req)
        return BadLength;
    (void)pc;
    GLXContextTag tag = SwapIf32(do_swap, req->header.contextTag);
    int32_t interval = (int32_t)SwapIf32(do_swap, req->interval);
    __GLXcontext *cx = __glXLookupContextByTag(cl, tag);
    if (int rc = glxRequire(client, cx && cx->pGlxScreen, tag, __glXError(GLXBadContext)))
        return rc;
    if (!cx->pGlxScreen->swapInterval) {
        LogMessage(X_ERROR, "LUMEN: cx->pGlxScreen->swapInterval == NULL\n");
        client->errorValue = tag;
        return __glXError(GLXUnsupportedPrivateRequest);
    }
    if (int rc = glxRequire(client, cx->drawPriv, tag, BadValue))
        return rc;
    if (interval <= 0)
        return BadValue;
    cx->pGlxScreen->swapInterval(cx->drawPriv, interval);
    return Success;
}

int __glXDisp_SwapIntervalSGI(__GLXclientState *cl, GLbyte *pc)
{
    return DoSwapInterval(cl, pc, 0);
}

// ---------------------------------------------------------------------------
// Swap-complete events

void __glXsendSwapEvent(__GLXdrawable *drawable, int type, CARD64 ust, CARD64 msc, CARD32 sbc)
{
    ClientPtr client = clients[CLIENT_ID(drawable->drawId)];
    if (!client || !(drawable->eventMask & kSwapCompleteMask))
        return;
    xGLXBufferSwapComplete2 ev;
    memset(&ev, 0, sizeof(ev));
    ev.type = (BYTE)(__glXEventBase + GLX_BufferSwapComplete);
    ev.event_type = (CARD16)type;
    ev.drawable = drawable->drawId;
    ev.ust_hi = (CARD32)(ust >> 32);
    ev.ust_lo = (CARD32)ust;
    ev.msc_hi = (CARD32)(msc >> 32);
    ev.msc_lo = (CARD32)msc;
    ev.sbc = sbc;
    WriteEventsToClient(client, 1, reinterpret_cast<xEvent *>(&ev));
}

static void __glXpresentCompleteNotify(WindowPtr window, CARD8 mode, CARD32 serial, uint64_t ust,
                                       uint64_t msc)
{
    __GLXdrawable *drawable;
    if (dixLookupResourceByType(reinterpret_cast<void **>(&drawable), window->drawable.id,
                                __glXDrawableRes, serverClient, ACCESS_GET_ATTR) != Success)
        return;
    int type = mode == PresentCompleteModeFlip ? kFlipComplete : kBlitComplete;
    __glXsendSwapEvent(drawable, type, ust, msc, serial);
}

// The swap-complete event for byte-swapped clients: every 16- and 32-bit
// field after the event code.
static void SwapBufferSwapComplete(xEvent *from, xEvent *to)
{
    auto *f = reinterpret_cast<xGLXBufferSwapComplete2 *>(from);
    auto *t = reinterpret_cast<xGLXBufferSwapComplete2 *>(to);
    *t = *f;
    t->sequenceNumber = ByteSwap16(f->sequenceNumber);
    t->event_type = ByteSwap16(f->event_type);
    t->drawable = ByteSwap32(f->drawable);
    t->ust_hi = ByteSwap32(f->ust_hi);
    t->ust_lo = ByteSwap32(f->ust_lo);
    t->msc_hi = ByteSwap32(f->msc_hi);
    t->msc_lo = ByteSwap32(f->msc_lo);
    t->sbc = ByteSwap32(f->sbc);
}

void __glXregisterPresentCompleteNotify(void)
{
    present_register_complete_notify(__glXpresentCompleteNotify);
    EventSwapVector[__glXEventBase + GLX_BufferSwapComplete] = SwapBufferSwapComplete;
}
