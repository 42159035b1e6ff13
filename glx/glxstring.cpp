// What clients learn of this GLX and its GL: the version, the server
// strings, the GL strings (GetString), and what clients announce of their
// own GL library (ClientInfo, SetClientInfoARB, SetClientInfo2ARB).
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "glxserver.h"
#include "indirect_util.h"

#include "os.h"

const char GLXServerVendorName[] = "SGI";
const char GLServerVersion[] = "1.4";

char *__glXcombine_strings(const char *cext_string, const char *sext_string)
{
    std::string_view a = cext_string ? cext_string : "";
    std::string_view b = sext_string ? sext_string : "";
    // Walk the shorter list, search the longer.
    std::string_view shorter = a.size() <= b.size() ? a : b;
    std::string_view longer = a.size() <= b.size() ? b : a;

    auto *combo = static_cast<char *>(malloc(shorter.size() + 2));
    if (!combo)
        return nullptr;
    size_t out = 0;
    auto names = [](std::string_view list, auto &&fn) {
        size_t pos = 0;
        while (pos < list.size()) {
            size_t end = list.find(' ', pos);
            if (end == std::string_view::npos)
                end = list.size();
            if (end > pos && fn(list.substr(pos, end - pos)))
                return;
            pos = end + 1;
        }
    };
    names(shorter, [&](std::string_view name) {
        names(longer, [&](std::string_view other) {
            if (other != name)
                return false;
            memcpy(combo + out, name.data(), name.size());
            out += name.size();
            combo[out++] = ' ';
            return true;
        });
        return false;
    });
    combo[out] = '\0';
    return combo;
}

namespace {

// The reply of QueryServerString and QueryExtensionsString: n counts the
// string's NUL; the string goes out unchanged for either byte order.
int SendServerString(__GLXclientState *cl, const char *ptr)
{
    ClientPtr client = cl->client;
    size_t n = strlen(ptr) + 1;
    size_t length = bytes_to_int32(n);
    auto *buf = static_cast<char *>(calloc(length, 4));
    if (!buf)
        return BadAlloc;
    memcpy(buf, ptr, n);

    xGLXQueryServerStringReply reply = {};
    reply.type = X_Reply;
    reply.sequenceNumber = client->sequence;
    reply.length = (CARD32)length;
    reply.n = (CARD32)n;
    if (client->swapped) {
        reply.sequenceNumber = ByteSwap16(reply.sequenceNumber);
        reply.length = ByteSwap32(reply.length);
        reply.n = ByteSwap32(reply.n);
    }
    WriteToClient(client, sz_xGLXQueryServerStringReply, &reply);
    WriteToClient(client, (int)(length * 4), buf);
    free(buf);
    return Success;
}

int DoQueryVersion(__GLXclientState *cl)
{
    ClientPtr client = cl->client;
    if (client->req_len != sz_xGLXQueryVersionReq / 4)
        return BadLength;
    xGLXQueryVersionReply reply = {};
    reply.type = X_Reply;
    reply.sequenceNumber = client->sequence;
    reply.majorVersion = glxMajorVersion;
    reply.minorVersion = glxMinorVersion;
    if (client->swapped) {
        reply.sequenceNumber = ByteSwap16(reply.sequenceNumber);
        reply.majorVersion = ByteSwap32(reply.majorVersion);
        reply.minorVersion = ByteSwap32(reply.minorVersion);
    }
    WriteToClient(client, sz_xGLXQueryVersionReply, &reply);
    return Success;
}

int DoQueryServerString(__GLXclientState *cl, GLbyte *pc)
{
    ClientPtr client = cl->client;
    if (client->req_len != sz_xGLXQueryServerStringReq / 4)
        return BadLength;
    auto *req = reinterpret_cast<xGLXQueryServerStringReq *>(pc);
    if (client->swapped) {
        glxSwap32(&req->screen);
        glxSwap32(&req->name);
    }
    __GLXscreen *pGlxScreen;
    int err = BadValue;
    if (!validGlxScreen(client, (int)req->screen, &pGlxScreen, &err))
        return err;

    char version[16];
    const char *ptr;
    switch (req->name) {
    case GLX_VENDOR:
        ptr = GLXServerVendorName;
        break;
    case GLX_VERSION:
        snprintf(version, sizeof(version), "%d.%d", glxMajorVersion, glxMinorVersion);
        ptr = version;
        break;
    case GLX_EXTENSIONS:
        ptr = pGlxScreen->GLXextensions ? pGlxScreen->GLXextensions : "";
        break;
    default:
        return BadValue;
    }
    return SendServerString(cl, ptr);
}

int DoQueryExtensionsString(__GLXclientState *cl, GLbyte *pc)
{
    ClientPtr client = cl->client;
    if (client->req_len != sz_xGLXQueryExtensionsStringReq / 4)
        return BadLength;
    auto *req = reinterpret_cast<xGLXQueryExtensionsStringReq *>(pc);
    if (client->swapped)
        glxSwap32(&req->screen);
    __GLXscreen *pGlxScreen;
    int err = BadValue;
    if (!validGlxScreen(client, (int)req->screen, &pGlxScreen, &err))
        return err;
    return SendServerString(cl, pGlxScreen->GLXextensions ? pGlxScreen->GLXextensions : "");
}

// Replaces the client's announced GL extensions with a copy of text (up to
// its NUL, which the caller found inside the request).
int StoreClientExtensions(__GLXclientState *cl, const char *text)
{
    char *copy = strdup(text);
    if (!copy)
        return BadAlloc;
    free(cl->GLClientextensions);
    cl->GLClientextensions = copy;
    return Success;
}

int DoClientInfo(__GLXclientState *cl, GLbyte *pc)
{
    ClientPtr client = cl->client;
    if (client->req_len < sz_xGLXClientInfoReq / 4)
        return BadLength;
    // The request's bytes after its header must hold the string's NUL.
    size_t size = (size_t)client->req_len * 4 - sz_xGLXClientInfoReq;
    const char *text = reinterpret_cast<const char *>(pc) + sz_xGLXClientInfoReq;
    if (!memchr(text, '\0', size))
        return BadLength;
    return StoreClientExtensions(cl, text);
}

int64_t Pad4(int64_t n)
{
    return (n + 3) & ~int64_t(3);
}

// SetClientInfoARB (8-byte version entries) and SetClientInfo2ARB (12).
int set_client_info(__GLXclientState *cl, xGLXSetClientInfoARBReq *req, unsigned bytes_per_version)
{
    int64_t numVersions = (int32_t)req->numVersions;
    int64_t glBytes = (int32_t)req->numGLExtensionBytes;
    int64_t glxBytes = (int32_t)req->numGLXExtensionBytes;
    if (numVersions < 0 || glBytes < 0 || glxBytes < 0)
        return BadLength;
    int64_t size = sz_xGLXSetClientInfoARBReq + numVersions * bytes_per_version + Pad4(glBytes) +
                   Pad4(glxBytes);
    if (size > INT_MAX || req->length != size / 4 || size % 4 != 0)
        return BadLength;

    const char *gl = reinterpret_cast<const char *>(req) + sz_xGLXSetClientInfoARBReq +
                     numVersions * bytes_per_version;
    const char *glx = gl + Pad4(glBytes);
    if (glBytes && !memchr(gl, '\0', Pad4(glBytes)))
        return BadLength;
    if (glxBytes && !memchr(glx, '\0', Pad4(glxBytes)))
        return BadLength;
    // With no GL string the text there is the GLX string; with neither,
    // nothing lies there and the list is empty.
    return StoreClientExtensions(cl, (glBytes || glxBytes) ? gl : "");
}

int DoSetClientInfo(__GLXclientState *cl, GLbyte *pc, unsigned bytes_per_version)
{
    ClientPtr client = cl->client;
    if (client->req_len < sz_xGLXSetClientInfoARBReq / 4)
        return BadLength;
    auto *req = reinterpret_cast<xGLXSetClientInfoARBReq *>(pc);
    if (client->swapped) {
        glxSwap16(&req->length);
        glxSwap32(&req->major);
        glxSwap32(&req->minor);
        glxSwap32(&req->numVersions);
        glxSwap32(&req->numGLExtensionBytes);
        glxSwap32(&req->numGLXExtensionBytes);
    }
    return set_client_info(cl, req, bytes_per_version);
}

}  // namespace

int __glXDisp_QueryVersion(__GLXclientState *cl, GLbyte *)
{
    return DoQueryVersion(cl);
}

int __glXDispSwap_QueryVersion(__GLXclientState *cl, GLbyte *)
{
    return DoQueryVersion(cl);
}

int __glXDisp_QueryServerString(__GLXclientState *cl, GLbyte *pc)
{
    return DoQueryServerString(cl, pc);
}

int __glXDispSwap_QueryServerString(__GLXclientState *cl, GLbyte *pc)
{
    return DoQueryServerString(cl, pc);
}

int __glXDisp_QueryExtensionsString(__GLXclientState *cl, GLbyte *pc)
{
    return DoQueryExtensionsString(cl, pc);
}

int __glXDispSwap_QueryExtensionsString(__GLXclientState *cl, GLbyte *pc)
{
    return DoQueryExtensionsString(cl, pc);
}

int __glXDisp_ClientInfo(__GLXclientState *cl, GLbyte *pc)
{
    return DoClientInfo(cl, pc);
}

int __glXDispSwap_ClientInfo(__GLXclientState *cl, GLbyte *pc)
{
    // Only the string is used, and it has no byte order.
    return DoClientInfo(cl, pc);
}

int __glXDisp_SetClientInfoARB(__GLXclientState *cl, GLbyte *pc)
{
    return DoSetClientInfo(cl, pc, 8);
}

int __glXDispSwap_SetClientInfoARB(__GLXclientState *cl, GLbyte *pc)
{
    return DoSetClientInfo(cl, pc, 8);
}

int __glXDisp_SetClientInfo2ARB(__GLXclientState *cl, GLbyte *pc)
{
    return DoSetClientInfo(cl, pc, 12);
}

int __glXDispSwap_SetClientInfo2ARB(__GLXclientState *cl, GLbyte *pc)
{
    return DoSetClientInfo(cl, pc, 12);
}

// GetString, single command 129: the GL's strings as indirect rendering
// carries them.
int DoGetString(__GLXclientState *cl, GLbyte *pc, GLboolean need_swap)
{
    ClientPtr client = cl->client;
    if (client->req_len != (sz_xGLXSingleReq + 4) / 4)
        return BadLength;
    auto *req = reinterpret_cast<xGLXSingleReq *>(pc);
    GLbyte *params = pc + sz_xGLXSingleReq;
    if (need_swap) {
        glxSwap32(&req->contextTag);
        glxSwap32(params);
    }
    int error;
    __GLXcontext *cx = __glXForceCurrent(cl, req->contextTag, &error);
    if (!cx)
        return error;

    GLenum name;
    memcpy(&name, params, 4);
    const char *string = reinterpret_cast<const char *>(reinterpret_cast<const GLubyte *(*)(GLenum)>(__glGetProcAddress("glGetString"))(name));
    if (!string)
        string = "";

    char *owned = nullptr;
    if (name == GL_EXTENSIONS) {
        char *both = __glXcombine_strings(string, cl->GLClientextensions);
        if (both) {
            owned = __glXcombine_strings(both, cx->pGlxScreen ? cx->pGlxScreen->GLextensions
                                                              : nullptr);
            free(both);
        }
        string = owned ? owned : "";
    } else if (name == GL_VERSION && strtod(string, nullptr) > strtod(GLServerVersion, nullptr)) {
        if (asprintf(&owned, "%s (%s)", GLServerVersion, string) < 0)
            owned = nullptr;
        string = owned ? owned : GLServerVersion;
    }

    size_t length = strlen(string) + 1;
    xGLXSingleReply reply = {};
    reply.type = X_Reply;
    reply.sequenceNumber = client->sequence;
    reply.length = (CARD32)bytes_to_int32(length);
    reply.size = (CARD32)length;
    if (need_swap) {
        reply.sequenceNumber = ByteSwap16(reply.sequenceNumber);
        reply.length = ByteSwap32(reply.length);
        reply.size = ByteSwap32(reply.size);
    }
    WriteToClient(client, sz_xGLXSingleReply, &reply);
    WriteToClient(client, (int)length, string);
    free(owned);
    return Success;
}

int __glXDisp_GetString(__GLXclientState *cl, GLbyte *pc)
{
    return DoGetString(cl, pc, GL_FALSE);
}

int __glXDispSwap_GetString(__GLXclientState *cl, GLbyte *pc)
{
    return DoGetString(cl, pc, GL_TRUE);
}
