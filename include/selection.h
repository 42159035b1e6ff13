// Selections: global names that at most one client owns through one of its
// windows at a time, the table of them and the core selection requests.
//
// A record is made at the first accepted SetSelectionOwner of its name and
// stays in CurrentSelections (newest first), with its private area in the
// same allocation, until InitSelections at the next generation; losing the
// owner only clears window, pWin and client.
#pragma once

#include "dix.h"
#include "misc.h"
#include "privates.h"

typedef struct _Window *WindowPtr;

typedef struct _Selection {
    Atom selection;
    TimeStamp lastTimeChanged;  // server time of the last accepted change
    Window window;              // owner window, None when unowned
    WindowPtr pWin;             // null when unowned
    ClientPtr client;           // owning client, null when unowned
    struct _Selection *next;
    PrivateRec *devPrivates;
} Selection;

extern Selection *CurrentSelections;

// Ownership changes, reported on SelectionCallback with a SelectionInfoRec.
typedef enum {
    SelectionSetOwner = 0,
    SelectionWindowDestroy = 1,
    SelectionClientClose = 2,
} SelectionCallbackKind;

typedef struct {
    Selection *selection;
    ClientPtr client;  // the requesting client; null when the owner went
    SelectionCallbackKind kind;
} SelectionInfoRec;

extern CallbackListPtr SelectionCallback;

// Sets client->errorValue to the name; BadMatch with *result null when the
// name was never set, otherwise the selection hook's status with the record
// it passed in *result.
int dixLookupSelection(Selection **result, Atom selectionName, ClientPtr client, Mask access_mode);
// Frees every record and empties the table (start and end of a generation).
void InitSelections(void);
// Releases the selections owned through pWin (the window is being freed).
void DeleteWindowFromAnySelections(WindowPtr pWin);
// Releases the selections owned by the client (it is closing).
void DeleteClientFromAnySelections(ClientPtr client);

int ProcSetSelectionOwner(ClientPtr client);
int ProcGetSelectionOwner(ClientPtr client);
int ProcConvertSelection(ClientPtr client);
