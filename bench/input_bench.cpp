// The road of relative motion from the event generators through the event
// queue to the point of delivery (the devices' processing procedures), on
// one 1280x1024 memory screen with the core pair, the XTEST pair and the
// device layer's virtual devices.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_input.h"
#include "atom.h"
#include "callback.h"
#include "cursor.h"
#include "cursorstr.h"
#include "gcstruct.h"
#include "dix.h"
#include "dix/neighbours.h"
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
using bench::Generation;
using bench::kHeight;
using bench::kWidth;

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
