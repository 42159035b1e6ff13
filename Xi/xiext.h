// The input extension's own state, shared by its files: the version it
// implements, the per-client version record, the XInput 1 class table and
// per-device mask tables, the selection resource type and the selection
// and passive-grab operations on windows.
#pragma once

#include <cstdint>
#include <vector>

#include <X11/extensions/XIproto.h>

#include "dixstruct.h"
#include "exglobals.h"
#include "grabs.h"
#include "inputstr.h"
#include "privates.h"
#include "resource.h"

// The version the server implements (2.3).
struct XIExtensionVersion {
    Bool present;
    short major_version;
    short minor_version;
};
extern XIExtensionVersion XIVersion;

// The XInput 2 version a client announced; 0.0 until XIQueryVersion.
typedef struct _XIClientRec {
    int major_version;
    int minor_version;
} XIClientRec, *XIClientPtr;
extern DevPrivateKeyRec XIClientPrivateKeyRec;
inline XIClientPtr XIClientPriv(ClientPtr client)
{
    return static_cast<XIClientPtr>(dixLookupPrivate(&client->devPrivates, &XIClientPrivateKeyRec));
}

// XInput 1 class numbers of the class table below and of device replies.
enum : int {
    XIClassKey = 0,
    XIClassButton = 1,
    XIClassValuator = 2,
    XIClassFeedback = 3,
    XIClassProximity = 4,
    XIClassFocus = 5,
    XIClassOther = 6,
    XINumClasses = 7,
};
// The first event of each class, as OpenDevice and ListInputDevices report.
extern CARD8 event_base[XINumClasses];

// One row of the class table: the mask that an XInput 1 class word with
// this type byte selects.
struct EventInfoEntry {
    Mask mask;
    CARD8 type;
};
constexpr int XI_MAX_EVENT_INFO = 32;
extern EventInfoEntry EventInfo[XI_MAX_EVENT_INFO];
extern int ExtEventIndex;

// Per device slot: bits only one client may select on a window, and bits
// that propagate to ancestors (and that a do-not-propagate list may stop).
extern Mask ExtExclusiveMasks[EMASKSIZE];
extern Mask PropagateMask[EMASKSIZE];

// Small class-type bytes of the class table that are not event codes.
enum : CARD8 {
    XIClassTypePointerMotionHint = 0,
    XIClassTypeButtonMotionFirst = 1,  // 1 .. 5: button 1-5 motion
    XIClassTypeButtonMotion = 6,
    XIClassTypeButtonGrab = 7,
    XIClassTypeOwnerGrabButton = 8,
    XIClassTypeNoExtensionEvent = 9,
    XIClassTypePresence = 0,
};

// The device-type names and their atoms, in order.
constexpr int XI_NUM_DEV_TYPES = 15;
struct XIDevType {
    Atom type;
    const char *name;
};
extern XIDevType dev_type[XI_NUM_DEV_TYPES];

// The resource type of one client's selections on one window.
extern RESTYPE RT_INPUTCLIENT;

// Appends {mask, event} to the class table and makes mask the filter of
// event for every device.
void SetMaskForExtEvent(Mask mask, int event);

// ---- selection records on windows ----

int AddExtensionClient(WindowPtr pWin, ClientPtr client, Mask mask, int mskidx);
int SelectForWindow(DeviceIntPtr dev, WindowPtr pWin, ClientPtr client, Mask mask,
                    Mask exclusivemasks);
int XISetEventMask(DeviceIntPtr dev, WindowPtr win, ClientPtr client, unsigned len,
                   const unsigned char *mask);
void RecalculateDeviceDeliverableEvents(WindowPtr pWin);
Bool ShouldFreeInputMasks(WindowPtr pWin, Bool ignoreSelectedEvents);
int InputClientGone(void *value, XID id);
int DeviceEventSuppressForWindow(WindowPtr pWin, ClientPtr client, Mask mask, int maskndx);
void MaybeStopDeviceHint(DeviceIntPtr dev, ClientPtr client);

// ---- device descriptions and XInput 2 masks ----

// A device's XInput 2 use and the id of its paired master or its master.
void XIDeviceUseAndAttachment(DeviceIntPtr dev, int *use, int *attachment);
// Appends dev's XInput 2 description (its fixed part, name and class
// records), in the client's byte order.
void XIAppendDeviceInfo(ClientPtr client, DeviceIntPtr dev, std::vector<uint8_t> &b);
// BadValue (errorValue the bit) when a mask of 4 bytes or more selects an
// event type beyond this version's last.
int XICheckInvalidMaskBits(ClientPtr client, const unsigned char *mask, int len);

// ---- device layer hooks ----

// Whether the device layer changes a device's mode or valuators; the
// server's devices always answer BadMatch.
int SetDeviceMode(ClientPtr client, DeviceIntPtr dev, int mode);
int SetDeviceValuators(ClientPtr client, DeviceIntPtr dev, int *valuators, int first_valuator,
                       int num_valuators);
// Whether the device layer lets a device control change: Success,
// DeviceBusy or an error (the server's devices answer BadMatch).
int ChangeDeviceControl(ClientPtr client, DeviceIntPtr dev, xDeviceCtl *control);

// ---- XInput 1 send-event and button maps ----

// Sends count events of dev from client to dest (a window, PointerWindow
// or InputFocus) with mask as the delivery filter, propagating upward when
// propagate is set.
int SendEvent(ClientPtr client, DeviceIntPtr d, Window dest, Bool propagate, xEvent *ev,
              Mask mask, int count);
// Replaces a device's button map of exactly numButtons entries;
// MappingBusy when a remapped button is down.
int SetButtonMapping(ClientPtr client, DeviceIntPtr dev, int nElts, BYTE *map);

// ---- passive grabs ----

int CheckGrabValues(ClientPtr client, GrabParameters *param);
// The keycode range of dev's keymap; 8..255 when it has none.
void XIKeycodeRange(DeviceIntPtr dev, int *lo, int *hi);
// A device focus as the focus replies carry it: None, PointerRoot,
// FollowKeyboard or the window's id.
Window FocusReplyValue(WindowPtr focus);
int GrabButton(ClientPtr client, DeviceIntPtr dev, DeviceIntPtr modifier_device, int button,
               GrabParameters *param, enum InputLevel grabtype, GrabMask *mask);
int GrabKey(ClientPtr client, DeviceIntPtr dev, DeviceIntPtr modifier_device, int key,
            GrabParameters *param, enum InputLevel grabtype, GrabMask *mask);
int GrabWindow(ClientPtr client, DeviceIntPtr dev, int type, GrabParameters *param,
               GrabMask *imask);
int GrabTouch(ClientPtr client, DeviceIntPtr dev, DeviceIntPtr mod_dev, GrabParameters *param,
              GrabMask *imask);
