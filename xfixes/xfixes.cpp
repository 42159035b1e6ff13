// XFIXES: registration, the version each client announced, and the dispatch
// that refuses requests newer than that version.
#include "xfixesint.h"

#include "Xi/xibarriers.h"
#include "callback.h"
#include "extension.h"
#include "opaque.h"
#include "panoramiX.h"
#include "swaprep.h"
#include "xfixes.h"

DevPrivateKeyRec XFixesClientPrivateKeyRec;
int XFixesEventBase;
int XFixesErrorBase;

namespace {

constexpr CARD32 kServerMajor = 5;
constexpr CARD32 kServerMinor = 0;
constexpr int kRequests = 33;
// The highest minor opcode open to each announced major version.
constexpr int version_requests[] = {0, 4, 27, 28, 30, 32};

int ProcXFixesQueryVersion(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXFixesQueryVersionReq>(client);
    if (!stuff)
        return BadLength;
    xXFixesQueryVersionReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    // Packed in 32 bits, so a major of 32768 or more packs negative.
    const int32_t packed = (int32_t)((stuff->majorVersion << 16) | (stuff->minorVersion & 0xffff));
    if (packed > 0x4ffff) {
        rep.majorVersion = kServerMajor;
        rep.minorVersion = kServerMinor;
    } else {
        rep.majorVersion = stuff->majorVersion;
        rep.minorVersion = stuff->minorVersion;
    }
    XFixesClientRec *priv = GetXFixesClient(client);
    priv->major_version = rep.majorVersion;
    priv->minor_version = rep.minorVersion;
    if (client->swapped) {
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
        rep.majorVersion = ByteSwap32(rep.majorVersion);
        rep.minorVersion = ByteSwap32(rep.minorVersion);
    }
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int SProcXFixesQueryVersion(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXFixesQueryVersionReq>(client);
    if (!stuff)
        return BadLength;
    SwapField(stuff->majorVersion);
    SwapField(stuff->minorVersion);
    return ProcXFixesQueryVersion(client);
}

using Handler = int (*)(ClientPtr);

constexpr Handler ProcXFixesVector[kRequests] = {
    ProcXFixesQueryVersion,          ProcXFixesChangeSaveSet,
    ProcXFixesSelectSelectionInput,  ProcXFixesSelectCursorInput,
    ProcXFixesGetCursorImage,        ProcXFixesCreateRegion,
    ProcXFixesCreateRegionFromBitmap, ProcXFixesCreateRegionFromWindow,
    ProcXFixesCreateRegionFromGC,    ProcXFixesCreateRegionFromPicture,
    ProcXFixesDestroyRegion,         ProcXFixesSetRegion,
    ProcXFixesCopyRegion,            ProcXFixesCombineRegion,
    ProcXFixesCombineRegion,         ProcXFixesCombineRegion,
    ProcXFixesInvertRegion,          ProcXFixesTranslateRegion,
    ProcXFixesRegionExtents,         ProcXFixesFetchRegion,
    ProcXFixesSetGCClipRegion,       ProcXFixesSetWindowShapeRegion,
    ProcXFixesSetPictureClipRegion,  ProcXFixesSetCursorName,
    ProcXFixesGetCursorName,         ProcXFixesGetCursorImageAndName,
    ProcXFixesChangeCursor,          ProcXFixesChangeCursorByName,
    ProcXFixesExpandRegion,          ProcXFixesHideCursor,
    ProcXFixesShowCursor,            ProcXFixesCreatePointerBarrier,
    ProcXFixesDestroyPointerBarrier,
};

constexpr Handler SProcXFixesVector[kRequests] = {
    SProcXFixesQueryVersion,          SProcXFixesChangeSaveSet,
    SProcXFixesSelectSelectionInput,  SProcXFixesSelectCursorInput,
    SProcXFixesGetCursorImage,        SProcXFixesCreateRegion,
    SProcXFixesCreateRegionFromBitmap, SProcXFixesCreateRegionFromWindow,
    SProcXFixesCreateRegionFromGC,    SProcXFixesCreateRegionFromPicture,
    SProcXFixesDestroyRegion,         SProcXFixesSetRegion,
    SProcXFixesCopyRegion,            SProcXFixesCombineRegion,
    SProcXFixesCombineRegion,         SProcXFixesCombineRegion,
    SProcXFixesInvertRegion,          SProcXFixesTranslateRegion,
    SProcXFixesRegionExtents,         SProcXFixesFetchRegion,
    SProcXFixesSetGCClipRegion,       SProcXFixesSetWindowShapeRegion,
    SProcXFixesSetPictureClipRegion,  SProcXFixesSetCursorName,
    SProcXFixesGetCursorName,         SProcXFixesGetCursorImageAndName,
    SProcXFixesChangeCursor,          SProcXFixesChangeCursorByName,
    SProcXFixesExpandRegion,          SProcXFixesHideCursor,
    SProcXFixesShowCursor,            SProcXFixesCreatePointerBarrier,
    SProcXFixesDestroyPointerBarrier,
};

// The gate of both byte orders: a request newer than the version the client
// announced answers BadRequest, so a byte-swapped client is held to the same
// rule as a native one.
bool AdmittedByVersion(ClientPtr client)
{
    const CARD32 major = GetXFixesClient(client)->major_version;
    if (major > kServerMajor)
        return false;
    return client->minorOp <= version_requests[major];
}

int ProcXFixesDispatch(ClientPtr client)
{
    if (client->minorOp >= kRequests || !AdmittedByVersion(client))
        return BadRequest;
    return XFixesCallNative(client);
}

int SProcXFixesDispatch(ClientPtr client)
{
    if (client->minorOp >= kRequests || !AdmittedByVersion(client))
        return BadRequest;
    return SProcXFixesVector[client->minorOp](client);
}

void XFixesClientCallback(CallbackListPtr *, void *, void *data)
{
    auto *info = static_cast<NewClientInfoRec *>(data);
    XFixesClientRec *priv = GetXFixesClient(info->client);
    priv->major_version = 0;
    priv->minor_version = 0;
}

void XFixesResetProc(ExtensionEntry *)
{
    DeleteCallback(&ClientStateCallback, XFixesClientCallback, nullptr);
}

void SwapSelectionEvent(xEvent *from, xEvent *to)
{
    SXFixesSelectionNotifyEvent(reinterpret_cast<xXFixesSelectionNotifyEvent *>(from),
                                reinterpret_cast<xXFixesSelectionNotifyEvent *>(to));
}

void SwapCursorEvent(xEvent *from, xEvent *to)
{
    SXFixesCursorNotifyEvent(reinterpret_cast<xXFixesCursorNotifyEvent *>(from),
                             reinterpret_cast<xXFixesCursorNotifyEvent *>(to));
}

}  // namespace

// Setting a GC's clip or a window's shape reaches every screen's copy while
// the XINERAMA layer runs.
int XFixesCallNative(ClientPtr client)
{
    if (!noPanoramiXExtension && (client->minorOp == X_XFixesSetGCClipRegion ||
                                  client->minorOp == X_XFixesSetWindowShapeRegion))
        return PanoramiXFixesRequest(client, ProcXFixesVector[client->minorOp]);
    return ProcXFixesVector[client->minorOp](client);
}

void XFixesExtensionInit(void)
{
    if (!dixRegisterPrivateKey(&XFixesClientPrivateKeyRec, PRIVATE_CLIENT, sizeof(XFixesClientRec)))
        return;
    if (!AddCallback(&ClientStateCallback, XFixesClientCallback, nullptr))
        return;
    if (!XFixesSelectionInit() || !XFixesCursorInit() || !XFixesRegionInit())
        return;
    ExtensionEntry *ext =
        AddExtension(XFIXES_NAME, XFixesNumberEvents, XFixesNumberErrors, ProcXFixesDispatch,
                     SProcXFixesDispatch, XFixesResetProc, StandardMinorOpcode);
    if (!ext)
        return;
    XFixesEventBase = ext->eventBase;
    XFixesErrorBase = ext->errorBase;
    EventSwapVector[XFixesEventBase + XFixesSelectionNotify] = SwapSelectionEvent;
    EventSwapVector[XFixesEventBase + XFixesCursorNotify] = SwapCursorEvent;
    SetResourceTypeErrorValue(RegionResType, XFixesErrorBase + BadRegion);
    if (PointerBarrierType)
        SetResourceTypeErrorValue(PointerBarrierType, XFixesErrorBase + BadBarrier);
}
