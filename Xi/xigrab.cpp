// Passive grabs made by the input extension's XInput 1 and XInput 2 grab
// requests: the check of the grab parameters and the creation of button,
// key, enter/focus-in and touch grabs in the window's passive grab list.
#include <X11/extensions/XI2.h>

#include "cursorstr.h"
#include "dixaccess.h"
#include "dixevents.h"
#include "xace.h"
#include "xiext.h"
#include "xkbsrv.h"

int CheckGrabValues(ClientPtr client, GrabParameters *param)
{
    if (param->grabtype != CORE && param->grabtype != XI && param->grabtype != XI2) {
        ErrorF("[Xi] grabtype is invalid. This is a bug.\n");
        return BadImplementation;
    }
    // Synchronous and asynchronous modes; the touch mode exists only for
    // XInput 2 grabs.
    unsigned maxMode = param->grabtype == XI2 ? XIGrabModeTouch : GrabModeAsync;
    if (param->this_device_mode > maxMode) {
        client->errorValue = param->this_device_mode;
        return BadValue;
    }
    if (param->other_devices_mode > maxMode) {
        client->errorValue = param->other_devices_mode;
        return BadValue;
    }
    if (param->modifiers != (unsigned)XIAnyModifier && param->modifiers != AnyModifier &&
        (param->modifiers & ~0xFFu)) {
        client->errorValue = param->modifiers;
        return BadValue;
    }
    if (param->ownerEvents != xFalse && param->ownerEvents != xTrue) {
        client->errorValue = param->ownerEvents;
        return BadValue;
    }
    return Success;
}

namespace {

int LookupGrabCursor(ClientPtr client, Cursor id, CursorPtr *cursor)
{
    *cursor = nullptr;
    if (id == None)
        return Success;
    int rc = dixLookupResourceByType(reinterpret_cast<void **>(cursor), id, RT_CURSOR, client,
                                     ACCESS_USE);
    if (rc != Success) {
        client->errorValue = id;
        *cursor = nullptr;
    }
    return rc;
}

bool AnySync(const GrabParameters *param)
{
    return param->this_device_mode == GrabModeSync || param->other_devices_mode == GrabModeSync;
}

// The device access a passive grab needs: grab, forcing the cursor when it
// names one, freezing when either mode is synchronous.
int CheckGrabAccess(ClientPtr client, DeviceIntPtr dev, GrabParameters *param, CursorPtr cursor)
{
    Mask access_mode = ACCESS_GRAB;
    if (cursor)
        access_mode |= ACCESS_FORCE_CURSOR;
    if (AnySync(param))
        access_mode |= ACCESS_FREEZE;
    return XaceHook(XACE_HOOK_DEVICE_ACCESS, client, dev, access_mode);
}

int AddGrab(ClientPtr client, DeviceIntPtr dev, DeviceIntPtr modifierDevice, WindowPtr pWin,
            enum InputLevel grabtype, GrabMask *mask, GrabParameters *param, int type, int detail,
            WindowPtr confineTo, CursorPtr cursor)
{
    GrabPtr grab = CreateGrab(client->index, dev, modifierDevice, pWin, grabtype, mask, param, type,
                              (KeyCode)detail, confineTo, cursor);
    if (!grab)
        return BadAlloc;
    return AddPassiveGrabToList(client, grab);
}

}  // namespace

int GrabButton(ClientPtr client, DeviceIntPtr dev, DeviceIntPtr modifier_device, int button,
               GrabParameters *param, enum InputLevel grabtype, GrabMask *mask)
{
    int rc = CheckGrabValues(client, param);
    if (rc != Success)
        return rc;
    WindowPtr confineTo = nullptr;
    if (param->confineTo != None) {
        rc = dixLookupWindow(&confineTo, param->confineTo, client, ACCESS_SET_ATTR);
        if (rc != Success)
            return rc;
    }
    CursorPtr cursor = nullptr;
    rc = LookupGrabCursor(client, param->cursor, &cursor);
    if (rc != Success)
        return rc;
    rc = CheckGrabAccess(client, dev, param, cursor);
    if (rc != Success)
        return rc;
    WindowPtr pWin = nullptr;
    rc = dixLookupWindow(&pWin, param->grabWindow, client, ACCESS_SET_ATTR);
    if (rc != Success)
        return rc;
    int type = grabtype == XI ? DeviceButtonPress : XI_ButtonPress;
    if (grabtype == CORE)
        type = ButtonPress;
    return AddGrab(client, dev, modifier_device, pWin, grabtype, mask, param, type, button,
                   confineTo, cursor);
}

int GrabKey(ClientPtr client, DeviceIntPtr dev, DeviceIntPtr modifier_device, int key,
            GrabParameters *param, enum InputLevel grabtype, GrabMask *mask)
{
    int rc = CheckGrabValues(client, param);
    if (rc != Success)
        return rc;
    // The pseudo devices of ids 0 and 1 carry no classes.
    if (dev->id >= 2 && !dev->key)
        return BadMatch;
    if (grabtype == XI && key != AnyKey) {
        int lo, hi;
        XIKeycodeRange(dev, &lo, &hi);
        if (key < lo || key > hi) {
            client->errorValue = (XID)key;
            return BadValue;
        }
    }
    WindowPtr pWin = nullptr;
    rc = dixLookupWindow(&pWin, param->grabWindow, client, ACCESS_SET_ATTR);
    if (rc != Success)
        return rc;
    rc = CheckGrabAccess(client, dev, param, nullptr);
    if (rc != Success)
        return rc;
    int type = grabtype == XI ? DeviceKeyPress : XI_KeyPress;
    if (grabtype == CORE)
        type = KeyPress;
    return AddGrab(client, dev, modifier_device, pWin, grabtype, mask, param, type, key, nullptr,
                   nullptr);
}

int GrabWindow(ClientPtr client, DeviceIntPtr dev, int type, GrabParameters *param, GrabMask *imask)
{
    int rc = CheckGrabValues(client, param);
    if (rc != Success)
        return rc;
    WindowPtr pWin = nullptr;
    rc = dixLookupWindow(&pWin, param->grabWindow, client, ACCESS_SET_ATTR);
    if (rc != Success)
        return rc;
    CursorPtr cursor = nullptr;
    rc = LookupGrabCursor(client, param->cursor, &cursor);
    if (rc != Success)
        return rc;
    rc = CheckGrabAccess(client, dev, param, cursor);
    if (rc != Success)
        return rc;
    int grabType = type == XIGrabtypeEnter ? XI_Enter : XI_FocusIn;
    return AddGrab(client, dev, dev, pWin, XI2, imask, param, grabType, 0, nullptr, cursor);
}

int GrabTouch(ClientPtr client, DeviceIntPtr dev, DeviceIntPtr mod_dev, GrabParameters *param,
              GrabMask *imask)
{
    int rc = CheckGrabValues(client, param);
    if (rc != Success)
        return rc;
    WindowPtr pWin = nullptr;
    rc = dixLookupWindow(&pWin, param->grabWindow, client, ACCESS_SET_ATTR);
    if (rc != Success)
        return rc;
    rc = XaceHook(XACE_HOOK_DEVICE_ACCESS, client, dev, ACCESS_GRAB);
    if (rc != Success)
        return rc;
    return AddGrab(client, dev, mod_dev, pWin, XI2, imask, param, XI_TouchBegin, 0, nullptr,
                   nullptr);
}
