// Window properties: lookup with access checks, the change routine that
// clients and server code share, deletion, and the core property requests.
#pragma once

#include "misc.h"

typedef struct _Client *ClientPtr;
typedef struct _Window *WindowPtr;
typedef struct _Property *PropertyPtr;

// Sets client->errorValue to the name (client must not be null); BadMatch
// with *result null when the window has no such property, otherwise the
// property hook's status with the property it passed in *result.
int dixLookupProperty(PropertyPtr *result, WindowPtr pWin, Atom propertyName, ClientPtr client,
                      Mask access_mode);
// Creates or changes a property. mode is PropModeReplace, PropModePrepend or
// PropModeAppend, len counts items of format bits, value is copied. With
// sendevent, the window gets PropertyNotify (PropertyNewValue).
int dixChangeWindowProperty(ClientPtr pClient, WindowPtr pWin, Atom property, Atom type, int format,
                            int mode, unsigned long len, const void *value, Bool sendevent);
// The same on behalf of the server's client.
int ChangeWindowProperty(WindowPtr pWin, Atom property, Atom type, int format, int mode,
                         unsigned long len, const void *value, Bool sendevent);
// Removes one property; Success also when there is none.
int DeleteProperty(ClientPtr client, WindowPtr pWin, Atom propName);
// Removes every property of a window being freed, newest first, each with
// PropertyNotify (PropertyDelete); no access check.
void DeleteAllWindowProperties(WindowPtr pWin);
// A window's name for diagnostics: the data of its first WM_NAME property of
// type STRING that has data (at most 511 bytes, in one shared buffer that
// the next call overwrites), else "no name".
const char *WindowName(WindowPtr pWin);

int ProcChangeProperty(ClientPtr client);
int ProcDeleteProperty(ClientPtr client);
int ProcGetProperty(ClientPtr client);
int ProcListProperties(ClientPtr client);
int ProcRotateProperties(ClientPtr client);
