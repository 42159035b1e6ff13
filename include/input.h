// Input core types shared across layers.
#pragma once

#include "misc.h"

typedef uint64_t Leds;

#define DOWN_LENGTH 32   // bytes of a key or button bit map
#define MAP_LENGTH  256  // entries of a button map

// Keyboard feedback control values; defaultKeyboardControl holds the
// server-wide defaults that every keyboard feedback starts from.
typedef struct {
    int click, bell, bell_pitch, bell_duration;
    Bool autoRepeat;
    unsigned char autoRepeats[32];  // bit per keycode that repeats
    Leds leds;
    unsigned char id;
} KeybdCtrl;

// Pointer feedback control values (acceleration num/den and threshold).
typedef struct {
    int num, den, threshold;
    unsigned char id;
} PtrCtrl;

extern KeybdCtrl defaultKeyboardControl;
extern PtrCtrl defaultPointerControl;

// ---- input core set-up, tear-down and event writing (dix/devices.cpp, dix/events.cpp) ----

#include <X11/Xproto.h>

#include "dix.h"

typedef struct _DeviceIntRec *DeviceIntPtr;

void InitEvents(void);
void CloseDownEvents(void);
void InitCoreDevices(void);
int InitAndStartDevices(void);
void UndisplayDevices(void);
void DisableAllDevices(void);
void CloseDownDevices(void);
void AbortDevices(void);
int NumMotionEvents(void);
void QueryMinMaxKeyCodes(KeyCode *minCode, KeyCode *maxCode);
// Time of the last input event of a device id; 0 stands for all devices.
TimeStamp LastEventTime(int deviceid);
void NoticeTime(DeviceIntPtr dev, TimeStamp time);
int Ones(unsigned long mask);

// Writes count 32-byte events to the client, setting sequence numbers.
void WriteEventsToClient(ClientPtr client, int count, xEvent *events);

// Device layer: the virtual pointer and keyboard and the event queue.
void InitInput(int argc, char **argv);
void CloseInput(void);
void ProcessInputEvents(void);
// The device layer's say whether a key may carry a modifier.
Bool LegalModifier(unsigned int key, DeviceIntPtr pDev);
void ReleaseActiveGrabs(ClientPtr client);
void TouchListenerGone(XID resource);
// Sets screenInfo's bounding box to cover every screen.
void update_desktop_dimensions(void);

// Data of EventCallback: events about to be written to a client.
typedef struct {
    ClientPtr client;
    xEvent *events;
    int count;
} EventInfoRec;
extern CallbackListPtr EventCallback;

// The input event queue: its head and tail are the input-pending test.
Bool mieqInit(void);
void mieqFini(void);
void mieqProcessInputEvents(void);

// ---- input devices (dix/devices.cpp) ----

typedef union _InternalEvent InternalEvent;
typedef struct _ValuatorMask ValuatorMask;
typedef struct _XI2Mask XI2Mask;
typedef int (*DeviceProc)(DeviceIntPtr device, int what);

DeviceIntPtr AddInputDevice(ClientPtr client, DeviceProc deviceProc, Bool autoStart);
int ActivateDevice(DeviceIntPtr dev, Bool sendevent);
Bool EnableDevice(DeviceIntPtr dev, Bool sendevent);
Bool DisableDevice(DeviceIntPtr dev, Bool sendevent);
int RemoveDevice(DeviceIntPtr dev, Bool sendevent);
void CloseDevice(DeviceIntPtr dev);
int AllocDevicePair(ClientPtr client, const char *name, DeviceIntPtr *ptr, DeviceIntPtr *keybd,
                    DeviceProc ptr_proc, DeviceProc keybd_proc, Bool master);
int CorePointerProc(DeviceIntPtr pDev, int what);
int CoreKeyboardProc(DeviceIntPtr pDev, int what);
void CoreKeyboardBell(int volume, DeviceIntPtr pDev, void *arg, int something);
void CoreKeyboardCtl(DeviceIntPtr pDev, KeybdCtrl *ctrl);
int AttachDevice(ClientPtr client, DeviceIntPtr dev, DeviceIntPtr master);
DeviceIntPtr GetMaster(DeviceIntPtr dev, int which);
DeviceIntPtr GetPairedDevice(DeviceIntPtr dev);
int dixLookupDevice(DeviceIntPtr *pDev, int id, ClientPtr client, Mask access_mode);
void SendDevicePresenceEvent(int deviceid, int type);
int valuator_get_mode(DeviceIntPtr dev, int axis);
void valuator_set_mode(DeviceIntPtr dev, int axis, int mode);
// TRUE for a device that owns a sprite (master pointers, floating pointers).
Bool DevHasCursor(DeviceIntPtr dev);
// The device layer's removal of a device (calls RemoveDevice).
void DeleteInputDeviceRequest(DeviceIntPtr dev);
