// XC-MISC: hands a client ranges and lists of the unused ids of its own id
// space, for clients that have run through the ids they allocate in order.
#include <cstdlib>

#include <X11/Xproto.h>
#include <X11/extensions/xcmiscproto.h>

#include "byteorder.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "extension.h"
#include "extinit.h"
#include "os.h"
#include "resource.h"

namespace {

int ProcXCMiscGetVersion(ClientPtr client)
{
    if (!RequestSizeMatch<xXCMiscGetVersionReq>(client))
        return BadLength;
    // The version the client announces does not change the answer.
    xXCMiscGetVersionReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    rep.majorVersion = XCMiscMajorVersion;
    rep.minorVersion = XCMiscMinorVersion;
    if (client->swapped) {
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
        rep.majorVersion = ByteSwap16(rep.majorVersion);
        rep.minorVersion = ByteSwap16(rep.minorVersion);
    }
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcXCMiscGetXIDRange(ClientPtr client)
{
    if (!RequestSizeMatch<xXCMiscGetXIDRangeReq>(client))
        return BadLength;
    XID min_id, max_id;
    GetXIDRange(client->index, FALSE, &min_id, &max_id);
    // With no id left the range is reported as 0 and 0, so start 0, count 1.
    xXCMiscGetXIDRangeReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    rep.start_id = (CARD32)min_id;
    rep.count = (CARD32)(max_id - min_id + 1);
    if (client->swapped) {
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
        rep.start_id = ByteSwap32(rep.start_id);
        rep.count = ByteSwap32(rep.count);
    }
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcXCMiscGetXIDList(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXCMiscGetXIDListReq>(client);
    if (!stuff)
        return BadLength;
    if (stuff->count >= 0x40000000u)
        return BadAlloc;
    // A client's id space holds RESOURCE_ID_MASK + 1 ids, so no answer is
    // longer than that, whatever count was asked for.
    unsigned int count = stuff->count;
    if (count > RESOURCE_ID_MASK + 1u)
        count = RESOURCE_ID_MASK + 1u;
    auto *pids = static_cast<XID *>(malloc((count ? count : 1) * sizeof(XID)));
    if (!pids)
        return BadAlloc;
    unsigned int found = GetXIDList(client, count, pids);

    xXCMiscGetXIDListReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = found;
    rep.count = found;
    // The ids go out as 32-bit values, whatever the width of XID.
    auto *wire = reinterpret_cast<CARD32 *>(pids);
    for (unsigned int i = 0; i < found; i++)
        wire[i] = SwapIf32(client->swapped, (CARD32)pids[i]);
    if (client->swapped) {
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
        rep.length = ByteSwap32(rep.length);
        rep.count = ByteSwap32(rep.count);
    }
    WriteToClient(client, sizeof(rep), &rep);
    if (found)
        WriteToClient(client, (int)(found * sizeof(CARD32)), wire);
    free(pids);
    return Success;
}

int ProcXCMiscDispatch(ClientPtr client)
{
    switch (client->minorOp) {
    case X_XCMiscGetVersion:
        return ProcXCMiscGetVersion(client);
    case X_XCMiscGetXIDRange:
        return ProcXCMiscGetXIDRange(client);
    case X_XCMiscGetXIDList:
        return ProcXCMiscGetXIDList(client);
    default:
        return BadRequest;
    }
}

// Swaps the length and the fields of each request after checking its exact
// length, then runs the native handler.
int SProcXCMiscDispatch(ClientPtr client)
{
    auto *req = static_cast<xReq *>(client->requestBuffer);
    req->length = ByteSwap16(req->length);
    switch (client->minorOp) {
    case X_XCMiscGetVersion: {
        auto *stuff = RequestSizeMatch<xXCMiscGetVersionReq>(client);
        if (!stuff)
            return BadLength;
        stuff->majorVersion = ByteSwap16(stuff->majorVersion);
        stuff->minorVersion = ByteSwap16(stuff->minorVersion);
        return ProcXCMiscGetVersion(client);
    }
    case X_XCMiscGetXIDRange:
        if (!RequestSizeMatch<xXCMiscGetXIDRangeReq>(client))
            return BadLength;
        return ProcXCMiscGetXIDRange(client);
    case X_XCMiscGetXIDList: {
        auto *stuff = RequestSizeMatch<xXCMiscGetXIDListReq>(client);
        if (!stuff)
            return BadLength;
        stuff->count = ByteSwap32(stuff->count);
        return ProcXCMiscGetXIDList(client);
    }
    default:
        return BadRequest;
    }
}

}  // namespace

void XCMiscExtensionInit(void)
{
    AddExtension(XCMiscExtensionName, 0, 0, ProcXCMiscDispatch, SProcXCMiscDispatch, nullptr,
                 StandardMinorOpcode);
}
