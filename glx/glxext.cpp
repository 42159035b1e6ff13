// The GLX extension core: registration with its providers, the per-client
// state and its clean-up, the one dispatcher of every GLX request, context
// tags and force-current, and the lifetimes of contexts and drawables.
#include <cstdlib>

#include <dlfcn.h>

#include "glxguard.h"
#include "glxvertex.h"
#include "glxserver.h"
#include "indirect_table.h"

#include "callback.h"
#include "dix.h"
#include "extension.h"
#include "os.h"

RESTYPE __glXContextRes;
RESTYPE __glXDrawableRes;
__GLXcontext *glxAllContexts;
__GLXcontext *__glXLastContext;
int glxServerLeaveCount;
Bool glxBlockClients;
__GLXprovider *__glXProviderStack;
int __glXErrorBase;
int __glXEventBase;
int glxMajorVersion = 1;
int glxMinorVersion = 4;
DevPrivateKeyRec glxClientPrivateKeyRec;

namespace {

// Contexts freed while clients are blocked, destroyed when they resume.
__GLXcontext *glxPendingDestroyContexts;

void __glXnopEnterServer(GLboolean) {}
void __glXnopLeaveServer(GLboolean) {}
void (*__glXenterServerFunc)(GLboolean) = __glXnopEnterServer;
void (*__glXleaveServerFunc)(GLboolean) = __glXnopLeaveServer;

glx_gpa_proc _get_proc_address;

// The GL dispatcher's per-thread record of a current dispatch, as it lays it
// out.
struct GLdispatchThreadState {
    int tag;
    void (*threadDestroyedCallback)(GLdispatchThreadState *);
    void *priv;
};

void *RendererProcAddress(const GLubyte *name, void *param)
{
    auto lookup = reinterpret_cast<void *(*)(const char *)>(param);
    return lookup(reinterpret_cast<const char *>(name));
}

// A symbol of an already loaded library (which may have been loaded into
// another's local scope), or of the global scope.
void *LoadedSymbol(const char *library, const char *name)
{
    void *f = nullptr;
    if (void *handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD)) {
        f = dlsym(handle, name);
        dlclose(handle);
    }
    return f ? f : dlsym(RTLD_DEFAULT, name);
}

}  // namespace

// The GL library may be a vendor-neutral dispatcher whose entry points
// (glBegin, glXGetProcAddressARB's results) follow a dispatch table of its
// own, which only its own make-current sets; the loaded renderer binds its
// contexts in the renderer's dispatch layer instead. Once the renderer is
// loaded, the dispatcher is given, once per process, a table whose entries
// are the renderer's dispatch entry points, so that GL calls reach whatever
// context the renderer has bound. Nothing happens with a GL library that
// has no such dispatcher.
void __glXbindGLDispatch(void)
{
    static bool bound;
    static GLdispatchThreadState threadState;
    static void *table;  // also held here: the leak checker misses the dispatcher's hold
    if (bound)
        return;
    auto rendererLookup = reinterpret_cast<void *(*)(const char *)>(
        LoadedSymbol("libglapi.so.0", "_glapi_get_proc_address"));
    const char *dispatcher = "libGLdispatch.so.0";
    auto init = reinterpret_cast<void (*)(void)>(LoadedSymbol(dispatcher, "__glDispatchInit"));
    auto newVendor =
        reinterpret_cast<int (*)(void)>(LoadedSymbol(dispatcher, "__glDispatchNewVendorID"));
    auto createTable = reinterpret_cast<void *(*)(void *(*)(const GLubyte *, void *), void *)>(
        LoadedSymbol(dispatcher, "__glDispatchCreateTable"));
    auto makeCurrent = reinterpret_cast<GLboolean (*)(GLdispatchThreadState *, void *, int,
                                                      const void *)>(
        LoadedSymbol(dispatcher, "__glDispatchMakeCurrent"));
    if (!rendererLookup || !init || !newVendor || !createTable || !makeCurrent)
        return;
    init();
    table = createTable(RendererProcAddress, reinterpret_cast<void *>(rendererLookup));
    if (!table)
        return;
    bound = makeCurrent(&threadState, table, newVendor(), nullptr);
}

namespace {

// Unlinks cx from glxAllContexts.
void UnlinkContext(__GLXcontext *cx)
{
    for (__GLXcontext **p = &glxAllContexts; *p; p = &(*p)->next)
        if (*p == cx) {
            *p = cx->next;
            return;
        }
}

int ContextGone(void *value, XID)
{
    auto *cx = static_cast<__GLXcontext *>(value);
    cx->idExists = GL_FALSE;
    if (!cx->currentClient)
        __glXFreeContext(cx);
    return Success;
}

int DrawableGone(void *value, XID id)
{
    auto *glxPriv = static_cast<__GLXdrawable *>(value);

    // A window is registered under its GLX id and its X window's id: the
    // other one goes without running this again.
    if (glxPriv->type == GLX_DRAWABLE_WINDOW) {
        XID other = (id == glxPriv->drawId) ? glxPriv->pDraw->id : glxPriv->drawId;
        if (other != id)
            FreeResourceByType(other, __glXDrawableRes, TRUE);
    }

    // A pbuffer gives its bytes back to its creator's budget (its id is in
    // the creator's range, and the creator is still there while its
    // resources go).
    if (glxPriv->budgetBytes) {
        int index = CLIENT_ID(glxPriv->drawId);
        if (index > 0 && index < MAXCLIENTS && clients[index])
            glxGetClient(clients[index])->pbufferBytes -= glxPriv->budgetBytes;
        glxPriv->budgetBytes = 0;
    }

    for (__GLXcontext *c = glxAllContexts; c; c = c->next) {
        if (c->currentClient && (c->drawPriv == glxPriv || c->readPriv == glxPriv)) {
            c->loseCurrent(c);
            if (c == __glXLastContext)
                __glXFlushContextCache();
        }
        if (c->drawPriv == glxPriv)
            c->drawPriv = nullptr;
        if (c->readPriv == glxPriv)
            c->readPriv = nullptr;
    }

    if (glxPriv->type == GLX_DRAWABLE_PIXMAP) {
        auto *pixmap = reinterpret_cast<PixmapPtr>(glxPriv->pDraw);
        pixmap->drawable.pScreen->DestroyPixmap(pixmap);
    }
    glxPriv->destroy(glxPriv);
    return Success;
}

void glxClientCallback(CallbackListPtr *, void *, void *data)
{
    auto *info = static_cast<NewClientInfoRec *>(data);
    ClientPtr pClient = info->client;
    __GLXclientState *cl = glxGetClient(pClient);

    switch (pClient->clientState) {
    case ClientStateRunning:
        cl->client = pClient;
        break;
    case ClientStateGone:
        for (__GLXcontext *c = glxAllContexts, *next; c; c = next) {
            next = c->next;
            if (c->currentClient == pClient) {
                c->loseCurrent(c);
                c->currentClient = nullptr;
                __glXFreeContext(c);
            }
        }
        free(cl->returnBuf);
        free(cl->largeCmdBuf);
        free(cl->GLClientextensions);
        cl->returnBuf = nullptr;
        cl->largeCmdBuf = nullptr;
        cl->GLClientextensions = nullptr;
        cl->returnBufSize = cl->largeCmdBufSize = 0;
        break;
    default:
        break;
    }
}

void ResetExtension(ExtensionEntry *)
{
    __glXFlushContextCache();
}

}  // namespace

__GLXclientState *glxGetClient(ClientPtr client)
{
    return static_cast<__GLXclientState *>(
        dixLookupPrivate(&client->devPrivates, &glxClientPrivateKeyRec));
}

void GlxPushProvider(__GLXprovider *provider)
{
    provider->next = __glXProviderStack;
    __glXProviderStack = provider;
}

int __glXError(int error)
{
    return __glXErrorBase + error;
}

void __glXFlushContextCache(void)
{
    __glXLastContext = nullptr;
}

void __glXResetLargeCommandStatus(__GLXclientState *cl)
{
    cl->largeCmdBytesSoFar = 0;
    cl->largeCmdBytesTotal = 0;
    cl->largeCmdRequestsSoFar = 0;
    cl->largeCmdRequestsTotal = 0;
}

Bool __glXAddContext(__GLXcontext *cx)
{
    // On failure the resource layer runs ContextGone, which frees cx.
    if (!AddResource(cx->id, __glXContextRes, cx))
        return FALSE;
    cx->next = glxAllContexts;
    glxAllContexts = cx;
    return TRUE;
}

Bool __glXFreeContext(__GLXcontext *cx)
{
    if (cx->idExists || cx->currentClient)
        return FALSE;

    UnlinkContext(cx);
    glxGuardContextFreed(cx);
    glxVertexContextFreed(cx);
    free(cx->feedbackBuf);
    free(cx->selectBuf);
    cx->feedbackBuf = nullptr;
    cx->selectBuf = nullptr;
    if (cx == __glXLastContext)
        __glXFlushContextCache();

    if (glxBlockClients) {
        cx->next = glxPendingDestroyContexts;
        glxPendingDestroyContexts = cx;
    } else {
        __glXleaveServer(GL_FALSE);
        cx->destroy(cx);
        __glXenterServer(GL_FALSE);
    }
    return TRUE;
}

__GLXcontext *__glXLookupContextByTag(__GLXclientState *cl, GLXContextTag tag)
{
    void *cx = nullptr;
    if (dixLookupResourceByType(&cx, tag, __glXContextRes, cl->client, ACCESS_USE) != Success)
        return nullptr;
    return static_cast<__GLXcontext *>(cx);
}

__GLXcontext *__glXForceCurrent(__GLXclientState *cl, GLXContextTag tag, int *error)
{
    ClientPtr client = cl->client;
    __GLXcontext *cx = __glXLookupContextByTag(cl, tag);
    if (!cx) {
        client->errorValue = tag;
        *error = __glXError(GLXBadContextTag);
        return nullptr;
    }
    if (!cx->isDirect && !cx->drawPriv) {
        // The drawable under the context was destroyed.
        *error = __glXError(GLXBadCurrentWindow);
        return nullptr;
    }
    if (cx->wait && cx->wait(cx, cl, error))
        return nullptr;
    if (cx == __glXLastContext)
        return cx;
    if (!cx->isDirect && !cx->makeCurrent(cx)) {
        client->errorValue = cx->id;
        *error = __glXError(GLXBadContextState);
        return nullptr;
    }
    __glXLastContext = cx;
    return cx;
}

void __glXleaveServer(GLboolean rendering)
{
    if (glxServerLeaveCount == 0)
        (*__glXleaveServerFunc)(rendering);
    glxServerLeaveCount++;
}

void __glXenterServer(GLboolean rendering)
{
    glxServerLeaveCount--;
    if (glxServerLeaveCount == 0)
        (*__glXenterServerFunc)(rendering);
}

void __glXsetEnterLeaveServerFuncs(void (*enter)(GLboolean), void (*leave)(GLboolean))
{
    __glXenterServerFunc = enter;
    __glXleaveServerFunc = leave;
}

void glxSuspendClients(void)
{
    for (int i = 1; i < currentMaxClients; i++)
        if (clients[i] && glxGetClient(clients[i])->inUse)
            IgnoreClient(clients[i]);
    glxBlockClients = TRUE;
}

void glxResumeClients(void)
{
    glxBlockClients = FALSE;
    for (int i = 1; i < currentMaxClients; i++)
        if (clients[i] && glxGetClient(clients[i])->inUse)
            AttendClient(clients[i]);

    __glXleaveServer(GL_FALSE);
    for (__GLXcontext *cx = glxPendingDestroyContexts, *next; cx; cx = next) {
        next = cx->next;
        cx->destroy(cx);
    }
    glxPendingDestroyContexts = nullptr;
    __glXenterServer(GL_FALSE);
}

void __glXsetGetProcAddress(glx_gpa_proc get_proc_address)
{
    _get_proc_address = get_proc_address;
}

void *__glGetProcAddress(const char *name)
{
    glx_func_ptr f = _get_proc_address ? _get_proc_address(name) : nullptr;
    return reinterpret_cast<void *>(f ? f : NoopDDA);
}

void GlxExtensionInit(void)
{
    static __GLXprovider *swrastAppended;
    if (serverGeneration == 1 && !swrastAppended) {
        // The software provider goes at the bottom of the stack.
        __GLXprovider **p = &__glXProviderStack;
        while (*p)
            p = &(*p)->next;
        *p = &__glXDRISWRastProvider;
        __glXDRISWRastProvider.next = nullptr;
        swrastAppended = &__glXDRISWRastProvider;
    }

    __glXContextRes = CreateNewResourceType(ContextGone, "GLXContext");
    __glXDrawableRes = CreateNewResourceType(DrawableGone, "GLXDrawable");
    if (!__glXContextRes || !__glXDrawableRes)
        return;

    if (!dixRegisterPrivateKey(&glxClientPrivateKeyRec, PRIVATE_CLIENT, sizeof(__GLXclientState)))
        return;
    if (!AddCallback(&ClientStateCallback, glxClientCallback, nullptr))
        return;

    glxMinorVersion = 4;
    Bool glx_provided = FALSE;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr pScreen = screenInfo.screens[i];
        __GLXprovider *p;
        for (p = __glXProviderStack; p; p = p->next) {
            __GLXscreen *glxScreen = p->screenProbe(pScreen);
            if (glxScreen) {
                if ((int)glxScreen->GLXminor < glxMinorVersion)
                    glxMinorVersion = glxScreen->GLXminor;
                LogMessage(X_INFO, "GLX: Initialized %s GL provider for screen %d\n", p->name, i);
                if (p == &__glXDRISWRastProvider)
                    __glXbindGLDispatch();
                glx_provided = TRUE;
                break;
            }
        }
        if (!p)
            LogMessage(X_INFO, "GLX: no usable GL providers found for screen %d\n", i);
    }
    if (!glx_provided)
        return;

    ExtensionEntry *extEntry = AddExtension(GLX_EXTENSION_NAME, __GLX_NUMBER_EVENTS,
                                            __GLX_NUMBER_ERRORS, __glXDispatch, __glXDispatch,
                                            ResetExtension, StandardMinorOpcode);
    if (!extEntry)
        FatalError("__glXExtensionInit: AddExtensions failed\n");
    if (!AddExtensionAlias(GLX_EXTENSION_ALIAS, extEntry)) {
        ErrorF("__glXExtensionInit: AddExtensionAlias failed\n");
        return;
    }
    __glXErrorBase = extEntry->errorBase;
    __glXEventBase = extEntry->eventBase;
    __glXregisterPresentCompleteNotify();
}

int __glXDispatch(ClientPtr client)
{
    auto *stuff = static_cast<xGLXSingleReq *>(client->requestBuffer);
    __GLXclientState *cl = glxGetClient(client);
    CARD8 opcode = stuff->glxCode;

    cl->inUse = TRUE;

    // An open RenderLarge sequence can only be continued or broken by
    // another RenderLarge request.
    if (cl->largeCmdRequestsSoFar != 0 && opcode != X_GLXRenderLarge) {
        client->errorValue = opcode;
        return __glXError(GLXBadLargeRequest);
    }

    if (glxBlockClients) {
        // Read again once clients are resumed.
        ResetCurrentRequest(client);
        client->sequence--;
        IgnoreClient(client);
        return Success;
    }

    auto proc = reinterpret_cast<__GLXdispatchSingleProcPtr>(
        __glXGetProtocolDecodeFunction(&Single_dispatch_info, opcode, client->swapped));
    if (!proc)
        return BadRequest;

    GLboolean rendering = opcode <= X_GLXRenderLarge;
    __glXleaveServer(rendering);
    int retval = proc(cl, reinterpret_cast<GLbyte *>(stuff));
    __glXenterServer(rendering);
    return retval;
}
