// Byte-swapped twins of the GLX context and drawable requests: each makes
// the native handler's length test, swaps the request's length and its
// 32-bit fields (attribute lists included, once their length is known to
// fit) in place, and calls the native handler. Vendor-private requests
// arrive with their vendor code already swapped by the dispatcher.
#include <X11/X.h>
#include <X11/Xproto.h>

#include <GL/glxproto.h>

#include "byteorder.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "glxcmds.h"

using glxcmd::AttribListFits;
using glxcmd::SwapLength;
using glxcmd::SwapWords;

namespace {

// Swaps the 32-bit words [first, last) of the request (word 0 is the header).
void SwapRange(void *req, unsigned first, unsigned last)
{
    SwapWords(static_cast<uint32_t *>(req) + first, last - first);
}

// The request of exactly T's size with its length and words [first, last)
// swapped, or null (BadLength).
template <class T>
T *SwapFixed(ClientPtr client, unsigned first, unsigned last)
{
    T *req = RequestSizeMatch<T>(client);
    if (!req)
        return nullptr;
    SwapLength(req);
    SwapRange(req, first, last);
    return req;
}

// A request of at least T's size with its length and every word after the
// header swapped, words [first, sizeof(T)/4) being its fixed fields.
template <class T>
T *SwapAtLeast(ClientPtr client, unsigned first)
{
    T *req = RequestAtLeastSize<T>(client);
    if (!req)
        return nullptr;
    SwapLength(req);
    SwapRange(req, first, sizeof(T) / 4);
    return req;
}

// A request of T followed by count pairs (count is the already swapped
// field): the length rule, then the pairs swapped.
template <class T>
int SwapPairs(ClientPtr client, T *req, uint32_t count)
{
    if (int rc = AttribListFits(client, count, sizeof(T) / 4))
        return rc;
    SwapWords(req + 1, 2 * (uint64_t)count);
    return Success;
}

}  // namespace

// Context requests. The direct flags are bytes and stay as they are.

int __glXDispSwap_CreateContext(__GLXclientState *cl, GLbyte *pc)
{
    if (!SwapFixed<xGLXCreateContextReq>(cl->client, 1, 5))
        return BadLength;
    return __glXDisp_CreateContext(cl, pc);
}

int __glXDispSwap_CreateNewContext(__GLXclientState *cl, GLbyte *pc)
{
    if (!SwapFixed<xGLXCreateNewContextReq>(cl->client, 1, 6))
        return BadLength;
    return __glXDisp_CreateNewContext(cl, pc);
}

int __glXDispSwap_CreateContextWithConfigSGIX(__GLXclientState *cl, GLbyte *pc)
{
    if (!SwapFixed<xGLXCreateContextWithConfigSGIXReq>(cl->client, 2, 8))
        return BadLength;
    return __glXDisp_CreateContextWithConfigSGIX(cl, pc);
}

int __glXDispSwap_DestroyContext(__GLXclientState *cl, GLbyte *pc)
{
    if (!SwapFixed<xGLXDestroyContextReq>(cl->client, 1, 2))
        return BadLength;
    return __glXDisp_DestroyContext(cl, pc);
}

int __glXDispSwap_MakeCurrent(__GLXclientState *cl, GLbyte *pc)
{
    if (!SwapFixed<xGLXMakeCurrentReq>(cl->client, 1, 4))
        return BadLength;
    return __glXDisp_MakeCurrent(cl, pc);
}

int __glXDispSwap_MakeContextCurrent(__GLXclientState *cl, GLbyte *pc)
{
    if (!SwapFixed<xGLXMakeContextCurrentReq>(cl->client, 1, 5))
        return BadLength;
    return __glXDisp_MakeContextCurrent(cl, pc);
}

int __glXDispSwap_MakeCurrentReadSGI(__GLXclientState *cl, GLbyte *pc)
{
    if (!SwapFixed<xGLXMakeCurrentReadSGIReq>(cl->client, 2, 6))
        return BadLength;
    return __glXDisp_MakeCurrentReadSGI(cl, pc);
}

int __glXDispSwap_IsDirect(__GLXclientState *cl, GLbyte *pc)
{
    if (!SwapFixed<xGLXIsDirectReq>(cl->client, 1, 2))
        return BadLength;
    return __glXDisp_IsDirect(cl, pc);
}

int __glXDispSwap_QueryContext(__GLXclientState *cl, GLbyte *pc)
{
    if (!SwapFixed<xGLXQueryContextReq>(cl->client, 1, 2))
        return BadLength;
    return __glXDisp_QueryContext(cl, pc);
}

int __glXDispSwap_QueryContextInfoEXT(__GLXclientState *cl, GLbyte *pc)
{
    if (!SwapFixed<xGLXQueryContextInfoEXTReq>(cl->client, 2, 4))
        return BadLength;
    return __glXDisp_QueryContextInfoEXT(cl, pc);
}

int __glXDispSwap_WaitGL(__GLXclientState *cl, GLbyte *pc)
{
    if (!SwapFixed<xGLXWaitGLReq>(cl->client, 1, 2))
        return BadLength;
    return __glXDisp_WaitGL(cl, pc);
}

int __glXDispSwap_WaitX(__GLXclientState *cl, GLbyte *pc)
{
    if (!SwapFixed<xGLXWaitXReq>(cl->client, 1, 2))
        return BadLength;
    return __glXDisp_WaitX(cl, pc);
}

int __glXDispSwap_CopyContext(__GLXclientState *cl, GLbyte *pc)
{
    if (!SwapFixed<xGLXCopyContextReq>(cl->client, 1, 5))
        return BadLength;
    return __glXDisp_CopyContext(cl, pc);
}

// Drawable requests.

int __glXDispSwap_CreateGLXPixmap(__GLXclientState *cl, GLbyte *pc)
{
    if (!SwapFixed<xGLXCreateGLXPixmapReq>(cl->client, 1, 5))
        return BadLength;
    return __glXDisp_CreateGLXPixmap(cl, pc);
}

int __glXDispSwap_CreatePixmap(__GLXclientState *cl, GLbyte *pc)
{
    auto *req = SwapAtLeast<xGLXCreatePixmapReq>(cl->client, 1);
    if (!req)
        return BadLength;
    if (int rc = SwapPairs(cl->client, req, req->numAttribs))
        return rc;
    return __glXDisp_CreatePixmap(cl, pc);
}

int __glXDispSwap_CreateGLXPixmapWithConfigSGIX(__GLXclientState *cl, GLbyte *pc)
{
    if (!SwapFixed<xGLXCreateGLXPixmapWithConfigSGIXReq>(cl->client, 2, 7))
        return BadLength;
    return __glXDisp_CreateGLXPixmapWithConfigSGIX(cl, pc);
}

int __glXDispSwap_DestroyGLXPixmap(__GLXclientState *cl, GLbyte *pc)
{
    if (!SwapFixed<xGLXDestroyGLXPixmapReq>(cl->client, 1, 2))
        return BadLength;
    return __glXDisp_DestroyGLXPixmap(cl, pc);
}

int __glXDispSwap_DestroyPixmap(__GLXclientState *cl, GLbyte *pc)
{
    if (!SwapAtLeast<xGLXDestroyPixmapReq>(cl->client, 1))
        return BadLength;
    return __glXDisp_DestroyPixmap(cl, pc);
}

int __glXDispSwap_CreatePbuffer(__GLXclientState *cl, GLbyte *pc)
{
    auto *req = SwapAtLeast<xGLXCreatePbufferReq>(cl->client, 1);
    if (!req)
        return BadLength;
    if (int rc = SwapPairs(cl->client, req, req->numAttribs))
        return rc;
    return __glXDisp_CreatePbuffer(cl, pc);
}

int __glXDispSwap_CreateGLXPbufferSGIX(__GLXclientState *cl, GLbyte *pc)
{
    if (!SwapAtLeast<xGLXCreateGLXPbufferSGIXReq>(cl->client, 2))
        return BadLength;
    return __glXDisp_CreateGLXPbufferSGIX(cl, pc);
}

int __glXDispSwap_DestroyPbuffer(__GLXclientState *cl, GLbyte *pc)
{
    if (!SwapFixed<xGLXDestroyPbufferReq>(cl->client, 1, 2))
        return BadLength;
    return __glXDisp_DestroyPbuffer(cl, pc);
}

int __glXDispSwap_DestroyGLXPbufferSGIX(__GLXclientState *cl, GLbyte *pc)
{
    if (!SwapFixed<xGLXDestroyGLXPbufferSGIXReq>(cl->client, 2, 4))
        return BadLength;
    return __glXDisp_DestroyGLXPbufferSGIX(cl, pc);
}

int __glXDispSwap_CreateWindow(__GLXclientState *cl, GLbyte *pc)
{
    auto *req = SwapAtLeast<xGLXCreateWindowReq>(cl->client, 1);
    if (!req)
        return BadLength;
    if (int rc = SwapPairs(cl->client, req, req->numAttribs))
        return rc;
    return __glXDisp_CreateWindow(cl, pc);
}

int __glXDispSwap_DestroyWindow(__GLXclientState *cl, GLbyte *pc)
{
    if (!SwapAtLeast<xGLXDestroyWindowReq>(cl->client, 1))
        return BadLength;
    return __glXDisp_DestroyWindow(cl, pc);
}

int __glXDispSwap_ChangeDrawableAttributes(__GLXclientState *cl, GLbyte *pc)
{
    auto *req = SwapAtLeast<xGLXChangeDrawableAttributesReq>(cl->client, 1);
    if (!req)
        return BadLength;
    if (int rc = SwapPairs(cl->client, req, req->numAttribs))
        return rc;
    return __glXDisp_ChangeDrawableAttributes(cl, pc);
}

int __glXDispSwap_ChangeDrawableAttributesSGIX(__GLXclientState *cl, GLbyte *pc)
{
    auto *req = SwapAtLeast<xGLXChangeDrawableAttributesSGIXReq>(cl->client, 2);
    if (!req)
        return BadLength;
    if (int rc = SwapPairs(cl->client, req, req->numAttribs))
        return rc;
    return __glXDisp_ChangeDrawableAttributesSGIX(cl, pc);
}

int __glXDispSwap_GetDrawableAttributes(__GLXclientState *cl, GLbyte *pc)
{
    if (!SwapAtLeast<xGLXGetDrawableAttributesReq>(cl->client, 1))
        return BadLength;
    return __glXDisp_GetDrawableAttributes(cl, pc);
}

int __glXDispSwap_GetDrawableAttributesSGIX(__GLXclientState *cl, GLbyte *pc)
{
    if (!SwapFixed<xGLXGetDrawableAttributesSGIXReq>(cl->client, 2, 4))
        return BadLength;
    return __glXDisp_GetDrawableAttributesSGIX(cl, pc);
}

// Acting on drawables.

int __glXDispSwap_SwapBuffers(__GLXclientState *cl, GLbyte *pc)
{
    if (!SwapFixed<xGLXSwapBuffersReq>(cl->client, 1, 3))
        return BadLength;
    return __glXDisp_SwapBuffers(cl, pc);
}

// Vendor-private: header (vendor code already swapped), tag, then the
// request's own words.
int __glXDispSwap_CopySubBufferMESA(__GLXclientState *cl, GLbyte *pc)
{
    ClientPtr client = cl->client;
    if (client->req_len != 8)
        return BadLength;
    auto *w = static_cast<uint32_t *>(client->requestBuffer);
    SwapLength(w);
    SwapRange(w, 2, 8);
    return __glXDisp_CopySubBufferMESA(cl, pc);
}

int __glXDispSwap_BindTexImageEXT(__GLXclientState *cl, GLbyte *pc)
{
    ClientPtr client = cl->client;
    if (client->req_len < 6)
        return BadLength;
    auto *w = static_cast<uint32_t *>(client->requestBuffer);
    SwapLength(w);
    SwapRange(w, 2, 6);
    uint32_t count = w[5];
    if (int rc = AttribListFits(client, count, 6))
        return rc;
    SwapWords(w + 6, 2 * (uint64_t)count);
    return __glXDisp_BindTexImageEXT(cl, pc);
}

int __glXDispSwap_ReleaseTexImageEXT(__GLXclientState *cl, GLbyte *pc)
{
    ClientPtr client = cl->client;
    if (client->req_len != 5)
        return BadLength;
    auto *w = static_cast<uint32_t *>(client->requestBuffer);
    SwapLength(w);
    SwapRange(w, 2, 5);
    return __glXDisp_ReleaseTexImageEXT(cl, pc);
}

// The interval request reads its header swapped itself.
int __glXDispSwap_SwapIntervalSGI(__GLXclientState *cl, GLbyte *pc)
{
    return DoSwapInterval(cl, pc, 1);
}
