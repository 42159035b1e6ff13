// The keyboard extension's registration, its native and byte-swapped
// dispatchers, and the requests about the client's relation to the
// extension: UseExtension, SelectEvents, PerClientFlags, SetDebuggingFlags.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "byteorder.h"
#include "dix/neighbours.h"
#include "dixaccess.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "extension.h"
#include "extinit.h"
#include "extnsionst.h"
#include "os.h"
#include "resource.h"
#include "xace.h"
#include "xkbdispatch.h"
#include "xkbsrv.h"

int XkbReqCode = 0;
int XkbEventBase = 0;
int XkbErrorBase = 0;
int XkbKeyboardErrorCode = 0;
RESTYPE RT_XKBCLIENT = 0;

namespace {

constexpr unsigned kServerMajor = 1;
constexpr unsigned kServerMinor = 0;

// ---- swapped dispatch ---------------------------------------------------------

inline void SwapField(CARD16 &v) { v = ByteSwap16(v); }
inline void SwapField(INT16 &v) { v = (INT16)ByteSwap16((CARD16)v); }
inline void SwapField(CARD32 &v) { v = ByteSwap32(v); }

enum class Len {
    Exact,
    AtLeast
};

// Checks the request's length against its fixed part, swaps the named
// fixed fields and runs the native handler.
template <class Req, Len L, auto... Fields>
int SwapFixed(ClientPtr client, int (*proc)(ClientPtr))
{
    Req *stuff = L == Len::Exact ? RequestSizeMatch<Req>(client) : RequestAtLeastSize<Req>(client);
    if (!stuff)
        return BadLength;
    (SwapField(stuff->*Fields), ...);
    return proc(client);
}

struct XkbRequestEntry {
    int (*proc)(ClientPtr);
    int (*sproc)(ClientPtr);
};

// Minor opcodes 0 to 25; 101 (SetDebuggingFlags) is handled apart.
constexpr XkbRequestEntry kRequests[] = {
    {ProcXkbUseExtension, SProcXkbUseExtension},
    {ProcXkbSelectEvents, SProcXkbSelectEvents},
    {nullptr, nullptr},
    {ProcXkbBell, SProcXkbBell},
    {ProcXkbGetState, SProcXkbGetState},
    {ProcXkbLatchLockState, SProcXkbLatchLockState},
    {ProcXkbGetControls, SProcXkbGetControls},
    {ProcXkbSetControls, SProcXkbSetControls},
    {ProcXkbGetMap, SProcXkbGetMap},
    {ProcXkbSetMap, SProcXkbSetMap},
    {ProcXkbGetCompatMap, SProcXkbGetCompatMap},
    {ProcXkbSetCompatMap, SProcXkbSetCompatMap},
    {ProcXkbGetIndicatorState, SProcXkbGetIndicatorState},
    {ProcXkbGetIndicatorMap, SProcXkbGetIndicatorMap},
    {ProcXkbSetIndicatorMap, SProcXkbSetIndicatorMap},
    {ProcXkbGetNamedIndicator, SProcXkbGetNamedIndicator},
    {ProcXkbSetNamedIndicator, SProcXkbSetNamedIndicator},
    {ProcXkbGetNames, SProcXkbGetNames},
    {ProcXkbSetNames, SProcXkbSetNames},
    {ProcXkbGetGeometry, SProcXkbGetGeometry},
    {ProcXkbSetGeometry, SProcXkbSetGeometry},
    {ProcXkbPerClientFlags, SProcXkbPerClientFlags},
    {ProcXkbListComponents, SProcXkbListComponents},
    {ProcXkbGetKbdByName, SProcXkbGetKbdByName},
    {ProcXkbGetDeviceInfo, SProcXkbGetDeviceInfo},
    {ProcXkbSetDeviceInfo, SProcXkbSetDeviceInfo},
};

const XkbRequestEntry *FindRequest(unsigned minor)
{
    static constexpr XkbRequestEntry debugging{ProcXkbSetDebuggingFlags, SProcXkbSetDebuggingFlags};
    if (minor == X_kbSetDebuggingFlags)
        return &debugging;
    if (minor < sizeof(kRequests) / sizeof(kRequests[0]) && kRequests[minor].proc)
        return &kRequests[minor];
    return nullptr;
}

// ---- SelectEvents ---------------------------------------------------------------

// Where each event kind's selection lives, its width and its legal bits.
struct SelectKind {
    unsigned width;  // 8, 16 or 32 bits
    CARD32 legal;
};

constexpr SelectKind kSelectKinds[12] = {
    {16, XkbAllNewKeyboardEventsMask},      // NewKeyboardNotify (client-wide)
    {16, XkbAllMapComponentsMask},          // MapNotify (client-wide, handled apart)
    {16, XkbAllStateComponentsMask},        // StateNotify
    {32, XkbAllControlsMask},               // ControlsNotify
    {32, 0xffffffff},                       // IndicatorStateNotify
    {32, 0xffffffff},                       // IndicatorMapNotify
    {16, XkbAllNamesMask},                  // NamesNotify
    {8, XkbAllCompatMapEventsMask},         // CompatMapNotify
    {8, XkbAllBellEventsMask},              // BellNotify
    {8, XkbAllActionMessagesMask},          // ActionMessage
    {16, XkbAllAccessXEventsMask},          // AccessXNotify
    {16, XkbAllExtensionDeviceEventsMask},  // ExtensionDeviceNotify
};

// Bytes of request data a kind's mask pair takes (8-bit pairs are padded).
inline size_t PairBytes(unsigned width) { return width == 32 ? 8 : 4; }

CARD32 GetMask(ClientPtr client, XkbInterestPtr masks, unsigned kind)
{
    switch (kind) {
    case XkbNewKeyboardNotify:
        return client->newKeyboardNotifyMask;
    case XkbStateNotify:
        return masks->stateNotifyMask;
    case XkbControlsNotify:
        return masks->ctrlsNotifyMask;
    case XkbIndicatorStateNotify:
        return masks->iStateNotifyMask;
    case XkbIndicatorMapNotify:
        return masks->iMapNotifyMask;
    case XkbNamesNotify:
        return masks->namesNotifyMask;
    case XkbCompatMapNotify:
        return masks->compatNotifyMask;
    case XkbBellNotify:
        return masks->bellNotifyMask;
    case XkbActionMessage:
        return masks->actionMessageMask;
    case XkbAccessXNotify:
        return masks->accessXNotifyMask;
    default:
        return masks->extDevNotifyMask;
    }
}

void SetMask(ClientPtr client, XkbInterestPtr masks, unsigned kind, CARD32 v)
{
    switch (kind) {
    case XkbNewKeyboardNotify:
        client->newKeyboardNotifyMask = (CARD16)v;
        break;
    case XkbStateNotify:
        masks->stateNotifyMask = (CARD16)v;
        break;
    case XkbControlsNotify:
        masks->ctrlsNotifyMask = v;
        break;
    case XkbIndicatorStateNotify:
        masks->iStateNotifyMask = v;
        break;
    case XkbIndicatorMapNotify:
        masks->iMapNotifyMask = v;
        break;
    case XkbNamesNotify:
        masks->namesNotifyMask = (CARD16)v;
        break;
    case XkbCompatMapNotify:
        masks->compatNotifyMask = (CARD8)v;
        break;
    case XkbBellNotify:
        masks->bellNotifyMask = (BOOL)v;
        break;
    case XkbActionMessage:
        masks->actionMessageMask = (BOOL)v;
        break;
    case XkbAccessXNotify:
        masks->accessXNotifyMask = (CARD16)v;
        break;
    default:
        masks->extDevNotifyMask = (CARD16)v;
        break;
    }
}

// The client's interest record on the device, made when missing.
int FindOrAddInterest(ClientPtr client, DeviceIntPtr dev, XkbInterestPtr *out)
{
    XkbInterestPtr masks = XkbFindClientResource(dev, client);
    if (!masks) {
        XID id = FakeClientID(client->index);
        if (!AddResource(id, RT_XKBCLIENT, dev))
            return BadAlloc;
        masks = XkbAddClientResource(dev, client, id);
        if (!masks)
            return BadAlloc;
    }
    *out = masks;
    return Success;
}

}  // namespace

// ---- shared helpers -------------------------------------------------------------

void XkbWriteReply(ClientPtr client, const void *header, size_t headerSize, XkbReplyWriter *data)
{
    WriteToClient(client, (int)headerSize, header);
    if (data && data->Size())
        WriteToClient(client, (int)data->Size(), data->Data());
}

void XkbSetCauseRequest(XkbEventCausePtr cause, ClientPtr client)
{
    cause->kc = 0;
    cause->event = 0;
    cause->mjr = (CARD8)XkbReqCode;
    cause->mnr = client->minorOp;
    cause->client = client;
}

// ---- UseExtension -----------------------------------------------------------------

int ProcXkbUseExtension(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xkbUseExtensionReq>(client);
    if (!stuff)
        return BadLength;
    bool supported =
        stuff->wantedMajor == 1 || (stuff->wantedMajor == 0 && stuff->wantedMinor == 65);
    if (supported && !XkbClientIsInitialised(client)) {
        client->xkbClientFlags = XkbClientInitialized;
        client->vMajor = stuff->wantedMajor;
        client->vMinor = stuff->wantedMinor;
    } else if (xkbDebugFlags & 0x1) {
        ErrorF("[xkb] Rejecting client %d (0x%lx) (wants %d.%02d, have %d.%02d)\n", client->index,
               (long)client->clientAsMask, stuff->wantedMajor, stuff->wantedMinor, kServerMajor,
               kServerMinor);
    }
    xkbUseExtensionReply rep{};
    rep.type = X_Reply;
    rep.supported = supported;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    rep.serverMajor = kServerMajor;
    rep.serverMinor = kServerMinor;
    if (client->swapped) {
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
        rep.serverMajor = ByteSwap16(rep.serverMajor);
        rep.serverMinor = ByteSwap16(rep.serverMinor);
    }
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

// ---- SelectEvents -----------------------------------------------------------------

int ProcXkbSelectEvents(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xkbSelectEventsReq>(client);
    if (!stuff)
        return BadLength;
    if (!XkbClientIsInitialised(client))
        return BadAccess;
    DeviceIntPtr dev;
    int rc =
        XkbLookupRequestDevice(&dev, _XkbLookupAnyDevice, client, stuff->deviceSpec, ACCESS_USE);
    if (rc != Success)
        return rc;

    if ((stuff->affectWhich & XkbMapNotifyMask) && stuff->affectMap)
        client->mapNotifyMask =
            (CARD16)((client->mapNotifyMask & ~stuff->affectMap) | (stuff->map & stuff->affectMap));
    if ((stuff->affectWhich & ~XkbMapNotifyMask) == 0)
        return Success;

    XkbInterestPtr masks;
    rc = FindOrAddInterest(client, dev, &masks);
    if (rc != Success)
        return rc;

    auto data = RequestData<xkbSelectEventsReq>(client);
    XkbRequestReader in(data, false);
    for (unsigned kind = 0; kind < 16; kind++) {
        unsigned bit = 1u << kind;
        if (!(stuff->affectWhich & bit) || bit == XkbMapNotifyMask)
            continue;
        if (kind > XkbExtensionDeviceNotify) {
            client->errorValue = XkbError2(0x21, bit);
            return BadValue;
        }
        const SelectKind &k = kSelectKinds[kind];
        CARD32 all = k.width == 32 ? 0xffffffffu : (1u << k.width) - 1;
        if (stuff->clear & bit) {
            SetMask(client, masks, kind, 0);
        } else if (stuff->selectAll & bit) {
            SetMask(client, masks, kind, all);
        } else {
            CARD32 affect, values;
            if (k.width == 8) {
                CARD8 a, v;
                if (!in.Read8(&a) || !in.Read8(&v))
                    return BadLength;
                in.Skip(in.Has(2) ? 2 : in.Remaining());
                affect = a;
                values = v;
            } else if (k.width == 16) {
                CARD16 a, v;
                if (!in.Read16(&a) || !in.Read16(&v))
                    return BadLength;
                affect = a;
                values = v;
            } else if (!in.Read32(&affect) || !in.Read32(&values)) {
                return BadLength;
            }
            if (values & ~affect) {
                client->errorValue = XkbError2(kind, values & ~affect);
                return BadMatch;
            }
            if (affect & ~k.legal) {
                client->errorValue = XkbError2(kind, affect & ~k.legal);
                return BadValue;
            }
            CARD32 old = GetMask(client, masks, kind);
            SetMask(client, masks, kind, (old & ~affect) | (values & affect));
        }
    }
    if (in.Remaining() > 2) {
        ErrorF("[xkb] Extra data (%d bytes) after SelectEvents\n", (int)in.Remaining());
        return BadLength;
    }
    return Success;
}

// Swaps the fixed part and every mask pair that the request carries, with the
// same length checks as the native handler.
int SProcXkbSelectEvents(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xkbSelectEventsReq>(client);
    if (!stuff)
        return BadLength;
    SwapField(stuff->deviceSpec);
    SwapField(stuff->affectWhich);
    SwapField(stuff->clear);
    SwapField(stuff->selectAll);
    SwapField(stuff->affectMap);
    SwapField(stuff->map);
    auto data = RequestData<xkbSelectEventsReq>(client);
    size_t pos = 0;
    for (unsigned kind = 0; kind < 16; kind++) {
        unsigned bit = 1u << kind;
        if (!(stuff->affectWhich & bit) || bit == XkbMapNotifyMask ||
            ((stuff->clear | stuff->selectAll) & bit))
            continue;
        if (kind > XkbExtensionDeviceNotify) {
            client->errorValue = XkbError2(0x01, bit);
            return BadValue;
        }
        unsigned width = kSelectKinds[kind].width;
        size_t n = PairBytes(width);
        if (width == 8)
            n = 2;
        if (pos + n > data.size())
            return BadLength;
        if (width == 16) {
            for (int i = 0; i < 2; i++) {
                CARD16 v;
                memcpy(&v, &data[pos + 2 * i], 2);
                v = ByteSwap16(v);
                memcpy(&data[pos + 2 * i], &v, 2);
            }
        } else if (width == 32) {
            for (int i = 0; i < 2; i++) {
                CARD32 v;
                memcpy(&v, &data[pos + 4 * i], 4);
                v = ByteSwap32(v);
                memcpy(&data[pos + 4 * i], &v, 4);
            }
        }
        pos += PairBytes(width);
        if (pos > data.size())
            pos = data.size();
    }
    if (data.size() - pos > 2) {
        ErrorF("[xkb] Extra data (%d bytes) after SelectEvents\n", (int)(data.size() - pos));
        return BadLength;
    }
    return ProcXkbSelectEvents(client);
}

// ---- PerClientFlags ---------------------------------------------------------------

int ProcXkbPerClientFlags(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xkbPerClientFlagsReq>(client);
    if (!stuff)
        return BadLength;
    if (!XkbClientIsInitialised(client))
        return BadAccess;
    DeviceIntPtr dev;
    int rc = XkbLookupRequestDevice(&dev, _XkbLookupKeyboard, client, stuff->deviceSpec,
                                    ACCESS_GET_ATTR | ACCESS_SET_ATTR);
    if (rc != Success)
        return rc;
    if (stuff->change & ~XkbPCF_AllFlagsMask) {
        client->errorValue = XkbError2(0x01, stuff->change & ~XkbPCF_AllFlagsMask);
        return BadValue;
    }
    if (stuff->value & ~stuff->change) {
        client->errorValue = XkbError2(0x02, stuff->value & ~stuff->change);
        return BadMatch;
    }

    XkbInterestPtr interest = XkbFindClientResource(dev, client);
    if (stuff->change) {
        client->xkbClientFlags =
            (CARD16)((client->xkbClientFlags & ~stuff->change) | (stuff->value & stuff->change));
        if (stuff->change & XkbPCF_AutoResetControlsMask) {
            if (!(stuff->value & XkbPCF_AutoResetControlsMask)) {
                if (interest)
                    interest->autoCtrls = interest->autoCtrlValues = 0;
            } else {
                rc = FindOrAddInterest(client, dev, &interest);
                if (rc != Success)
                    return rc;
                if (stuff->ctrlsToChange & ~XkbAllBooleanCtrlsMask) {
                    client->errorValue =
                        XkbError2(0x03, stuff->ctrlsToChange & ~XkbAllBooleanCtrlsMask);
                    return BadValue;
                }
                if (stuff->autoCtrls & ~stuff->ctrlsToChange) {
                    client->errorValue = XkbError2(0x04, stuff->autoCtrls & ~stuff->ctrlsToChange);
                    return BadMatch;
                }
                if (stuff->autoCtrlValues & ~stuff->autoCtrls) {
                    client->errorValue = XkbError2(0x05, stuff->autoCtrlValues & ~stuff->autoCtrls);
                    return BadMatch;
                }
                interest->autoCtrls = (interest->autoCtrls & ~stuff->ctrlsToChange) |
                                      (stuff->autoCtrls & stuff->ctrlsToChange);
                interest->autoCtrlValues = (interest->autoCtrlValues & ~stuff->ctrlsToChange) |
                                           (stuff->autoCtrlValues & stuff->ctrlsToChange);
            }
        }
    }

    xkbPerClientFlagsReply rep{};
    rep.type = X_Reply;
    rep.deviceID = (CARD8)dev->id;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    rep.supported = XkbPCF_AllFlagsMask;
    rep.value = client->xkbClientFlags & XkbPCF_AllFlagsMask;
    rep.autoCtrls = interest ? interest->autoCtrls : 0;
    rep.autoCtrlValues = interest ? interest->autoCtrlValues : 0;
    if (client->swapped) {
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
        rep.supported = ByteSwap32(rep.supported);
        rep.value = ByteSwap32(rep.value);
        rep.autoCtrls = ByteSwap32(rep.autoCtrls);
        rep.autoCtrlValues = ByteSwap32(rep.autoCtrlValues);
    }
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

// ---- SetDebuggingFlags --------------------------------------------------------------

int ProcXkbSetDebuggingFlags(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xkbSetDebuggingFlagsReq>(client);
    if (!stuff)
        return BadLength;
    int rc = XaceHook(XACE_HOOK_SERVER_ACCESS, client, ACCESS_DEBUG);
    if (rc != Success)
        return rc;

    CARD32 newFlags = (xkbDebugFlags & ~stuff->affectFlags) | (stuff->flags & stuff->affectFlags);
    CARD32 newCtrls = (xkbDebugCtrls & ~stuff->affectCtrls) | (stuff->ctrls & stuff->affectCtrls);
    if (xkbDebugFlags || newFlags || stuff->msgLength) {
        ErrorF("[xkb] XkbDebug: Setting debug flags to 0x%lx\n", (unsigned long)newFlags);
        if (newCtrls != xkbDebugCtrls)
            ErrorF("[xkb] XkbDebug: Setting debug controls to 0x%lx\n", (unsigned long)newCtrls);
    }
    if (stuff->msgLength) {
        auto data = RequestData<xkbSetDebuggingFlagsReq>(client);
        unsigned padded = XkbPaddedSize(stuff->msgLength);
        if (data.size() != padded) {
            ErrorF("[xkb] XkbDebug: msgLength= %d, length= %ld (should be %d)\n", stuff->msgLength,
                   (long)data.size(), (int)padded);
            return BadLength;
        }
        if (data[stuff->msgLength - 1] != 0) {
            ErrorF("[xkb] XkbDebug: message not null-terminated\n");
            return BadValue;
        }
        ErrorF("[xkb] XkbDebug: %s\n", reinterpret_cast<const char *>(data.data()));
    }
    xkbDebugFlags = newFlags;
    xkbDebugCtrls = newCtrls;

    xkbSetDebuggingFlagsReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    rep.currentFlags = newFlags;
    rep.currentCtrls = newCtrls;
    rep.supportedFlags = ~0u;
    rep.supportedCtrls = ~0u;
    if (client->swapped) {
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
        rep.currentFlags = ByteSwap32(rep.currentFlags);
        rep.currentCtrls = ByteSwap32(rep.currentCtrls);
    }
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

// ---- swapped forms of the fixed parts ------------------------------------------------

#define XKB_SWAP(Name, Req, L, ...)                                                                \
    int SProcXkb##Name(ClientPtr client)                                                           \
    {                                                                                              \
        return SwapFixed<Req, Len::L __VA_OPT__(, ) __VA_ARGS__>(client, ProcXkb##Name);           \
    }

XKB_SWAP(UseExtension, xkbUseExtensionReq, Exact, &xkbUseExtensionReq::wantedMajor,
         &xkbUseExtensionReq::wantedMinor)
XKB_SWAP(Bell, xkbBellReq, Exact, &xkbBellReq::deviceSpec, &xkbBellReq::bellClass,
         &xkbBellReq::bellID, &xkbBellReq::pitch, &xkbBellReq::duration, &xkbBellReq::name,
         &xkbBellReq::window)
XKB_SWAP(GetState, xkbGetStateReq, Exact, &xkbGetStateReq::deviceSpec)
XKB_SWAP(LatchLockState, xkbLatchLockStateReq, Exact, &xkbLatchLockStateReq::deviceSpec,
         &xkbLatchLockStateReq::groupLatch)
XKB_SWAP(GetControls, xkbGetControlsReq, Exact, &xkbGetControlsReq::deviceSpec)
XKB_SWAP(SetControls, xkbSetControlsReq, Exact, &xkbSetControlsReq::deviceSpec,
         &xkbSetControlsReq::affectInternalVMods, &xkbSetControlsReq::internalVMods,
         &xkbSetControlsReq::affectIgnoreLockVMods, &xkbSetControlsReq::ignoreLockVMods,
         &xkbSetControlsReq::axOptions, &xkbSetControlsReq::affectEnabledCtrls,
         &xkbSetControlsReq::enabledCtrls, &xkbSetControlsReq::changeCtrls,
         &xkbSetControlsReq::repeatDelay, &xkbSetControlsReq::repeatInterval,
         &xkbSetControlsReq::slowKeysDelay, &xkbSetControlsReq::debounceDelay,
         &xkbSetControlsReq::mkDelay, &xkbSetControlsReq::mkInterval,
         &xkbSetControlsReq::mkTimeToMax, &xkbSetControlsReq::mkMaxSpeed,
         &xkbSetControlsReq::mkCurve, &xkbSetControlsReq::axTimeout,
         &xkbSetControlsReq::axtCtrlsMask, &xkbSetControlsReq::axtCtrlsValues,
         &xkbSetControlsReq::axtOptsMask, &xkbSetControlsReq::axtOptsValues)
XKB_SWAP(GetMap, xkbGetMapReq, Exact, &xkbGetMapReq::deviceSpec, &xkbGetMapReq::full,
         &xkbGetMapReq::partial, &xkbGetMapReq::virtualMods)
XKB_SWAP(SetMap, xkbSetMapReq, AtLeast, &xkbSetMapReq::deviceSpec, &xkbSetMapReq::present,
         &xkbSetMapReq::flags, &xkbSetMapReq::totalSyms, &xkbSetMapReq::totalActs,
         &xkbSetMapReq::virtualMods)
XKB_SWAP(GetCompatMap, xkbGetCompatMapReq, Exact, &xkbGetCompatMapReq::deviceSpec,
         &xkbGetCompatMapReq::firstSI, &xkbGetCompatMapReq::nSI)
XKB_SWAP(SetCompatMap, xkbSetCompatMapReq, AtLeast, &xkbSetCompatMapReq::deviceSpec,
         &xkbSetCompatMapReq::firstSI, &xkbSetCompatMapReq::nSI)
XKB_SWAP(GetIndicatorState, xkbGetIndicatorStateReq, Exact, &xkbGetIndicatorStateReq::deviceSpec)
XKB_SWAP(GetIndicatorMap, xkbGetIndicatorMapReq, Exact, &xkbGetIndicatorMapReq::deviceSpec,
         &xkbGetIndicatorMapReq::which)
XKB_SWAP(SetIndicatorMap, xkbSetIndicatorMapReq, AtLeast, &xkbSetIndicatorMapReq::deviceSpec,
         &xkbSetIndicatorMapReq::which)
XKB_SWAP(GetNamedIndicator, xkbGetNamedIndicatorReq, Exact, &xkbGetNamedIndicatorReq::deviceSpec,
         &xkbGetNamedIndicatorReq::ledClass, &xkbGetNamedIndicatorReq::ledID,
         &xkbGetNamedIndicatorReq::indicator)
XKB_SWAP(SetNamedIndicator, xkbSetNamedIndicatorReq, Exact, &xkbSetNamedIndicatorReq::deviceSpec,
         &xkbSetNamedIndicatorReq::ledClass, &xkbSetNamedIndicatorReq::ledID,
         &xkbSetNamedIndicatorReq::indicator, &xkbSetNamedIndicatorReq::virtualMods,
         &xkbSetNamedIndicatorReq::ctrls)
XKB_SWAP(GetNames, xkbGetNamesReq, Exact, &xkbGetNamesReq::deviceSpec, &xkbGetNamesReq::which)
XKB_SWAP(SetNames, xkbSetNamesReq, AtLeast, &xkbSetNamesReq::deviceSpec,
         &xkbSetNamesReq::virtualMods, &xkbSetNamesReq::which, &xkbSetNamesReq::indicators,
         &xkbSetNamesReq::totalKTLevelNames)
XKB_SWAP(GetGeometry, xkbGetGeometryReq, Exact, &xkbGetGeometryReq::deviceSpec,
         &xkbGetGeometryReq::name)
XKB_SWAP(SetGeometry, xkbSetGeometryReq, AtLeast, &xkbSetGeometryReq::deviceSpec,
         &xkbSetGeometryReq::name, &xkbSetGeometryReq::widthMM, &xkbSetGeometryReq::heightMM,
         &xkbSetGeometryReq::nProperties, &xkbSetGeometryReq::nColors, &xkbSetGeometryReq::nDoodads,
         &xkbSetGeometryReq::nKeyAliases)
XKB_SWAP(PerClientFlags, xkbPerClientFlagsReq, Exact, &xkbPerClientFlagsReq::deviceSpec,
         &xkbPerClientFlagsReq::change, &xkbPerClientFlagsReq::value,
         &xkbPerClientFlagsReq::ctrlsToChange, &xkbPerClientFlagsReq::autoCtrls,
         &xkbPerClientFlagsReq::autoCtrlValues)
XKB_SWAP(ListComponents, xkbListComponentsReq, AtLeast, &xkbListComponentsReq::deviceSpec,
         &xkbListComponentsReq::maxNames)
XKB_SWAP(GetKbdByName, xkbGetKbdByNameReq, AtLeast, &xkbGetKbdByNameReq::deviceSpec,
         &xkbGetKbdByNameReq::need, &xkbGetKbdByNameReq::want)
XKB_SWAP(GetDeviceInfo, xkbGetDeviceInfoReq, Exact, &xkbGetDeviceInfoReq::deviceSpec,
         &xkbGetDeviceInfoReq::wanted, &xkbGetDeviceInfoReq::ledClass, &xkbGetDeviceInfoReq::ledID)
XKB_SWAP(SetDeviceInfo, xkbSetDeviceInfoReq, AtLeast, &xkbSetDeviceInfoReq::deviceSpec,
         &xkbSetDeviceInfoReq::change, &xkbSetDeviceInfoReq::nDeviceLedFBs)
XKB_SWAP(SetDebuggingFlags, xkbSetDebuggingFlagsReq, AtLeast, &xkbSetDebuggingFlagsReq::msgLength,
         &xkbSetDebuggingFlagsReq::affectFlags, &xkbSetDebuggingFlagsReq::flags,
         &xkbSetDebuggingFlagsReq::affectCtrls, &xkbSetDebuggingFlagsReq::ctrls)

#undef XKB_SWAP

// ---- dispatch and registration --------------------------------------------------------

int ProcXkbDispatch(ClientPtr client)
{
    const XkbRequestEntry *entry = FindRequest(StandardMinorOpcode(client));
    return entry ? entry->proc(client) : BadRequest;
}

int SProcXkbDispatch(ClientPtr client)
{
    const XkbRequestEntry *entry = FindRequest(StandardMinorOpcode(client));
    if (!entry)
        return BadRequest;
    auto *req = static_cast<xReq *>(client->requestBuffer);
    req->length = ByteSwap16(req->length);
    return entry->sproc(client);
}

int XkbClientGone(void *data, XID id)
{
    auto *dev = static_cast<DeviceIntPtr>(data);
    if (!XkbRemoveResourceClient(dev, id))
        ErrorF("[xkb] Internal Error! bad RemoveResourceClient in XkbClientGone\n");
    return 1;
}

void XkbExtensionInit(void)
{
    RT_XKBCLIENT = CreateNewResourceType(XkbClientGone, "XkbClient");
    if (!RT_XKBCLIENT)
        return;
    if (!XkbInitPrivates())
        return;
    ExtensionEntry *ext = AddExtension(XkbName, 1, 1, ProcXkbDispatch, SProcXkbDispatch, nullptr,
                                       StandardMinorOpcode);
    if (!ext)
        return;
    XkbReqCode = ext->base;
    XkbEventBase = ext->eventBase;
    XkbErrorBase = ext->errorBase;
    XkbKeyboardErrorCode = ext->errorBase;
}
