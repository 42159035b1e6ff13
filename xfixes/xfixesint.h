// XFIXES internals shared by its files: the per-client version, the request
// tables' handlers and the set-up of each concern (regions, cursors,
// selections, save sets).
#pragma once

#include <X11/X.h>
#include <X11/Xproto.h>
#include <X11/extensions/xfixesproto.h>

#include <cstdlib>

#include "byteorder.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "privates.h"
#include "regionstr.h"
#include "resource.h"
#include "windowstr.h"

// The version a client announced with QueryVersion; 0.0 until it does.
struct XFixesClientRec {
    CARD32 major_version;
    CARD32 minor_version;
};

extern DevPrivateKeyRec XFixesClientPrivateKeyRec;
inline XFixesClientRec *GetXFixesClient(ClientPtr client)
{
    return static_cast<XFixesClientRec *>(
        dixLookupPrivate(&client->devPrivates, &XFixesClientPrivateKeyRec));
}

extern int XFixesEventBase;
extern int XFixesErrorBase;
extern RESTYPE RegionResType;

// A failed check ends the request: the status, with errorValue set.
inline int RequireValue(ClientPtr client, bool ok, XID value, int status = BadValue)
{
    if (ok)
        return Success;
    client->errorValue = value;
    return status;
}

// Swaps a field in place for a byte-swapped request.
inline void SwapField(CARD16 &v) { v = ByteSwap16(v); }
inline void SwapField(INT16 &v) { v = (INT16)ByteSwap16((CARD16)v); }
inline void SwapField(CARD32 &v) { v = ByteSwap32(v); }

// Event selections of clients on windows (cursor and selection notify): a
// record type Rec with next, eventMask, pClient, pWindow and clientResource,
// kept in one list in the order of arrival. A record is owned by its
// resource (a server-made id of its client); the window's id carries a
// window resource once, whose deletion frees the window's records.

// An existing record that the request names (match): a mask replaces its
// mask, 0 frees it; true when there was one.
template <class Rec, class Match>
bool UpdateEventRecord(Rec *list, CARD32 mask, Match match)
{
    for (Rec *e = list; e; e = e->next) {
        if (!match(e))
            continue;
        if (mask)
            e->eventMask = mask;
        else
            FreeResource(e->clientResource, RESTYPE_NONE);
        return true;
    }
    return false;
}

// Registers a new record (its fields but the mask filled) and appends it to
// the list. A failure answers BadAlloc with the record freed.
template <class Rec>
int AddEventRecord(Rec **list, Rec *e, RESTYPE clientType, RESTYPE windowType)
{
    const XID wid = e->pWindow->drawable.id;
    void *tracked = nullptr;
    if (dixLookupResourceByType(&tracked, wid, windowType, serverClient, ACCESS_GET_ATTR) !=
            Success &&
        !AddResource(wid, windowType, e->pWindow)) {
        free(e);
        return BadAlloc;
    }
    // On failure the type's delete function has freed the record.
    if (!AddResource(e->clientResource, clientType, e))
        return BadAlloc;
    Rec **tail = list;
    while (*tail)
        tail = &(*tail)->next;
    *tail = e;
    return Success;
}

// The record's resource went: take it out of the list and free it.
template <class Rec>
void FreeEventRecord(Rec **list, Rec *rec)
{
    for (Rec **prev = list; *prev; prev = &(*prev)->next) {
        if (*prev == rec) {
            *prev = rec->next;
            break;
        }
    }
    free(rec);
}

// The window went: every record naming it goes.
template <class Rec>
void FreeWindowEventRecords(Rec *list, WindowPtr pWin)
{
    for (Rec *e = list, *next; e; e = next) {
        next = e->next;
        if (e->pWindow == pWin)
            FreeResource(e->clientResource, RESTYPE_NONE);
    }
}

Bool XFixesSelectionInit(void);
Bool XFixesCursorInit(void);
Bool XFixesRegionInit(void);

// Handlers by minor opcode. The swapped twins are table rows in xfixes.cpp
// but for the requests whose lists need more than their fixed fields
// swapped.
int ProcXFixesChangeSaveSet(ClientPtr client);
int ProcXFixesSelectSelectionInput(ClientPtr client);
void SXFixesSelectionNotifyEvent(xXFixesSelectionNotifyEvent *from,
                                 xXFixesSelectionNotifyEvent *to);

int ProcXFixesSelectCursorInput(ClientPtr client);
int ProcXFixesGetCursorImage(ClientPtr client);
int ProcXFixesSetCursorName(ClientPtr client);
int ProcXFixesGetCursorName(ClientPtr client);
int ProcXFixesGetCursorImageAndName(ClientPtr client);
int ProcXFixesChangeCursor(ClientPtr client);
int ProcXFixesChangeCursorByName(ClientPtr client);
int ProcXFixesHideCursor(ClientPtr client);
int ProcXFixesShowCursor(ClientPtr client);
int ProcXFixesCreatePointerBarrier(ClientPtr client);
int SProcXFixesCreatePointerBarrier(ClientPtr client);
int ProcXFixesDestroyPointerBarrier(ClientPtr client);
void SXFixesCursorNotifyEvent(xXFixesCursorNotifyEvent *from, xXFixesCursorNotifyEvent *to);

int ProcXFixesCreateRegion(ClientPtr client);
// CreateRegion and SetRegion: the region id and the rectangle list.
int SProcXFixesRegionAndRects(ClientPtr client);
int ProcXFixesCreateRegionFromBitmap(ClientPtr client);
int ProcXFixesCreateRegionFromWindow(ClientPtr client);
int ProcXFixesCreateRegionFromGC(ClientPtr client);
int ProcXFixesCreateRegionFromPicture(ClientPtr client);
int ProcXFixesDestroyRegion(ClientPtr client);
int ProcXFixesSetRegion(ClientPtr client);
int ProcXFixesCopyRegion(ClientPtr client);
int ProcXFixesCombineRegion(ClientPtr client);
int ProcXFixesInvertRegion(ClientPtr client);
int ProcXFixesTranslateRegion(ClientPtr client);
int ProcXFixesRegionExtents(ClientPtr client);
int ProcXFixesFetchRegion(ClientPtr client);
int ProcXFixesSetGCClipRegion(ClientPtr client);
int ProcXFixesSetWindowShapeRegion(ClientPtr client);
int ProcXFixesSetPictureClipRegion(ClientPtr client);
int ProcXFixesExpandRegion(ClientPtr client);

// The native handler of a minor opcode (the swapped twins call through it).
int XFixesCallNative(ClientPtr client);
