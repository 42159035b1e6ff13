// Grab records: one record for every active or passive grab, its copying
// and freeing, the rules by which two grabs match, and the passive grab
// lists on windows. A passive grab is owned by its window's list and is a
// resource of its client; a device owns its own copy of its active grab.
#pragma once

#include "dix.h"
#include "inputstr.h"

// A key, button or modifier state; exact 0 (key/button) or AnyModifier
// means any, and pMask then lists the values still covered.
typedef struct _DetailRec {
    unsigned int exact;
    Mask *pMask;  // 8 words (256 bits) or NULL
} DetailRec;

union _GrabMask {
    Mask core;
    Mask xi;
    XI2Mask *xi2mask;
};
typedef union _GrabMask GrabMask;

typedef struct _GrabParameters {
    int grabtype;
    unsigned int ownerEvents;
    unsigned int this_device_mode;
    unsigned int other_devices_mode;
    Window grabWindow;
    Window confineTo;
    Cursor cursor;
    unsigned int modifiers;
} GrabParameters;

// Created by AllocGrab/CreateGrab; a passive grab lives in its window's
// list until its resource is freed, an active grab's copy in its device
// until deactivation. The cursor is referenced by the record.
typedef struct _GrabRec {
    GrabPtr next;
    XID resource;
    DeviceIntPtr device;
    WindowPtr window;
    unsigned ownerEvents : 1;
    unsigned keyboardMode : 1;
    unsigned pointerMode : 1;
    enum InputLevel grabtype;
    CARD8 type;
    DetailRec modifiersDetail;
    DeviceIntPtr modifierDevice;
    DetailRec detail;
    WindowPtr confineTo;
    CursorPtr cursor;
    Mask eventMask;
    Mask deviceMask;
    XI2Mask *xi2mask;
} GrabRec;

#define GRAB_FLAG_IMPLICIT 0x80

GrabPtr AllocGrab(const GrabPtr src);
Bool CopyGrab(GrabPtr dst, const GrabPtr src);
void FreeGrab(GrabPtr pGrab);
GrabPtr CreateGrab(int client, DeviceIntPtr device, DeviceIntPtr modDevice, WindowPtr window,
                   enum InputLevel grabtype, GrabMask *mask, GrabParameters *param, int type,
                   KeyCode keybut, WindowPtr confineTo, CursorPtr cursor);
int AddPassiveGrabToList(ClientPtr client, GrabPtr pGrab);
Bool DeletePassiveGrabFromList(GrabPtr pMinuendGrab);
int DeletePassiveGrab(void *value, XID id);
// Before a device is freed: passive grabs of the device go, and those that
// name it as their modifier device let go of it.
void RemoveDeviceFromPassiveGrabs(DeviceIntPtr dev);
Bool GrabMatchesSecond(GrabPtr pFirstGrab, GrabPtr pSecondGrab, Bool ignoreDevice);
Bool GrabSupersedesSecond(GrabPtr pFirstGrab, GrabPtr pSecondGrab);
Bool GrabIsPointerGrab(GrabPtr grab);
Bool GrabIsKeyboardGrab(GrabPtr grab);
void PrintDeviceGrabInfo(DeviceIntPtr dev);
void UngrabAllDevices(Bool kill_client);
