// GLX: the records every part of the extension shares (configurations,
// screens, providers, contexts, drawables, per-client state), its globals,
// and the functions one part of glx/ calls in another. The decode tables
// and reply helpers are in indirect_table.h and indirect_util.h.
//
// Ownership in brief: a provider makes one __GLXscreen per X screen at
// start-up (it goes when the screen closes); contexts and drawables are
// made by requests through the screen's operations and live as resources
// ("GLXContext", "GLXDrawable") until their ids are freed and, for
// contexts, until no client has them current; a client's __GLXclientState
// lives in its client private from creation to exit.
#pragma once

#include <cstdint>
#include <cstring>

#include "byteorder.h"
#include "dixaccess.h"
#include "dixstruct.h"
#include "pixmapstr.h"
#include "privates.h"
#include "resource.h"
#include "scrnintstr.h"

#include <GL/gl.h>
#include <GL/glxproto.h>
#include <GL/glxtokens.h>

struct __GLXconfig;
struct __GLXscreen;
struct __GLXcontext;
struct __GLXdrawable;
struct __GLXclientState;

// A frame-buffer configuration; one per renderer configuration and visual
// type, owned by its screen's list.
struct __GLXconfig {
    __GLXconfig *next;
    GLuint doubleBufferMode;
    GLuint stereoMode;
    GLint redBits, greenBits, blueBits, alphaBits;
    GLuint redMask, greenMask, blueMask, alphaMask;
    GLint rgbBits;  // total colour-buffer bits
    GLint indexBits;
    GLint accumRedBits, accumGreenBits, accumBlueBits, accumAlphaBits;
    GLint depthBits;
    GLint stencilBits;
    GLint numAuxBuffers;
    GLint level;
    GLint visualID;      // the X visual tied to it, 0 for none
    GLint visualType;    // GLX_TRUE_COLOR ...
    GLint visualRating;  // GLX_NONE, GLX_SLOW_CONFIG, GLX_NON_CONFORMANT_CONFIG
    GLint transparentPixel;
    GLint transparentRed, transparentGreen, transparentBlue, transparentAlpha;
    GLint transparentIndex;
    GLint sampleBuffers;
    GLint samples;
    GLint drawableType;  // GLX_WINDOW_BIT | GLX_PIXMAP_BIT | GLX_PBUFFER_BIT
    GLint renderType;    // GLX_RGBA_BIT ...
    GLint xRenderable;
    GLint fbconfigID;
    GLint maxPbufferWidth, maxPbufferHeight, maxPbufferPixels;
    GLint optimalPbufferWidth, optimalPbufferHeight;
    GLint visualSelectGroup;
    GLint swapMethod;
    GLint bindToTextureRgb, bindToTextureRgba, bindToMipmapTexture;
    GLint bindToTextureTargets;
    GLint yInverted;
    GLint sRGBCapable;
};

// One X screen's GLX record, made by a provider's screenProbe and kept in
// a screen private until the screen closes. Providers extend it.
struct __GLXscreen {
    void (*destroy)(__GLXscreen *screen);
    __GLXcontext *(*createContext)(__GLXscreen *screen, __GLXconfig *modes,
                                   __GLXcontext *shareContext, unsigned num_attribs,
                                   const uint32_t *attribs, int *error);
    __GLXdrawable *(*createDrawable)(ClientPtr client, __GLXscreen *context, DrawablePtr pDraw,
                                     XID drawId, int type, XID glxDrawId, __GLXconfig *modes);
    int (*swapInterval)(__GLXdrawable *drawable, int interval);  // may be null

    ScreenPtr pScreen;
    __GLXconfig *fbconfigs;  // every configuration, linked through next
    int numFBConfigs;
    __GLXconfig **visuals;  // the configurations tied to X visuals
    int numVisuals;
    char *GLextensions;
    char *GLXextensions;
    unsigned GLXmajor;
    unsigned GLXminor;
    CloseScreenProcPtr CloseScreen;
};

// A GL provider: probes a screen and returns its GLX record, or null when
// it cannot render there. Providers form a stack, __glXProviderStack.
struct __GLXprovider {
    __GLXscreen *(*screenProbe)(ScreenPtr pScreen);
    const char *name;
    __GLXprovider *next;
};

// Texture-from-pixmap operations of a context.
struct __GLXtextureFromPixmap {
    int (*bindTexImage)(__GLXcontext *baseContext, int buffer, __GLXdrawable *pixmap);
    int (*releaseTexImage)(__GLXcontext *baseContext, int buffer, __GLXdrawable *pixmap);
};

// A rendering context. Made by the screen's createContext (or bare, for a
// direct context), registered under its id as "GLXContext"; freed once its
// id is gone and no client has it current. Its id is also its context tag.
struct __GLXcontext {
    void (*destroy)(__GLXcontext *context);
    int (*makeCurrent)(__GLXcontext *context);
    int (*loseCurrent)(__GLXcontext *context);
    int (*copy)(__GLXcontext *dst, __GLXcontext *src, unsigned long mask);
    // Optional: true means the caller gives up with the error stored.
    Bool (*wait)(__GLXcontext *context, __GLXclientState *cl, int *error);
    __GLXtextureFromPixmap *textureFromPixmap;  // null when unsupported

    __GLXcontext *next;  // in glxAllContexts
    __GLXconfig *config;
    __GLXscreen *pGlxScreen;
    ClientPtr currentClient;  // the client it is current for, or null
    XID id;
    XID share_id;
    GLboolean idExists;
    GLboolean isDirect;
    GLboolean hasUnflushedCommands;
    GLenum renderMode;
    GLenum resetNotificationStrategy;
    GLfloat *feedbackBuf;
    GLint feedbackBufSize;
    GLuint *selectBuf;
    GLint selectBufSize;
    __GLXdrawable *drawPriv;
    __GLXdrawable *readPriv;
    // The checks' record of the context (glxguard.cpp): its display lists,
    // the list being compiled and a GL error left for GetError.
    struct GlxContextGuard *guard;
};

enum {
    GLX_DRAWABLE_WINDOW = 0,
    GLX_DRAWABLE_PIXMAP = 1,
    GLX_DRAWABLE_PBUFFER = 2,
    GLX_DRAWABLE_ANY = 3,  // lookups only
};

// A GLX window, pixmap or pbuffer over an X drawable. Made by the screen's
// createDrawable, registered as "GLXDrawable" under its GLX id (a window
// also under the X window's id); destroyed when either id is freed.
struct __GLXdrawable {
    void (*destroy)(__GLXdrawable *drawable);
    GLboolean (*swapBuffers)(ClientPtr client, __GLXdrawable *drawable);
    void (*copySubBuffer)(__GLXdrawable *drawable, int x, int y, int w, int h);  // may be null
    void (*waitX)(__GLXdrawable *drawable);   // may be null
    void (*waitGL)(__GLXdrawable *drawable);  // may be null

    DrawablePtr pDraw;
    XID drawId;
    int type;  // GLX_DRAWABLE_WINDOW, _PIXMAP or _PBUFFER
    __GLXconfig *config;
    GLenum target;  // texture-from-pixmap target and format
    GLenum format;
    unsigned long eventMask;  // GLX_BUFFER_SWAP_COMPLETE_INTEL_MASK selects swap events
    // A pbuffer's bytes counted in its creator's budget (0 for the others).
    int64_t budgetBytes;
};

// Per-client GLX state, the whole record in a client private (zeroed when
// the client is made). The buffers are the client's and only grow; they
// are freed when the client goes.
struct __GLXclientState {
    Bool inUse;  // the client has sent a GLX request
    GLbyte *returnBuf;
    GLint returnBufSize;
    // RenderLarge reassembly; largeCmdRequestsSoFar 0 means none in progress.
    GLint largeCmdBytesSoFar;
    GLint largeCmdBytesTotal;
    GLint largeCmdRequestsSoFar;
    GLint largeCmdRequestsTotal;
    GLbyte *largeCmdBuf;
    GLint largeCmdBufSize;
    ClientPtr client;          // set when the client becomes Running
    char *GLClientextensions;  // the GL extensions the client announced, or null
    int64_t pbufferBytes;      // memory of the client's pbuffers (kGlxPbufferBudget)
};

// Memory a client's pbuffers may hold together: each counts its pixels at 8
// bytes (the pixmap and the renderer's own buffers for it); beyond it
// CreatePbuffer answers BadAlloc.
constexpr int64_t kGlxPbufferBudget = int64_t(256) << 20;

// The largest image a pixel read answers with (BadAlloc beyond).
constexpr int kGlxMaxReadBytes = 64 << 20;
typedef __GLXclientState *__GLXclientStatePtr;

// GLX errors (GLXBadContext ...) are offsets from __glXErrorBase; the
// protocol header defines them.

// ---- Globals (glxext.cpp) ----
extern RESTYPE __glXContextRes;   // "GLXContext"
extern RESTYPE __glXDrawableRes;  // "GLXDrawable"
extern __GLXcontext *glxAllContexts;  // every context, newest first
extern __GLXcontext *__glXLastContext;  // the context last bound to the GL
extern int glxServerLeaveCount;
extern Bool glxBlockClients;
extern __GLXprovider *__glXProviderStack;
extern int __glXErrorBase;
extern int __glXEventBase;
extern int glxMajorVersion;
extern int glxMinorVersion;
extern DevPrivateKeyRec glxClientPrivateKeyRec;

// ---- Extension core (glxext.cpp) ----
void GlxExtensionInit(void);
void GlxPushProvider(__GLXprovider *provider);
int __glXDispatch(ClientPtr client);
__GLXclientState *glxGetClient(ClientPtr client);
// The context named by tag, bound to the GL; null with a GLX error in
// *error (GLXBadContextTag, GLXBadCurrentWindow, GLXBadContextState).
__GLXcontext *__glXForceCurrent(__GLXclientState *cl, GLXContextTag tag, int *error);
__GLXcontext *__glXLookupContextByTag(__GLXclientState *cl, GLXContextTag tag);
Bool __glXAddContext(__GLXcontext *cx);
Bool __glXFreeContext(__GLXcontext *cx);
void __glXFlushContextCache(void);
void __glXResetLargeCommandStatus(__GLXclientState *cl);
void __glXleaveServer(GLboolean rendering);
void __glXenterServer(GLboolean rendering);
void __glXsetEnterLeaveServerFuncs(void (*enter)(GLboolean), void (*leave)(GLboolean));
void glxSuspendClients(void);
void glxResumeClients(void);
typedef void (*glx_func_ptr)(void);
typedef glx_func_ptr (*glx_gpa_proc)(const char *);
void __glXsetGetProcAddress(glx_gpa_proc get_proc_address);
// Once the software renderer is loaded: makes the GL library's entry points
// reach the context the renderer has bound (once per process).
void __glXbindGLDispatch(void);
// Never null: a do-nothing function when the GL has none of that name.
void *__glGetProcAddress(const char *name);
int __glXError(int error);

// A request check that ends the handler: Success when ok, else status with
// errorValue set to value.
inline int glxRequire(ClientPtr client, bool ok, XID value, int status)
{
    if (ok)
        return Success;
    client->errorValue = value;
    return status;
}

// In-place byte swaps of a client's 16-, 32- and 64-bit values (the
// pointer need not be aligned).
inline void glxSwap16(void *p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    v = ByteSwap16(v);
    memcpy(p, &v, 2);
}
inline void glxSwap32(void *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    v = ByteSwap32(v);
    memcpy(p, &v, 4);
}
inline void glxSwap64(void *p)
{
    uint32_t w[2];
    memcpy(w, p, 8);
    uint32_t lo = ByteSwap32(w[1]);
    w[1] = ByteSwap32(w[0]);
    w[0] = lo;
    memcpy(p, w, 8);
}

// ---- Screens and configurations (glxscreens.cpp) ----
void __glXScreenInit(__GLXscreen *screen, ScreenPtr pScreen);
void __glXScreenDestroy(__GLXscreen *screen);
__GLXscreen *glxGetScreen(ScreenPtr pScreen);
void GlxSetVisualConfigs(void);
Bool validGlxScreen(ClientPtr client, int screen, __GLXscreen **pGlxScreen, int *err);
Bool validGlxFBConfig(ClientPtr client, __GLXscreen *pGlxScreen, XID id, __GLXconfig **config,
                      int *err);
int glxConvertToXVisualType(int visualType);

// ---- The software-rasterizer provider (glxdriswrast.cpp) ----
extern __GLXprovider __glXDRISWRastProvider;

// ---- Contexts and drawables (glxcmds.cpp) ----
Bool validGlxContext(ClientPtr client, XID id, int access_mode, __GLXcontext **context, int *err);
Bool validGlxDrawable(ClientPtr client, XID id, int type, int access_mode,
                      __GLXdrawable **drawable, int *err);
void __glXContextDestroy(__GLXcontext *context);
GLboolean __glXDrawableInit(__GLXdrawable *drawable, __GLXscreen *screen, DrawablePtr pDraw,
                            int type, XID drawID, __GLXconfig *config);
void __glXDrawableRelease(__GLXdrawable *drawable);
void __glXregisterPresentCompleteNotify(void);

// ---- Version and strings (glxstring.cpp) ----
extern const char GLXServerVendorName[];
extern const char GLServerVersion[];
char *__glXcombine_strings(const char *cext_string, const char *sext_string);

// ---- GLX request handlers, minor opcodes 1-35, and their byte-swapped
// twins. Each takes the client's state and the request. ----
#define GLX_REQUEST_HANDLER(name)                         \
    int __glXDisp_##name(__GLXclientState *cl, GLbyte *pc); \
    int __glXDispSwap_##name(__GLXclientState *cl, GLbyte *pc)
GLX_REQUEST_HANDLER(Render);
GLX_REQUEST_HANDLER(RenderLarge);
GLX_REQUEST_HANDLER(CreateContext);
GLX_REQUEST_HANDLER(DestroyContext);
GLX_REQUEST_HANDLER(MakeCurrent);
GLX_REQUEST_HANDLER(IsDirect);
GLX_REQUEST_HANDLER(QueryVersion);
GLX_REQUEST_HANDLER(WaitGL);
GLX_REQUEST_HANDLER(WaitX);
GLX_REQUEST_HANDLER(CopyContext);
GLX_REQUEST_HANDLER(SwapBuffers);
GLX_REQUEST_HANDLER(UseXFont);
GLX_REQUEST_HANDLER(CreateGLXPixmap);
GLX_REQUEST_HANDLER(GetVisualConfigs);
GLX_REQUEST_HANDLER(DestroyGLXPixmap);
GLX_REQUEST_HANDLER(VendorPrivate);
GLX_REQUEST_HANDLER(VendorPrivateWithReply);
GLX_REQUEST_HANDLER(QueryExtensionsString);
GLX_REQUEST_HANDLER(QueryServerString);
GLX_REQUEST_HANDLER(ClientInfo);
GLX_REQUEST_HANDLER(GetFBConfigs);
GLX_REQUEST_HANDLER(CreatePixmap);
GLX_REQUEST_HANDLER(DestroyPixmap);
GLX_REQUEST_HANDLER(CreateNewContext);
GLX_REQUEST_HANDLER(QueryContext);
GLX_REQUEST_HANDLER(MakeContextCurrent);
GLX_REQUEST_HANDLER(CreatePbuffer);
GLX_REQUEST_HANDLER(DestroyPbuffer);
GLX_REQUEST_HANDLER(GetDrawableAttributes);
GLX_REQUEST_HANDLER(ChangeDrawableAttributes);
GLX_REQUEST_HANDLER(CreateWindow);
GLX_REQUEST_HANDLER(DestroyWindow);
GLX_REQUEST_HANDLER(SetClientInfoARB);
GLX_REQUEST_HANDLER(SetClientInfo2ARB);
// Byte-swapped clients get BadRequest: no swapped twin.
int __glXDisp_CreateContextAttribsARB(__GLXclientState *cl, GLbyte *pc);

// ---- GLX-level vendor-private codes (the request, from its 12-byte
// header on). ----
GLX_REQUEST_HANDLER(QueryContextInfoEXT);        // 1024
GLX_REQUEST_HANDLER(BindTexImageEXT);            // 1330
GLX_REQUEST_HANDLER(ReleaseTexImageEXT);         // 1331
GLX_REQUEST_HANDLER(CopySubBufferMESA);          // 5154
GLX_REQUEST_HANDLER(SwapIntervalSGI);            // 65536
GLX_REQUEST_HANDLER(MakeCurrentReadSGI);         // 65537
GLX_REQUEST_HANDLER(GetFBConfigsSGIX);           // 65540
GLX_REQUEST_HANDLER(CreateContextWithConfigSGIX);    // 65541
GLX_REQUEST_HANDLER(CreateGLXPixmapWithConfigSGIX);  // 65542
GLX_REQUEST_HANDLER(CreateGLXPbufferSGIX);           // 65543
GLX_REQUEST_HANDLER(DestroyGLXPbufferSGIX);          // 65544
GLX_REQUEST_HANDLER(ChangeDrawableAttributesSGIX);   // 65545
GLX_REQUEST_HANDLER(GetDrawableAttributesSGIX);      // 65546

// GL single command 129 (hand-written; glxstring.cpp).
GLX_REQUEST_HANDLER(GetString);
