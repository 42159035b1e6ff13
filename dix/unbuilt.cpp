// Entry points of DIX layers that are not built yet, in their least form:
// just enough for a server generation to start, dispatch and tear down.
// Each one is replaced when its layer lands: selections, the font
// library glue, the protocol-name registry, scratch pixmaps, scratch GCs and
// the default stipple, root windows, fonts, the root cursor, the screen
// saver's state machine, XINERAMA, the extension registry, screens
// (AddScreen), and client records with connection set-up.
#include <cstdlib>
#include <cstring>

#include <X11/Xproto.h>

#include "dixstruct.h"
#include "extnsionst.h"
#include "input.h"
#include "opaque.h"
#include "os.h"
#include "privates.h"
#include "resource.h"
#include "scrnintstr.h"
#include "unbuilt.h"
#include "pixmapstr.h"
#include "gcstruct.h"

// ---- atoms, selections, font library glue, protocol names ------------------------------

// No selection table yet.
void InitSelections(void) {}
void DeleteClientFromAnySelections(ClientPtr) {}

// The font library is not linked yet.
void InitGlyphCaching(void) {}
void ResetFontPrivateIndex(void) {}

// No protocol names are loaded yet.
void dixResetRegistry(void) {}
void dixFreeRegistry(void) {}

// ---- pixmaps, GCs, windows, fonts, cursors ----------------------------------------------

// No scratch pixmap headers, scratch GCs, stipples or root windows exist
// yet; every screen's root stays null.
Bool CreateScratchPixmapsForScreen(ScreenPtr) { return TRUE; }
void FreeScratchPixmapsForScreen(ScreenPtr) {}
Bool CreateGCperDepth(int) { return TRUE; }
void FreeGCperDepth(int) {}
Bool CreateDefaultStipple(int) { return TRUE; }
void FreeDefaultStipple(int) {}
Bool CreateRootWindow(ScreenPtr) { return TRUE; }

// The root-window code starts every generation with the saver off.
void InitRootWindow(WindowPtr) { screenIsSaved = SAVER_OFF; }

// No fonts are opened yet; the path and the default font are accepted.
void InitFonts(void) {}
void FreeFonts(void) {}
int SetDefaultFontPath(const char *) { return Success; }
Bool SetDefaultFont(const char *) { return TRUE; }
void DeleteClientFontStuff(ClientPtr) {}

// No cursor records exist yet: the root cursor is a placeholder that
// nothing dereferences.
CursorPtr rootCursor = nullptr;
alignas(16) static unsigned char rootCursorPlaceholder[64];
CursorPtr CreateRootCursor(char *, unsigned int)
{
    return reinterpret_cast<CursorPtr>(rootCursorPlaceholder);
}

// ---- screen saver -------------------------------------------------------------------------

int screenIsSaved = SAVER_OFF;
Bool screenSaverSuspended = FALSE;

// The state machine without saver windows: every screen is asked to save or
// restore itself, the state follows the request, and a reset re-arms the
// timer (a forced reset also restarts the idle time).
int dixSaveScreens(ClientPtr, int on, int mode)
{
    int what, type;
    if (on == SAVER_FORCE) {
        what = (mode == ScreenSaverReset) ? SAVER_OFF : SAVER_ON;
        type = what;
    } else {
        what = on;
        type = (on == screenIsSaved) ? SAVER_CYCLE : on;
    }
    if (type != screenIsSaved) {
        for (int i = 0; i < screenInfo.numScreens; i++) {
            ScreenPtr pScreen = screenInfo.screens[i];
            if (pScreen->SaveScreen)
                pScreen->SaveScreen(pScreen, type);
        }
    }
    screenIsSaved = what;
    if (mode == ScreenSaverReset) {
        if (on == SAVER_FORCE) {
            UpdateCurrentTimeIf();
            NoticeTime(nullptr, currentTime);
        }
        SetScreenSaverTimer();
    }
    return Success;
}

// ---- XINERAMA -----------------------------------------------------------------------------

void PanoramiXConsolidate(void) {}
Bool PanoramiXCreateConnectionBlock(void) { return CreateConnectionBlock(); }

// ---- screens --------------------------------------------------------------------------------

ScreenInfo screenInfo;

int AddScreen(ScreenInitProcPtr pfnInit, int argc, char **argv)
{
    int i = screenInfo.numScreens;
    if (i >= MAXSCREENS)
        return -1;
    auto *pScreen = static_cast<ScreenPtr>(calloc(1, sizeof(ScreenRec)));
    if (!pScreen)
        return -1;
    dixInitScreenSpecificPrivates(pScreen);
    if (!dixAllocatePrivates(&pScreen->devPrivates, PRIVATE_SCREEN)) {
        free(pScreen);
        return -1;
    }
    pScreen->myNum = i;
    pScreen->CreateScreenResources = nullptr;

    screenInfo.screens[i] = pScreen;
    screenInfo.numScreens++;
    if (!pfnInit(pScreen, argc, argv)) {
        dixFreeScreenSpecificPrivates(pScreen);
        dixFreePrivates(pScreen->devPrivates, PRIVATE_SCREEN);
        free(pScreen);
        screenInfo.screens[i] = nullptr;
        screenInfo.numScreens--;
        return -1;
    }
    update_desktop_dimensions();
    return i;
}

// ---- client records and connection set-up ----------------------------------------------

CallbackListPtr ClientStateCallback = nullptr;

static const char VendorString[] = "The Corvid Foundation";
static const CARD32 VendorRelease = 11501000;

char *ConnectionInfo = nullptr;
xConnSetupPrefix connSetupPrefix;

// Connection set-up is not built yet: a new connection's set-up request
// marks it failed, and the dispatcher closes it without a reply.
int ProcInitialConnection(ClientPtr client)
{
    client->noClientException = -1;
    return Success;
}

int ProcEstablishConnection(ClientPtr client)
{
    client->noClientException = -1;
    return Success;
}

static void ClientStateChanged(ClientPtr client)
{
    NewClientInfoRec info = {client, nullptr, nullptr};
    CallCallbacks(&ClientStateCallback, &info);
}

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

    // The fake first request that runs once the client's prefix is there:
    // type 1, four units (itself plus the 12-byte prefix).
    xReq data = {1, 0, 4};
    if (!InitClientResources(client)) {
        clients[i] = nullptr;
        dixFreeObjectWithPrivates(client, PRIVATE_CLIENT);
        return nullptr;
    }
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

// The block as far as it can be built without root windows: the fixed
// header, the vendor string and the pixmap formats, with no screens.
Bool CreateConnectionBlock(void)
{
    size_t vendorLen = strlen(VendorString);
    size_t size = sizeof(xConnSetup) + pad_to_int32(vendorLen) +
                  sizeof(xPixmapFormat) * screenInfo.numPixmapFormats;
    auto *block = static_cast<char *>(calloc(1, size));
    if (!block)
        return FALSE;

    auto *setup = reinterpret_cast<xConnSetup *>(block);
    setup->release = VendorRelease;
    setup->ridBase = 0;
    setup->ridMask = RESOURCE_ID_MASK;
    setup->motionBufferSize = NumMotionEvents();
    setup->nbytesVendor = (CARD16)vendorLen;
    setup->maxRequestSize = 65535;
    setup->numRoots = 0;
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

    free(ConnectionInfo);
    ConnectionInfo = block;
    connSetupPrefix.success = xTrue;
    connSetupPrefix.lengthReason = 0;
    connSetupPrefix.majorVersion = X_PROTOCOL;
    connSetupPrefix.minorVersion = X_PROTOCOL_REVISION;
    connSetupPrefix.length = (CARD16)(size / 4);
    return TRUE;
}

// ---- delete functions of the predefined resource types ------------------------------------

// No window, pixmap, GC, font, cursor or colormap is created yet, so no
// resource of these types can exist to be freed.
int DeleteWindow(void *, XID) { return Success; }
int dixDestroyPixmap(void *, XID) { return Success; }
int FreeGC(void *, XID) { return Success; }
int CloseFont(void *, XID) { return Success; }
int FreeCursor(void *, XID) { return Success; }
int FreeColormap(void *, XID) { return Success; }
int FreeClientPixels(void *, XID) { return Success; }

// No window exists yet to be reparented or mapped: the save set is only
// released.
void HandleSaveSet(ClientPtr client)
{
    free(client->saveSet);
    client->saveSet = nullptr;
    client->numSaved = 0;
}

// Sizes and sub-resources of windows need the window record: no window
// exists yet, so none has pixmaps to report.
void GetWindowBytes(void *, XID, ResourceSizePtr size)
{
    size->resourceSize = 0;
    size->pixmapRefSize = 0;
    size->refCnt = 1;
}
void FindWindowSubRes(void *, FindAllRes, void *) {}

// Where the privates pointer sits in windows, pixmaps, GCs, cursors and
// colormaps; moves to the private storage once the window, cursor and
// colormap records exist. Until then only pixmaps and GCs are known.
int dixLookupPrivateOffset(CARD32 type)
{
    if (type & RESCLASS_DRAWABLE)
        return type == RESTYPE_WINDOW ? -1 : (int)offsetof(PixmapRec, devPrivates);
    if (type == RESTYPE_GC)
        return (int)offsetof(GC, devPrivates);
    return -1;
}

// The protocol-name registry does not keep names yet.
void RegisterResourceName(RESTYPE, const char *) {}
void RegisterExtensionNames(ExtensionEntry *) {}

// ---- authorization and XDMCP of the OS layer ------------------------------------------------

// No authorization entries can be loaded yet, so local access is enabled
// (as with an -auth file that holds no entries) and no offered
// authorization is accepted: the host list decides.
XID CheckAuthorization(unsigned int name_length, const char *name, unsigned int,
                       const char *, ClientPtr, const char **reason)
{
    EnableLocalHost();
    if (name_length == 0)
        *reason = "No protocol specified\n";
    else if (name_length == 18 && !memcmp(name, "MIT-MAGIC-COOKIE-1", 18))
        *reason = "Invalid MIT-MAGIC-COOKIE-1 key";
    else if (!(name_length == 19 && !memcmp(name, "XDM-AUTHORIZATION-1", 19)) &&
             !(name_length == 9 && !memcmp(name, "SUN-DES-1", 9)))
        *reason = "Protocol not supported by server\n";
    return (XID)~0L;
}
void ResetAuthorization(void) {}

// XDMCP never starts yet.
void XdmcpInit(void) {}
void XdmcpReset(void) {}
void XdmcpOpenDisplay(int) {}
void XdmcpCloseDisplay(int) {}
