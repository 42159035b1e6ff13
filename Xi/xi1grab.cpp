// XInput 1 device grabs and focus: GrabDevice, UngrabDevice, the passive
// key and button grabs and their release, AllowDeviceEvents,
// GetDeviceFocus and SetDeviceFocus.
#include "dixaccess.h"
#include "dixevents.h"
#include "grabs.h"
#include "windowstr.h"
#include "xace.h"
#include "xi1req.h"
#include "xidispatch.h"
#include "xiext.h"
#include "xkbsrv.h"

namespace {

// The modifier device of a passive grab request: the client's keyboard
// for UseXKeyboard, otherwise a device with keys.
int LookupModifierDevice(ClientPtr client, int id, DeviceIntPtr *out)
{
    if (id == XI_UseXKeyboard) {
        DeviceIntPtr kbd = PickKeyboard(client);
        if (!kbd)
            return BadDevice;
        int rc = XaceHook(XACE_HOOK_DEVICE_ACCESS, client, kbd, ACCESS_USE);
        if (rc != Success)
            return rc;
        *out = kbd;
        return Success;
    }
    int rc = dixLookupDevice(out, id, client, ACCESS_USE);
    if (rc != Success)
        return rc;
    if (!(*out)->key)
        return BadMatch;
    return Success;
}

}  // namespace

// ---- GrabDevice / UngrabDevice ----

int ProcXGrabDevice(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xGrabDeviceReq>(client);
    if (!stuff || !RequestFixedSize<xGrabDeviceReq>(client, 4ull * stuff->event_count))
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_GRAB);
    if (rc != Success)
        return rc;
    XIClassMask tmp[EMASKSIZE];
    rc = CreateMaskFromList(client, RequestClassList<xGrabDeviceReq>(client), stuff->event_count,
                            tmp, dev, X_GrabDevice);
    if (rc != Success)
        return rc;
    GrabMask mask;
    mask.xi = tmp[stuff->deviceid].mask;
    xGrabDeviceReply rep{};
    rep.repType = X_Reply;
    rep.RepType = X_GrabDevice;
    rep.sequenceNumber = (CARD16)client->sequence;
    rc = GrabDevice(client, dev, stuff->other_devices_mode, stuff->this_device_mode,
                    stuff->grabWindow, stuff->ownerEvents, stuff->time, &mask, XI, None, None,
                    &rep.status);
    if (rc != Success)
        return rc;
    WriteReplyToClient(client, sizeof(rep), &rep);
    return Success;
}

int SProcXGrabDevice(ClientPtr client)
{
    if (!XISwapAtLeast<xGrabDeviceReq>(client))
        return BadLength;
    auto *stuff = static_cast<xGrabDeviceReq *>(client->requestBuffer);
    stuff->grabWindow = ByteSwap32(stuff->grabWindow);
    stuff->time = ByteSwap32(stuff->time);
    stuff->event_count = ByteSwap16(stuff->event_count);
    if (!RequestFixedSize<xGrabDeviceReq>(client, 4ull * stuff->event_count))
        return BadLength;
    XISwapWords(stuff + 1, stuff->event_count);
    return ProcXGrabDevice(client);
}

int ProcXUngrabDevice(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xUngrabDeviceReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    GrabPtr grab = dev->deviceGrab.grab;
    TimeStamp time = ClientTimeToServerTime(stuff->time);
    if (CompareTimeStamps(time, currentTime) != LATER &&
        CompareTimeStamps(time, dev->deviceGrab.grabTime) != EARLIER && grab &&
        SameClient(grab, client) && grab->grabtype == XI)
        dev->deviceGrab.DeactivateGrab(dev);
    return Success;
}

int SProcXUngrabDevice(ClientPtr client)
{
    if (!XISwapExact<xUngrabDeviceReq>(client))
        return BadLength;
    auto *stuff = static_cast<xUngrabDeviceReq *>(client->requestBuffer);
    stuff->time = ByteSwap32(stuff->time);
    return ProcXUngrabDevice(client);
}

// ---- GrabDeviceButton / GrabDeviceKey ----

namespace {

using PassiveGrabFn = int (*)(ClientPtr, DeviceIntPtr, DeviceIntPtr, int, GrabParameters *,
                              enum InputLevel, GrabMask *);

// The body shared by GrabDeviceButton and GrabDeviceKey, which differ only in
// their detail field (button or key) and the passive grab they make.
template <class T>
int GrabDeviceInput(ClientPtr client, int minor, CARD8 T::*detail, PassiveGrabFn grab)
{
    auto *stuff = RequestAtLeastSize<T>(client);
    if (!stuff || !RequestFixedSize<T>(client, 4ull * stuff->event_count))
        return BadLength;
    DeviceIntPtr dev, mdev;
    int rc = dixLookupDevice(&dev, stuff->grabbed_device, client, ACCESS_GRAB);
    if (rc != Success)
        return rc;
    rc = LookupModifierDevice(client, stuff->modifier_device, &mdev);
    if (rc != Success)
        return rc;
    XIClassMask tmp[EMASKSIZE];
    rc = CreateMaskFromList(client, RequestClassList<T>(client), stuff->event_count, tmp, dev,
                            minor);
    if (rc != Success)
        return rc;
    GrabParameters param{};
    param.grabtype = XI;
    param.ownerEvents = stuff->ownerEvents;
    param.this_device_mode = stuff->this_device_mode;
    param.other_devices_mode = stuff->other_devices_mode;
    param.grabWindow = stuff->grabWindow;
    param.modifiers = stuff->modifiers;
    GrabMask mask;
    mask.xi = tmp[stuff->grabbed_device].mask;
    return grab(client, dev, mdev, stuff->*detail, &param, XI, &mask);
}

}  // namespace

int ProcXGrabDeviceButton(ClientPtr client)
{
    return GrabDeviceInput<xGrabDeviceButtonReq>(client, X_GrabDeviceButton,
                                                 &xGrabDeviceButtonReq::button, GrabButton);
}

int SProcXGrabDeviceButton(ClientPtr client)
{
    if (!XISwapAtLeast<xGrabDeviceButtonReq>(client))
        return BadLength;
    auto *stuff = static_cast<xGrabDeviceButtonReq *>(client->requestBuffer);
    stuff->grabWindow = ByteSwap32(stuff->grabWindow);
    stuff->event_count = ByteSwap16(stuff->event_count);
    stuff->modifiers = ByteSwap16(stuff->modifiers);
    if (!RequestFixedSize<xGrabDeviceButtonReq>(client, 4ull * stuff->event_count))
        return BadLength;
    XISwapWords(stuff + 1, stuff->event_count);
    return ProcXGrabDeviceButton(client);
}

int ProcXGrabDeviceKey(ClientPtr client)
{
    return GrabDeviceInput<xGrabDeviceKeyReq>(client, X_GrabDeviceKey, &xGrabDeviceKeyReq::key,
                                              GrabKey);
}

int SProcXGrabDeviceKey(ClientPtr client)
{
    if (!XISwapAtLeast<xGrabDeviceKeyReq>(client))
        return BadLength;
    auto *stuff = static_cast<xGrabDeviceKeyReq *>(client->requestBuffer);
    stuff->grabWindow = ByteSwap32(stuff->grabWindow);
    stuff->event_count = ByteSwap16(stuff->event_count);
    stuff->modifiers = ByteSwap16(stuff->modifiers);
    if (!RequestFixedSize<xGrabDeviceKeyReq>(client, 4ull * stuff->event_count))
        return BadLength;
    XISwapWords(stuff + 1, stuff->event_count);
    return ProcXGrabDeviceKey(client);
}

// ---- UngrabDeviceButton / UngrabDeviceKey ----

namespace {

// The modifier device of an ungrab: any lookup failure is BadDevice.
int LookupUngrabModifierDevice(ClientPtr client, int id, DeviceIntPtr *out)
{
    if (id == XI_UseXKeyboard) {
        DeviceIntPtr kbd = PickKeyboard(client);
        if (!kbd || XaceHook(XACE_HOOK_DEVICE_ACCESS, client, kbd, ACCESS_READ) != Success)
            return BadDevice;
        *out = kbd;
    } else if (dixLookupDevice(out, id, client, ACCESS_READ) != Success) {
        return BadDevice;
    }
    if (!(*out)->key)
        return BadMatch;
    return Success;
}

int DeleteXIGrab(ClientPtr client, DeviceIntPtr dev, DeviceIntPtr mdev, WindowPtr pWin, int type,
                 int detail, unsigned modifiers)
{
    GrabPtr temp = AllocGrab(nullptr);
    if (!temp)
        return BadAlloc;
    temp->resource = client->clientAsMask;
    temp->device = dev;
    temp->window = pWin;
    temp->type = (CARD8)type;
    temp->detail.exact = (unsigned short)detail;
    temp->grabtype = XI;
    temp->modifierDevice = mdev;
    temp->modifiersDetail.exact = (unsigned short)modifiers;
    temp->next = nullptr;
    Bool ok = DeletePassiveGrabFromList(temp);
    FreeGrab(temp);
    return ok ? Success : BadAlloc;
}

}  // namespace

int ProcXUngrabDeviceButton(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xUngrabDeviceButtonReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr dev, mdev;
    int rc = dixLookupDevice(&dev, stuff->grabbed_device, client, ACCESS_GRAB);
    if (rc != Success)
        return rc;
    if (!dev->button)
        return BadMatch;
    rc = LookupUngrabModifierDevice(client, stuff->modifier_device, &mdev);
    if (rc != Success)
        return rc;
    WindowPtr pWin;
    rc = dixLookupWindow(&pWin, stuff->grabWindow, client, ACCESS_SET_ATTR);
    if (rc != Success)
        return rc;
    if (stuff->modifiers != AnyModifier && (stuff->modifiers & ~0xffu))
        return BadValue;
    return DeleteXIGrab(client, dev, mdev, pWin, DeviceButtonPress, stuff->button,
                        stuff->modifiers);
}

int SProcXUngrabDeviceButton(ClientPtr client)
{
    if (!XISwapExact<xUngrabDeviceButtonReq>(client))
        return BadLength;
    auto *stuff = static_cast<xUngrabDeviceButtonReq *>(client->requestBuffer);
    stuff->grabWindow = ByteSwap32(stuff->grabWindow);
    stuff->modifiers = ByteSwap16(stuff->modifiers);
    return ProcXUngrabDeviceButton(client);
}

int ProcXUngrabDeviceKey(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xUngrabDeviceKeyReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr dev, mdev;
    int rc = dixLookupDevice(&dev, stuff->grabbed_device, client, ACCESS_GRAB);
    if (rc != Success)
        return rc;
    if (!dev->key)
        return BadMatch;
    rc = LookupUngrabModifierDevice(client, stuff->modifier_device, &mdev);
    if (rc != Success)
        return rc;
    WindowPtr pWin;
    rc = dixLookupWindow(&pWin, stuff->grabWindow, client, ACCESS_SET_ATTR);
    if (rc != Success)
        return rc;
    int lo, hi;
    XIKeycodeRange(dev, &lo, &hi);
    if (stuff->key != AnyKey && (stuff->key < lo || stuff->key > hi))
        return BadValue;
    if (stuff->modifiers != AnyModifier && (stuff->modifiers & ~0xffu))
        return BadValue;
    return DeleteXIGrab(client, dev, mdev, pWin, DeviceKeyPress, stuff->key, stuff->modifiers);
}

int SProcXUngrabDeviceKey(ClientPtr client)
{
    if (!XISwapExact<xUngrabDeviceKeyReq>(client))
        return BadLength;
    auto *stuff = static_cast<xUngrabDeviceKeyReq *>(client->requestBuffer);
    stuff->grabWindow = ByteSwap32(stuff->grabWindow);
    stuff->modifiers = ByteSwap16(stuff->modifiers);
    return ProcXUngrabDeviceKey(client);
}

// ---- AllowDeviceEvents ----

int ProcXAllowDeviceEvents(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xAllowDeviceEventsReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    static constexpr int states[] = {
        GRAB_SYNC_THAWED,      GRAB_SYNC_FREEZE_NEXT, GRAB_SYNC_NONE,
        GRAB_SYNC_THAW_OTHERS, GRAB_SYNC_THAWED_BOTH, GRAB_SYNC_FREEZE_BOTH_NEXT,
    };
    if (stuff->mode > SyncAll) {
        client->errorValue = stuff->mode;
        return BadValue;
    }
    AllowSome(client, ClientTimeToServerTime(stuff->time), dev, states[stuff->mode]);
    return Success;
}

int SProcXAllowDeviceEvents(ClientPtr client)
{
    if (!XISwapExact<xAllowDeviceEventsReq>(client))
        return BadLength;
    auto *stuff = static_cast<xAllowDeviceEventsReq *>(client->requestBuffer);
    stuff->time = ByteSwap32(stuff->time);
    return ProcXAllowDeviceEvents(client);
}

// ---- GetDeviceFocus / SetDeviceFocus ----

Window FocusReplyValue(WindowPtr focus)
{
    if (focus == NoneWin)
        return None;
    if (focus == PointerRootWin)
        return PointerRoot;
    if (focus == FollowKeyboardWin)
        return FollowKeyboard;
    return focus->drawable.id;
}

int ProcXGetDeviceFocus(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xGetDeviceFocusReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_GET_FOCUS);
    if (rc != Success)
        return rc;
    if (!dev->focus)
        return BadDevice;
    FocusClassPtr focus = dev->focus;
    xGetDeviceFocusReply rep{};
    rep.repType = X_Reply;
    rep.RepType = X_GetDeviceFocus;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.focus = FocusReplyValue(focus->win);
    rep.time = focus->time.milliseconds;
    rep.revertTo = (CARD8)focus->revert;
    WriteReplyToClient(client, sizeof(rep), &rep);
    return Success;
}

int SProcXGetDeviceFocus(ClientPtr client)
{
    if (!XISwapExact<xGetDeviceFocusReq>(client))
        return BadLength;
    return ProcXGetDeviceFocus(client);
}

void SRepXGetDeviceFocus(ClientPtr client, int size, void *reply)
{
    auto *rep = static_cast<xGetDeviceFocusReply *>(reply);
    rep->focus = ByteSwap32(rep->focus);
    rep->time = ByteSwap32(rep->time);
    SRepXIHeader(client, size, reply);
}

int ProcXSetDeviceFocus(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xSetDeviceFocusReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->device, client, ACCESS_SET_FOCUS);
    if (rc != Success)
        return rc;
    if (!dev->focus)
        return BadDevice;
    return SetInputFocus(client, dev, stuff->focus, stuff->revertTo, stuff->time, TRUE);
}

int SProcXSetDeviceFocus(ClientPtr client)
{
    if (!XISwapExact<xSetDeviceFocusReq>(client))
        return BadLength;
    auto *stuff = static_cast<xSetDeviceFocusReq *>(client->requestBuffer);
    stuff->focus = ByteSwap32(stuff->focus);
    stuff->time = ByteSwap32(stuff->time);
    return ProcXSetDeviceFocus(client);
}
