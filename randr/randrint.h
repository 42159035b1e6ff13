// RANDR internals shared by its files: the per-client version and times,
// the event-selection records, the request handlers of the dispatch tables
// and small helpers for checks, swapping and replies.
#pragma once

#include <X11/X.h>
#include <X11/Xproto.h>

#include "byteorder.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "privates.h"
#include "randrstr.h"
#include "resource.h"

// The version a client announced with QueryVersion (0.0 until it does),
// followed in the same private by one RRTimesRec per screen.
typedef struct _RRClient {
    int major_version;
    int minor_version;
} RRClientRec, *RRClientPtr;

// The screen times a client last saw, set at each of its state changes.
typedef struct _RRTimes {
    TimeStamp setTime;
    TimeStamp configTime;
} RRTimesRec, *RRTimesPtr;

extern DevPrivateKeyRec RRClientPrivateKeyRec;
inline RRClientPtr rrClientPriv(ClientPtr client)
{
    return static_cast<RRClientPtr>(dixLookupPrivate(&client->devPrivates, &RRClientPrivateKeyRec));
}
inline RRTimesPtr rrClientTimes(ClientPtr client, int screen)
{
    return reinterpret_cast<RRTimesPtr>(rrClientPriv(client) + 1) + screen;
}

// One client's selection of RANDR events on one window. Owned by its
// client resource (clientResource, type RRClientType); the window's list
// head lives in a cell registered under the window id (type RREventType).
typedef struct _RREvent *RREventPtr;
typedef struct _RREvent {
    RREventPtr next;
    ClientPtr client;
    WindowPtr window;
    XID clientResource;
    int mask;
} RREventRec;

// A failed check ends the request: the status, with errorValue set.
inline int RequireValue(ClientPtr client, bool ok, XID value, int status = BadValue)
{
    if (ok)
        return Success;
    client->errorValue = value;
    return status;
}

// Swaps a field in place (byte-swapped requests and replies).
inline void SwapField(CARD16 &v) { v = ByteSwap16(v); }
inline void SwapField(INT16 &v) { v = (INT16)ByteSwap16((CARD16)v); }
inline void SwapField(CARD32 &v) { v = ByteSwap32(v); }
inline void SwapField(INT32 &v) { v = (INT32)ByteSwap32((CARD32)v); }
template <class... T>
inline void SwapFields(T &...v)
{
    (SwapField(v), ...);
}
inline void SwapLongs(CARD32 *p, size_t n)
{
    for (size_t i = 0; i < n; i++)
        p[i] = ByteSwap32(p[i]);
}
inline void SwapShorts(CARD16 *p, size_t n)
{
    for (size_t i = 0; i < n; i++)
        p[i] = ByteSwap16(p[i]);
}

// Looks up a RANDR object by id for the client; on failure errorValue is
// the id and the status the lookup's (the object type's RANDR error once
// the extension is registered).
template <class T>
inline int RRLookup(ClientPtr client, XID id, RESTYPE type, Mask access, T **out)
{
    void *value = nullptr;
    int rc = dixLookupResourceByType(&value, id, type, client, access);
    if (rc != Success) {
        client->errorValue = id;
        return rc;
    }
    *out = static_cast<T *>(value);
    return Success;
}

// The native handler of the current request's minor opcode.
int RRCallNative(ClientPtr client);

// Handlers, by minor opcode. A swapped twin checks the length as its
// native handler does, swaps the request in place and calls the native one.
int ProcRRQueryVersion(ClientPtr client);
int SProcRRQueryVersion(ClientPtr client);
int ProcRRSetScreenConfig(ClientPtr client);
int SProcRRSetScreenConfig(ClientPtr client);
int ProcRRSelectInput(ClientPtr client);
int SProcRRSelectInput(ClientPtr client);
int ProcRRGetScreenInfo(ClientPtr client);
int SProcRRGetScreenInfo(ClientPtr client);
int ProcRRGetScreenSizeRange(ClientPtr client);
int SProcRRGetScreenSizeRange(ClientPtr client);
int ProcRRSetScreenSize(ClientPtr client);
int SProcRRSetScreenSize(ClientPtr client);
int ProcRRGetScreenResources(ClientPtr client);
int ProcRRGetScreenResourcesCurrent(ClientPtr client);
int SProcRRGetScreenResources(ClientPtr client);
int ProcRRGetOutputInfo(ClientPtr client);
int SProcRRGetOutputInfo(ClientPtr client);
int ProcRRListOutputProperties(ClientPtr client);
int SProcRRListOutputProperties(ClientPtr client);
int ProcRRQueryOutputProperty(ClientPtr client);
int SProcRRQueryOutputProperty(ClientPtr client);
int ProcRRConfigureOutputProperty(ClientPtr client);
int SProcRRConfigureOutputProperty(ClientPtr client);
int ProcRRChangeOutputProperty(ClientPtr client);
int SProcRRChangeOutputProperty(ClientPtr client);
int ProcRRDeleteOutputProperty(ClientPtr client);
int SProcRRDeleteOutputProperty(ClientPtr client);
int ProcRRGetOutputProperty(ClientPtr client);
int SProcRRGetOutputProperty(ClientPtr client);
int ProcRRCreateMode(ClientPtr client);
int SProcRRCreateMode(ClientPtr client);
int ProcRRDestroyMode(ClientPtr client);
int SProcRRDestroyMode(ClientPtr client);
int ProcRRAddOutputMode(ClientPtr client);
int SProcRRAddOutputMode(ClientPtr client);
int ProcRRDeleteOutputMode(ClientPtr client);
int SProcRRDeleteOutputMode(ClientPtr client);
int ProcRRGetCrtcInfo(ClientPtr client);
int SProcRRGetCrtcInfo(ClientPtr client);
int ProcRRSetCrtcConfig(ClientPtr client);
int SProcRRSetCrtcConfig(ClientPtr client);
int ProcRRGetCrtcGammaSize(ClientPtr client);
int SProcRRGetCrtcGammaSize(ClientPtr client);
int ProcRRGetCrtcGamma(ClientPtr client);
int SProcRRGetCrtcGamma(ClientPtr client);
int ProcRRSetCrtcGamma(ClientPtr client);
int SProcRRSetCrtcGamma(ClientPtr client);
int ProcRRSetCrtcTransform(ClientPtr client);
int SProcRRSetCrtcTransform(ClientPtr client);
int ProcRRGetCrtcTransform(ClientPtr client);
int SProcRRGetCrtcTransform(ClientPtr client);
int ProcRRGetPanning(ClientPtr client);
int SProcRRGetPanning(ClientPtr client);
int ProcRRSetPanning(ClientPtr client);
int SProcRRSetPanning(ClientPtr client);
int ProcRRSetOutputPrimary(ClientPtr client);
int SProcRRSetOutputPrimary(ClientPtr client);
int ProcRRGetOutputPrimary(ClientPtr client);
int SProcRRGetOutputPrimary(ClientPtr client);
int ProcRRGetProviders(ClientPtr client);
int ProcRRGetProviderInfo(ClientPtr client);
int ProcRRSetProviderOffloadSink(ClientPtr client);
int ProcRRSetProviderOutputSource(ClientPtr client);
int ProcRRListProviderProperties(ClientPtr client);
int ProcRRQueryProviderProperty(ClientPtr client);
int ProcRRConfigureProviderProperty(ClientPtr client);
int ProcRRChangeProviderProperty(ClientPtr client);
int ProcRRDeleteProviderProperty(ClientPtr client);
int ProcRRGetProviderProperty(ClientPtr client);
