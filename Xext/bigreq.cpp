// BIG-REQUESTS: a client switches its connection to the extended request
// length (a zero 16-bit length followed by a 32-bit one). The request
// reader does the framing and the dispatcher enforces maxBigRequestSize;
// this only sets the client's flag and tells it the limit.
#include <X11/Xproto.h>
#include <X11/extensions/bigreqsproto.h>

#include "byteorder.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "extension.h"
#include "extinit.h"
#include "opaque.h"
#include "os.h"

namespace {

// Serves both byte orders.
int ProcBigReqDispatch(ClientPtr client)
{
    auto *req = static_cast<xBigReqEnableReq *>(client->requestBuffer);
    if (client->swapped)
        req->length = ByteSwap16(req->length);
    if (client->minorOp != X_BigReqEnable)
        return BadRequest;
    if (!RequestSizeMatch<xBigReqEnableReq>(client))
        return BadLength;

    client->big_requests = TRUE;

    xBigReqEnableReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    rep.max_request_size = (CARD32)maxBigRequestSize;
    if (client->swapped) {
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
        rep.max_request_size = ByteSwap32(rep.max_request_size);
    }
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

}  // namespace

void BigReqExtensionInit(void)
{
    AddExtension(XBigReqExtensionName, XBigReqNumberEvents, XBigReqNumberErrors, ProcBigReqDispatch,
                 ProcBigReqDispatch, nullptr, StandardMinorOpcode);
}
