// XFIXES selection notification: events to clients that asked to hear when a
// selection's owner changes, its window goes or its client closes.
#include <cstdlib>

#include "callback.h"
#include "input.h"
#include "selection.h"
#include "swapreq.h"
#include "window.h"
#include "windowstr.h"
#include "xace.h"
#include "xfixesint.h"

namespace {

// One client's selection of events for one selection on one window; owned
// by its resource.
struct SelectionEventRec {
    SelectionEventRec *next;
    Atom selection;
    CARD32 eventMask;
    ClientPtr pClient;
    WindowPtr pWindow;
    XID clientResource;
};

constexpr CARD32 kAllSelectionEvents = XFixesSetSelectionOwnerNotifyMask |
                                       XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask;

SelectionEventRec *selectionEvents;
Bool SelectionCallbackRegistered;
RESTYPE SelectionClientType;
RESTYPE SelectionWindowType;

void XFixesSelectionCallback(CallbackListPtr *, void *, void *data)
{
    auto *info = static_cast<SelectionInfoRec *>(data);
    int subtype;
    CARD32 mask;
    switch (info->kind) {
    case SelectionSetOwner:
        subtype = XFixesSetSelectionOwnerNotify;
        mask = XFixesSetSelectionOwnerNotifyMask;
        break;
    case SelectionWindowDestroy:
        subtype = XFixesSelectionWindowDestroyNotify;
        mask = XFixesSelectionWindowDestroyNotifyMask;
        break;
    case SelectionClientClose:
        subtype = XFixesSelectionClientCloseNotify;
        mask = XFixesSelectionClientCloseNotifyMask;
        break;
    default:
        return;
    }
    Selection *sel = info->selection;
    for (SelectionEventRec *e = selectionEvents; e; e = e->next) {
        if (e->selection != sel->selection || !(e->eventMask & mask))
            continue;
        xXFixesSelectionNotifyEvent ev{};
        ev.type = XFixesEventBase + XFixesSelectionNotify;
        ev.subtype = subtype;
        ev.window = e->pWindow->drawable.id;
        ev.owner = subtype == XFixesSetSelectionOwnerNotify ? sel->window : None;
        ev.selection = sel->selection;
        ev.timestamp = currentTime.milliseconds;
        ev.selectionTimestamp = sel->lastTimeChanged.milliseconds;
        WriteEventsToClient(e->pClient, 1, reinterpret_cast<xEvent *>(&ev));
    }
}

// Keeps the callback on SelectionCallback exactly while a record exists.
Bool CheckSelectionCallback()
{
    if (selectionEvents && !SelectionCallbackRegistered) {
        if (!AddCallback(&SelectionCallback, XFixesSelectionCallback, nullptr))
            return FALSE;
        SelectionCallbackRegistered = TRUE;
    } else if (!selectionEvents && SelectionCallbackRegistered) {
        DeleteCallback(&SelectionCallback, XFixesSelectionCallback, nullptr);
        SelectionCallbackRegistered = FALSE;
    }
    return TRUE;
}

int SelectionFreeClient(void *data, XID)
{
    FreeEventRecord(&selectionEvents, static_cast<SelectionEventRec *>(data));
    CheckSelectionCallback();
    return 1;
}

int SelectionFreeWindow(void *data, XID)
{
    FreeWindowEventRecords(selectionEvents, static_cast<WindowPtr>(data));
    return 1;
}

// The selection's record for the access check; a never-owned selection is
// presented as a record of its name alone.
int CheckSelectionAccess(ClientPtr client, Atom name)
{
    for (Selection *s = CurrentSelections; s; s = s->next) {
        if (s->selection == name) {
            Selection *p = s;
            return XaceHookSelectionAccess(client, &p, ACCESS_GET_ATTR);
        }
    }
    Selection unowned{};
    unowned.selection = name;
    Selection *p = &unowned;
    return XaceHookSelectionAccess(client, &p, ACCESS_GET_ATTR);
}

}  // namespace

Bool XFixesSelectionInit(void)
{
    selectionEvents = nullptr;
    SelectionCallbackRegistered = FALSE;
    SelectionClientType = CreateNewResourceType(SelectionFreeClient, "XFixesSelectionClient");
    SelectionWindowType = CreateNewResourceType(SelectionFreeWindow, "XFixesSelectionWindow");
    return SelectionClientType && SelectionWindowType;
}

void SXFixesSelectionNotifyEvent(xXFixesSelectionNotifyEvent *from,
                                 xXFixesSelectionNotifyEvent *to)
{
    static constexpr WireField fields[] = {
        WIRE_FIELD(xXFixesSelectionNotifyEvent, sequenceNumber),
        WIRE_FIELD(xXFixesSelectionNotifyEvent, window),
        WIRE_FIELD(xXFixesSelectionNotifyEvent, owner),
        WIRE_FIELD(xXFixesSelectionNotifyEvent, selection),
        WIRE_FIELD(xXFixesSelectionNotifyEvent, timestamp),
        WIRE_FIELD(xXFixesSelectionNotifyEvent, selectionTimestamp)};
    *to = *from;
    SwapWireFields(to, fields);
}

int ProcXFixesSelectSelectionInput(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXFixesSelectSelectionInputReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    if (int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_GET_ATTR))
        return rc;
    if (int rc = RequireValue(client, !(stuff->eventMask & ~kAllSelectionEvents), stuff->eventMask))
        return rc;
    if (int rc = CheckSelectionAccess(client, stuff->selection))
        return rc;
    if (UpdateEventRecord(selectionEvents, stuff->eventMask, [&](SelectionEventRec *e) {
            return e->selection == stuff->selection && e->pClient == client && e->pWindow == pWin;
        }))
        return Success;
    if (!stuff->eventMask)
        return Success;
    auto *e = static_cast<SelectionEventRec *>(calloc(1, sizeof(SelectionEventRec)));
    if (!e)
        return BadAlloc;
    e->selection = stuff->selection;
    e->pClient = client;
    e->pWindow = pWin;
    e->clientResource = FakeClientID(client->index);
    if (int rc = AddEventRecord(&selectionEvents, e, SelectionClientType, SelectionWindowType))
        return rc;
    if (!CheckSelectionCallback()) {
        FreeResource(e->clientResource, RESTYPE_NONE);
        return BadAlloc;
    }
    e->eventMask = stuff->eventMask;
    return Success;
}
