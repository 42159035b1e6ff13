// Server start-up and the per-generation life of the server: the work done
// once per process, each generation's initialisation in its fixed order, the
// hand-over to the dispatcher and the tear-down that either ends the process
// or starts the next generation.
#include <cstdlib>

#include "cursor.h"
#include "dixstruct.h"
#include "gc.h"
#include "extnsionst.h"
#include "input.h"
#include "opaque.h"
#include "os.h"
#include "privates.h"
#include "registry.h"
#include "regionstr.h"
#include "resource.h"
#include "scrnintstr.h"
#include "selection.h"
#include "atom.h"
#include "dixfont.h"
#include "neighbours.h"

unsigned long serverGeneration = 0;

CARD32 ScreenSaverTime;
CARD32 ScreenSaverInterval;
int ScreenSaverBlanking;
int ScreenSaverAllowExposures;
CARD32 DPMSStandbyTime;
CARD32 DPMSSuspendTime;
CARD32 DPMSOffTime;
Bool DPMSEnabled;
CARD16 DPMSPowerLevel;
Bool DPMSCapableFlag;

static void ResetScreenSaverAndDPMS(void)
{
    ScreenSaverTime = defaultScreenSaverTime;
    ScreenSaverInterval = defaultScreenSaverInterval;
    ScreenSaverBlanking = defaultScreenSaverBlanking;
    ScreenSaverAllowExposures = defaultScreenSaverAllowExposures;
    // The framebuffer is what users capture: idleness alone never darkens
    // it. DPMS stays enabled, so a client that sets the times (or forces a
    // level) gets the power levels it asks for.
    DPMSStandbyTime = DPMSSuspendTime = DPMSOffTime = 0;
    DPMSEnabled = TRUE;
    DPMSPowerLevel = 0;
}

// Per screen: scratch pixmaps and screen resources (every screen), then for
// ordinary screens the scratch GCs, the default stipple and the root window.
static void InitScreenObjects(ScreenPtr pScreen, int i, bool gpu)
{
    if (!CreateScratchPixmapsForScreen(pScreen))
        FatalError("failed to create scratch pixmaps");
    if (pScreen->CreateScreenResources && !pScreen->CreateScreenResources(pScreen))
        FatalError("failed to create screen resources");
    if (gpu)
        return;
    if (!CreateGCperDepth(i))
        FatalError("failed to create scratch GCs");
    if (!CreateDefaultStipple(i))
        FatalError("failed to create default stipple");
    if (!CreateRootWindow(pScreen))
        FatalError("failed to create root window");
}

static void InitGeneration(int argc, char *argv[], int *inputCheck)
{
    serverGeneration++;
    ResetScreenSaverAndDPMS();
    InitBlockAndWakeupHandlers();
    OsInit();

    if (serverGeneration == 1) {
        CreateWellKnownSockets();
        for (int i = 1; i < MAXCLIENTS; i++)
            clients[i] = nullptr;
        serverClient = static_cast<ClientPtr>(calloc(1, sizeof(ClientRec)));
        if (!serverClient)
            FatalError("couldn't create server client");
        InitClient(serverClient, 0, nullptr);
    } else {
        ResetWellKnownSockets();
    }
    clients[0] = serverClient;
    currentMaxClients = 1;

    dixResetPrivates();
    if (!dixAllocatePrivates(&serverClient->devPrivates, PRIVATE_CLIENT))
        FatalError("failed to create server client privates");
    if (!InitClientResources(serverClient))
        FatalError("couldn't init server resources");

    SetInputCheck(&inputCheck[0], &inputCheck[1]);
    screenInfo.numScreens = 0;

    InitAtoms();
    InitEvents();
    InitSelections();
    InitGlyphCaching();
    dixResetRegistry();
    ResetFontPrivateIndex();
    InitCallbackManager();

    InitOutput(&screenInfo, argc, argv);
    if (screenInfo.numScreens < 1)
        FatalError("no screens found");
    InitExtensions(argc, argv);

    for (int i = 0; i < screenInfo.numGPUScreens; i++)
        InitScreenObjects(screenInfo.gpuscreens[i], i, true);
    for (int i = 0; i < screenInfo.numScreens; i++)
        InitScreenObjects(screenInfo.screens[i], i, false);

    InitFonts();
    if (SetDefaultFontPath(defaultFontPath) != Success)
        ErrorF("[dix] failed to set default font path '%s'", defaultFontPath);
    if (!SetDefaultFont(defaultTextFont))
        FatalError("could not open default font '%s'", defaultTextFont);
    if (!(rootCursor = CreateRootCursor(nullptr, 0)))
        FatalError("could not open default cursor font '%s'", defaultCursorFont);

    DPMSCapableFlag = DPMSSupported();
    if (!DPMSCapableFlag || DPMSDisabledSwitch)
        DPMSEnabled = FALSE;

    if (!noPanoramiXExtension)
        PanoramiXConsolidate();
    for (int i = 0; i < screenInfo.numScreens; i++)
        InitRootWindow(screenInfo.screens[i]->root);

    InitCoreDevices();
    InitInput(argc, argv);
    InitAndStartDevices();
    ReserveClientIds(serverClient);

    dixSaveScreens(serverClient, SAVER_FORCE, ScreenSaverReset);

    if (noPanoramiXExtension) {
        if (!CreateConnectionBlock())
            FatalError("could not create connection block info");
    } else if (!PanoramiXCreateConnectionBlock()) {
        FatalError("could not create connection block info");
    }
    NotifyParentProcess();
}

// Releases everything the generation made; returns whether the process
// is to terminate.
static bool TearDownGeneration(void)
{
    UndisplayDevices();
    DisableAllDevices();

    if (screenIsSaved == SAVER_ON)
        dixSaveScreens(serverClient, SAVER_OFF, ScreenSaverReset);
    FreeScreenSaverTimer();
    CloseDownExtensions();

    Bool panoramiX = noPanoramiXExtension;
    noPanoramiXExtension = TRUE;
    FreeAllResources();
    noPanoramiXExtension = panoramiX;
    // Selection records go with the generation whose private keys they use.
    InitSelections();

    CloseInput();
    for (int i = 0; i < screenInfo.numScreens; i++)
        screenInfo.screens[i]->root = nullptr;
    CloseDownDevices();
    CloseDownEvents();

    for (int i = screenInfo.numGPUScreens - 1; i >= 0; i--) {
        ScreenPtr pScreen = screenInfo.gpuscreens[i];
        FreeScratchPixmapsForScreen(pScreen);
        if (pScreen->CloseScreen)
            pScreen->CloseScreen(pScreen);
        dixFreePrivates(pScreen->devPrivates, PRIVATE_SCREEN);
        free(pScreen);
        screenInfo.gpuscreens[i] = nullptr;
        screenInfo.numGPUScreens = i;
    }
    for (int i = screenInfo.numScreens - 1; i >= 0; i--) {
        ScreenPtr pScreen = screenInfo.screens[i];
        FreeScratchPixmapsForScreen(pScreen);
        FreeGCperDepth(i);
        FreeDefaultStipple(i);
        dixFreeScreenSpecificPrivates(pScreen);
        if (pScreen->CloseScreen)
            pScreen->CloseScreen(pScreen);
        dixFreePrivates(pScreen->devPrivates, PRIVATE_SCREEN);
        free(pScreen);
        screenInfo.screens[i] = nullptr;
        screenInfo.numScreens = i;
    }

    ReleaseClientIds(serverClient);
    dixFreePrivates(serverClient->devPrivates, PRIVATE_CLIENT);
    serverClient->devPrivates = nullptr;

    dixFreeRegistry();
    FreeFonts();
    FreeAllAtoms();
    FreeAuditTimer();
    DeleteCallbackManager();

    bool terminating = dispatchException & EXCEPTION_TERMINATE;
    if (terminating)
        CloseWellKnownConnections();
    OsCleanup(terminating);
    return terminating;
}

int dix_main(int argc, char *argv[], char *envp[])
{
    // Differing values: input counts as pending until the event queue
    // installs its own head and tail.
    int inputCheck[2] = {0, 1};

    display = "0";
    InitRegions();
    CheckUserParameters(argc, argv, envp);
    CheckUserAuthorization();
    InitConnectionLimits();
    ProcessCommandLine(argc, argv);

    for (;;) {
        InitGeneration(argc, argv, inputCheck);
        Dispatch();
        if (TearDownGeneration()) {
            ddxGiveUp(EXIT_NO_ERROR);
            return 0;
        }
        free(ConnectionInfo);
        ConnectionInfo = nullptr;
    }
}
