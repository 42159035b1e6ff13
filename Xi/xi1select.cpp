// XInput 1 event selection by class lists (SelectExtensionEvent,
// GetSelectedExtensionEvents, the do-not-propagate lists) and
// SendExtensionEvent, with the class-list conversions they share.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dixaccess.h"
#include "dixevents.h"
#include "extension.h"
#include "extnsionst.h"
#include "swaprep.h"
#include "windowstr.h"
#include "xace.h"
#include "xi1req.h"
#include "xidispatch.h"

int CreateMaskFromList(ClientPtr client, const uint32_t *list, int count, XIClassMask *masks,
                       DeviceIntPtr dev, int req)
{
    (void)req;
    for (int i = 0; i < EMASKSIZE; i++)
        masks[i] = {0, nullptr};
    for (int i = 0; i < count; i++) {
        uint32_t word;
        memcpy(&word, &list[i], 4);
        uint32_t device = word >> 8;
        if (device > 255)
            return BadClass;
        DeviceIntPtr tdev;
        int rc = dixLookupDevice(&tdev, (int)device, client, ACCESS_USE);
        if (rc == BadDevice)
            return BadClass;
        if (rc != Success)
            return rc;
        if (dev && tdev != dev)
            return BadClass;
        if (device >= EMASKSIZE)  // every device id is below it
            return BadClass;
        for (int j = 0; j < ExtEventIndex; j++)
            if (EventInfo[j].type == (word & 0xff)) {
                masks[device].mask |= EventInfo[j].mask;
                masks[device].dev = tdev;
                break;
            }
    }
    return Success;
}

void ClassFromMask(std::vector<uint32_t> &out, Mask mask, int slot)
{
    for (int bit = 31; bit >= 0; bit--) {
        Mask m = (Mask)1 << bit;
        if (!(mask & m))
            continue;
        for (int j = 0; j < ExtEventIndex; j++)
            if (EventInfo[j].mask == m)
                out.push_back(((uint32_t)slot << 8) | EventInfo[j].type);
    }
}

namespace {

// Writes reply then words in the client's byte order.
void WriteClassWords(ClientPtr client, void *rep, size_t size, const std::vector<uint32_t> &w)
{
    WriteReplyToClient(client, (int)size, rep);
    if (w.empty())
        return;
    std::vector<uint32_t> out(w);
    if (client->swapped)
        XISwapWords(out.data(), out.size());
    WriteToClient(client, (int)(out.size() * 4), out.data());
}

// Swaps the window and count of a request whose fixed part T is followed
// by a class list, then the list once its length is checked.
template <class T>
bool SwapWindowClassList(ClientPtr client)
{
    if (!XISwapAtLeast<T>(client))
        return false;
    auto *stuff = static_cast<T *>(client->requestBuffer);
    stuff->window = ByteSwap32(stuff->window);
    stuff->count = ByteSwap16(stuff->count);
    if (!RequestFixedSize<T>(client, 4ull * stuff->count))
        return false;
    XISwapWords(stuff + 1, stuff->count);
    return true;
}

}  // namespace

// ---- SelectExtensionEvent ----

int ProcXSelectExtensionEvent(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xSelectExtensionEventReq>(client);
    if (!stuff || !RequestFixedSize<xSelectExtensionEventReq>(client, 4ull * stuff->count))
        return BadLength;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_RECEIVE);
    if (rc != Success)
        return rc;

    // Class words of device 256 select device presence on the window for
    // no device in particular; they are taken out of the list.
    const uint32_t *in = RequestClassList<xSelectExtensionEventReq>(client);
    std::vector<uint32_t> list;
    bool presence = false;
    Mask presenceMask = 0;
    for (int i = 0; i < stuff->count; i++) {
        uint32_t word;
        memcpy(&word, &in[i], 4);
        if ((word >> 8) == 256) {
            presence = true;
            if ((word & 0xff) == XIClassTypePresence)
                presenceMask |= DevicePresenceNotifyMask;
        } else {
            list.push_back(word);
        }
    }
    if (presence) {
        rc = AddExtensionClient(pWin, client, presenceMask, 0);
        if (rc != Success)
            return rc;
        RecalculateDeviceDeliverableEvents(pWin);
    }

    XIClassMask tmp[EMASKSIZE];
    rc = CreateMaskFromList(client, list.data(), (int)list.size(), tmp, nullptr,
                            X_SelectExtensionEvent);
    if (rc != Success)
        return rc;
    for (int i = 0; i < EMASKSIZE; i++) {
        if (!tmp[i].dev)
            continue;
        if (tmp[i].mask & ~XIAllMasks) {
            client->errorValue = (XID)tmp[i].mask;
            return BadValue;
        }
        rc = SelectForWindow(tmp[i].dev, pWin, client, tmp[i].mask, ExtExclusiveMasks[i]);
        if (rc != Success)
            return rc;
    }
    return Success;
}

int SProcXSelectExtensionEvent(ClientPtr client)
{
    if (!SwapWindowClassList<xSelectExtensionEventReq>(client))
        return BadLength;
    return ProcXSelectExtensionEvent(client);
}

// ---- GetSelectedExtensionEvents ----

int ProcXGetSelectedExtensionEvents(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xGetSelectedExtensionEventsReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    std::vector<uint32_t> mine, all;
    if (OtherInputMasks *pOthers = wOtherInputMasks(pWin)) {
        for (InputClientsPtr others = pOthers->inputClients; others; others = others->next) {
            for (int i = 0; i < EMASKSIZE; i++)
                ClassFromMask(all, others->mask[i], i);
            if (SameClient(others, client))
                for (int i = 0; i < EMASKSIZE; i++)
                    ClassFromMask(mine, others->mask[i], i);
        }
    }
    xGetSelectedExtensionEventsReply rep{};
    rep.repType = X_Reply;
    rep.RepType = X_GetSelectedExtensionEvents;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = (CARD32)(mine.size() + all.size());
    rep.this_client_count = (CARD16)mine.size();
    rep.all_clients_count = (CARD16)all.size();
    std::vector<uint32_t> words(mine);
    words.insert(words.end(), all.begin(), all.end());
    WriteClassWords(client, &rep, sizeof(rep), words);
    return Success;
}

int SProcXGetSelectedExtensionEvents(ClientPtr client)
{
    if (!XISwapExact<xGetSelectedExtensionEventsReq>(client))
        return BadLength;
    auto *stuff = static_cast<xGetSelectedExtensionEventsReq *>(client->requestBuffer);
    stuff->window = ByteSwap32(stuff->window);
    return ProcXGetSelectedExtensionEvents(client);
}

void SRepXGetSelectedExtensionEvents(ClientPtr client, int size, void *reply)
{
    auto *rep = static_cast<xGetSelectedExtensionEventsReply *>(reply);
    rep->this_client_count = ByteSwap16(rep->this_client_count);
    rep->all_clients_count = ByteSwap16(rep->all_clients_count);
    SRepXIHeader(client, size, reply);
}

// ---- ChangeDeviceDontPropagateList / GetDeviceDontPropagateList ----

int ProcXChangeDeviceDontPropagateList(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xChangeDeviceDontPropagateListReq>(client);
    if (!stuff || !RequestFixedSize<xChangeDeviceDontPropagateListReq>(client, 4ull * stuff->count))
        return BadLength;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_SET_ATTR);
    if (rc != Success)
        return rc;
    if (stuff->mode != AddToList && stuff->mode != DeleteFromList) {
        client->errorValue = stuff->window;
        return BadMode;
    }
    XIClassMask tmp[EMASKSIZE];
    rc = CreateMaskFromList(client, RequestClassList<xChangeDeviceDontPropagateListReq>(client),
                            stuff->count, tmp, nullptr, X_ChangeDeviceDontPropagateList);
    if (rc != Success)
        return rc;
    OtherInputMasks *others = wOtherInputMasks(pWin);
    if (!others && stuff->mode == DeleteFromList)
        return Success;
    for (int i = 0; i < EMASKSIZE; i++) {
        if (tmp[i].mask == 0)
            continue;
        others = wOtherInputMasks(pWin);
        Mask current = others ? others->dontPropagateMask[i] : 0;
        if (stuff->mode == DeleteFromList)
            tmp[i].mask = current & ~tmp[i].mask;
        else
            tmp[i].mask |= current;
        if (DeviceEventSuppressForWindow(pWin, client, tmp[i].mask, i) != Success) {
            client->errorValue = (XID)tmp[i].mask;
            return BadClass;
        }
    }
    return Success;
}

int SProcXChangeDeviceDontPropagateList(ClientPtr client)
{
    if (!SwapWindowClassList<xChangeDeviceDontPropagateListReq>(client))
        return BadLength;
    return ProcXChangeDeviceDontPropagateList(client);
}

int ProcXGetDeviceDontPropagateList(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xGetDeviceDontPropagateListReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    std::vector<uint32_t> words;
    if (OtherInputMasks *others = wOtherInputMasks(pWin))
        for (int i = 0; i < EMASKSIZE; i++)
            ClassFromMask(words, others->dontPropagateMask[i], i);
    xGetDeviceDontPropagateListReply rep{};
    rep.repType = X_Reply;
    rep.RepType = X_GetDeviceDontPropagateList;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = (CARD32)words.size();
    rep.count = (CARD16)words.size();
    WriteClassWords(client, &rep, sizeof(rep), words);
    return Success;
}

int SProcXGetDeviceDontPropagateList(ClientPtr client)
{
    if (!XISwapExact<xGetDeviceDontPropagateListReq>(client))
        return BadLength;
    auto *stuff = static_cast<xGetDeviceDontPropagateListReq *>(client->requestBuffer);
    stuff->window = ByteSwap32(stuff->window);
    return ProcXGetDeviceDontPropagateList(client);
}

void SRepXGetDeviceDontPropagateList(ClientPtr client, int size, void *reply)
{
    auto *rep = static_cast<xGetDeviceDontPropagateListReply *>(reply);
    rep->count = ByteSwap16(rep->count);
    SRepXIHeader(client, size, reply);
}

// ---- SendExtensionEvent ----

namespace {

// The do-not-propagate bits of dev's slot on pWin.
Mask DeviceDontPropagate(WindowPtr pWin, DeviceIntPtr dev)
{
    OtherInputMasks *others = wOtherInputMasks(pWin);
    return others ? others->dontPropagateMask[dev->id] : 0;
}

}  // namespace

int SendEvent(ClientPtr client, DeviceIntPtr d, Window dest, Bool propagate, xEvent *ev, Mask mask,
              int count)
{
    WindowPtr spriteWin = GetSpriteWindow(d);
    WindowPtr pWin = nullptr, effectiveFocus = nullptr;
    if (dest == PointerWindow) {
        pWin = spriteWin;
    } else if (dest == InputFocus) {
        WindowPtr inputFocus;
        if (!d->focus)
            inputFocus = spriteWin;
        else
            inputFocus = d->focus->win;
        if (inputFocus == FollowKeyboardWin)
            inputFocus = inputInfo.keyboard->focus->win;
        if (inputFocus == NoneWin)
            return Success;
        if (inputFocus == PointerRootWin)
            inputFocus = GetCurrentRootWindow(d);
        if (!inputFocus)
            return Success;
        for (WindowPtr w = spriteWin; w; w = w->parent)
            if (w == inputFocus) {
                pWin = spriteWin;
                break;
            }
        if (!pWin)
            pWin = inputFocus;
        effectiveFocus = inputFocus;
    } else {
        dixLookupWindow(&pWin, dest, client, ACCESS_SEND);
    }
    if (!pWin)
        return BadWindow;
    if (propagate != xFalse && propagate != xTrue) {
        client->errorValue = propagate;
        return BadValue;
    }
    for (int i = 0; i < count; i++)
        ev[i].u.u.type |= 0x80;
    if (propagate) {
        for (; pWin; pWin = pWin->parent) {
            if (DeliverEventsToWindow(d, pWin, ev, count, mask, nullptr))
                return Success;
            if (pWin == effectiveFocus)
                return Success;
            mask &= ~DeviceDontPropagate(pWin, d);
            if (!mask)
                break;
        }
    } else if (XaceHook(XACE_HOOK_SEND_ACCESS, client, nullptr, pWin, ev, count) == Success) {
        DeliverEventsToWindow(d, pWin, ev, count, mask, nullptr);
    }
    return Success;
}

int ProcXSendExtensionEvent(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xSendExtensionEventReq>(client);
    if (!stuff || !RequestFixedSize<xSendExtensionEventReq>(client, 32ull * stuff->num_events +
                                                                        4ull * stuff->count))
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_WRITE);
    if (rc != Success)
        return rc;
    if (stuff->num_events == 0)
        return Success;
    auto *first = reinterpret_cast<xEvent *>(stuff + 1);
    // Every event, not only the first, is an extension event: a core event
    // behind it would reach others as real input.
    for (int i = 0; i < stuff->num_events; i++) {
        int type = first[i].u.u.type;
        if (type < EXTENSION_EVENT_BASE || type >= lastEvent) {
            client->errorValue = (XID)type;
            return BadValue;
        }
    }
    auto *list = reinterpret_cast<const uint32_t *>(first + stuff->num_events);
    XIClassMask tmp[EMASKSIZE];
    rc = CreateMaskFromList(client, list, stuff->count, tmp, dev, X_SendExtensionEvent);
    if (rc != Success)
        return rc;
    return SendEvent(client, dev, stuff->destination, stuff->propagate, first,
                     tmp[stuff->deviceid].mask, stuff->num_events);
}

int SProcXSendExtensionEvent(ClientPtr client)
{
    if (!XISwapAtLeast<xSendExtensionEventReq>(client))
        return BadLength;
    auto *stuff = static_cast<xSendExtensionEventReq *>(client->requestBuffer);
    stuff->destination = ByteSwap32(stuff->destination);
    stuff->count = ByteSwap16(stuff->count);
    if (!RequestFixedSize<xSendExtensionEventReq>(client,
                                                  32ull * stuff->num_events + 4ull * stuff->count))
        return BadLength;
    auto *ev = reinterpret_cast<xEvent *>(stuff + 1);
    for (int i = 0; i < stuff->num_events; i++)
        if (int rc = SwapClientEvent(client, &ev[i], &ev[i]); rc != Success)
            return rc;
    XISwapWords(ev + stuff->num_events, stuff->count);
    return ProcXSendExtensionEvent(client);
}
