// Selections: the table of selection records, ownership changes with their
// time stamps and SelectionClear, conversion requests passed to the owner
// (or refused to the requestor), and release when the owner window or the
// owner client goes.
#include <cstring>

#include <X11/Xproto.h>

#include "atom.h"
#include "dixaccess.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "input.h"
#include "selection.h"
#include "windowstr.h"
#include "xace.h"

Selection *CurrentSelections = nullptr;
CallbackListPtr SelectionCallback = nullptr;

namespace {

void callSelectionCallback(Selection *pSel, ClientPtr client, SelectionCallbackKind kind)
{
    SelectionInfoRec info = {pSel, client, kind};
    CallCallbacks(&SelectionCallback, &info);
}

void clearOwner(Selection *pSel)
{
    pSel->pWin = nullptr;
    pSel->window = None;
    pSel->client = nullptr;
}

}  // namespace

int dixLookupSelection(Selection **result, Atom selectionName, ClientPtr client, Mask access_mode)
{
    client->errorValue = selectionName;
    *result = nullptr;
    Selection *pSel = CurrentSelections;
    while (pSel && pSel->selection != selectionName)
        pSel = pSel->next;
    if (!pSel)
        return BadMatch;
    int rc = XaceHookSelectionAccess(client, &pSel, access_mode);
    *result = pSel;
    return rc;
}

void InitSelections(void)
{
    Selection *pSel = CurrentSelections;
    while (pSel) {
        Selection *next = pSel->next;
        dixFreeObjectWithPrivates(pSel, PRIVATE_SELECTION);
        pSel = next;
    }
    CurrentSelections = nullptr;
}

void DeleteWindowFromAnySelections(WindowPtr pWin)
{
    for (Selection *pSel = CurrentSelections; pSel; pSel = pSel->next) {
        if (pSel->pWin == pWin) {
            callSelectionCallback(pSel, nullptr, SelectionWindowDestroy);
            clearOwner(pSel);
        }
    }
}

void DeleteClientFromAnySelections(ClientPtr client)
{
    for (Selection *pSel = CurrentSelections; pSel; pSel = pSel->next) {
        if (pSel->client == client) {
            callSelectionCallback(pSel, nullptr, SelectionClientClose);
            clearOwner(pSel);
        }
    }
}

int ProcSetSelectionOwner(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xSetSelectionOwnerReq>(client);
    if (!stuff)
        return BadLength;
    UpdateCurrentTime();
    TimeStamp time = ClientTimeToServerTime(stuff->time);
    // Ownership cannot be taken for a time that has not come yet.
    if (CompareTimeStamps(time, currentTime) == LATER)
        return Success;

    WindowPtr pWin = nullptr;
    if (stuff->window != None) {
        int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_SET_ATTR);
        if (rc != Success)
            return rc;
    }
    if (!ValidAtom(stuff->selection)) {
        client->errorValue = stuff->selection;
        return BadAtom;
    }

    Selection *pSel;
    int rc = dixLookupSelection(&pSel, stuff->selection, client, ACCESS_SET_ATTR);
    if (rc == Success) {
        if (CompareTimeStamps(time, pSel->lastTimeChanged) == EARLIER)
            return Success;
        if (pSel->client && (!pWin || pSel->client != client)) {
            xEvent event;
            memset(&event, 0, sizeof(event));
            event.u.u.type = SelectionClear;
            event.u.selectionClear.time = time.milliseconds;
            event.u.selectionClear.window = pSel->window;
            event.u.selectionClear.atom = pSel->selection;
            WriteEventsToClient(pSel->client, 1, &event);
        }
    } else if (rc == BadMatch) {
        pSel = dixAllocateObjectWithPrivates(Selection, PRIVATE_SELECTION);
        if (!pSel)
            return BadAlloc;
        pSel->selection = stuff->selection;
        clearOwner(pSel);
        pSel->next = nullptr;
        Selection *made = pSel;
        rc = XaceHookSelectionAccess(client, &pSel, ACCESS_CREATE | ACCESS_SET_ATTR);
        if (rc != Success) {
            dixFreeObjectWithPrivates(made, PRIVATE_SELECTION);
            return rc;
        }
        made->next = CurrentSelections;
        CurrentSelections = made;
        pSel = made;
    } else {
        return rc;
    }

    pSel->lastTimeChanged = time;
    pSel->window = stuff->window;
    pSel->pWin = pWin;
    pSel->client = pWin ? client : nullptr;
    callSelectionCallback(pSel, client, SelectionSetOwner);
    return Success;
}

int ProcGetSelectionOwner(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xResourceReq>(client);
    if (!stuff)
        return BadLength;
    if (!ValidAtom(stuff->id)) {
        client->errorValue = stuff->id;
        return BadAtom;
    }
    Selection *pSel;
    int rc = dixLookupSelection(&pSel, stuff->id, client, ACCESS_GET_ATTR);
    if (rc != Success && rc != BadMatch)
        return rc;

    xGetSelectionOwnerReply reply;
    memset(&reply, 0, sizeof(reply));
    reply.type = X_Reply;
    reply.sequenceNumber = (CARD16)client->sequence;
    reply.length = 0;
    reply.owner = rc == Success ? pSel->window : None;
    WriteReplyToClient(client, sizeof(reply), &reply);
    return Success;
}

int ProcConvertSelection(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xConvertSelectionReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->requestor, client, ACCESS_SET_ATTR);
    if (rc != Success)
        return rc;
    // Whichever atom is at fault, the error names the property field.
    if (!ValidAtom(stuff->selection) || !ValidAtom(stuff->target) ||
        (stuff->property != None && !ValidAtom(stuff->property))) {
        client->errorValue = stuff->property;
        return BadAtom;
    }

    Selection *pSel;
    rc = dixLookupSelection(&pSel, stuff->selection, client, ACCESS_READ);
    if (rc != Success && rc != BadMatch)
        return rc;

    xEvent event;
    memset(&event, 0, sizeof(event));
    if (rc == Success && pSel->window != None && pSel->client && pSel->client != serverClient &&
        !pSel->client->clientGone) {
        event.u.u.type = SelectionRequest;
        event.u.selectionRequest.time = stuff->time;
        event.u.selectionRequest.owner = pSel->window;
        event.u.selectionRequest.requestor = stuff->requestor;
        event.u.selectionRequest.selection = stuff->selection;
        event.u.selectionRequest.target = stuff->target;
        event.u.selectionRequest.property = stuff->property;
        WriteEventsToClient(pSel->client, 1, &event);
        return Success;
    }
    event.u.u.type = SelectionNotify;
    event.u.selectionNotify.time = stuff->time;
    event.u.selectionNotify.requestor = stuff->requestor;
    event.u.selectionNotify.selection = stuff->selection;
    event.u.selectionNotify.target = stuff->target;
    event.u.selectionNotify.property = None;
    WriteEventsToClient(client, 1, &event);
    return Success;
}
