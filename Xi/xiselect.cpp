// The input extension's selection records on windows: which clients
// selected which XInput 1 and XInput 2 events for which device, the
// do-not-propagate masks, the masks deliverable after propagation, and
// their lifecycle (one INPUTCLIENT resource per client and window).
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include <X11/extensions/XI.h>

#include "dixevents.h"
#include "dixaccess.h"
#include "scrnintstr.h"
#include "inpututils.h"
#include "window.h"
#include "windowstr.h"
#include "xiext.h"

Bool ShouldFreeInputMasks(WindowPtr pWin, Bool ignoreSelectedEvents)
{
    OtherInputMasks *inputMasks = wOtherInputMasks(pWin);
    Mask dontPropagateMask = 0;
    for (int i = 0; i < EMASKSIZE; i++)
        dontPropagateMask |= inputMasks->dontPropagateMask[i];
    if (dontPropagateMask)
        return FALSE;
    if (ignoreSelectedEvents)
        return TRUE;
    for (int i = 0; i < EMASKSIZE; i++)
        if (inputMasks->inputEvents[i])
            return FALSE;
    return TRUE;
}

namespace {

void RecalculateOneWindow(WindowPtr pWin, OtherInputMasks *inputMasks)
{
    for (int i = 0; i < EMASKSIZE; i++)
        for (InputClientsPtr others = inputMasks->inputClients; others; others = others->next)
            inputMasks->inputEvents[i] |= others->mask[i];

    xi2mask_zero(inputMasks->xi2mask, -1);
    for (InputClientsPtr others = inputMasks->inputClients; others; others = others->next)
        xi2mask_merge(inputMasks->xi2mask, others->xi2mask);

    for (int i = 0; i < EMASKSIZE; i++)
        inputMasks->deliverableEvents[i] = inputMasks->inputEvents[i];
    for (WindowPtr tmp = pWin->parent; tmp; tmp = tmp->parent) {
        OtherInputMasks *parent = wOtherInputMasks(tmp);
        if (!parent)
            continue;
        for (int i = 0; i < EMASKSIZE; i++)
            inputMasks->deliverableEvents[i] |=
                parent->deliverableEvents[i] & ~inputMasks->dontPropagateMask[i] & PropagateMask[i];
    }
}

}  // namespace

void RecalculateDeviceDeliverableEvents(WindowPtr pWin)
{
    // Pre-order walk of pWin and its descendants.
    WindowPtr pChild = pWin;
    while (true) {
        if (OtherInputMasks *inputMasks = wOtherInputMasks(pChild))
            RecalculateOneWindow(pChild, inputMasks);
        if (pChild->firstChild) {
            pChild = pChild->firstChild;
            continue;
        }
        while (!pChild->nextSib && pChild != pWin)
            pChild = pChild->parent;
        if (pChild == pWin)
            break;
        pChild = pChild->nextSib;
    }
}

int InputClientGone(void *value, XID id)
{
    auto *pWin = static_cast<WindowPtr>(value);
    OtherInputMasks *inputMasks = wOtherInputMasks(pWin);
    InputClientsPtr prev = nullptr;
    for (InputClientsPtr other = inputMasks ? inputMasks->inputClients : nullptr; other;
         prev = other, other = other->next) {
        if (other->resource != id)
            continue;
        if (prev) {
            prev->next = other->next;
            xi2mask_free(&other->xi2mask);
            free(other);
        } else if (!other->next) {
            if (ShouldFreeInputMasks(pWin, TRUE)) {
                OtherInputMasks *mask = inputMasks;
                mask->inputClients = nullptr;
                xi2mask_free(&other->xi2mask);
                free(other);
                pWin->optional->inputMasks = nullptr;
                xi2mask_free(&mask->xi2mask);
                free(mask);
                CheckWindowOptionalNeed(pWin);
            } else {
                // The do-not-propagate masks keep the entry, now the server's.
                other->resource = FakeClientID(0);
                if (!AddResource(other->resource, RT_INPUTCLIENT, pWin))
                    return BadAlloc;
            }
        } else {
            inputMasks->inputClients = other->next;
            xi2mask_free(&other->xi2mask);
            free(other);
        }
        RecalculateDeviceDeliverableEvents(pWin);
        return Success;
    }
    FatalError("client not on device event list");
}

int AddExtensionClient(WindowPtr pWin, ClientPtr client, Mask mask, int mskidx)
{
    if (!pWin->optional && !MakeWindowOptional(pWin))
        return BadAlloc;
    bool madeMasks = false;
    if (!wOtherInputMasks(pWin)) {
        auto *masks = static_cast<OtherInputMasks *>(calloc(1, sizeof(OtherInputMasks)));
        if (!masks)
            return BadAlloc;
        masks->xi2mask = xi2mask_new();
        if (!masks->xi2mask) {
            free(masks);
            return BadAlloc;
        }
        pWin->optional->inputMasks = masks;
        madeMasks = true;
    }
    auto undoMasks = [&] {
        if (!madeMasks)
            return;
        OtherInputMasks *masks = pWin->optional->inputMasks;
        pWin->optional->inputMasks = nullptr;
        xi2mask_free(&masks->xi2mask);
        free(masks);
        CheckWindowOptionalNeed(pWin);
    };
    auto *others = static_cast<InputClientsPtr>(calloc(1, sizeof(InputClients)));
    if (!others) {
        undoMasks();
        return BadAlloc;
    }
    others->xi2mask = xi2mask_new();
    if (!others->xi2mask) {
        free(others);
        undoMasks();
        return BadAlloc;
    }
    others->mask[mskidx] = mask;
    others->resource = FakeClientID(client->index);
    OtherInputMasks *masks = wOtherInputMasks(pWin);
    others->next = masks->inputClients;
    masks->inputClients = others;
    if (!AddResource(others->resource, RT_INPUTCLIENT, pWin)) {
        // AddResource has called InputClientGone, which removed the entry.
        return BadAlloc;
    }
    return Success;
}

int SelectForWindow(DeviceIntPtr dev, WindowPtr pWin, ClientPtr client, Mask mask,
                    Mask exclusivemasks)
{
    int mskidx = dev->id;
    Mask oldmask = 0;
    OtherInputMasks *pOthers = wOtherInputMasks(pWin);
    if (pOthers && (mask & exclusivemasks & pOthers->inputEvents[mskidx])) {
        for (InputClientsPtr others = pOthers->inputClients; others; others = others->next)
            if (!SameClient(others, client) && (others->mask[mskidx] & mask & exclusivemasks))
                return BadAccess;
    }
    InputClientsPtr mine = nullptr;
    for (InputClientsPtr others = pOthers ? pOthers->inputClients : nullptr; others;
         others = others->next)
        if (SameClient(others, client)) {
            mine = others;
            break;
        }
    if (mine) {
        oldmask = mine->mask[mskidx];
        mine->mask[mskidx] = mask;
        if (mask == 0) {
            bool empty = true;
            for (int i = 0; i < EMASKSIZE; i++)
                if (i != mskidx && mine->mask[i] != 0)
                    empty = false;
            if (empty) {
                RecalculateDeviceDeliverableEvents(pWin);
                if (ShouldFreeInputMasks(pWin, FALSE))
                    FreeResource(mine->resource, RESTYPE_NONE);
                return Success;
            }
        }
    } else {
        int ret = AddExtensionClient(pWin, client, mask, mskidx);
        if (ret != Success)
            return ret;
    }
    if (dev->valuator && dev->valuator->motionHintWindow == pWin &&
        (mask & DevicePointerMotionHintMask) && !(oldmask & DevicePointerMotionHintMask) &&
        !dev->deviceGrab.grab)
        dev->valuator->motionHintWindow = nullptr;
    RecalculateDeviceDeliverableEvents(pWin);
    return Success;
}

int XISetEventMask(DeviceIntPtr dev, WindowPtr win, ClientPtr client, unsigned len,
                   const unsigned char *mask)
{
    InputClientsPtr others = nullptr;
    if (OtherInputMasks *masks = wOtherInputMasks(win))
        for (others = masks->inputClients; others; others = others->next)
            if (SameClient(others, client)) {
                xi2mask_zero(others->xi2mask, dev->id);
                break;
            }
    if (len && !others) {
        if (AddExtensionClient(win, client, 0, 0) != Success)
            return BadAlloc;
        others = wOtherInputMasks(win)->inputClients;
    }
    if (others) {
        xi2mask_zero(others->xi2mask, dev->id);
        len = (unsigned)std::min<size_t>(len, xi2mask_mask_size(others->xi2mask));
        if (len)
            xi2mask_set_one_mask(others->xi2mask, dev->id, mask, len);
    }
    RecalculateDeviceDeliverableEvents(win);
    return Success;
}

int DeviceEventSuppressForWindow(WindowPtr pWin, ClientPtr client, Mask mask, int maskndx)
{
    if (mask & ~PropagateMask[maskndx]) {
        client->errorValue = (XID)mask;
        return BadValue;
    }
    OtherInputMasks *inputMasks = wOtherInputMasks(pWin);
    if (mask == 0) {
        // Nothing to clear on a window without a record.
        if (!inputMasks)
            return Success;
        inputMasks->dontPropagateMask[maskndx] = mask;
    } else {
        if (!inputMasks) {
            int rc = AddExtensionClient(pWin, client, 0, 0);
            if (rc != Success)
                return rc;
        }
        inputMasks = wOtherInputMasks(pWin);
        inputMasks->dontPropagateMask[maskndx] = mask;
    }
    RecalculateDeviceDeliverableEvents(pWin);
    if (ShouldFreeInputMasks(pWin, FALSE))
        FreeResource(inputMasks->inputClients->resource, RESTYPE_NONE);
    return Success;
}

namespace {

void DeleteDeviceFromAnyExtEvents(WindowPtr pWin, DeviceIntPtr dev)
{
    if (dev->deviceGrab.grab && dev->deviceGrab.grab->window == pWin)
        dev->deviceGrab.DeactivateGrab(dev);
    if (dev->focus && dev->focus->win == pWin && pWin->parent)
        RevertFocusFrom(dev, pWin, TRUE);
    // Whatever the focus is now, its trace keeps no window that goes (nor
    // those below it): cut it there.
    if (FocusClassPtr focus = dev->focus)
        for (int i = 0; i < focus->traceGood; i++)
            if (focus->trace[i] == pWin) {
                focus->traceGood = i;
                break;
            }
    if (dev->valuator && dev->valuator->motionHintWindow == pWin)
        dev->valuator->motionHintWindow = nullptr;
}

}  // namespace

void DeleteWindowFromAnyExtEvents(WindowPtr pWin, Bool freeResources)
{
    for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next)
        DeleteDeviceFromAnyExtEvents(pWin, dev);
    for (DeviceIntPtr dev = inputInfo.off_devices; dev; dev = dev->next)
        DeleteDeviceFromAnyExtEvents(pWin, dev);
    if (freeResources) {
        while (OtherInputMasks *inputMasks = wOtherInputMasks(pWin)) {
            InputClientsPtr ic = inputMasks->inputClients;
            for (int i = 0; i < EMASKSIZE; i++)
                inputMasks->dontPropagateMask[i] = 0;
            FreeResource(ic->resource, RESTYPE_NONE);
        }
    }
}

void SendEventToAllWindows(DeviceIntPtr dev, Mask mask, xEvent *ev, int count)
{
    for (int i = 0; i < screenInfo.numScreens; i++) {
        WindowPtr pWin = screenInfo.screens[i]->root;
        if (!pWin)
            continue;
        DeliverEventsToWindow(dev, pWin, ev, count, mask, nullptr);
        // Depth first, siblings in order.
        WindowPtr p1 = pWin->firstChild;
        while (p1) {
            DeliverEventsToWindow(dev, p1, ev, count, mask, nullptr);
            if (p1->firstChild) {
                p1 = p1->firstChild;
                continue;
            }
            while (p1 && !p1->nextSib) {
                p1 = p1->parent;
                if (p1 == pWin)
                    p1 = nullptr;
            }
            if (p1)
                p1 = p1->nextSib;
        }
    }
}

int MaybeSendDeviceMotionNotifyHint(deviceKeyButtonPointer *pEvents, Mask mask)
{
    if ((pEvents->type & 0x7f) != DeviceMotionNotify)
        return 0;
    DeviceIntPtr dev;
    if (dixLookupDevice(&dev, pEvents->deviceid & DEVICE_BITS, serverClient, ACCESS_READ) !=
        Success)
        return 0;
    if (mask & DevicePointerMotionHintMask) {
        WindowPtr hint = dev->valuator ? dev->valuator->motionHintWindow : nullptr;
        if (hint && pEvents->event == hint->drawable.id)
            return 1;  // don't send, but pretend we did
        pEvents->detail = NotifyHint;
    } else {
        pEvents->detail = NotifyNormal;
    }
    return 0;
}

void CheckDeviceGrabAndHintWindow(WindowPtr pWin, int type, deviceKeyButtonPointer *xE,
                                  GrabPtr grab, ClientPtr client, Mask deliveryMask)
{
    DeviceIntPtr dev;
    if (dixLookupDevice(&dev, xE->deviceid & DEVICE_BITS, serverClient, ACCESS_GRAB) != Success)
        return;
    if (type == DeviceMotionNotify) {
        if (dev->valuator)
            dev->valuator->motionHintWindow = pWin;
    } else if (type == DeviceButtonPress && !grab && (deliveryMask & DeviceButtonGrabMask)) {
        GrabPtr tempGrab = AllocGrab(nullptr);
        if (!tempGrab)
            return;
        tempGrab->device = dev;
        tempGrab->resource = client->clientAsMask;
        tempGrab->window = pWin;
        tempGrab->ownerEvents = (deliveryMask & DeviceOwnerGrabButtonMask) ? TRUE : FALSE;
        tempGrab->eventMask = deliveryMask;
        tempGrab->keyboardMode = GrabModeAsync;
        tempGrab->pointerMode = GrabModeAsync;
        tempGrab->confineTo = nullptr;
        tempGrab->cursor = nullptr;
        tempGrab->next = nullptr;
        tempGrab->type = (CARD8)DeviceButtonPress;
        tempGrab->grabtype = XI;
        dev->deviceGrab.ActivateGrab(dev, tempGrab, currentTime, TRUE | GRAB_FLAG_IMPLICIT);
        FreeGrab(tempGrab);
    }
}

namespace {

// The XInput 1 mask client selected for dev on pWin.
Mask DeviceEventMaskForClient(DeviceIntPtr dev, WindowPtr pWin, ClientPtr client)
{
    OtherInputMasks *masks = wOtherInputMasks(pWin);
    for (InputClientsPtr other = masks ? masks->inputClients : nullptr; other; other = other->next)
        if (SameClient(other, client))
            return other->mask[dev->id];
    return 0;
}

}  // namespace

void MaybeStopDeviceHint(DeviceIntPtr dev, ClientPtr client)
{
    if (!dev->valuator)
        return;
    WindowPtr pWin = dev->valuator->motionHintWindow;
    if (!pWin)
        return;
    GrabPtr grab = dev->deviceGrab.grab;
    if ((grab && SameClient(grab, client) &&
         ((grab->eventMask & DevicePointerMotionHintMask) ||
          (grab->ownerEvents &&
           (DeviceEventMaskForClient(dev, pWin, client) & DevicePointerMotionHintMask)))) ||
        (!grab && (DeviceEventMaskForClient(dev, pWin, client) & DevicePointerMotionHintMask)))
        dev->valuator->motionHintWindow = nullptr;
}

void WindowGone(WindowPtr win)
{
    for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next) {
        TouchClassPtr t = dev->touch;
        if (!t || !t->touches)
            continue;
        for (int i = 0; i < t->num_touches; i++) {
            auto &sprite = t->touches[i].sprite;
            for (int j = 0; j < sprite.spriteTraceGood; j++)
                if (sprite.spriteTrace[j] == win) {
                    sprite.spriteTraceGood = j;
                    break;
                }
        }
    }
}
