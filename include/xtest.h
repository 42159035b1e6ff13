// XTEST: the test devices through which clients inject input, and the
// client sleep service that delays a client until a server time.
//
// Every master pair has one XTEST slave pair, made with the pair (the core
// pair at start-up by InitXTestDevices, other pairs by the input extension
// through AllocXTestDevice) and removed with it. Injected events travel the
// normal input path from these slaves.
#pragma once

#include "dix.h"
#include "dixstruct.h"
#include "inputstr.h"

// The XTEST pair of the virtual core pair; null before InitXTestDevices.
extern DeviceIntPtr xtestpointer;
extern DeviceIntPtr xtestkeyboard;

// Makes, activates, enables and attaches the XTEST pair of the core pair.
// Fatal on failure.
void InitXTestDevices(void);

// Makes the XTEST slave pair "<name> XTEST pointer"/"<name> XTEST keyboard"
// for the given masters (not yet activated or attached), marked with the
// masters' ids and carrying the undeletable "XTEST Device" property.
// Returns AllocDevicePair's status, BadAlloc when the name cannot be made.
int AllocXTestDevice(ClientPtr client, const char *name, DeviceIntPtr *ptr, DeviceIntPtr *keybd,
                     DeviceIntPtr master_ptr, DeviceIntPtr master_keybd);

// FALSE for a master; with master given, whether dev is that master's XTEST
// device; with none, whether dev is any XTEST device.
Bool IsXTestDevice(DeviceIntPtr dev, DeviceIntPtr master);

// The first enabled device that is master's XTEST device, or null.
DeviceIntPtr GetXTestDevice(DeviceIntPtr master);

// Property handler of the XTEST devices: "XTEST Device" cannot be changed.
int DeviceSetXTestProperty(DeviceIntPtr dev, Atom property, XIPropertyValuePtr prop,
                           BOOL checkonly);

// Stops reading the client's requests until the server time reaches
// revive; then notifyFunc(client, closure) runs (by default the client is
// attended again). The sleep ends early, without the notification's
// resumption, when the client closes. FALSE when memory runs out.
typedef void (*ClientSleepNotifyProc)(ClientPtr client, void *closure);
Bool ClientSleepUntil(ClientPtr client, const TimeStamp *revive, ClientSleepNotifyProc notifyFunc,
                      void *closure);

// The longest delay a FakeInput sleeps, in milliseconds (one hour): a longer
// one is cut to it, so that a client cannot put itself, and with it a server
// grab it holds, out of reach for weeks.
constexpr CARD32 kMaxFakeInputDelay = 60 * 60 * 1000;

// The server time at which a FakeInput delayed by delay milliseconds from
// now runs: now + delay (at most kMaxFakeInputDelay), into the next month
// when the milliseconds wrap.
TimeStamp FakeInputReviveTime(TimeStamp now, CARD32 delay);
