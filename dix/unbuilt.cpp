// Entry points of DIX layers that are not built yet, in their least form:
// just enough for a server generation to start, dispatch and tear down.
// Each one is replaced when its layer lands: XINERAMA, MIT-SHM's renderer
// hook, and the neighbours of the input core (the input and keyboard
// extensions, XTEST devices, SYNC idle counters, grabs, crossing events,
// touch bookkeeping).
#include <cstdlib>
#include <cstring>

#include <X11/Xproto.h>
// The font library's header is C and names a field "private"; its list of
// the old library's server callbacks is left out.
#define _FONTPROTO_H
#define private fpePrivate
extern "C" {
#include <X11/fonts/fontstruct.h>
}
#undef private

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
#include "colormapst.h"
#include "dixaccess.h"
#include "fb/fb.h"
#include "mi/mi.h"
#include "regionstr.h"
#include "window.h"
#include "windowstr.h"
#include "xace.h"
#include "Xext/shmint.h"
#include "inpututils.h"
#include "atom.h"
#include <X11/Xatom.h>
#include <X11/extensions/XI2.h>

// ---- XINERAMA -----------------------------------------------------------------------------

void PanoramiXConsolidate(void) {}
Bool PanoramiXCreateConnectionBlock(void) { return CreateConnectionBlock(); }

// ---- touches ------------------------------------------------------------------------------------

// No device has touch points yet.
void WindowGone(WindowPtr) {}

// ---- MIT-SHM ----------------------------------------------------------------------------------

// MIT-SHM is not built yet: there are no shared-memory pixmap functions to
// register.
void ShmRegisterFbFuncs(ScreenPtr) {}

// ---- input-core neighbours ------------------------------------------------------------------
//
// The input extension is not registered yet: it has no error or event codes,
// processing updates only the device state it will keep, and no window can
// select hierarchy or presence events. Device properties are kept as records
// with their handlers; their requests come with the extension.

int BadDevice = 0;
int DevicePresenceNotify = 0;

void XISendDeviceHierarchyEvent(int[MAXDEVICES]) {}
void SendEventToAllWindows(DeviceIntPtr, Mask, xEvent *, int) {}

// No pointer barriers exist yet: every move is allowed.
void input_constrain_cursor(DeviceIntPtr, ScreenPtr, int, int, int dest_x, int dest_y, int *out_x,
                            int *out_y, int *, InternalEvent *)
{
    *out_x = dest_x;
    *out_y = dest_y;
}

// The keyboard extension's event processing is not built: its wraps pass
// events straight on.
void XkbSetExtension(DeviceIntPtr device, ProcessInputProc proc)
{
    device->public_.processInputProc = proc;
    device->public_.realInputProc = proc;
}
void ProcessKeyboardEvent(InternalEvent *ev, DeviceIntPtr keybd) { ProcessOtherEvent(ev, keybd); }
void ProcessPointerEvent(InternalEvent *ev, DeviceIntPtr mouse) { ProcessOtherEvent(ev, mouse); }
Bool XkbInitPrivates(void) { return TRUE; }
void XkbRemoveResourceClient(DeviceIntPtr) {}
void XkbFreeSrvLedInfo(XkbSrvLedInfoPtr) {}


// XTEST: the test pair of the core masters.
static int XTestPointerProc(DeviceIntPtr dev, int what)
{
    if (what != DEVPROC_INIT)
        return Success;
    CARD8 map[11];
    Atom btn_labels[10] = {0};
    Atom axes_labels[2] = {XIGetKnownProperty("Rel X"), XIGetKnownProperty("Rel Y")};
    for (int i = 0; i <= 10; i++)
        map[i] = (CARD8)i;
    if (!InitPointerDeviceStruct(dev, map, 10, btn_labels, (PtrCtrlProcPtr)NoopDDA,
                                 GetMotionHistorySize(), 2, axes_labels))
        return BadAlloc;
    return Success;
}

static int XTestKeyboardProc(DeviceIntPtr dev, int what)
{
    if (what != DEVPROC_INIT)
        return Success;
    return InitKeyboardDeviceStruct(dev, nullptr, nullptr, nullptr) ? Success : BadAlloc;
}

void InitXTestDevices(void)
{
    DeviceIntPtr ptr, kbd;
    if (AllocDevicePair(serverClient, "Virtual core XTEST", &ptr, &kbd, XTestPointerProc,
                        XTestKeyboardProc, FALSE) != Success)
        FatalError("Failed to allocate XTst devices");
    // Known as test devices before their classes are made.
    ptr->xtest_master_id = inputInfo.pointer->id;
    kbd->xtest_master_id = inputInfo.keyboard->id;
    if (ActivateDevice(ptr, TRUE) != Success || ActivateDevice(kbd, TRUE) != Success)
        FatalError("Failed to activate XTst core devices.");
    if (!EnableDevice(ptr, TRUE) || !EnableDevice(kbd, TRUE))
        FatalError("Failed to enable XTst core devices.");
    AttachDevice(nullptr, ptr, inputInfo.pointer);
    AttachDevice(nullptr, kbd, inputInfo.keyboard);
}

Bool IsXTestDevice(DeviceIntPtr dev, DeviceIntPtr master)
{
    if (IsMaster(dev))
        return FALSE;
    if (master)
        return dev->xtest_master_id == master->id;
    return dev->xtest_master_id != 0;
}

DeviceIntPtr GetXTestDevice(DeviceIntPtr master)
{
    for (DeviceIntPtr it = inputInfo.devices; it; it = it->next)
        if (IsXTestDevice(it, master))
            return it;
    return nullptr;
}

// SYNC has no idle counters yet.
SyncCounter *SyncInitDeviceIdleTime(DeviceIntPtr) { return nullptr; }
void SyncRemoveDeviceIdleTime(SyncCounter *) {}

// No grab can be made yet: nothing freezes a device, so nothing is stored.

// The client's pointer, else the first enabled master pointer.

// Masters carry no button copies of their slaves yet.
void RecalculateMasterButtons(DeviceIntPtr) {}
// Nothing is released until the core device requests exist.

// Touch points carry their valuator mask until the touch code exists.
void TouchEndPhysicallyActiveTouches(DeviceIntPtr) {}
Bool TouchInitTouchPoint(TouchClassPtr touch, ValuatorClassPtr, int index)
{
    TouchPointInfoPtr ti = &touch->touches[index];
    memset(ti, 0, sizeof(*ti));
    ti->valuators = valuator_mask_new(MAX_VALUATORS);
    return ti->valuators != nullptr;
}
void TouchFreeTouchPoint(DeviceIntPtr dev, int index)
{
    TouchPointInfoPtr ti = &dev->touch->touches[index];
    valuator_mask_free(&ti->valuators);
    free(ti->sprite.trace);
    ti->sprite.trace = nullptr;
    free(ti->listeners);
    ti->listeners = nullptr;
}
void TouchInitDDXTouchPoint(DeviceIntPtr, DDXTouchPointInfoPtr ddxtouch)
{
    memset(ddxtouch, 0, sizeof(*ddxtouch));
    ddxtouch->valuators = valuator_mask_new(MAX_VALUATORS);
}
int DeviceKeyPress = 0, DeviceKeyRelease = 0, DeviceButtonPress = 0, DeviceButtonRelease = 0,
    DeviceMotionNotify = 0, DeviceValuator = 0, DeviceFocusIn = 0, DeviceFocusOut = 0,
    DeviceStateNotify = 0, DeviceKeyStateNotify = 0, DeviceButtonStateNotify = 0,
    DeviceMappingNotify = 0;
int IReqCode = 0;
int ProximityIn = 0;
int ProximityOut = 0;

// Crossing and focus events are not built yet: the pointer moves between
// windows without enter, leave or focus events.
// No window holds input-extension selections, so its hint windows, implicit
// grabs and clean-up have nothing to act on.
int MaybeSendDeviceMotionNotifyHint(deviceKeyButtonPointer *, Mask) { return 0; }
void CheckDeviceGrabAndHintWindow(WindowPtr, int, deviceKeyButtonPointer *, GrabPtr, ClientPtr,
                                  Mask)
{}
void DeleteWindowFromAnyExtEvents(WindowPtr, Bool) {}

void AssignTypeAndName(DeviceIntPtr dev, Atom type, const char *name)
{
    dev->xinput_type = type;
    char *copy = strdup(name);
    if (!copy)
        return;
    free(dev->name);
    dev->name = copy;
}

Bool CursorVisible = FALSE;

// Least forms for Xi registration: DevicePropertyNotify
int DevicePropertyNotify = 0;

// Least forms for touch and barrier delivery: ProcessTouchEvent,
// ProcessTouchOwnershipEvent, ProcessBarrierEvent. No device has touch
// points and no barrier exists, so these events have no listener.
void ProcessTouchEvent(InternalEvent *, DeviceIntPtr) {}
void ProcessTouchOwnershipEvent(TouchOwnershipEvent *, DeviceIntPtr) {}
void ProcessBarrierEvent(InternalEvent *, DeviceIntPtr) {}

// Least forms for the keyboard extension: XkbCopyDeviceKeymap,
// XkbCopySrvLedInfo. Keymaps are not copied between devices yet, and no
// feedback carries LED state to copy.
Bool XkbCopyDeviceKeymap(DeviceIntPtr dst, DeviceIntPtr src) { return dst->key && src->key; }
XkbSrvLedInfoPtr XkbCopySrvLedInfo(DeviceIntPtr, XkbSrvLedInfoPtr, KbdFeedbackPtr, LedFeedbackPtr)
{
    return nullptr;
}
