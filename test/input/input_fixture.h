// A fixture that runs the input part of a server generation over renderer
// screens: atoms, events, the pointer layer on every screen, the core
// pair with its XTEST pair, the device layer's virtual devices, the event
// queue and device start; torn down in the server's order.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include <X11/extensions/XI2.h>

#include "../fb/screen_fixture.h"
#include "atom.h"
#include "cursor.h"
#include "cursorstr.h"
#include "dix/neighbours.h"
#include "xtest.h"
#include "inpututils.h"
#include "mipointer.h"
#include "opaque.h"

namespace tarn::test {

// Counts its calls; the pointer never leaves a screen through an edge.
inline int cursorOffScreenCalls = 0;
inline Bool NoCursorOffScreen(ScreenPtr *, int *, int *)
{
    cursorOffScreenCalls++;
    return FALSE;
}
inline void NoCrossScreen(ScreenPtr, Bool) {}
inline miPointerScreenFuncRec testPointerScreenFuncs = {NoCursorOffScreen, NoCrossScreen,
                                                        miPointerWarpCursor};

// A 16x16 cursor with its hot spot at (1, 1): a filled square with a
// transparent quarter at the bottom right. Null on failure.
inline CursorPtr MakeTestCursor()
{
    const int w = 16, h = 16, stride = 4;
    auto *src = static_cast<unsigned char *>(calloc(h, stride));
    auto *mask = static_cast<unsigned char *>(calloc(h, stride));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            if (x >= 8 && y >= 8)
                continue;
            mask[y * stride + x / 8] |= (unsigned char)(1 << (x % 8));
            if ((x + y) % 2)
                src[y * stride + x / 8] |= (unsigned char)(1 << (x % 8));
        }
    CursorMetricRec cm = {w, h, 1, 1};
    CursorPtr c = nullptr;
    if (AllocARGBCursor(src, mask, nullptr, &cm, 0xffff, 0xffff, 0xffff, 0, 0, 0, &c, serverClient,
                        0) != Success) {
        free(src);
        free(mask);
        return nullptr;
    }
    return c;
}

inline bool SetUpPointerLayer(ScreenPtr pScreen)
{
    return miDCInitialize(pScreen, &testPointerScreenFuncs);
}

class InputFixture : public ScreenFixture {
  protected:
    // Screen sizes; the default is one 64x32 screen.
    virtual std::vector<std::pair<int, int>> ScreenSizes() { return {{64, 32}}; }
    virtual int ScreenDepth() { return 8; }

    void SetUp() override
    {
        ScreenFixture::SetUp();
        InitAtoms();
        for (auto [w, h] : ScreenSizes()) {
            FbScreenConfig c;
            c.width = w;
            c.height = h;
            c.depth = ScreenDepth();
            if (c.depth == 24) {
                c.whitePixel = 0xffffff;
                c.blackPixel = 0;
            }
            c.afterInit = [](ScreenPtr s) -> bool { return SetUpPointerLayer(s); };
            ASSERT_GE(AddFbScreen(c), 0);
        }
        // Root windows show the root cursor, as in the server.
        rootCursor = MakeTestCursor();
        CreateResources();
        StartInput();
    }

    void StartInput()
    {
        InitEvents();
        InitCoreDevices();
        InitInput(0, nullptr);
        InitAndStartDevices();
    }

    void StopInput()
    {
        UndisplayDevices();
        DisableAllDevices();
        CloseInput();
        CloseDownDevices();
        CloseDownEvents();
    }

    void TearDown() override
    {
        StopInput();
        if (rootCursor)
            FreeCursor(rootCursor, 0);
        rootCursor = nullptr;
        ScreenFixture::TearDown();
        FreeAllAtoms();
    }

    bool ownCursor_ = false;

    static DeviceIntPtr FindDevice(const char *name)
    {
        for (DeviceIntPtr *list : {&inputInfo.devices, &inputInfo.off_devices})
            for (DeviceIntPtr d = *list; d; d = d->next)
                if (d->name && !strcmp(d->name, name))
                    return d;
        return nullptr;
    }

    static bool OnList(DeviceIntPtr list, DeviceIntPtr dev)
    {
        for (DeviceIntPtr d = list; d; d = d->next)
            if (d == dev)
                return true;
        return false;
    }

    static int ListLength(DeviceIntPtr list)
    {
        int n = 0;
        for (DeviceIntPtr d = list; d; d = d->next)
            n++;
        return n;
    }
};

// Makes rec the running client `index` (closed down with DestroyAll) and
// puts it in clients[]; its resources are the caller's to set up.
inline void SetUpTestClient(ClientRec &rec, int index)
{
    rec = ClientRec{};
    rec.index = (short)index;
    rec.clientAsMask = (Mask)index << CLIENTOFFSET;
    rec.closeDownMode = DestroyAll;
    rec.clientState = ClientStateRunning;
    clients[index] = &rec;
}

// A direct-touch slave: two absolute axes over the 64x32 screen, 3 buttons
// and room for two touches.
inline int DirectTouchDeviceProc(DeviceIntPtr dev, int what)
{
    if (what != DEVPROC_INIT)
        return Success;
    Atom labels[3] = {0, 0, 0};
    CARD8 map[4] = {0, 1, 2, 3};
    if (!InitButtonClassDeviceStruct(dev, 3, labels, map) ||
        !InitValuatorClassDeviceStruct(dev, 2, labels, 0, Absolute) ||
        !InitValuatorAxisStruct(dev, 0, 0, 0, 63, 1, 0, 1, Absolute) ||
        !InitValuatorAxisStruct(dev, 1, 0, 0, 31, 1, 0, 1, Absolute) ||
        !InitTouchClassDeviceStruct(dev, 2, XIDirectTouch, 2))
        return BadAlloc;
    return Success;
}

// A device procedure that makes a slave pointer with 2 relative axes and
// 7 buttons; it counts the requests it saw.
struct TestPointerProc {
    static inline int calls[5];
    static inline int numAxes = 2;
    static int Proc(DeviceIntPtr dev, int what)
    {
        if (what >= 0 && what < 5)
            calls[what]++;
        if (what != DEVPROC_INIT)
            return Success;
        CARD8 map[8] = {0, 1, 2, 3, 4, 5, 6, 7};
        return InitPointerDeviceStruct(dev, map, 7, nullptr, nullptr, GetMotionHistorySize(),
                                       numAxes, nullptr)
                   ? Success
                   : BadAlloc;
    }
    static void Reset()
    {
        for (int &c : calls)
            c = 0;
        numAxes = 2;
    }
};

// A slave pointer made, activated and enabled like a hot-plugged device.
inline DeviceIntPtr AddTestPointer(const char *name, Bool enable = TRUE)
{
    DeviceIntPtr dev = AddInputDevice(serverClient, TestPointerProc::Proc, TRUE);
    if (!dev)
        return nullptr;
    dev->type = DEVTYPE_SLAVE;
    dev->name = strdup(name);
    if (ActivateDevice(dev, FALSE) != Success)
        return nullptr;
    if (enable && !EnableDevice(dev, FALSE))
        return nullptr;
    return dev;
}

}  // namespace tarn::test
