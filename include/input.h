// Input core types shared across layers.
#pragma once

#include "misc.h"

typedef uint64_t Leds;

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
