// SECURITY: trusted and untrusted clients. Trusted clients generate
// authorizations with a trust level, a timeout and an event mask; a client
// that connects with one gets its trust level. Untrusted clients are held
// by callbacks on the access hooks: they may read but not change what
// trusted clients (and the server) own, see only a few extensions and send
// only a few kinds of events to trusted clients' windows.
#include <bit>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <X11/Xproto.h>
#include <X11/extensions/securproto.h>

#include "atom.h"
#include "byteorder.h"
#include "dix.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "extension.h"
#include "extinit.h"
#include "extnsionst.h"
#include "inputstr.h"
#include "opaque.h"
#include "os.h"
#include "privates.h"
#include "propertyst.h"
#include "registry.h"
#include "resource.h"
#include "securitysrv.h"
#include "selection.h"
#include "swaprep.h"
#include "windowstr.h"
#include "xace.h"

CallbackListPtr SecurityValidateGroupCallback = nullptr;

namespace {

DevPrivateKeyRec stateKeyRec;
RESTYPE SecurityAuthorizationResType;
RESTYPE RTEventClient;
int SecurityEventBase;
int SecurityErrorBase;

// The extensions untrusted clients may see and use.
const char *const SecurityTrustedExtensions[] = {"XC-MISC", "BIG-REQUESTS", "XpExtension"};

// What untrusted clients may do to what trusted clients own.
constexpr Mask SecurityResourceMask =
    ACCESS_GET_ATTR | ACCESS_RECEIVE | ACCESS_LIST_PROP | ACCESS_GET_PROP | ACCESS_LIST;
constexpr Mask SecurityWindowExtraMask = ACCESS_REMOVE;
constexpr Mask SecurityRootWindowExtraMask =
    ACCESS_RECEIVE | ACCESS_SEND | ACCESS_ADD | ACCESS_REMOVE;
constexpr Mask SecurityDeviceMask = ACCESS_GET_ATTR | ACCESS_RECEIVE | ACCESS_GET_FOCUS |
                                    ACCESS_GRAB | ACCESS_SET_ATTR | ACCESS_USE;
constexpr Mask SecurityServerMask = ACCESS_GET_ATTR | ACCESS_GRAB;
constexpr Mask SecurityClientMask = ACCESS_GET_ATTR;

// Events longer than 2147483 s run as several timers of at most this much.
constexpr CARD32 kMaxTimerSeconds = 2147483;

int RequireValue(ClientPtr client, bool ok, XID value, int status = BadValue)
{
    if (ok)
        return Success;
    client->errorValue = value;
    return status;
}

SecurityStateRec *StateOf(ClientPtr client)
{
    if (!client)
        return nullptr;
    return static_cast<SecurityStateRec *>(dixLookupPrivate(&client->devPrivates, &stateKeyRec));
}

void SecurityAudit(const char *format, ...) _X_ATTRIBUTE_PRINTF(1, 2);
void SecurityAudit(const char *format, ...)
{
    if (auditTrailLevel <= 3)
        return;
    va_list args;
    va_start(args, format);
    VAuditF(format, args);
    va_end(args);
}

const char *RequestName(ClientPtr client)
{
    return LookupRequestName(client->majorOp, client->minorOp);
}

// Only an untrusted subject touching what a trusted client (or the server)
// owns is ever refused, and then only for bits outside allowed.
int SecurityDoCheck(const SecurityStateRec *subj, const SecurityStateRec *obj, Mask requested,
                    Mask allowed)
{
    if (!subj || !obj || !subj->haveState || !obj->haveState)
        return Success;
    if (subj->trustLevel == SECURITY_TRUSTED)
        return Success;
    if (obj->trustLevel != SECURITY_TRUSTED)
        return Success;
    if ((requested | allowed) == allowed)
        return Success;
    return BadAccess;
}

// ---- authorizations -------------------------------------------------------------------------

// The next timer delay for seconds still to wait, keeping what lies beyond
// one timer's range for the next run.
CARD32 SecurityComputeAuthorizationTimeout(SecurityAuthorizationPtr pAuth, CARD32 seconds)
{
    if (seconds <= kMaxTimerSeconds) {
        pAuth->secondsRemaining = 0;
        return seconds * 1000;
    }
    pAuth->secondsRemaining = seconds - kMaxTimerSeconds;
    return kMaxTimerSeconds * 1000;
}

CARD32 SecurityAuthorizationExpired(OsTimerPtr, CARD32, void *arg)
{
    auto *pAuth = static_cast<SecurityAuthorizationPtr>(arg);
    if (pAuth->secondsRemaining)
        return SecurityComputeAuthorizationTimeout(pAuth, pAuth->secondsRemaining);
    // Revokes it; the timer is freed with the record, so nothing touches it
    // after this.
    FreeResource(pAuth->id, RT_NONE);
    return 0;
}

void SecurityStartAuthorizationTimer(SecurityAuthorizationPtr pAuth)
{
    // A delay of 0 (timeout 0) leaves the timer unarmed.
    OsTimerPtr timer =
        TimerSet(pAuth->timer, 0, SecurityComputeAuthorizationTimeout(pAuth, pAuth->timeout),
                 SecurityAuthorizationExpired, pAuth);
    if (timer)
        pAuth->timer = timer;
}

// Delete function of the authorization resource: revocation, expiry and
// server reset all end here.
int SecurityDeleteAuthorization(void *value, XID)
{
    auto *pAuth = static_cast<SecurityAuthorizationPtr>(value);

    // No new client connects with it.
    unsigned short name_len, data_len;
    const char *name;
    char *data;
    if (AuthorizationFromID(pAuth->id, &name_len, &name, &data_len, &data))
        RemoveAuthorization(name_len, name, data_len, data);

    TimerFree(pAuth->timer);
    pAuth->timer = nullptr;

    // The list is taken over here, so each entry's resource goes without
    // its delete function.
    OtherClientsPtr pEventClient = pAuth->eventClients;
    pAuth->eventClients = nullptr;
    while (pEventClient) {
        OtherClientsPtr next = pEventClient->next;
        ClientPtr owner = clients[CLIENT_ID(pEventClient->resource)];
        if (owner && !owner->clientGone) {
            xSecurityAuthorizationRevokedEvent ev{};
            ev.type = (BYTE)(SecurityEventBase + XSecurityAuthorizationRevoked);
            ev.authId = (CARD32)pAuth->id;
            WriteEventsToClient(owner, 1, reinterpret_cast<xEvent *>(&ev));
        }
        FreeResourceByType(pEventClient->resource, RTEventClient, TRUE);
        free(pEventClient);
        pEventClient = next;
    }

    // CloseDownClient may shrink currentMaxClients: read it afresh.
    for (int i = 1; i < currentMaxClients; i++) {
        ClientPtr client = clients[i];
        SecurityStateRec *state = StateOf(client);
        if (state && state->haveState && state->authId == pAuth->id)
            CloseDownClient(client);
    }

    SecurityAudit("revoked authorization ID %d\n", (int)pAuth->id);
    free(pAuth);
    return Success;
}

// Delete function of an event-client resource: unlinks and frees its entry.
int SecurityDeleteAuthorizationEventClient(void *value, XID id)
{
    auto *pAuth = static_cast<SecurityAuthorizationPtr>(value);
    for (OtherClientsPtr *prev = &pAuth->eventClients; *prev; prev = &(*prev)->next) {
        OtherClientsPtr pEventClient = *prev;
        if (pEventClient->resource == id) {
            *prev = pEventClient->next;
            free(pEventClient);
            break;
        }
    }
    return Success;
}

// ---- requests -------------------------------------------------------------------------------

int ProcSecurityQueryVersion(ClientPtr client)
{
    if (!RequestSizeMatch<xSecurityQueryVersionReq>(client))
        return BadLength;
    return SendVersionReply<xSecurityQueryVersionReply>(client, SECURITY_MAJOR_VERSION,
                                                        SECURITY_MINOR_VERSION);
}

// Words the request must have: the fixed part, both strings padded, one
// value per mask bit.
uint64_t GenerateRequestWords(const xSecurityGenerateAuthorizationReq *stuff)
{
    return bytes_to_int32(sizeof(xSecurityGenerateAuthorizationReq)) +
           bytes_to_int32(stuff->nbytesAuthProto) + bytes_to_int32(stuff->nbytesAuthData) +
           (uint64_t)std::popcount((CARD32)stuff->valueMask);
}

int ProcSecurityGenerateAuthorization(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xSecurityGenerateAuthorizationReq>(client);
    if (!stuff)
        return BadLength;
    if (client->req_len != GenerateRequestWords(stuff))
        return BadLength;
    const CARD32 valueMask = stuff->valueMask;
    if (int rc = RequireValue(client, !(valueMask & ~(CARD32)XSecurityAllAuthorizationAttributes),
                              valueMask))
        return rc;

    const char *protoname = reinterpret_cast<const char *>(stuff + 1);
    const char *protodata = protoname + pad_to_int32(stuff->nbytesAuthProto);
    const CARD32 *values =
        reinterpret_cast<const CARD32 *>(protodata + pad_to_int32(stuff->nbytesAuthData));

    CARD32 timeout = 60;
    CARD32 trustLevel = SECURITY_UNTRUSTED;
    XID group = None;
    CARD32 eventMask = 0;
    if (valueMask & XSecurityTimeout)
        timeout = *values++;
    if (valueMask & XSecurityTrustLevel) {
        trustLevel = *values++;
        if (int rc = RequireValue(client, trustLevel <= SECURITY_UNTRUSTED, trustLevel))
            return rc;
    }
    if (valueMask & XSecurityGroup) {
        group = *values++;
        if (SecurityValidateGroupCallback) {
            SecurityValidateGroupInfoRec vgi = {group, FALSE};
            CallCallbacks(&SecurityValidateGroupCallback, &vgi);
            if (int rc = RequireValue(client, vgi.valid, group))
                return rc;
        }
    }
    if (valueMask & XSecurityEventMask) {
        eventMask = *values++;
        if (int rc =
                RequireValue(client, !(eventMask & ~(CARD32)XSecurityAllEventMasks), eventMask))
            return rc;
    }

    unsigned dataLength = 0;
    char *authData = nullptr;
    XID authId = GenerateAuthorization(stuff->nbytesAuthProto, protoname, stuff->nbytesAuthData,
                                       protodata, &dataLength, &authData);
    if (authId == (XID)-1)
        return SecurityErrorBase + XSecurityBadAuthorizationProtocol;

    auto *pAuth =
        static_cast<SecurityAuthorizationPtr>(calloc(1, sizeof(SecurityAuthorizationRec)));
    if (!pAuth) {
        RemoveAuthorization(stuff->nbytesAuthProto, protoname, (unsigned short)dataLength,
                            authData);
        return BadAlloc;
    }
    pAuth->id = authId;
    pAuth->timeout = timeout;
    pAuth->trustLevel = trustLevel;
    pAuth->group = group;
    // On failure the delete function removes the authorization again.
    if (!AddResource(authId, SecurityAuthorizationResType, pAuth))
        return BadAlloc;
    if (eventMask) {
        auto *pEventClient = static_cast<OtherClientsPtr>(calloc(1, sizeof(OtherClients)));
        if (!pEventClient) {
            FreeResource(authId, RT_NONE);
            return BadAlloc;
        }
        pEventClient->mask = eventMask;
        pEventClient->resource = FakeClientID(client->index);
        pEventClient->next = pAuth->eventClients;
        pAuth->eventClients = pEventClient;
        // On failure its delete function unlinks the entry.
        if (!AddResource(pEventClient->resource, RTEventClient, pAuth)) {
            FreeResource(authId, RT_NONE);
            return BadAlloc;
        }
    }

    // Unused within its timeout, it expires.
    if (timeout)
        SecurityStartAuthorizationTimer(pAuth);

    xSecurityGenerateAuthorizationReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = (CARD32)bytes_to_int32(dataLength);
    rep.authId = (CARD32)authId;
    rep.dataLength = (CARD16)dataLength;
    if (client->swapped) {
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
        rep.length = ByteSwap32(rep.length);
        rep.authId = ByteSwap32(rep.authId);
        rep.dataLength = ByteSwap16(rep.dataLength);
    }
    WriteToClient(client, sizeof(rep), &rep);
    WriteToClient(client, (int)dataLength, authData);

    SecurityAudit("client %d generated authorization %d trust %d timeout %d group %d events %d\n",
                  client->index, (int)authId, (int)trustLevel, (int)timeout, (int)group,
                  (int)eventMask);
    return Success;
}

int ProcSecurityRevokeAuthorization(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xSecurityRevokeAuthorizationReq>(client);
    if (!stuff)
        return BadLength;
    client->errorValue = stuff->authId;
    void *pAuth;
    int rc = dixLookupResourceByType(&pAuth, stuff->authId, SecurityAuthorizationResType, client,
                                     ACCESS_DESTROY);
    if (rc != Success)
        return rc;
    // This may close the requesting client too, when it connected with
    // the authorization; the dispatcher then leaves the record alone.
    FreeResource(stuff->authId, RT_NONE);
    return Success;
}

int ProcSecurityDispatch(ClientPtr client)
{
    switch (client->minorOp) {
    case X_SecurityQueryVersion:
        return ProcSecurityQueryVersion(client);
    case X_SecurityGenerateAuthorization:
        return ProcSecurityGenerateAuthorization(client);
    case X_SecurityRevokeAuthorization:
        return ProcSecurityRevokeAuthorization(client);
    default:
        return BadRequest;
    }
}

int SProcSecurityDispatch(ClientPtr client)
{
    auto *req = static_cast<xReq *>(client->requestBuffer);
    req->length = ByteSwap16(req->length);
    switch (client->minorOp) {
    case X_SecurityQueryVersion: {
        auto *stuff = RequestSizeMatch<xSecurityQueryVersionReq>(client);
        if (!stuff)
            return BadLength;
        stuff->majorVersion = ByteSwap16(stuff->majorVersion);
        stuff->minorVersion = ByteSwap16(stuff->minorVersion);
        return ProcSecurityQueryVersion(client);
    }
    case X_SecurityGenerateAuthorization: {
        auto *stuff = RequestAtLeastSize<xSecurityGenerateAuthorizationReq>(client);
        if (!stuff)
            return BadLength;
        stuff->nbytesAuthProto = ByteSwap16(stuff->nbytesAuthProto);
        stuff->nbytesAuthData = ByteSwap16(stuff->nbytesAuthData);
        stuff->valueMask = ByteSwap32(stuff->valueMask);
        uint64_t strings = bytes_to_int32(sizeof(xSecurityGenerateAuthorizationReq)) +
                           bytes_to_int32(stuff->nbytesAuthProto) +
                           bytes_to_int32(stuff->nbytesAuthData);
        if (client->req_len < strings)
            return BadLength;
        auto *values = reinterpret_cast<CARD32 *>(stuff) + strings;
        for (uint64_t i = 0; i < client->req_len - strings; i++)
            values[i] = ByteSwap32(values[i]);
        return ProcSecurityGenerateAuthorization(client);
    }
    case X_SecurityRevokeAuthorization: {
        auto *stuff = RequestSizeMatch<xSecurityRevokeAuthorizationReq>(client);
        if (!stuff)
            return BadLength;
        stuff->authId = ByteSwap32(stuff->authId);
        return ProcSecurityRevokeAuthorization(client);
    }
    default:
        return BadRequest;
    }
}

void SwapSecurityAuthorizationRevokedEvent(xEvent *from, xEvent *to)
{
    auto *f = reinterpret_cast<xSecurityAuthorizationRevokedEvent *>(from);
    auto *t = reinterpret_cast<xSecurityAuthorizationRevokedEvent *>(to);
    // The pads go along: the buffer may hold another client's event.
    *t = *f;
    t->sequenceNumber = ByteSwap16(f->sequenceNumber);
    t->authId = ByteSwap32(f->authId);
}

// ---- client state ---------------------------------------------------------------------------

void SecurityClientState(CallbackListPtr *, void *, void *calldata)
{
    ClientPtr client = static_cast<NewClientInfoRec *>(calldata)->client;
    SecurityStateRec *state = StateOf(client);
    void *value;

    switch (client->clientState) {
    case ClientStateInitial:
        state->trustLevel = SECURITY_TRUSTED;
        state->authId = None;
        state->haveState = TRUE;
        state->live = FALSE;
        break;
    case ClientStateRunning:
        state->authId = AuthorizationIDOfClient(client);
        if (dixLookupResourceByType(&value, state->authId, SecurityAuthorizationResType,
                                    serverClient, ACCESS_GET_ATTR) == Success) {
            auto *pAuth = static_cast<SecurityAuthorizationPtr>(value);
            // The first client to use it stops its expiry.
            if (pAuth->refcnt++ == 0)
                TimerCancel(pAuth->timer);
            state->live = TRUE;
            state->trustLevel = pAuth->trustLevel;
        }
        break;
    case ClientStateRetained:
    case ClientStateGone:
        if (state->live &&
            dixLookupResourceByType(&value, state->authId, SecurityAuthorizationResType,
                                    serverClient, ACCESS_GET_ATTR) == Success) {
            auto *pAuth = static_cast<SecurityAuthorizationPtr>(value);
            state->live = FALSE;
            if (--pAuth->refcnt == 0)
                SecurityStartAuthorizationTimer(pAuth);
        }
        break;
    }
}

// ---- access hooks ---------------------------------------------------------------------------

void SecurityResource(CallbackListPtr *, void *, void *calldata)
{
    auto *rec = static_cast<XaceResourceAccessRec *>(calldata);
    if (!rec->client)
        return;
    SecurityStateRec *subj = StateOf(rec->client);
    const int cid = CLIENT_ID(rec->id);
    const Mask requested = rec->access_mode;
    Mask allowed = SecurityResourceMask;

    // An untrusted client's windows show no transparent background.
    if (rec->rtype == RT_WINDOW && (requested & ACCESS_CREATE) && subj && subj->haveState &&
        subj->trustLevel != SECURITY_TRUSTED)
        static_cast<WindowPtr>(rec->res)->forcedBG = TRUE;

    if (rec->rtype == RT_WINDOW)
        allowed |= SecurityWindowExtraMask;

    if (cid == 0) {
        if (rec->rtype & RC_DRAWABLE)
            allowed |= SecurityRootWindowExtraMask;  // the root windows
        else if (rec->rtype == RT_COLORMAP)
            allowed = requested;  // the default colormaps
        else
            allowed |= ACCESS_READ;
    }

    if (clients[cid] && SecurityDoCheck(subj, StateOf(clients[cid]), requested, allowed) == Success)
        return;

    SecurityAudit("Security: denied client %d access %x to resource 0x%x of client %d on request "
                  "%s\n",
                  rec->client->index, (unsigned)requested, (unsigned)rec->id, cid,
                  RequestName(rec->client));
    rec->status = BadAccess;
}

void SecurityDevice(CallbackListPtr *, void *, void *calldata)
{
    auto *rec = static_cast<XaceDeviceAccessRec *>(calldata);
    const Mask requested = rec->access_mode;
    // Only the core keyboard is confined.
    const Mask allowed = rec->dev == inputInfo.keyboard ? SecurityDeviceMask : requested;
    if (SecurityDoCheck(StateOf(rec->client), StateOf(serverClient), requested, allowed) == Success)
        return;
    SecurityAudit("Security denied client %d keyboard access on request %s\n", rec->client->index,
                  RequestName(rec->client));
    rec->status = BadAccess;
}

void SecurityProperty(CallbackListPtr *, void *, void *calldata)
{
    auto *rec = static_cast<XacePropertyAccessRec *>(calldata);
    ClientPtr owner = wClient(rec->pWin);
    const Mask requested = rec->access_mode;
    if (SecurityDoCheck(StateOf(rec->client), StateOf(owner), requested,
                        SecurityResourceMask | ACCESS_READ) == Success)
        return;
    Atom name = (*rec->ppProp)->propertyName;
    const char *text = NameForAtom(name);
    SecurityAudit("Security: denied client %d access to property %s (atom 0x%x) window 0x%x of "
                  "client %d on request %s\n",
                  rec->client->index, text ? text : "<unknown>", (unsigned)name,
                  (unsigned)rec->pWin->drawable.id, owner ? owner->index : -1,
                  RequestName(rec->client));
    rec->status = BadAccess;
}

void SecuritySend(CallbackListPtr *, void *, void *calldata)
{
    auto *rec = static_cast<XaceSendAccessRec *>(calldata);
    // The server's own events always go.
    if (!rec->client)
        return;
    ClientPtr owner = wClient(rec->pWin);
    if (SecurityDoCheck(StateOf(rec->client), StateOf(owner), ACCESS_SEND, 0) == Success)
        return;
    for (int i = 0; i < rec->count; i++) {
        // SendEvent marks its events with the send-event bit before they
        // are checked; the type is what lies beneath it.
        const int type = rec->events[i].u.u.type & 0x7f;
        if (type != UnmapNotify && type != ConfigureRequest && type != ClientMessage) {
            SecurityAudit("Security: denied client %d from sending event of type %s to window "
                          "0x%x of client %d\n",
                          rec->client->index, LookupEventName(type),
                          (unsigned)rec->pWin->drawable.id, owner ? owner->index : -1);
            rec->status = BadAccess;
            return;
        }
    }
}

void SecurityReceive(CallbackListPtr *, void *, void *calldata)
{
    auto *rec = static_cast<XaceReceiveAccessRec *>(calldata);
    ClientPtr owner = wClient(rec->pWin);
    if (SecurityDoCheck(StateOf(rec->client), StateOf(owner), ACCESS_RECEIVE, 0) == Success)
        return;
    SecurityAudit("Security: denied client %d from receiving an event sent to window 0x%x of "
                  "client %d\n",
                  rec->client->index, (unsigned)rec->pWin->drawable.id, owner ? owner->index : -1);
    rec->status = BadAccess;
}

void SecurityClient(CallbackListPtr *, void *, void *calldata)
{
    auto *rec = static_cast<XaceClientAccessRec *>(calldata);
    if (SecurityDoCheck(StateOf(rec->client), StateOf(rec->target), rec->access_mode,
                        SecurityClientMask) == Success)
        return;
    SecurityAudit("Security: denied client %d access to client %d on request %s\n",
                  rec->client->index, rec->target->index, RequestName(rec->client));
    rec->status = BadAccess;
}

void SecurityServer(CallbackListPtr *, void *, void *calldata)
{
    auto *rec = static_cast<XaceServerAccessRec *>(calldata);
    if (SecurityDoCheck(StateOf(rec->client), StateOf(serverClient), rec->access_mode,
                        SecurityServerMask) == Success)
        return;
    SecurityAudit("Security: denied client %d access to server configuration request %s\n",
                  rec->client->index, RequestName(rec->client));
    rec->status = BadAccess;
}

// A selection belongs to the client whose window owns it: an untrusted
// client reads a trusted owner's selection but does not take it over.
void SecuritySelection(CallbackListPtr *, void *, void *calldata)
{
    auto *rec = static_cast<XaceSelectionAccessRec *>(calldata);
    const Selection *pSel = *rec->ppSel;
    ClientPtr owner = pSel->client;
    if (SecurityDoCheck(StateOf(rec->client), StateOf(owner), rec->access_mode,
                        SecurityResourceMask | ACCESS_READ) == Success)
        return;
    const char *text = NameForAtom(pSel->selection);
    SecurityAudit("Security: denied client %d access to selection %s (atom 0x%x) of client %d on "
                  "request %s\n",
                  rec->client->index, text ? text : "<unknown>", (unsigned)pSel->selection,
                  owner->index, RequestName(rec->client));
    rec->status = BadAccess;
}

// The screen saver's settings and state are the server's: untrusted
// clients may read them only.
void SecurityScreenSaver(CallbackListPtr *, void *, void *calldata)
{
    auto *rec = static_cast<XaceScreenAccessRec *>(calldata);
    if (SecurityDoCheck(StateOf(rec->client), StateOf(serverClient), rec->access_mode,
                        SecurityServerMask) == Success)
        return;
    SecurityAudit("Security: denied client %d access to the screen saver on request %s\n",
                  rec->client->index, RequestName(rec->client));
    rec->status = BadAccess;
}

void SecurityExtension(CallbackListPtr *, void *, void *calldata)
{
    auto *rec = static_cast<XaceExtAccessRec *>(calldata);
    SecurityStateRec *subj = StateOf(rec->client);
    if (subj && subj->haveState && subj->trustLevel == SECURITY_TRUSTED)
        return;
    for (const char *name : SecurityTrustedExtensions)
        if (strcmp(rec->ext->name, name) == 0)
            return;
    SecurityAudit("Security: denied client %d access to extension %s on request %s\n",
                  rec->client->index, rec->ext->name, RequestName(rec->client));
    rec->status = BadAccess;
}

struct HookCallback {
    int hook;
    CallbackProcPtr proc;
};

const HookCallback kHooks[] = {
    {XACE_HOOK_EXT_DISPATCH, SecurityExtension},
    {XACE_HOOK_RESOURCE_ACCESS, SecurityResource},
    {XACE_HOOK_DEVICE_ACCESS, SecurityDevice},
    {XACE_HOOK_PROPERTY_ACCESS, SecurityProperty},
    {XACE_HOOK_SEND_ACCESS, SecuritySend},
    {XACE_HOOK_RECEIVE_ACCESS, SecurityReceive},
    {XACE_HOOK_CLIENT_ACCESS, SecurityClient},
    {XACE_HOOK_EXT_ACCESS, SecurityExtension},
    {XACE_HOOK_SERVER_ACCESS, SecurityServer},
    {XACE_HOOK_SELECTION_ACCESS, SecuritySelection},
    {XACE_HOOK_SCREENSAVER_ACCESS, SecurityScreenSaver},
};

void SecurityResetProc(ExtensionEntry *)
{
    DeleteCallback(&ClientStateCallback, SecurityClientState, nullptr);
    for (const HookCallback &h : kHooks)
        DeleteCallback(&XaceHooks[h.hook], h.proc, nullptr);
}

}  // namespace

void SecurityExtensionInit(void)
{
    SecurityAuthorizationResType =
        CreateNewResourceType(SecurityDeleteAuthorization, "SecurityAuthorization");
    RTEventClient =
        CreateNewResourceType(SecurityDeleteAuthorizationEventClient, "SecurityEventClient");
    if (!SecurityAuthorizationResType || !RTEventClient)
        return;
    RTEventClient |= RC_NEVERRETAIN;

    if (!dixRegisterPrivateKey(&stateKeyRec, PRIVATE_CLIENT, sizeof(SecurityStateRec)))
        FatalError("SecurityExtensionSetup: Can't allocate client private.\n");

    bool ok = AddCallback(&ClientStateCallback, SecurityClientState, nullptr);
    for (const HookCallback &h : kHooks)
        ok = AddCallback(&XaceHooks[h.hook], h.proc, nullptr) && ok;
    if (!ok)
        FatalError("SecurityExtensionSetup: Failed to register callbacks\n");

    ExtensionEntry *ext = AddExtension(
        SECURITY_EXTENSION_NAME, XSecurityNumberEvents, XSecurityNumberErrors, ProcSecurityDispatch,
        SProcSecurityDispatch, SecurityResetProc, StandardMinorOpcode);
    if (!ext) {
        // Without the extension no client can be given an authorization,
        // so the policy has nothing to confine: take it off the hooks.
        SecurityResetProc(nullptr);
        return;
    }
    SecurityEventBase = ext->eventBase;
    SecurityErrorBase = ext->errorBase;
    EventSwapVector[SecurityEventBase + XSecurityAuthorizationRevoked] =
        SwapSecurityAuthorizationRevokedEvent;
    SetResourceTypeErrorValue(SecurityAuthorizationResType,
                              SecurityErrorBase + XSecurityBadAuthorization);

    // The server client is trusted.
    SecurityStateRec *state = StateOf(serverClient);
    state->haveState = TRUE;
    state->live = FALSE;
    state->trustLevel = SECURITY_TRUSTED;
    state->authId = None;
}
