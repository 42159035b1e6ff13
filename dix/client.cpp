// Client records and connection set-up: the slot a new connection gets, the
// two set-up steps (byte order, then version and authorization), the
// connection block that admitted clients receive, the fixed close-down
// order that honours a client's close-down mode, and the requests
// KillClient and SetCloseDownMode.
#include <bit>
#include <cstdlib>
#include <cstring>

#include <X11/Xproto.h>

#include "byteorder.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "input.h"
#include "opaque.h"
#include "os.h"
#include "privates.h"
#include "resource.h"
#include "scrnintstr.h"
#include "selection.h"
#include "swaprep.h"
#include "dixfont.h"
#include "unbuilt.h"
#include "windowstr.h"
#include "xace.h"

CallbackListPtr ClientStateCallback = nullptr;

const char *VendorString = "The Corvid Foundation";
CARD32 VendorRelease = 11501000;

char *ConnectionInfo = nullptr;
xConnSetupPrefix connSetupPrefix;
int connBlockScreenStart = 0;

namespace {

constexpr bool kServerMSBFirst = HostIsMSBFirst;

void ClientStateChanged(ClientPtr client, xConnSetupPrefix *prefix = nullptr,
                        xConnSetup *setup = nullptr)
{
    NewClientInfoRec info = {client, prefix, setup};
    CallCallbacks(&ClientStateCallback, &info);
}

// The event masks that all clients selected on a root window.
Mask RootEventMask(WindowPtr root)
{
    if (!root)
        return 0;
    return root->eventMask | (root->optional ? root->optional->otherEventMasks : 0);
}

XID RootWindowId(WindowPtr root) { return root ? root->drawable.id : None; }

// The visual record of a screen with the given id, or null.
VisualPtr FindVisual(ScreenPtr pScreen, VisualID vid)
{
    for (int i = 0; i < pScreen->numVisuals; i++)
        if (pScreen->visuals[i].vid == vid)
            return &pScreen->visuals[i];
    return nullptr;
}

// The number of visuals of a depth that the screen actually describes; an
// id without a visual record is left out of the block.
int DescribedVisuals(ScreenPtr pScreen, const DepthRec &depth)
{
    int n = 0;
    for (int v = 0; v < depth.numVids; v++)
        if (FindVisual(pScreen, depth.vids[v]))
            n++;
    return n;
}

size_t ScreenBlockSize(ScreenPtr pScreen)
{
    size_t size = sizeof(xWindowRoot);
    for (int d = 0; d < pScreen->numDepths; d++)
        size += sizeof(xDepth) +
                sizeof(xVisualType) * (size_t)DescribedVisuals(pScreen, pScreen->allowedDepths[d]);
    return size;
}

// Writes one screen's root record, depths and visuals at p; returns the end.
char *WriteScreenBlock(char *p, ScreenPtr pScreen)
{
    auto *root = reinterpret_cast<xWindowRoot *>(p);
    root->windowId = RootWindowId(pScreen->root);
    root->defaultColormap = pScreen->defColormap;
    root->whitePixel = (CARD32)pScreen->whitePixel;
    root->blackPixel = (CARD32)pScreen->blackPixel;
    root->currentInputMask = 0;
    root->pixWidth = (CARD16)pScreen->width;
    root->pixHeight = (CARD16)pScreen->height;
    root->mmWidth = (CARD16)pScreen->mmWidth;
    root->mmHeight = (CARD16)pScreen->mmHeight;
    root->minInstalledMaps = (CARD16)pScreen->minInstalledCmaps;
    root->maxInstalledMaps = (CARD16)pScreen->maxInstalledCmaps;
    root->rootVisualID = pScreen->rootVisual;
    root->backingStore = (CARD8)pScreen->backingStoreSupport;
    root->saveUnders = xFalse;
    root->rootDepth = pScreen->rootDepth;
    root->nDepths = (CARD8)pScreen->numDepths;
    p += sizeof(xWindowRoot);

    for (int d = 0; d < pScreen->numDepths; d++) {
        const DepthRec &depth = pScreen->allowedDepths[d];
        auto *wireDepth = reinterpret_cast<xDepth *>(p);
        wireDepth->depth = depth.depth;
        wireDepth->nVisuals = (CARD16)DescribedVisuals(pScreen, depth);
        p += sizeof(xDepth);
        for (int v = 0; v < depth.numVids; v++) {
            VisualPtr pVisual = FindVisual(pScreen, depth.vids[v]);
            if (!pVisual)
                continue;
            auto *visual = reinterpret_cast<xVisualType *>(p);
            visual->visualID = pVisual->vid;
            visual->c_class = (CARD8)pVisual->c_class;
            visual->bitsPerRGB = (CARD8)pVisual->bitsPerRGBValue;
            visual->colormapEntries = (CARD16)pVisual->ColormapEntries;
            visual->redMask = (CARD32)pVisual->redMask;
            visual->greenMask = (CARD32)pVisual->greenMask;
            visual->blueMask = (CARD32)pVisual->blueMask;
            p += sizeof(xVisualType);
        }
    }
    return p;
}

// Fills in the per-client parts of the shared block: the client's resource
// id range and, for every root, the event masks all clients selected on it.
void FillClientBlock(ClientPtr client)
{
    auto *setup = reinterpret_cast<xConnSetup *>(ConnectionInfo);
    setup->ridBase = client->clientAsMask;
    setup->ridMask = RESOURCE_ID_MASK;

    char *p = ConnectionInfo + connBlockScreenStart;
    for (int i = 0; i < setup->numRoots && i < screenInfo.numScreens; i++) {
        auto *root = reinterpret_cast<xWindowRoot *>(p);
        root->currentInputMask = RootEventMask(screenInfo.screens[i]->root);
        p += sizeof(xWindowRoot);
        for (int d = 0; d < root->nDepths; d++) {
            auto *depth = reinterpret_cast<xDepth *>(p);
            p += sizeof(xDepth) + sizeof(xVisualType) * depth->nVisuals;
        }
    }
}

void SendConnectionRefusal(ClientPtr client, const char *reason)
{
    size_t len = strlen(reason);
    if (len > 255)
        len = 255;  // the reason's length travels in one byte
    xConnSetupPrefix prefix;
    memset(&prefix, 0, sizeof(prefix));
    prefix.success = xFalse;
    prefix.lengthReason = (CARD8)len;
    prefix.majorVersion = X_PROTOCOL;
    prefix.minorVersion = X_PROTOCOL_REVISION;
    prefix.length = (CARD16)bytes_to_int32(len);
    if (client->swapped)
        WriteSConnSetupPrefix(client, &prefix);
    else
        WriteToClient(client, sizeof(prefix), &prefix);
    WriteToClient(client, (int)len, reason);
}

// Closes every client that is gone but kept its resources temporarily.
void CloseDownRetainedResources(void)
{
    for (int i = 1; i < currentMaxClients; i++) {
        ClientPtr client = clients[i];
        if (client && client->closeDownMode == RetainTemporary && client->clientGone)
            CloseDownClient(client);
    }
}

}  // namespace

// ---- vendor identity -------------------------------------------------------------------

void SetVendorRelease(int release) { VendorRelease = (CARD32)release; }

void SetVendorString(const char *string) { VendorString = string; }

// ---- the connection block ------------------------------------------------------------

Bool CreateConnectionBlock(void)
{
    // The vendor's length travels in 16 bits.
    size_t vendorLen = strnlen(VendorString, 0xffff);
    size_t screenStart = sizeof(xConnSetup) + pad_to_int32(vendorLen) +
                         sizeof(xPixmapFormat) * (size_t)screenInfo.numPixmapFormats;
    size_t size = screenStart;
    for (int i = 0; i < screenInfo.numScreens; i++)
        size += ScreenBlockSize(screenInfo.screens[i]);
    // The prefix gives the block's length in 16 bits of 4-byte units.
    if (size / 4 > 0xffff)
        return FALSE;

    auto *block = static_cast<char *>(calloc(1, size));
    if (!block)
        return FALSE;

    auto *setup = reinterpret_cast<xConnSetup *>(block);
    setup->release = VendorRelease;
    setup->ridBase = 0;
    setup->ridMask = RESOURCE_ID_MASK;
    setup->motionBufferSize = (CARD32)NumMotionEvents();
    setup->nbytesVendor = (CARD16)vendorLen;
    setup->maxRequestSize = 65535;
    setup->numRoots = (CARD8)screenInfo.numScreens;
    setup->numFormats = (CARD8)screenInfo.numPixmapFormats;
    setup->imageByteOrder = (CARD8)screenInfo.imageByteOrder;
    setup->bitmapBitOrder = (CARD8)screenInfo.bitmapBitOrder;
    setup->bitmapScanlineUnit = (CARD8)screenInfo.bitmapScanlineUnit;
    setup->bitmapScanlinePad = (CARD8)screenInfo.bitmapScanlinePad;
    KeyCode minKC = 0, maxKC = 0;
    QueryMinMaxKeyCodes(&minKC, &maxKC);
    setup->minKeyCode = minKC;
    setup->maxKeyCode = maxKC;

    char *p = block + sizeof(xConnSetup);
    memcpy(p, VendorString, vendorLen);
    p += pad_to_int32(vendorLen);
    for (int i = 0; i < screenInfo.numPixmapFormats; i++) {
        auto *format = reinterpret_cast<xPixmapFormat *>(p);
        format->depth = screenInfo.formats[i].depth;
        format->bitsPerPixel = screenInfo.formats[i].bitsPerPixel;
        format->scanLinePad = screenInfo.formats[i].scanlinePad;
        p += sizeof(xPixmapFormat);
    }
    for (int i = 0; i < screenInfo.numScreens; i++)
        p = WriteScreenBlock(p, screenInfo.screens[i]);

    free(ConnectionInfo);
    ConnectionInfo = block;
    connBlockScreenStart = (int)screenStart;
    memset(&connSetupPrefix, 0, sizeof(connSetupPrefix));
    connSetupPrefix.success = xTrue;
    connSetupPrefix.lengthReason = 0;
    connSetupPrefix.majorVersion = X_PROTOCOL;
    connSetupPrefix.minorVersion = X_PROTOCOL_REVISION;
    connSetupPrefix.length = (CARD16)(size / 4);
    return TRUE;
}

// ---- client records -------------------------------------------------------------------

void InitClient(ClientPtr client, int i, void *ospriv)
{
    client->index = (short)i;
    client->clientAsMask = ((Mask)i) << CLIENTOFFSET;
    client->osPrivate = ospriv;
    client->closeDownMode = i ? DestroyAll : RetainPermanent;
    client->requestVector = InitialVector;
    QueryMinMaxKeyCodes(&client->minKC, &client->maxKC);
    client->clientIds = nullptr;
    client->smart_start_tick = client->smart_stop_tick = client->smart_check_tick =
        (int)SmartScheduleTime;
}

ClientPtr NextAvailableClient(void *ospriv)
{
    int i = nextFreeClientID;
    if (i >= MAXCLIENTS)
        return nullptr;
    ClientPtr client = dixAllocateObjectWithPrivates(ClientRec, PRIVATE_CLIENT);
    if (!client)
        return nullptr;
    clients[i] = client;
    InitClient(client, i, ospriv);

    if (!InitClientResources(client)) {
        clients[i] = nullptr;
        dixFreeObjectWithPrivates(client, PRIVATE_CLIENT);
        return nullptr;
    }
    // The first set-up step runs as a request of type 1 once the client's
    // 12-byte prefix is there: four units, the fake header and the prefix.
    xReq data = {1, 0, 4};
    if (!InsertFakeRequest(client, reinterpret_cast<char *>(&data), sz_xReq)) {
        FreeClientResources(client);
        clients[i] = nullptr;
        dixFreeObjectWithPrivates(client, PRIVATE_CLIENT);
        return nullptr;
    }
    if (i == currentMaxClients)
        currentMaxClients = i + 1;
    while (nextFreeClientID < MAXCLIENTS && clients[nextFreeClientID])
        nextFreeClientID++;

    ReserveClientIds(client);
    ClientStateChanged(client);
    return client;
}

// ---- connection set-up ---------------------------------------------------------------

// The fake request (header plus the 12-byte prefix) holds the client's
// byte order; it is rewritten into the request of the second step, which
// also covers the authorization name and data.
int ProcInitialConnection(ClientPtr client)
{
    if (client->req_len != bytes_to_int32(sz_xReq + sz_xConnClientPrefix)) {
        client->noClientException = -1;
        return Success;
    }
    char *buf = static_cast<char *>(client->requestBuffer);
    xConnClientPrefix prefix;
    memcpy(&prefix, buf + sz_xReq, sizeof(prefix));

    bool clientMSBFirst;
    switch (prefix.byteOrder) {
    case 'l':
    case 'r':
        clientMSBFirst = false;
        break;
    case 'B':
    case 'R':
        clientMSBFirst = true;
        break;
    default:
        // Not a client of this protocol: closed without a reply.
        client->noClientException = -1;
        return Success;
    }
    if (clientMSBFirst != kServerMSBFirst) {
        client->swapped = TRUE;
        SwapConnClientPrefix(&prefix);
        memcpy(buf + sz_xReq, &prefix, sizeof(prefix));
    }
    if (prefix.byteOrder == 'r' || prefix.byteOrder == 'R')
        client->local = FALSE;

    // The length field is read in the client's byte order from now on.
    CARD16 length =
        (CARD16)(bytes_to_int32(sz_xReq + sz_xConnClientPrefix) +
                 bytes_to_int32(prefix.nbytesAuthProto) + bytes_to_int32(prefix.nbytesAuthString));
    length = SwapIf16(client->swapped, length);
    xReq header;
    memcpy(&header, buf, sizeof(header));
    header.reqType = 2;
    header.length = length;
    memcpy(buf, &header, sizeof(header));

    ResetCurrentRequest(client);
    return Success;
}

int ProcEstablishConnection(ClientPtr client)
{
    char *buf = static_cast<char *>(client->requestBuffer);
    uint64_t total = (uint64_t)client->req_len << 2;
    if (total < sz_xReq + sz_xConnClientPrefix) {
        client->noClientException = -1;
        return Success;
    }
    xConnClientPrefix prefix;
    memcpy(&prefix, buf + sz_xReq, sizeof(prefix));
    if (total < sz_xReq + sz_xConnClientPrefix + pad_to_int32(prefix.nbytesAuthProto) +
                    pad_to_int32(prefix.nbytesAuthString)) {
        client->noClientException = -1;
        return Success;
    }
    char *authProto = buf + sz_xReq + sz_xConnClientPrefix;
    char *authString = authProto + pad_to_int32(prefix.nbytesAuthProto);

    const char *reason;
    if (prefix.majorVersion != X_PROTOCOL || prefix.minorVersion != X_PROTOCOL_REVISION)
        reason = "Protocol version mismatch";
    else
        reason = ClientAuthorized(client, prefix.nbytesAuthProto, authProto,
                                  prefix.nbytesAuthString, authString);
    if (reason) {
        SendConnectionRefusal(client, reason);
        client->noClientException = -1;
        return Success;
    }

    nClients++;
    client->requestVector = client->swapped ? SwappedProcVector : ProcVector;
    client->sequence = 0;
    FillClientBlock(client);
    unsigned long size = (unsigned long)connSetupPrefix.length << 2;
    if (client->swapped) {
        WriteSConnSetupPrefix(client, &connSetupPrefix);
        WriteSConnectionInfo(client, size, ConnectionInfo);
    } else {
        WriteToClient(client, sizeof(xConnSetupPrefix), &connSetupPrefix);
        WriteToClient(client, (int)size, ConnectionInfo);
    }
    client->clientState = ClientStateRunning;
    ClientStateChanged(client, &connSetupPrefix, reinterpret_cast<xConnSetup *>(ConnectionInfo));
    return Success;
}

// ---- close-down ----------------------------------------------------------------------

// First call: the connection goes; a retained client stops there, its
// record and resources kept. Destruction (DestroyAll, or a later call for a
// gone client) frees the resources and the record.
void CloseDownClient(ClientPtr client)
{
    Bool reallyDie = client->clientGone || client->closeDownMode == DestroyAll;

    if (!client->clientGone) {
        if (grabState != SERVER_GRAB_NONE && grabClient == client)
            UngrabServer(client);
        grabWaiters[client->index / 32] &= ~(1u << (client->index % 32));
        DeleteClientFromAnySelections(client);
        ReleaseActiveGrabs(client);
        DeleteClientFontStuff(client);
        if (!reallyDie) {
            FreeClientNeverRetainResources(client);
            client->clientState = ClientStateRetained;
            ClientStateChanged(client);
        }
        client->clientGone = TRUE;
        if (ClientIsAsleep(client))
            ClientSignal(client);
        ProcessWorkQueueZombies();
        CloseDownConnection(client);
        if (client->clientState != ClientStateInitial)
            --nClients;
    }

    if (!reallyDie)
        return;

    // The last client that had completed set-up left.
    if (client->clientState == ClientStateRunning && nClients == 0)
        dispatchException |= (CARD8)dispatchExceptionAtReset;
    client->clientState = ClientStateGone;
    ClientStateChanged(client);
    TouchListenerGone(client->clientAsMask);
    FreeClientResources(client);
    ReleaseClientIds(client);

    int index = client->index;
    if (index < nextFreeClientID)
        nextFreeClientID = index;
    SmartLastClient = nullptr;
    clients[index] = nullptr;
    dixFreeObjectWithPrivates(client, PRIVATE_CLIENT);
    while (currentMaxClients > 0 && !clients[currentMaxClients - 1])
        currentMaxClients--;
}

// ---- requests ----------------------------------------------------------------------------

int ProcKillClient(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xResourceReq>(client);
    if (!stuff)
        return BadLength;

    if (stuff->id == AllTemporary) {
        // Each retained client must allow it before any is closed.
        for (int i = 1; i < currentMaxClients; i++) {
            ClientPtr victim = clients[i];
            if (!victim || victim->closeDownMode != RetainTemporary || !victim->clientGone)
                continue;
            int rc = XaceHook(XACE_HOOK_CLIENT_ACCESS, client, victim, ACCESS_DESTROY);
            if (rc != Success)
                return rc;
        }
        CloseDownRetainedResources();
        return Success;
    }

    ClientPtr victim;
    int rc = dixLookupClient(&victim, stuff->id, client, ACCESS_DESTROY);
    if (rc != Success)
        return rc;
    if (victim == client) {
        // The dispatcher ends the turn without touching the closed record.
        isItTimeToYield = TRUE;
        CloseDownClient(client);
        return Success;
    }
    CloseDownClient(victim);
    return Success;
}

int ProcChangeCloseDownMode(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xSetCloseDownModeReq>(client);
    if (!stuff)
        return BadLength;
    int rc = XaceHook(XACE_HOOK_CLIENT_ACCESS, client, client, ACCESS_MANAGE);
    if (rc != Success)
        return rc;
    if (stuff->mode > RetainTemporary) {
        client->errorValue = stuff->mode;
        return BadValue;
    }
    client->closeDownMode = stuff->mode;
    return Success;
}
