// Cost per event of the passive grab checks on the path of a button press
// with 100 passive grabs of other buttons and modifiers on the root window.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_input.h"
#include "atom.h"
#include "callback.h"
#include "cursor.h"
#include "dixevents.h"
#include "grabs.h"
#include "windowstr.h"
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

void BM_PassiveGrabCheck(benchmark::State &state)
{
    Generation gen{true};  // with the root cursor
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
