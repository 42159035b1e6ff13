// In-process generation for the key pipeline tests: the input fixture's
// devices with their keymaps, a fake clock for the OS timers, and a
// recorder under the keyboard extension's wrap of chosen devices, so a test
// sees exactly the events that reach the input extension's processing.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../input/input_fixture.h"
#include "eventstr.h"
#include "inpututils.h"
#include "os/waitfor.h"
#include "xtest.h"
#include "xkbsrv.h"

namespace tarn::test {

struct Seen {
    int deviceid;
    int type;
    unsigned detail;
    bool repeat;
    unsigned mods;  // keyboard's effective modifiers while it was processed
    CARD32 at;      // fake clock
};

inline std::vector<Seen> seen;
inline CARD32 fakeNow = 0;
inline CARD32 FakeClock() { return fakeNow; }

inline void Recorder(InternalEvent *ev, DeviceIntPtr dev)
{
    int type = ev->any.type;
    if (type >= ET_KeyPress && type <= ET_Motion) {
        DeviceIntPtr kbd = dev->key ? dev : GetMaster(dev, PICK_MASTER_KBD);
        // Key events are delivered with the state from before them.
        bool key = type == ET_KeyPress || type == ET_KeyRelease;
        const XkbStateRec *st = !kbd  ? nullptr
                                : key ? XkbKeyboardPrevState(kbd)
                                      : XkbKeyboardState(kbd);
        seen.push_back({dev->id, type, ev->device_event.detail.key,
                        ev->device_event.key_repeat != 0, st ? st->mods : 0u, fakeNow});
    }
    ProcessOtherEvent(ev, dev);
}

// Bell calls of a keyboard feedback: pitch and duration at the time.
struct Ring {
    int pitch, duration;
    CARD32 at;
};
inline std::vector<Ring> rings;
inline void RecordBell(int, DeviceIntPtr dev, void *, int)
{
    rings.push_back({dev->kbdfeed->ctrl.bell_pitch, dev->kbdfeed->ctrl.bell_duration, fakeNow});
}

class PipelineFixture : public InputFixture {
  protected:
    // Rules names of the keyboards (nullptr: the defaults, us).
    virtual const char *Layout() { return nullptr; }
    virtual const char *Options() { return ""; }

    void SetUp() override
    {
        fakeNow = 1000000;
        TimerSetClock(FakeClock);
        if (Layout()) {
            XkbRMLVOSet names = {const_cast<char *>("evdev"), const_cast<char *>("pc105"),
                                 const_cast<char *>(Layout()), const_cast<char *>(""),
                                 const_cast<char *>(Options())};
            XkbSetRulesDflts(&names);
        }
        InputFixture::SetUp();
        slave = FindDevice("Tarn keyboard");
        master = inputInfo.keyboard;
        ASSERT_NE(slave, nullptr);
        ASSERT_NE(master, nullptr);
        for (DeviceIntPtr d : {slave, master, inputInfo.pointer}) {
            d->public_.processInputProc = d->public_.realInputProc = Recorder;
            XkbSetExtension(d, d->key ? ProcessKeyboardEvent : ProcessPointerEvent);
        }
        for (DeviceIntPtr d : {slave, master})
            d->kbdfeed->BellProc = RecordBell;
        seen.clear();
        rings.clear();
    }

    void TearDown() override
    {
        InputFixture::TearDown();
        XkbDeleteRulesDflts();
        TimerSetClock(nullptr);
        seen.clear();
        rings.clear();
    }

    static XkbDescPtr Desc(DeviceIntPtr d) { return d->key->xkbInfo->desc; }
    static XkbSrvInfoPtr Info(DeviceIntPtr d) { return d->key->xkbInfo; }
    int Kc(const char *name) { return XkbFindKeycodeByName(Desc(master), name, TRUE); }

    // A key event of the device layer's keyboard, through the queue.
    void Queue(int type, int kc)
    {
        QueueKeyboardEvents(slave, type, kc, nullptr);
        mieqProcessInputEvents();
    }
    void Press(int kc) { Queue(ET_KeyPress, kc); }
    void Release(int kc) { Queue(ET_KeyRelease, kc); }
    void Tap(int kc)
    {
        Press(kc);
        Release(kc);
    }

    // A key event stamped with the fake clock, straight into a device's
    // processing (what the queue hands it).
    void Direct(DeviceIntPtr d, int type, int kc, bool repeat = false)
    {
        InternalEvent ev;
        init_device_event(&ev.device_event, d, fakeNow);
        ev.device_event.type = type;
        ev.device_event.detail.key = static_cast<uint32_t>(kc);
        ev.device_event.key_repeat = repeat;
        d->public_.processInputProc(&ev, d);
    }

    // Moves the fake clock forward and runs the timers due.
    void Advance(CARD32 ms)
    {
        for (CARD32 i = 0; i < ms; i++) {
            fakeNow++;
            TimerCheck();
        }
    }

    // Key events the device's processing received.
    std::vector<Seen> KeysOf(DeviceIntPtr d)
    {
        std::vector<Seen> out;
        for (const Seen &s : seen)
            if (s.deviceid == d->id && (s.type == ET_KeyPress || s.type == ET_KeyRelease))
                out.push_back(s);
        return out;
    }

    // Gives a key one action in every level (the key keeps its type).
    void SetAction(DeviceIntPtr d, int kc, const XkbAction &act)
    {
        XkbDescPtr xkb = Desc(d);
        int n = XkbKeyNumGroups(xkb, kc) * XkbKeyGroupsWidth(xkb, kc);
        XkbAction *acts = SrvXkbResizeKeyActions(xkb, kc, n);
        ASSERT_NE(acts, nullptr);
        for (int i = 0; i < n; i++)
            acts[i] = act;
    }

    static XkbAction ModAction(int type, unsigned mask, unsigned flags = 0)
    {
        XkbAction a;
        memset(&a, 0, sizeof(a));
        a.mods.type = static_cast<unsigned char>(type);
        a.mods.flags = static_cast<unsigned char>(flags);
        a.mods.mask = a.mods.real_mods = static_cast<unsigned char>(mask);
        return a;
    }
    static XkbAction GroupAction(int type, int group, unsigned flags = 0)
    {
        XkbAction a;
        memset(&a, 0, sizeof(a));
        a.group.type = static_cast<unsigned char>(type);
        a.group.flags = static_cast<unsigned char>(flags);
        XkbSASetGroup(&a.group, group);
        return a;
    }

    DeviceIntPtr slave = nullptr, master = nullptr;
};

}  // namespace tarn::test
