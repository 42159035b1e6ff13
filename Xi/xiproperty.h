// Device properties: the typed, atom-named values each input device keeps,
// the handlers through which a property's owner vets and applies changes,
// the well-known property names, and the requests (XInput 1 and 2 twins)
// through which clients list, change, delete and read them.
//
// A property belongs to its device and dies with it (or when deleted); a
// handler belongs to the code that registered it and is freed when it is
// unregistered or the device closes. None of the operations below checks
// access: the requests do that before calling them.
#pragma once

#include "dixstruct.h"
#include "inputstr.h"

// The atom of a well-known property name, interned on first use; None for
// a NULL name or one that is not well known.
Atom XIGetKnownProperty(const char *name);
// Forgets the atoms of the well-known names (a new generation's atoms).
void XIResetProperties(void);

// Changes (or creates, deletable) a property; mode PropModeReplace,
// PropModePrepend or PropModeAppend; len items of format bits. Handlers
// vet the new value first; with sendevent the change is announced.
int XIChangeDeviceProperty(DeviceIntPtr dev, Atom property, Atom type, int format, int mode,
                           unsigned long len, const void *value, Bool sendevent);
// The property's own value record (not a copy), after every handler agreed.
int XIGetDeviceProperty(DeviceIntPtr dev, Atom property, XIPropertyValuePtr *value);
// Deletes a property (Success when absent); fromClient honours the
// deletable flag; handlers may veto.
int XIDeleteDeviceProperty(DeviceIntPtr device, Atom property, Bool fromClient);
// Frees every property (each announced as deleted) and every handler.
void XIDeleteAllDeviceProperties(DeviceIntPtr device);
int XISetDevicePropertyDeletable(DeviceIntPtr dev, Atom property, Bool deletable);
// Adds a handler in front of the older ones; its id, 0 when out of memory.
long XIRegisterPropertyHandler(DeviceIntPtr dev, XISetPropertyProcPtr SetProperty,
                               XIGetPropertyProcPtr GetProperty,
                               XIDeletePropertyProcPtr DeleteProperty);
void XIUnregisterPropertyHandler(DeviceIntPtr dev, long id);
// An INTEGER (or FLOAT) value as ints (floats): into *buf_return when it
// is given (at most *nelem_return items), else into a new buffer.
int XIPropToInt(XIPropertyValuePtr val, int *nelem_return, int **buf_return);
int XIPropToFloat(XIPropertyValuePtr val, int *nelem_return, float **buf_return);

// The property requests of the input extension, in both byte orders.
int ProcXListDeviceProperties(ClientPtr client);
int SProcXListDeviceProperties(ClientPtr client);
int ProcXChangeDeviceProperty(ClientPtr client);
int SProcXChangeDeviceProperty(ClientPtr client);
int ProcXDeleteDeviceProperty(ClientPtr client);
int SProcXDeleteDeviceProperty(ClientPtr client);
int ProcXGetDeviceProperty(ClientPtr client);
int SProcXGetDeviceProperty(ClientPtr client);
int ProcXIListProperties(ClientPtr client);
int SProcXIListProperties(ClientPtr client);
int ProcXIChangeProperty(ClientPtr client);
int SProcXIChangeProperty(ClientPtr client);
int ProcXIDeleteProperty(ClientPtr client);
int SProcXIDeleteProperty(ClientPtr client);
int ProcXIGetProperty(ClientPtr client);
int SProcXIGetProperty(ClientPtr client);
