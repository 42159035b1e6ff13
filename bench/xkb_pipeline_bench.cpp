// The keyboard extension's key pipeline: key presses and releases of the
// device layer's keyboard through the event queue, the AccessX filters, key
// behaviors and action filters of the device and the core keyboard, up to
// the input extension's processing; and mouse-key motion injected through
// the core pointer's XTEST device.
#include <benchmark/benchmark.h>

#include "bench_input.h"
#include "xkbsrv.h"

namespace {
using bench::Generation;

// A letter and a Shift, pressed and released (four key events per item,
// each processed on the device keyboard and on the core keyboard).
void BM_ShiftedLetterThroughThePipeline(benchmark::State &state)
{
    Generation g;
    DeviceIntPtr kbd = Generation::Find("Tarn keyboard");
    XkbDescPtr xkb = inputInfo.keyboard->key->xkbInfo->desc;
    int shift = XkbFindKeycodeByName(xkb, "LFSH", TRUE);
    int a = XkbFindKeycodeByName(xkb, "AC01", TRUE);
    for (auto _ : state) {
        QueueKeyboardEvents(kbd, ET_KeyPress, shift, nullptr);
        QueueKeyboardEvents(kbd, ET_KeyPress, a, nullptr);
        QueueKeyboardEvents(kbd, ET_KeyRelease, a, nullptr);
        QueueKeyboardEvents(kbd, ET_KeyRelease, shift, nullptr);
        mieqProcessInputEvents();
    }
    benchmark::DoNotOptimize(inputInfo.keyboard->key->xkbInfo->state.mods);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShiftedLetterThroughThePipeline);

// One mouse-keys step: a MovePtr key press and release on the core keyboard
// (the motion goes through the XTEST pointer, the queue's processing and the
// sprite). Items are key presses.
void BM_MouseKeyStep(benchmark::State &state)
{
    Generation g;
    DeviceIntPtr kbd = inputInfo.keyboard;
    XkbDescPtr xkb = kbd->key->xkbInfo->desc;
    xkb->ctrls->enabled_ctrls |= XkbMouseKeysMask;
    int right = XkbFindKeycodeByName(xkb, "KP6", TRUE);
    int left = XkbFindKeycodeByName(xkb, "KP4", TRUE);
    InternalEvent ev;
    int n = 0;
    for (auto _ : state) {
        int kc = (n++ % 200) < 100 ? right : left;
        for (int type : {ET_KeyPress, ET_KeyRelease}) {
            init_device_event(&ev.device_event, kbd, GetTimeInMillis());
            ev.device_event.type = type;
            ev.device_event.detail.key = static_cast<uint32_t>(kc);
            kbd->public_.processInputProc(&ev, kbd);
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MouseKeyStep);

}  // namespace
