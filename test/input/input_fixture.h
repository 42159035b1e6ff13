// A fixture that runs the input part of a server generation over renderer
// screens: atoms, events, the pointer layer on every screen, the core
// pair with its XTEST pair, the device layer's virtual devices, the event
// queue and device start; torn down in the server's order.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "../fb/screen_fixture.h"
#include "atom.h"
#include "cursor.h"
#include "dix/unbuilt.h"
#include "inpututils.h"
#include "mipointer.h"
#include "opaque.h"

namespace tarn::test {

inline Bool NoCursorOffScreen(ScreenPtr *, int *, int *) { return FALSE; }
inline void NoCrossScreen(ScreenPtr, Bool) {}
inline miPointerScreenFuncRec testPointerScreenFuncs = {NoCursorOffScreen, NoCrossScreen,
                                                        miPointerWarpCursor};

inline bool SetUpPointerLayer(ScreenPtr pScreen)
{
    return miDCInitialize(pScreen, &testPointerScreenFuncs);
}

class InputFixture : public ScreenFixture {
  protected:
    // Screen sizes; the default is one 64x32 screen.
    virtual std::vector<std::pair<int, int>> ScreenSizes() { return {{64, 32}}; }

    void SetUp() override
    {
        ScreenFixture::SetUp();
        InitAtoms();
        for (auto [w, h] : ScreenSizes()) {
            FbScreenConfig c;
            c.width = w;
            c.height = h;
            c.afterInit = [](ScreenPtr s) -> bool { return SetUpPointerLayer(s); };
            ASSERT_GE(AddFbScreen(c), 0);
        }
        // Root windows show the root cursor, as in the server.
        rootCursor = CreateRootCursor(nullptr, 0);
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
        ScreenFixture::TearDown();
        rootCursor = nullptr;
        FreeAllAtoms();
    }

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
