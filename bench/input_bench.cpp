// The road of relative motion from the event generators through the event
// queue to the point of delivery (the devices' processing procedures), on
// one 1280x1024 memory screen with the core pair, the XTEST pair and the
// device layer's virtual devices.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "atom.h"
#include "callback.h"
#include "cursor.h"
#include "cursorstr.h"
#include "gcstruct.h"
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

// Relative motion of a slave (the device layer's mouse, with acceleration
// as `accelerate` says), queued and drained in batches of state.range(0)
// events (batches of one motion each are not compressed: a key release
// of another device sits between them). Items are motion events.
void BM_RelativeMotionThroughTheQueue(benchmark::State &state)
{
    Generation g;
    DeviceIntPtr mouse = Generation::Find("Tarn mouse");
    DeviceIntPtr kbd = Generation::Find("Tarn keyboard");
    int batch = (int)state.range(0);
    int flags = EVGEN_RELATIVE | (state.range(1) ? EVGEN_ACCELERATE : 0);
    InternalEvent release;
    init_device_event(&release.device_event, kbd, 0);
    release.device_event.type = ET_KeyRelease;
    release.device_event.detail.key = 9;
    ValuatorMask mask;
    int step = 0;
    for (auto _ : state) {
        for (int i = 0; i < batch; i++) {
            valuator_mask_zero(&mask);
            int d = (step++ % 40) < 20 ? 3 : -3;
            valuator_mask_set(&mask, 0, d);
            valuator_mask_set(&mask, 1, -d);
            QueuePointerEvents(mouse, ET_Motion, 0, flags, &mask);
            mieqEnqueue(kbd, &release);
        }
        mieqProcessInputEvents();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_RelativeMotionThroughTheQueue)
    ->Args({1, 0})
    ->Args({64, 0})
    ->Args({64, 1})
    ->ArgNames({"batch", "accel"});

// Generation alone, with the event processed at once (the XTEST road).
void BM_RelativeMotionProcessedAtOnce(benchmark::State &state)
{
    Generation g;
    DeviceIntPtr xtest = Generation::Find("Virtual core XTEST pointer");
    InternalEvent *events = InitEventList(GetMaximumEventsNum());
    ValuatorMask mask;
    int step = 0;
    for (auto _ : state) {
        valuator_mask_zero(&mask);
        int d = (step++ % 40) < 20 ? 3 : -3;
        valuator_mask_set(&mask, 0, d);
        valuator_mask_set(&mask, 1, -d);
        int n = GetPointerEvents(events, xtest, ET_Motion, 0, EVGEN_RELATIVE, &mask);
        for (int i = 0; i < n; i++)
            mieqProcessDeviceEvent(xtest, &events[i], nullptr);
        miPointerUpdateSprite(xtest);
    }
    state.SetItemsProcessed(state.iterations());
    FreeEventList(events, GetMaximumEventsNum());
}
BENCHMARK(BM_RelativeMotionProcessedAtOnce);

// A 500x500 solid fill of the root window with the software cursor inside
// the area (state.range(0) = 1: taken down by damage and put back by the
// block handler each time) beside the same fill without a cursor.
void BM_FillUnderTheCursor(benchmark::State &state)
{
    Generation g;
    ScreenPtr s = g.pScreen;
    CursorPtr cursor = nullptr;
    if (state.range(0)) {
        const int w = 16, h = 16;
        auto *src = static_cast<unsigned char *>(calloc(h, 4));
        auto *mask = static_cast<unsigned char *>(calloc(h, 4));
        for (int i = 0; i < h * 4; i++) {
            src[i] = 0x55;
            mask[i] = 0xff;
        }
        CursorMetricRec cm = {w, h, 1, 1};
        AllocARGBCursor(src, mask, nullptr, &cm, 0xffff, 0xffff, 0xffff, 0, 0, 0, &cursor,
                        serverClient, 0);
        CursorVisible = TRUE;
        s->DisplayCursor(inputInfo.pointer, s, cursor);
    }
    GCPtr gc = GetScratchGC(s->rootDepth, s);
    ChangeGCVal v[1];
    xRectangle r = {390, 262, 500, 500};  // around the pointer at (640, 512)
    CARD32 pixel = 0;
    for (auto _ : state) {
        v[0].val = pixel++ & 0xffffff;
        ChangeGC(nullptr, gc, GCForeground, v);
        ValidateGC(&s->root->drawable, gc);
        gc->ops->PolyFillRect(&s->root->drawable, gc, 1, &r);
        if (s->BlockHandler)
            s->BlockHandler(s, nullptr, nullptr);
    }
    FreeScratchGC(gc);
    if (cursor) {
        s->DisplayCursor(inputInfo.pointer, s, nullptr);
        FreeCursor(cursor, 0);
        CursorVisible = FALSE;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FillUnderTheCursor)->Arg(0)->Arg(1)->ArgName("cursor");

}  // namespace
