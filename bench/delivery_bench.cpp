// Cost per event of the passive grab checks on the path of a button press
// with 100 passive grabs of other buttons and modifiers on the root window.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "atom.h"
#include "callback.h"
#include "cursor.h"
#include "dixevents.h"
#include "grabs.h"
#include "windowstr.h"
#include "dix.h"
#include "dix/unbuilt.h"
#include "dixstruct.h"
#include "fb/fb.h"
#include "gc.h"
#include "inpututils.h"
#include "mi/mi.h"
#include "mi/micmap.h"
#include "mipointer.h"
#include "pixmapstr.h"
#include "privates.h"
#include "resource.h"
#include "scrnintstr.h"
#include "window.h"

namespace {

constexpr int kWidth = 1280, kHeight = 1024;

Bool NoCursorOffScreen(ScreenPtr *, int *, int *) { return FALSE; }
void NoCrossScreen(ScreenPtr, Bool) {}
miPointerScreenFuncRec pointerScreenFuncs = {NoCursorOffScreen, NoCrossScreen, miPointerWarpCursor};

// One screen with its root window and the input part of a generation.
class Generation {
  public:
    Generation()
    {
        InitRegions();
        dixResetPrivates();
        InitCallbackManager();
        server_.index = 0;
        server_.closeDownMode = RetainPermanent;
        clients[0] = serverClient = &server_;
        currentMaxClients = 1;
        InitClientResources(serverClient);
        InitAtoms();
        screenInfo.imageByteOrder = screenInfo.bitmapBitOrder = LSBFirst;
        screenInfo.bitmapScanlineUnit = screenInfo.bitmapScanlinePad = 32;
        screenInfo.numPixmapFormats = 0;
        for (auto [depth, bpp] : {std::pair{1, 1}, {8, 8}, {24, 32}}) {
            PixmapFormatRec &f = screenInfo.formats[screenInfo.numPixmapFormats++];
            f.depth = (unsigned char)depth;
            f.bitsPerPixel = (unsigned char)bpp;
            f.scanlinePad = 32;
        }
        screenInfo.numScreens = 0;
        miClearVisualTypes();
        miSetVisualTypesAndMasks(24, (1 << TrueColor) | (1 << DirectColor), 8, TrueColor, 0xff0000,
                                 0xff00, 0xff);
        miSetPixmapDepths();
        bits_.assign((size_t)kWidth * kHeight, 0);
        framebuffer = bits_.data();
        AddScreen(InitScreen, 0, nullptr);
        pScreen = screenInfo.screens[0];
        CreateScratchPixmapsForScreen(pScreen);
        pScreen->CreateScreenResources(pScreen);
        CreateGCperDepth(0);
        rootCursor = CreateRootCursor(nullptr, 0);
        CreateRootWindow(pScreen);
        InitRootWindow(pScreen->root);
        InitEvents();
        InitCoreDevices();
        InitInput(0, nullptr);
        InitAndStartDevices();
    }
    ~Generation()
    {
        UndisplayDevices();
        DisableAllDevices();
        FreeAllResources();
        CloseInput();
        CloseDownDevices();
        CloseDownEvents();
        FreeGCperDepth(0);
        FreeScratchPixmapsForScreen(pScreen);
        dixFreeScreenSpecificPrivates(pScreen);
        pScreen->CloseScreen(pScreen);
        dixFreePrivates(pScreen->devPrivates, PRIVATE_SCREEN);
        free(pScreen);
        screenInfo.screens[0] = nullptr;
        screenInfo.numScreens = 0;
        miClearVisualTypes();
        FreeAllAtoms();
        rootCursor = nullptr;
        clients[0] = serverClient = nullptr;
        currentMaxClients = 0;
        dixResetPrivates();
        DeleteCallbackManager();
    }

    static DeviceIntPtr Find(const char *name)
    {
        for (DeviceIntPtr d = inputInfo.devices; d; d = d->next)
            if (d->name && !strcmp(d->name, name))
                return d;
        return nullptr;
    }

    ScreenPtr pScreen = nullptr;

  private:
    static Bool InitScreen(ScreenPtr s, int, char **)
    {
        if (!fbScreenInit(s, framebuffer, kWidth, kHeight, 100, 100, kWidth, 32))
            return FALSE;
        if (!miDCInitialize(s, &pointerScreenFuncs))
            return FALSE;
        s->whitePixel = 0xffffff;
        s->blackPixel = 0;
        return fbCreateDefColormap(s);
    }
    static inline void *framebuffer = nullptr;
    std::vector<uint32_t> bits_;
    ClientRec server_{};
};

void BM_PassiveGrabCheck(benchmark::State &state)
{
    Generation gen;
    static ClientRec client{};
    client.index = 1;
    client.clientAsMask = (Mask)1 << CLIENTOFFSET;
    client.closeDownMode = DestroyAll;
    clients[1] = &client;
    currentMaxClients = 2;
    InitClientResources(&client);
    DeviceIntPtr ptr = inputInfo.pointer;
    WindowPtr root = gen.pScreen->root;
    const int n = (int)state.range(0);
    for (int i = 0; i < n; i++) {
        GrabParameters param{};
        param.grabtype = CORE;
        param.this_device_mode = GrabModeAsync;
        param.other_devices_mode = GrabModeAsync;
        param.modifiers = (unsigned)(1 + i / 4) & 0xff;
        GrabMask mask;
        mask.core = ButtonPressMask;
        GrabPtr g = CreateGrab(1, ptr, inputInfo.keyboard, root, CORE, &mask, &param, ButtonPress,
                               (KeyCode)(2 + i % 4), nullptr, nullptr);
        AddPassiveGrabToList(&client, g);
    }
    InternalEvent ev;
    memset(&ev, 0, sizeof(ev));
    ev.device_event.header = ET_Internal;
    ev.device_event.type = ET_ButtonPress;
    ev.device_event.length = sizeof(DeviceEvent);
    ev.device_event.deviceid = ptr->id;
    ev.device_event.sourceid = ptr->id;
    ev.device_event.detail.button = 1;
    ptr->button->buttonsDown = 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(CheckDeviceGrabs(ptr, &ev.device_event, nullptr));
    ptr->button->buttonsDown = 0;
    state.SetItemsProcessed(state.iterations());
    FreeClientResources(&client);
    clients[1] = nullptr;
}
BENCHMARK(BM_PassiveGrabCheck)->Arg(0)->Arg(100);

}  // namespace
