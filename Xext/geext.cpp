// The Generic Event Extension: the GEQueryVersion request with its per-client
// version record, the generic event header, and the table of swappers that
// converts other extensions' generic events for byte-swapped clients.
#include "geext.h"

#include <cstring>
#include <iterator>

#include <X11/extensions/geproto.h>

#include "byteorder.h"
#include "callback.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "extension.h"
#include "extinit.h"
#include "os.h"
#include "privates.h"
#include "swaprep.h"

namespace {

// The version a client announced in its last GEQueryVersion; 0.0 before
// and after every change of the client's state.
struct GEClientInfo {
    int32_t major_version;
    int32_t minor_version;
};

DevPrivateKeyRec GEClientPrivateKeyRec;

GEClientInfo *GEGetClient(ClientPtr client)
{
    return static_cast<GEClientInfo *>(
        dixLookupPrivate(&client->devPrivates, &GEClientPrivateKeyRec));
}

// One slot per major opcode masked with 0x7f: extension opcodes run from
// 128 to 255, so no two extensions share a slot.
struct GEExtension {
    GEEventSwapPtr evswap;
};
GEExtension GEExtensions[128];

// The highest minor opcode open to a client, by the major version it
// announced.
constexpr int version_requests[] = {
    X_GEQueryVersion,  // before any query
    X_GEQueryVersion,  // 1.x
};

int ProcGEQueryVersion(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xGEQueryVersionReq>(client);
    if (!stuff)
        return BadLength;
    GEClientInfo *info = GEGetClient(client);
    info->major_version = stuff->majorVersion;
    info->minor_version = stuff->minorVersion;

    xGEQueryVersionReply rep{};
    rep.repType = X_Reply;
    rep.RepType = X_GEQueryVersion;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    rep.majorVersion = GE_MAJOR;
    rep.minorVersion = GE_MINOR;
    if (client->swapped) {
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
        rep.majorVersion = ByteSwap16(rep.majorVersion);
        rep.minorVersion = ByteSwap16(rep.minorVersion);
    }
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int SProcGEQueryVersion(ClientPtr client)
{
    auto *req = static_cast<xGEQueryVersionReq *>(client->requestBuffer);
    req->length = ByteSwap16(req->length);
    auto *stuff = RequestSizeMatch<xGEQueryVersionReq>(client);
    if (!stuff)
        return BadLength;
    stuff->majorVersion = ByteSwap16(stuff->majorVersion);
    stuff->minorVersion = ByteSwap16(stuff->minorVersion);
    return ProcGEQueryVersion(client);
}

constexpr int (*ProcGEVector[])(ClientPtr) = {ProcGEQueryVersion};
constexpr int (*SProcGEVector[])(ClientPtr) = {SProcGEQueryVersion};

// Requests newer than the version the client announced answer Request, and
// so does every request of a client that announced a major version this
// server does not know.
int ProcGEDispatch(ClientPtr client)
{
    auto major = (uint32_t)GEGetClient(client)->major_version;
    if (major >= std::size(version_requests))
        return BadRequest;
    if (client->minorOp > version_requests[major])
        return BadRequest;
    return ProcGEVector[client->minorOp](client);
}

// The byte-swapped path has no version gate.
int SProcGEDispatch(ClientPtr client)
{
    if (client->minorOp >= std::size(SProcGEVector))
        return BadRequest;
    return SProcGEVector[client->minorOp](client);
}

void GEClientCallback(CallbackListPtr *, void *, void *callData)
{
    ClientPtr client = static_cast<NewClientInfoRec *>(callData)->client;
    GEClientInfo *info = GEGetClient(client);
    info->major_version = 0;
    info->minor_version = 0;
}

void GEResetProc(ExtensionEntry *)
{
    DeleteCallback(&ClientStateCallback, GEClientCallback, nullptr);
    EventSwapVector[GenericEvent] = NotImplemented;
}

}  // namespace

void SGEGenericEvent(xEvent *from, xEvent *to)
{
    auto *gefrom = reinterpret_cast<xGenericEvent *>(from);
    auto *geto = reinterpret_cast<xGenericEvent *>(to);
    GEEventSwapPtr evswap = GEExtensions[gefrom->extension & 0x7f].evswap;
    if (evswap) {
        evswap(gefrom, geto);
        return;
    }
    // No swapper: the event goes out as it stands rather than as whatever
    // the destination held before.
    memcpy(to, from, sizeof(xEvent) + 4 * (size_t)gefrom->length);
}

void GERegisterExtension(int extension, GEEventSwapPtr evswap)
{
    GEExtensions[extension & 0x7f].evswap = evswap;
}

void GEInitEvent(xGenericEvent *ev, int extension)
{
    ev->type = GenericEvent;
    ev->extension = (CARD8)extension;
    ev->length = 0;
}

void GEExtensionInit(void)
{
    if (!dixRegisterPrivateKey(&GEClientPrivateKeyRec, PRIVATE_CLIENT, sizeof(GEClientInfo)))
        FatalError("GEExtensionInit: GE private request failed.\n");
    if (!AddCallback(&ClientStateCallback, GEClientCallback, nullptr))
        FatalError("GEExtensionInit: register client callback failed.\n");
    if (!AddExtension(GE_NAME, GENumberEvents, GENumberErrors, ProcGEDispatch, SProcGEDispatch,
                      GEResetProc, StandardMinorOpcode))
        FatalError("GEInit: AddExtensions failed.\n");
    memset(GEExtensions, 0, sizeof(GEExtensions));
    EventSwapVector[GenericEvent] = SGEGenericEvent;
}
