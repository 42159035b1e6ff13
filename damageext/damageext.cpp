// The DAMAGE extension: damage objects that a client makes on a window or
// pixmap, the DamageNotify events that their reports become, and the
// Subtract and Add requests by which a client acknowledges or adds damage.
#include "damageext.h"
#include "damageextint.h"

#include <cstdlib>
#include <iterator>

#include <X11/X.h>
#include <X11/Xproto.h>

#include "byteorder.h"
#include "callback.h"
#include "miext/damage/damage.h"
#include "dix.h"
#include "dixaccess.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "extension.h"
#include "extinit.h"
#include "extnsionst.h"
#include "input.h"
#include "opaque.h"
#include "panoramiX.h"
#include "os.h"
#include "pixmapstr.h"
#include "privates.h"
#include "regionstr.h"
#include "swaprep.h"
#include "swapreq.h"
#include "windowstr.h"

#include <X11/extensions/damageproto.h>

namespace {

// The version a client announced (as answered) and its critical count;
// zeroed on every change of the client's state.
struct DamageClientRec {
    CARD32 major_version;
    CARD32 minor_version;
    int critical;
};

DevPrivateKeyRec DamageClientPrivateKeyRec;
RESTYPE DamageExtType;
int DamageEventBase;

// A raw or delta report of more boxes than this goes out as one event with
// their bounding box.
constexpr int kMaxNotifyBoxes = 256;

// The highest minor opcode open to a client, by the major version it was
// answered.
constexpr int version_requests[] = {
    X_DamageQueryVersion,  // before any query, or after a 0.x one
    X_DamageAdd,           // 1.x
};

DamageClientRec *GetDamageClient(ClientPtr client)
{
    return static_cast<DamageClientRec *>(
        dixLookupPrivate(&client->devPrivates, &DamageClientPrivateKeyRec));
}

// One check that ends a request when it fails: error with errorValue value.
int Require(ClientPtr client, bool ok, int error, XID value)
{
    if (ok)
        return Success;
    client->errorValue = value;
    return error;
}

void DamageExtNotify(DamageExtRec *ext, const BoxRec *boxes, int count)
{
    DrawablePtr pDrawable = ext->pDrawable;
    UpdateCurrentTimeIf();

    xDamageNotifyEvent ev{};
    ev.type = (CARD8)DamageEventBase;
    ev.drawable = (CARD32)ext->drawable;
    ev.damage = (CARD32)ext->id;
    ev.timestamp = currentTime.milliseconds;
    ev.geometry.x = pDrawable->x;
    ev.geometry.y = pDrawable->y;
    ev.geometry.width = pDrawable->width;
    ev.geometry.height = pDrawable->height;
    // The logical root spans every screen.
    if (!noPanoramiXExtension && pDrawable->type == DRAWABLE_WINDOW &&
        !reinterpret_cast<WindowPtr>(pDrawable)->parent) {
        const BoxRec *all = RegionExtents(&PanoramiXScreenRegion);
        ev.geometry = {all->x1, all->y1, (CARD16)(all->x2 - all->x1), (CARD16)(all->y2 - all->y1)};
    }
    if (count == 0) {
        ev.level = (CARD8)ext->level;
        ev.area = {0, 0, ev.geometry.width, ev.geometry.height};
        WriteEventsToClient(ext->pClient, 1, reinterpret_cast<xEvent *>(&ev));
    }
    for (int i = 0; i < count; i++) {
        ev.level = (CARD8)(ext->level | (i + 1 < count ? DamageNotifyMore : 0));
        ev.area.x = boxes[i].x1;
        ev.area.y = boxes[i].y1;
        ev.area.width = (CARD16)(boxes[i].x2 - boxes[i].x1);
        ev.area.height = (CARD16)(boxes[i].y2 - boxes[i].y1);
        WriteEventsToClient(ext->pClient, 1, reinterpret_cast<xEvent *>(&ev));
    }

    DamageClientRec *info = GetDamageClient(ext->pClient);
    if (info->critical > 0) {
        SetCriticalOutputPending();
        ext->pClient->smart_priority = SMART_MAX_PRIORITY;
    }
}

}  // namespace

// The layer's report: region is in the drawable's coordinates.
void DamageExtReport(DamagePtr, RegionPtr pRegion, void *closure)
{
    auto *ext = static_cast<DamageExtRec *>(closure);
    switch (ext->level) {
    case DamageReportRawRegion:
    case DamageReportDeltaRegion:
        // An empty report changes nothing; sent, it would read as the whole
        // drawable.
        // A report of more boxes than kMaxNotifyBoxes is sent as its
        // bounding box, so that one request's events to each listener stay
        // bounded (a larger area reported as damaged is still correct).
        if (RegionNotEmpty(pRegion)) {
            if (RegionNumRects(pRegion) > kMaxNotifyBoxes)
                DamageExtNotify(ext, RegionExtents(pRegion), 1);
            else
                DamageExtNotify(ext, RegionRects(pRegion), RegionNumRects(pRegion));
        }
        break;
    case DamageReportBoundingBox:
        DamageExtNotify(ext, RegionExtents(pRegion), 1);
        break;
    case DamageReportNonEmpty:
        DamageExtNotify(ext, nullptr, 0);
        break;
    case DamageReportNone:
        break;
    }
}

namespace {

// The layer destroys the tracker (its drawable went, or the resource is
// being freed): the client's object goes with it.
void DamageExtDestroy(DamagePtr, void *closure)
{
    auto *ext = static_cast<DamageExtRec *>(closure);
    ext->pDamage = nullptr;
    if (ext->id)
        FreeResource(ext->id, RT_NONE);
}

int FreeDamageExt(void *value, XID)
{
    auto *ext = static_cast<DamageExtRec *>(value);
    ext->id = 0;
    if (ext->link)
        *ext->link = nullptr;
    if (ext->pDamage)
        DamageDestroy(ext->pDamage);
    free(ext);
    return Success;
}

// ---- requests -----------------------------------------------------------------

int ProcDamageQueryVersion(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xDamageQueryVersionReq>(client);
    if (!stuff)
        return BadLength;
    xDamageQueryVersionReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    if (stuff->majorVersion == 0) {
        rep.majorVersion = 0;
        rep.minorVersion = stuff->minorVersion;
    } else {
        rep.majorVersion = DAMAGE_MAJOR;
        rep.minorVersion = stuff->majorVersion == 1 && stuff->minorVersion == 0 ? 0 : DAMAGE_MINOR;
    }
    DamageClientRec *info = GetDamageClient(client);
    info->major_version = rep.majorVersion;
    info->minor_version = rep.minorVersion;
    if (client->swapped) {
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
        rep.majorVersion = ByteSwap32(rep.majorVersion);
        rep.minorVersion = ByteSwap32(rep.minorVersion);
    }
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcDamageCreate(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xDamageCreateReq>(client);
    if (!stuff)
        return BadLength;
    if (int rc = Require(client, LegalNewID(stuff->damage, client), BadIDChoice, stuff->damage))
        return rc;
    DamageExtRec *ext;
    return DamageExtCreate(client, stuff->damage, stuff->drawable, stuff->level, &ext);
}

}  // namespace

int DamageExtCreate(ClientPtr client, XID id, XID drawable, CARD8 level, DamageExtRec **out)
{
    DrawablePtr pDrawable;
    int rc = dixLookupDrawable(&pDrawable, drawable, client, M_ANY, ACCESS_READ | ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    if (int rc2 = Require(client, level <= DamageReportNonEmpty, BadValue, level))
        return rc2;

    auto *ext = static_cast<DamageExtRec *>(calloc(1, sizeof(DamageExtRec)));
    if (!ext)
        return BadAlloc;
    ext->id = id;
    ext->drawable = drawable;
    ext->pDrawable = pDrawable;
    ext->level = static_cast<DamageReportLevel>(level);
    ext->pClient = client;
    ext->pDamage =
        DamageCreate(DamageExtReport, DamageExtDestroy, ext->level, FALSE, pDrawable->pScreen, ext);
    if (!ext->pDamage) {
        free(ext);
        return BadAlloc;
    }
    if (!AddResource(id, DamageExtType, ext))
        return BadAlloc;
    DamagePtr pDamage = ext->pDamage;
    DamageSetReportAfterOp(pDamage, TRUE);
    DamageRegister(pDrawable, pDamage);

    // A viewable window starts fully damaged.
    if (pDrawable->type == DRAWABLE_WINDOW) {
        RegionPtr pClip = &reinterpret_cast<WindowPtr>(pDrawable)->borderClip;
        if (RegionNotEmpty(pClip)) {
            RegionTranslate(pClip, -pDrawable->x, -pDrawable->y);
            DamageReportDamage(pDamage, pClip);
            RegionTranslate(pClip, pDrawable->x, pDrawable->y);
        }
    }
    *out = ext;
    return Success;
}

namespace {

int ProcDamageDestroy(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xDamageDestroyReq>(client);
    if (!stuff)
        return BadLength;
    DamageExtRec *ext;
    if (int rc = LookupChecked(&ext, stuff->damage, DamageExtType, client, ACCESS_WRITE))
        return rc;
    FreeResource(stuff->damage, RT_NONE);
    return Success;
}

int ProcDamageSubtract(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xDamageSubtractReq>(client);
    if (!stuff)
        return BadLength;
    DamageExtRec *ext;
    RegionPtr pRepair, pParts;
    if (int rc = LookupChecked(&ext, stuff->damage, DamageExtType, client, ACCESS_WRITE))
        return rc;
    if (int rc = LookupCheckedOrNone(&pRepair, stuff->repair, RegionResType, client, ACCESS_WRITE))
        return rc;
    if (int rc = LookupCheckedOrNone(&pParts, stuff->parts, RegionResType, client, ACCESS_WRITE))
        return rc;

    DamagePtr pDamage = ext->pDamage;
    if (ext->level == DamageReportRawRegion || !pDamage)
        return Success;
    if (!pRepair) {
        if (pParts && !RegionCopy(pParts, DamageRegion(pDamage)))
            return BadAlloc;
        DamageEmpty(pDamage);
        return Success;
    }
    if (pParts && !RegionIntersect(pParts, DamageRegion(pDamage), pRepair))
        return BadAlloc;
    bool remains = noPanoramiXExtension ? DamageSubtract(pDamage, pRepair)
                                        : PanoramiXDamageSubtract(ext, pRepair);
    if (remains)
        DamageExtReport(pDamage, DamageRegion(pDamage), ext);
    return Success;
}

int ProcDamageAdd(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xDamageAddReq>(client);
    if (!stuff)
        return BadLength;
    RegionPtr pRegion;
    if (int rc = LookupChecked(&pRegion, stuff->region, RegionResType, client, ACCESS_WRITE))
        return rc;
    DrawablePtr pDrawable;
    int rc = dixLookupDrawable(&pDrawable, stuff->drawable, client, M_ANY, ACCESS_WRITE);
    if (rc != Success)
        return rc;
    // The region is in the drawable's coordinates; the layer takes a
    // window's damage in screen coordinates.
    RegionTranslate(pRegion, pDrawable->x, pDrawable->y);
    DamageDamageRegion(pDrawable, pRegion);
    RegionTranslate(pRegion, -pDrawable->x, -pDrawable->y);
    return Success;
}

}  // namespace

// Mutable: the XINERAMA layer puts its own Create at opcode 1 while it runs.
int (*ProcDamageVector[5])(ClientPtr) = {
    ProcDamageQueryVersion, ProcDamageCreate, ProcDamageDestroy, ProcDamageSubtract, ProcDamageAdd,
};

namespace {

// A swapped Create reaches whichever Create the vector holds.
int CallCreate(ClientPtr client) { return ProcDamageVector[X_DamageCreate](client); }

// Requests above the version the client was answered answer Request, so a
// client announces version 1 before anything but QueryVersion.
bool DamageRequestAllowed(ClientPtr client)
{
    DamageClientRec *info = GetDamageClient(client);
    return info->major_version < std::size(version_requests) &&
           client->minorOp <= version_requests[info->major_version];
}

int ProcDamageDispatch(ClientPtr client)
{
    if (!DamageRequestAllowed(client))
        return BadRequest;
    return ProcDamageVector[client->minorOp](client);
}

// ---- byte-swapped requests: the same length check, the length and every
// 32-bit field swapped, then the plain handler ---------------------------------

constexpr WireField kQueryVersionFields[] = {WIRE_FIELD(xDamageQueryVersionReq, majorVersion),
                                             WIRE_FIELD(xDamageQueryVersionReq, minorVersion)};
constexpr WireField kCreateFields[] = {WIRE_FIELD(xDamageCreateReq, damage),
                                       WIRE_FIELD(xDamageCreateReq, drawable)};
constexpr WireField kDestroyFields[] = {WIRE_FIELD(xDamageDestroyReq, damage)};
constexpr WireField kSubtractFields[] = {WIRE_FIELD(xDamageSubtractReq, damage),
                                         WIRE_FIELD(xDamageSubtractReq, repair),
                                         WIRE_FIELD(xDamageSubtractReq, parts)};
constexpr WireField kAddFields[] = {WIRE_FIELD(xDamageAddReq, drawable),
                                    WIRE_FIELD(xDamageAddReq, region)};

constexpr int (*SProcDamageVector[])(ClientPtr) = {
    SwapFixedRequest<xDamageQueryVersionReq, kQueryVersionFields, ProcDamageQueryVersion>,
    SwapFixedRequest<xDamageCreateReq, kCreateFields, CallCreate>,
    SwapFixedRequest<xDamageDestroyReq, kDestroyFields, ProcDamageDestroy>,
    SwapFixedRequest<xDamageSubtractReq, kSubtractFields, ProcDamageSubtract>,
    SwapFixedRequest<xDamageAddReq, kAddFields, ProcDamageAdd>,
};

// A byte-swapped client passes the same version gate as any other.
int SProcDamageDispatch(ClientPtr client)
{
    if (!DamageRequestAllowed(client))
        return BadRequest;
    auto *req = static_cast<xReq *>(client->requestBuffer);
    req->length = ByteSwap16(req->length);
    return SProcDamageVector[client->minorOp](client);
}

constexpr WireField kNotifyFields[] = {
    WIRE_FIELD(xDamageNotifyEvent, sequenceNumber), WIRE_FIELD(xDamageNotifyEvent, drawable),
    WIRE_FIELD(xDamageNotifyEvent, damage),         WIRE_FIELD(xDamageNotifyEvent, timestamp),
    WIRE_FIELD(xDamageNotifyEvent, area.x),         WIRE_FIELD(xDamageNotifyEvent, area.y),
    WIRE_FIELD(xDamageNotifyEvent, area.width),     WIRE_FIELD(xDamageNotifyEvent, area.height),
    WIRE_FIELD(xDamageNotifyEvent, geometry.x),     WIRE_FIELD(xDamageNotifyEvent, geometry.y),
    WIRE_FIELD(xDamageNotifyEvent, geometry.width), WIRE_FIELD(xDamageNotifyEvent, geometry.height),
};

// The type and level bytes stay; every other field is swapped.
void SDamageNotifyEvent(xEvent *from, xEvent *to)
{
    *reinterpret_cast<xDamageNotifyEvent *>(to) = *reinterpret_cast<xDamageNotifyEvent *>(from);
    SwapWireFields(to, kNotifyFields);
}

void DamageClientCallback(CallbackListPtr *, void *, void *callData)
{
    ClientPtr client = static_cast<NewClientInfoRec *>(callData)->client;
    DamageClientRec *info = GetDamageClient(client);
    info->major_version = 0;
    info->minor_version = 0;
    info->critical = 0;
}

void DamageResetProc(ExtensionEntry *)
{
    DeleteCallback(&ClientStateCallback, DamageClientCallback, nullptr);
    EventSwapVector[DamageEventBase + XDamageNotify] = NotImplemented;
}

}  // namespace

void DamageExtSetCritical(ClientPtr client, Bool critical)
{
    if (!dixPrivateKeyRegistered(&DamageClientPrivateKeyRec))
        return;
    GetDamageClient(client)->critical += critical ? 1 : -1;
}

void DamageExtensionInit(void)
{
    for (int s = 0; s < screenInfo.numScreens; s++)
        DamageSetup(screenInfo.screens[s]);

    DamageExtType = CreateNewResourceType(FreeDamageExt, "DamageExt");
    if (!DamageExtType)
        return;
    if (!dixRegisterPrivateKey(&DamageClientPrivateKeyRec, PRIVATE_CLIENT, sizeof(DamageClientRec)))
        return;
    if (!AddCallback(&ClientStateCallback, DamageClientCallback, nullptr))
        return;
    ExtensionEntry *extEntry =
        AddExtension(DAMAGE_NAME, XDamageNumberEvents, XDamageNumberErrors, ProcDamageDispatch,
                     SProcDamageDispatch, DamageResetProc, StandardMinorOpcode);
    if (!extEntry) {
        DeleteCallback(&ClientStateCallback, DamageClientCallback, nullptr);
        return;
    }
    DamageEventBase = extEntry->eventBase;
    EventSwapVector[DamageEventBase + XDamageNotify] = SDamageNotifyEvent;
    SetResourceTypeErrorValue(DamageExtType, extEntry->errorBase + BadDamage);
    if (XRT_DAMAGE)
        SetResourceTypeErrorValue(XRT_DAMAGE, extEntry->errorBase + BadDamage);
}
