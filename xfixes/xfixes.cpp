// XFIXES: registration, the version each client announced, and the dispatch
// that refuses requests newer than that version.
#include "xfixesint.h"

#include <array>

#include "Xi/xibarriers.h"
#include "callback.h"
#include "extension.h"
#include "opaque.h"
#include "panoramiX.h"
#include "swaprep.h"
#include "swapreq.h"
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

// The multi-byte fields of each request that a byte-swapped client sends.
#define F(T, m) WIRE_FIELD(xXFixes##T##Req, m)
constexpr std::array<WireField, 0> kNoFields{};
constexpr std::array kQueryVersion = {F(QueryVersion, majorVersion), F(QueryVersion, minorVersion)};
constexpr std::array kChangeSaveSet = {F(ChangeSaveSet, window)};
constexpr std::array kSelectSelectionInput = {F(SelectSelectionInput, window),
                                              F(SelectSelectionInput, selection),
                                              F(SelectSelectionInput, eventMask)};
constexpr std::array kSelectCursorInput = {F(SelectCursorInput, window),
                                           F(SelectCursorInput, eventMask)};
constexpr std::array kFromBitmap = {F(CreateRegionFromBitmap, region),
                                    F(CreateRegionFromBitmap, bitmap)};
constexpr std::array kFromWindow = {F(CreateRegionFromWindow, region),
                                    F(CreateRegionFromWindow, window)};
constexpr std::array kFromGC = {F(CreateRegionFromGC, region), F(CreateRegionFromGC, gc)};
constexpr std::array kFromPicture = {F(CreateRegionFromPicture, region),
                                     F(CreateRegionFromPicture, picture)};
constexpr std::array kDestroyRegion = {F(DestroyRegion, region)};
constexpr std::array kCopyRegion = {F(CopyRegion, source), F(CopyRegion, destination)};
constexpr std::array kCombineRegion = {F(CombineRegion, source1), F(CombineRegion, source2),
                                       F(CombineRegion, destination)};
constexpr std::array kInvertRegion = {F(InvertRegion, source), F(InvertRegion, x),
                                      F(InvertRegion, y),      F(InvertRegion, width),
                                      F(InvertRegion, height), F(InvertRegion, destination)};
constexpr std::array kTranslateRegion = {F(TranslateRegion, region), F(TranslateRegion, dx),
                                         F(TranslateRegion, dy)};
constexpr std::array kRegionExtents = {F(RegionExtents, source), F(RegionExtents, destination)};
constexpr std::array kFetchRegion = {F(FetchRegion, region)};
constexpr std::array kSetGCClipRegion = {F(SetGCClipRegion, gc), F(SetGCClipRegion, region),
                                         F(SetGCClipRegion, xOrigin), F(SetGCClipRegion, yOrigin)};
constexpr std::array kSetWindowShapeRegion = {
    F(SetWindowShapeRegion, dest), F(SetWindowShapeRegion, xOff), F(SetWindowShapeRegion, yOff),
    F(SetWindowShapeRegion, region)};
constexpr std::array kSetPictureClipRegion = {
    F(SetPictureClipRegion, picture), F(SetPictureClipRegion, region),
    F(SetPictureClipRegion, xOrigin), F(SetPictureClipRegion, yOrigin)};
constexpr std::array kSetCursorName = {F(SetCursorName, cursor), F(SetCursorName, nbytes)};
constexpr std::array kGetCursorName = {F(GetCursorName, cursor)};
constexpr std::array kChangeCursor = {F(ChangeCursor, source), F(ChangeCursor, destination)};
constexpr std::array kChangeCursorByName = {F(ChangeCursorByName, source),
                                            F(ChangeCursorByName, nbytes)};
constexpr std::array kExpandRegion = {F(ExpandRegion, source), F(ExpandRegion, destination),
                                      F(ExpandRegion, left),   F(ExpandRegion, right),
                                      F(ExpandRegion, top),    F(ExpandRegion, bottom)};
constexpr std::array kHideCursor = {F(HideCursor, window)};
constexpr std::array kShowCursor = {F(ShowCursor, window)};
constexpr std::array kDestroyPointerBarrier = {F(DestroyPointerBarrier, barrier)};
#undef F

// A request of exactly its size, or (AtLeast) of at least its size with its
// handler checking the rest: the fields swapped, then the native handler of
// the opcode.
template <class Req, const auto &Fields>
constexpr Handler Fixed = SwapFixedRequest<Req, Fields, XFixesCallNative>;
template <class Req, const auto &Fields>
constexpr Handler AtLeast = SwapAtLeastRequest<Req, Fields, XFixesCallNative>;

constexpr Handler SProcXFixesVector[kRequests] = {
    Fixed<xXFixesQueryVersionReq, kQueryVersion>,
    AtLeast<xXFixesChangeSaveSetReq, kChangeSaveSet>,
    Fixed<xXFixesSelectSelectionInputReq, kSelectSelectionInput>,
    Fixed<xXFixesSelectCursorInputReq, kSelectCursorInput>,
    Fixed<xXFixesGetCursorImageReq, kNoFields>,
    SProcXFixesRegionAndRects,  // CreateRegion
    Fixed<xXFixesCreateRegionFromBitmapReq, kFromBitmap>,
    Fixed<xXFixesCreateRegionFromWindowReq, kFromWindow>,
    Fixed<xXFixesCreateRegionFromGCReq, kFromGC>,
    Fixed<xXFixesCreateRegionFromPictureReq, kFromPicture>,
    Fixed<xXFixesDestroyRegionReq, kDestroyRegion>,
    SProcXFixesRegionAndRects,  // SetRegion
    Fixed<xXFixesCopyRegionReq, kCopyRegion>,
    Fixed<xXFixesCombineRegionReq, kCombineRegion>,  // Union
    Fixed<xXFixesCombineRegionReq, kCombineRegion>,  // Intersect
    Fixed<xXFixesCombineRegionReq, kCombineRegion>,  // Subtract
    Fixed<xXFixesInvertRegionReq, kInvertRegion>,
    Fixed<xXFixesTranslateRegionReq, kTranslateRegion>,
    Fixed<xXFixesRegionExtentsReq, kRegionExtents>,
    Fixed<xXFixesFetchRegionReq, kFetchRegion>,
    Fixed<xXFixesSetGCClipRegionReq, kSetGCClipRegion>,
    Fixed<xXFixesSetWindowShapeRegionReq, kSetWindowShapeRegion>,
    Fixed<xXFixesSetPictureClipRegionReq, kSetPictureClipRegion>,
    AtLeast<xXFixesSetCursorNameReq, kSetCursorName>,
    Fixed<xXFixesGetCursorNameReq, kGetCursorName>,
    Fixed<xXFixesGetCursorImageAndNameReq, kNoFields>,
    Fixed<xXFixesChangeCursorReq, kChangeCursor>,
    AtLeast<xXFixesChangeCursorByNameReq, kChangeCursorByName>,
    Fixed<xXFixesExpandRegionReq, kExpandRegion>,
    Fixed<xXFixesHideCursorReq, kHideCursor>,
    Fixed<xXFixesShowCursorReq, kShowCursor>,
    SProcXFixesCreatePointerBarrier,
    Fixed<xXFixesDestroyPointerBarrierReq, kDestroyPointerBarrier>,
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
                                  client->minorOp == X_XFixesSetWindowShapeRegion ||
                                  client->minorOp == X_XFixesSetPictureClipRegion))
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
