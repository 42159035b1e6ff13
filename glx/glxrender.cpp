// How GL commands are taken apart: the opcode lookup in the decode trees,
// the Render loop over packed rendering commands, the reassembly of
// RenderLarge series, and the VendorPrivate requests.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "glxguard.h"
#include "glxserver.h"
#include "indirect_table.h"

namespace {

// Function index of opcode in the table's tree, or -1.
int64_t get_decode_index(const __glXDispatchInfo *info, uint32_t opcode)
{
    int remaining = info->bits;
    if (remaining < 32 && (opcode >> remaining) != 0)
        return -1;
    int64_t index = 0;
    for (;;) {
        int n = (int)info->dispatch_tree[index];
        int next_remaining = remaining - n;
        if (n < 0 || next_remaining < 0)
            return -1;
        uint32_t child = (opcode >> next_remaining) & ((1u << n) - 1);
        int64_t value = info->dispatch_tree[index + 1 + child];
        if (value == EMPTY_LEAF)
            return -1;
        if (value <= 0)
            return -value + (opcode & ((1u << next_remaining) - 1));
        index = value;
        remaining = next_remaining;
        if (remaining == 0)
            return -1;
    }
}

// n rounded up to 4, or -1 when negative or when the rounding overflows.
int64_t safe_pad(int64_t n)
{
    if (n < 0 || n > INT_MAX - 3)
        return -1;
    return (n + 3) & ~int64_t(3);
}

// Fixed plus variable size, rounded up to 4; -1 when either is negative or
// the sum leaves the signed 32-bit range (with room for the padding).
int64_t command_size(int fixed, int variable)
{
    if (fixed < 0 || variable < 0)
        return -1;
    return safe_pad((int64_t)fixed + variable);
}

// Data bytes one RenderLarge request can carry (its length field is 16 bits).
constexpr int64_t kMaxLargePiece = 0xFFFF * 4 - sz_xGLXRenderLargeReq;

// Grows the client's large-command buffer to hold needed bytes, doubling up
// to the command's total: the buffer follows the pieces that arrived, not
// the total a first piece declares.
bool GrowLarge(__GLXclientState *cl, int64_t needed, int64_t total)
{
    if (cl->largeCmdBufSize >= needed)
        return true;
    int64_t size = std::min(total, std::max(needed, int64_t(cl->largeCmdBufSize) * 2));
    auto *grown = static_cast<GLbyte *>(realloc(cl->largeCmdBuf, size_t(size)));
    if (!grown)
        return false;
    cl->largeCmdBuf = grown;
    cl->largeCmdBufSize = GLint(size);
    return true;
}

struct RenderHeader {
    CARD16 length;
    CARD16 opcode;
};

struct RenderLargeHeader {
    CARD32 length;
    CARD32 opcode;
};

}  // namespace

__GLXdispatchAnyProcPtr __glXGetProtocolDecodeFunction(const __glXDispatchInfo *dispatch_info,
                                                       int opcode, int swapped_version)
{
    int64_t index = get_decode_index(dispatch_info, (uint32_t)opcode);
    if (index < 0)
        return nullptr;
    return dispatch_info->dispatch_functions[index][swapped_version ? 1 : 0];
}

int __glXGetProtocolSizeData(const __glXDispatchInfo *dispatch_info, int opcode,
                             __GLXrenderSizeData *data)
{
    if (!dispatch_info->size_table)
        return -1;
    int64_t index = get_decode_index(dispatch_info, (uint32_t)opcode);
    if (index < 0)
        return -1;
    const int32_t *entry = dispatch_info->size_table[index];
    if (entry[0] == 0)
        return -1;
    data->bytes = entry[0];
    data->varsize = entry[1] < 0 ? nullptr : dispatch_info->size_func_table[entry[1]];
    return 0;
}

int __glXDisp_Render(__GLXclientState *cl, GLbyte *pc)
{
    ClientPtr client = cl->client;
    if (client->req_len < 2)
        return BadLength;
    auto *req = reinterpret_cast<xGLXRenderReq *>(pc);
    if (client->swapped) {
        glxSwap16(&req->length);
        glxSwap32(&req->contextTag);
    }

    int error;
    __GLXcontext *glxc = __glXForceCurrent(cl, req->contextTag, &error);
    if (!glxc)
        return error;

    // The command area is measured by the request's own length field, so a
    // big request (field 0) carries no command.
    int left = (req->length << 2) - sz_xGLXRenderReq;
    pc += sz_xGLXRenderReq;
    int commandsDone = 0;
    glxGuardStartRequest();
    if (left > 0 && left < (int)sizeof(RenderHeader))
        return BadLength;
    while (left > 0) {
        auto *hdr = reinterpret_cast<RenderHeader *>(pc);
        if (client->swapped) {
            glxSwap16(&hdr->length);
            glxSwap16(&hdr->opcode);
        }
        int cmdlen = hdr->length;
        int opcode = hdr->opcode;
        if (left < cmdlen)
            return BadLength;

        __GLXrenderSizeData entry;
        int err = __glXGetProtocolSizeData(&Render_dispatch_info, opcode, &entry);
        auto proc = reinterpret_cast<__GLXdispatchRenderProcPtr>(
            __glXGetProtocolDecodeFunction(&Render_dispatch_info, opcode, client->swapped));
        if (err < 0 || !proc) {
            client->errorValue = commandsDone;
            return __glXError(GLXBadRenderRequest);
        }
        if (cmdlen < entry.bytes)
            return BadLength;
        int extra = entry.varsize ? entry.varsize(pc + sizeof(RenderHeader), client->swapped,
                                                  left - (int)sizeof(RenderHeader))
                                  : 0;
        if (extra < 0)
            return BadLength;
        if (command_size(entry.bytes, extra) != cmdlen)
            return BadLength;

        left -= cmdlen;
        proc(pc + sizeof(RenderHeader));
        glxGuardNoteCommand(cmdlen);
        pc += cmdlen;
        commandsDone++;
        if (left > 0 && left < (int)sizeof(RenderHeader))
            return BadLength;
    }

    glxc->hasUnflushedCommands = GL_TRUE;
    return Success;
}

int __glXDisp_RenderLarge(__GLXclientState *cl, GLbyte *pc)
{
    ClientPtr client = cl->client;
    if (client->req_len < sz_xGLXRenderLargeReq / 4)
        return BadLength;
    auto *req = reinterpret_cast<xGLXRenderLargeReq *>(pc);
    if (client->swapped) {
        glxSwap16(&req->length);
        glxSwap32(&req->contextTag);
        glxSwap32(&req->dataBytes);
        glxSwap16(&req->requestNumber);
        glxSwap16(&req->requestTotal);
    }

    int error;
    __GLXcontext *glxc = __glXForceCurrent(cl, req->contextTag, &error);
    if (!glxc) {
        __glXResetLargeCommandStatus(cl);
        return error;
    }

    int64_t dataBytes = (int32_t)req->dataBytes;
    if (dataBytes < 0 || dataBytes > INT_MAX - 3)
        return BadLength;
    if ((int64_t)req->length << 2 != safe_pad(dataBytes) + sz_xGLXRenderLargeReq) {
        client->errorValue = req->length;
        __glXResetLargeCommandStatus(cl);
        return BadLength;
    }
    GLbyte *data = pc + sz_xGLXRenderLargeReq;

    if (cl->largeCmdRequestsSoFar == 0) {
        // The first request of a series: check the whole command's size
        // from its header and fixed part, then keep the piece.
        if (req->requestNumber != 1) {
            client->errorValue = req->requestNumber;
            return __glXError(GLXBadLargeRequest);
        }
        if (dataBytes < (int64_t)sizeof(RenderLargeHeader))
            return BadLength;
        auto *hdr = reinterpret_cast<RenderLargeHeader *>(data);
        if (client->swapped) {
            glxSwap32(&hdr->length);
            glxSwap32(&hdr->opcode);
        }
        int64_t padded = safe_pad((int32_t)hdr->length);
        int opcode = hdr->opcode & 0xffff;

        __GLXrenderSizeData entry;
        if (__glXGetProtocolSizeData(&Render_dispatch_info, opcode, &entry) < 0) {
            client->errorValue = opcode;
            return __glXError(GLXBadLargeRequest);
        }
        int extra = 0;
        if (entry.varsize) {
            // The size rule reads the command's fixed part, which must lie
            // in this first piece.
            if (dataBytes < (int64_t)entry.bytes + 4)
                return BadLength;
            extra = entry.varsize(data + sizeof(RenderLargeHeader), client->swapped,
                                  (req->length << 2) - 24);
            if (extra < 0)
                return BadLength;
        }
        // The size table counts a 4-byte header; the large header has 8.
        int64_t total = entry.bytes < 0 ? -1 : command_size(entry.bytes + 4, extra);
        if (total < 0 || padded != total)
            return BadLength;
        // The piece may not carry more than the whole command, nor the
        // series more than its requests can.
        if (dataBytes > padded || padded > int64_t(req->requestTotal) * kMaxLargePiece)
            return BadLength;

        if (!GrowLarge(cl, dataBytes, padded))
            return BadAlloc;
        memcpy(cl->largeCmdBuf, data, dataBytes);
        cl->largeCmdBytesSoFar = (GLint)dataBytes;
        cl->largeCmdBytesTotal = (GLint)padded;
        cl->largeCmdRequestsSoFar = 1;
        cl->largeCmdRequestsTotal = req->requestTotal;
        return Success;
    }

    // A following request: it must continue the series exactly.
    if (req->requestNumber != cl->largeCmdRequestsSoFar + 1) {
        client->errorValue = req->requestNumber;
        __glXResetLargeCommandStatus(cl);
        return __glXError(GLXBadLargeRequest);
    }
    if (req->requestTotal != cl->largeCmdRequestsTotal) {
        client->errorValue = req->requestTotal;
        __glXResetLargeCommandStatus(cl);
        return __glXError(GLXBadLargeRequest);
    }
    if (cl->largeCmdBytesSoFar < 0 ||
        (int64_t)cl->largeCmdBytesSoFar + dataBytes > cl->largeCmdBytesTotal) {
        client->errorValue = (CARD32)dataBytes;
        __glXResetLargeCommandStatus(cl);
        return __glXError(GLXBadLargeRequest);
    }
    if (!GrowLarge(cl, int64_t(cl->largeCmdBytesSoFar) + dataBytes, cl->largeCmdBytesTotal)) {
        __glXResetLargeCommandStatus(cl);
        return BadAlloc;
    }
    memcpy(cl->largeCmdBuf + cl->largeCmdBytesSoFar, data, dataBytes);
    cl->largeCmdRequestsSoFar++;
    cl->largeCmdBytesSoFar += (GLint)dataBytes;
    if (req->requestNumber < cl->largeCmdRequestsTotal)
        return Success;

    // The last piece: the pieces must add up to the command.
    if (safe_pad(cl->largeCmdBytesSoFar) != cl->largeCmdBytesTotal) {
        client->errorValue = (CARD32)dataBytes;
        __glXResetLargeCommandStatus(cl);
        return __glXError(GLXBadLargeRequest);
    }
    if (!GrowLarge(cl, cl->largeCmdBytesTotal, cl->largeCmdBytesTotal)) {
        __glXResetLargeCommandStatus(cl);
        return BadAlloc;
    }
    memset(cl->largeCmdBuf + cl->largeCmdBytesSoFar, 0,
           cl->largeCmdBytesTotal - cl->largeCmdBytesSoFar);
    auto *hdr = reinterpret_cast<RenderLargeHeader *>(cl->largeCmdBuf);
    int opcode = hdr->opcode & 0xffff;
    auto proc = reinterpret_cast<__GLXdispatchRenderProcPtr>(
        __glXGetProtocolDecodeFunction(&Render_dispatch_info, opcode, client->swapped));
    if (!proc) {
        client->errorValue = opcode;
        return __glXError(GLXBadLargeRequest);
    }
    glxGuardStartRequest();
    proc(cl->largeCmdBuf + sizeof(RenderLargeHeader));
    glxGuardNoteCommand(cl->largeCmdBytesTotal);
    glxc->hasUnflushedCommands = GL_TRUE;
    __glXResetLargeCommandStatus(cl);
    return Success;
}

int __glXDispSwap_Render(__GLXclientState *cl, GLbyte *pc) { return __glXDisp_Render(cl, pc); }

int __glXDispSwap_RenderLarge(__GLXclientState *cl, GLbyte *pc)
{
    return __glXDisp_RenderLarge(cl, pc);
}

namespace {

int DoVendorPrivate(__GLXclientState *cl, GLbyte *pc, bool swapped)
{
    ClientPtr client = cl->client;
    if (client->req_len < sz_xGLXVendorPrivateReq / 4)
        return BadLength;
    auto *req = reinterpret_cast<xGLXVendorPrivateReq *>(pc);
    if (swapped)
        glxSwap32(&req->vendorCode);
    CARD32 vendorcode = req->vendorCode;
    auto proc = reinterpret_cast<__GLXdispatchVendorPrivProcPtr>(
        __glXGetProtocolDecodeFunction(&VendorPriv_dispatch_info, (int)vendorcode, swapped));
    if (!proc) {
        client->errorValue = vendorcode;
        return __glXError(GLXUnsupportedPrivateRequest);
    }
    return proc(cl, pc);
}

}  // namespace

int __glXDisp_VendorPrivate(__GLXclientState *cl, GLbyte *pc)
{
    return DoVendorPrivate(cl, pc, false);
}

int __glXDisp_VendorPrivateWithReply(__GLXclientState *cl, GLbyte *pc)
{
    return DoVendorPrivate(cl, pc, false);
}

int __glXDispSwap_VendorPrivate(__GLXclientState *cl, GLbyte *pc)
{
    return DoVendorPrivate(cl, pc, true);
}

int __glXDispSwap_VendorPrivateWithReply(__GLXclientState *cl, GLbyte *pc)
{
    return DoVendorPrivate(cl, pc, true);
}
