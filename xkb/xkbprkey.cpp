// The keyboard extension's key event pipeline: the wrap of every device's
// processing procedure, key behaviors (lock, radio group, overlay), the
// filter pool that carries out key actions, the keyboard state update and
// the StateNotify and LED follow-ups; also the latch helpers used by
// requests and the pointer wrap.
#include <cstdlib>
#include <cstring>

#include "dix/neighbours.h"
#include "dixstruct.h"
#include "eventstr.h"
#include "inpututils.h"
#include "xkbsrv.h"
#include "xtest.h"

DevPrivateKeyRec xkbDevicePrivateKeyRec;

Bool XkbInitPrivates(void)
{
    return dixRegisterPrivateKey(&xkbDevicePrivateKeyRec, PRIVATE_DEVICE, sizeof(xkbDeviceInfoRec));
}

namespace {

// Runs call with the device's wrapped procedures in place (priv holds what
// the wrap saved), then wraps again: a procedure may change the wrapped
// procedure while it runs, and a frozen device keeps its enqueue procedure.
template <class F>
void UnwrapCall(DeviceIntPtr device, xkbDeviceInfoPtr priv, F &&call)
{
    ProcessInputProc backup = device->public_.realInputProc;
    if (device->public_.processInputProc == device->public_.realInputProc)
        device->public_.processInputProc = priv->realInputProc;
    device->public_.realInputProc = priv->realInputProc;
    device->unwrapProc = priv->unwrapProc;
    call();
    if (device->public_.processInputProc == device->public_.realInputProc)
        device->public_.processInputProc = backup;
    priv->processInputProc = priv->realInputProc = device->public_.realInputProc;
    device->public_.realInputProc = backup;
    priv->unwrapProc = device->unwrapProc;
    device->unwrapProc = xkbUnwrapProc;
}

int CoreType(int type)
{
    switch (type) {
    case ET_KeyPress:
        return KeyPress;
    case ET_KeyRelease:
        return KeyRelease;
    case ET_ButtonPress:
        return ButtonPress;
    case ET_ButtonRelease:
        return ButtonRelease;
    default:
        return 0;
    }
}

void SendStateNotify(DeviceIntPtr dev, unsigned changed, int keycode, int eventType)
{
    xkbStateNotify sn;
    memset(&sn, 0, sizeof(sn));
    sn.keycode = static_cast<KeyCode>(keycode);
    sn.eventType = static_cast<CARD8>(eventType);
    sn.requestMajor = sn.requestMinor = 0;
    sn.changed = static_cast<CARD16>(changed);
    XkbSendStateNotify(dev, &sn);
}

}  // namespace

void XkbPassOnEvent(DeviceIntPtr dev, InternalEvent *ev)
{
    UnwrapCall(dev, XKBDEVICEINFO(dev), [&] { dev->public_.processInputProc(ev, dev); });
}

void XkbSetExtension(DeviceIntPtr device, ProcessInputProc proc)
{
    xkbDeviceInfoPtr priv = XKBDEVICEINFO(device);
    priv->processInputProc = priv->realInputProc = device->public_.realInputProc;
    priv->unwrapProc = device->unwrapProc;
    device->public_.processInputProc = device->public_.realInputProc = proc;
    device->unwrapProc = xkbUnwrapProc;
}

Bool xkbUnwrapProc(DeviceIntPtr device, void *proc, void *data)
{
    xkbDeviceInfoPtr priv = XKBDEVICEINFO(device);
    priv->unwrapProc = nullptr;
    auto fn = reinterpret_cast<void (*)(DeviceIntPtr, void *)>(proc);
    UnwrapCall(device, priv, [&] {
        if (fn)
            fn(device, data);
    });
    return TRUE;
}

// ---- the filter pool ----------------------------------------------------------------------

XkbFilterPtr _XkbNextFreeFilter(XkbSrvInfoPtr xkbi)
{
    if (xkbi->szFilters == 0) {
        auto *pool = static_cast<XkbFilterPtr>(calloc(4, sizeof(XkbFilterRec)));
        if (!pool)
            return nullptr;
        xkbi->filters = pool;
        xkbi->szFilters = 4;
    }
    for (int i = 0; i < xkbi->szFilters; i++) {
        if (!xkbi->filters[i].active) {
            xkbi->filters[i].keycode = 0;
            return &xkbi->filters[i];
        }
    }
    int old = xkbi->szFilters;
    auto *pool = static_cast<XkbFilterPtr>(realloc(xkbi->filters, sizeof(XkbFilterRec) * old * 2));
    if (!pool)
        return nullptr;
    memset(&pool[old], 0, sizeof(XkbFilterRec) * old);
    xkbi->filters = pool;
    xkbi->szFilters = old * 2;
    xkbi->filters[old].keycode = 0;
    return &xkbi->filters[old];
}

int _XkbApplyFilters(XkbSrvInfoPtr xkbi, unsigned kc, XkbAction *pAction)
{
    int send = 1;
    // By index: a filter may grow (and move) the pool while it runs.
    for (int i = 0; i < xkbi->szFilters; i++) {
        XkbFilterPtr f = &xkbi->filters[i];
        if (f->active && f->filter)
            send = (f->filter(xkbi, f, kc, pAction) && send);
    }
    return send;
}

// ---- key actions ----------------------------------------------------------------------

XkbAction XkbGetKeyAction(XkbSrvInfoPtr xkbi, XkbStatePtr state, CARD8 key)
{
    XkbAction fake;
    memset(&fake, 0, sizeof(fake));
    fake.type = XkbSA_NoAction;
    XkbDescPtr xkb = xkbi->desc;
    if (key < xkb->min_key_code || key > xkb->max_key_code || !xkb->server ||
        !xkb->server->key_acts || !XkbKeyHasActions(xkb, key))
        return fake;
    int group = XkbGetEffectiveGroup(xkbi, state, key);
    if (group < 0)
        return fake;
    int col = group * XkbKeyGroupsWidth(xkb, key);
    XkbKeyTypePtr type = XkbKeyKeyType(xkb, key, group);
    if (type->map) {
        for (int i = 0; i < type->map_count; i++) {
            XkbKTMapEntryPtr entry = &type->map[i];
            if (entry->active && (type->mods.mask & state->mods) == entry->mods.mask) {
                col += entry->level;
                break;
            }
        }
    }
    if (col >= XkbKeyNumActions(xkb, key))
        return fake;
    XkbAction act = XkbKeyActionsPtr(xkb, key)[col];
    if (act.type == XkbSA_NoAction)
        return act;
    XkbControlsPtr ctrls = xkb->ctrls;
    if (!ctrls)
        return act;
    if (!(ctrls->enabled_ctrls & XkbMouseKeysMask)) {
        if (act.type == XkbSA_MovePtr || act.type == XkbSA_PtrBtn || act.type == XkbSA_LockPtrBtn ||
            act.type == XkbSA_SetPtrDflt)
            return fake;
    }
    if (ctrls->enabled_ctrls & XkbStickyKeysMask) {
        unsigned flags = XkbSA_ClearLocks;
        if (ctrls->ax_options & XkbAX_LatchToLockMask)
            flags |= XkbSA_LatchToLock;
        if (act.type == XkbSA_SetMods) {
            act.mods.type = XkbSA_LatchMods;
            act.mods.flags = static_cast<unsigned char>(flags);
        } else if (act.type == XkbSA_SetGroup) {
            act.group.type = XkbSA_LatchGroup;
            act.group.flags = static_cast<unsigned char>(flags);
        }
    }
    return act;
}

void XkbHandleActions(DeviceIntPtr dev, DeviceIntPtr kbd, DeviceEvent *event)
{
    XkbSrvInfoPtr xkbi = kbd->key->xkbInfo;
    bool genStateNotify = false;
    if (!(xkbi->flags & 1)) {
        xkbi->flags |= 1;
        genStateNotify = true;
        xkbi->prev_state = xkbi->state;
    }
    xkbi->setMods = xkbi->clearMods = 0;
    xkbi->groupChange = 0;

    unsigned key = event->detail.key;
    bool press = event->type == ET_KeyPress;
    int send;
    if (press) {
        XkbAction act = XkbGetKeyAction(xkbi, &xkbi->state, static_cast<CARD8>(key));
        send = _XkbApplyFilters(xkbi, key, &act);
        if (send) {
            using FilterFn = int (*)(XkbSrvInfoPtr, XkbFilterPtr, unsigned, XkbAction *);
            FilterFn fn = nullptr;
            switch (act.type) {
            case XkbSA_SetMods:
            case XkbSA_SetGroup:
                fn = _XkbFilterSetState;
                break;
            case XkbSA_LatchMods:
            case XkbSA_LatchGroup:
                fn = _XkbFilterLatchState;
                break;
            case XkbSA_LockMods:
                fn = _XkbFilterLockMods;
                break;
            case XkbSA_LockGroup:
                fn = _XkbFilterLockGroup;
                break;
            case XkbSA_ISOLock:
                fn = _XkbFilterISOLock;
                break;
            case XkbSA_MovePtr:
                fn = _XkbFilterPointerMove;
                break;
            case XkbSA_PtrBtn:
            case XkbSA_LockPtrBtn:
            case XkbSA_SetPtrDflt:
                fn = _XkbFilterPointerBtn;
                break;
            case XkbSA_Terminate:
                send = XkbDDXTerminateServer(dev, static_cast<KeyCode>(key), &act);
                break;
            case XkbSA_SwitchScreen:
                fn = _XkbFilterSwitchScreen;
                break;
            case XkbSA_SetControls:
            case XkbSA_LockControls:
                fn = _XkbFilterControls;
                break;
            case XkbSA_ActionMessage:
                fn = _XkbFilterActionMessage;
                break;
            case XkbSA_RedirectKey:
                fn = _XkbFilterRedirectKey;
                break;
            case XkbSA_DeviceBtn:
            case XkbSA_LockDeviceBtn:
                fn = _XkbFilterDeviceBtn;
                break;
            case XkbSA_XFree86Private:
                fn = _XkbFilterHLYDPrivate;
                break;
            default:
                break;
            }
            if (fn) {
                // Without a slot the action is not carried out.
                if (XkbFilterPtr filter = _XkbNextFreeFilter(xkbi)) {
                    if (act.type == XkbSA_RedirectKey)
                        filter->priv = static_cast<CARD32>(event->sourceid);
                    send = fn(xkbi, filter, key, &act);
                }
            }
        }
    } else {
        send = _XkbApplyFilters(xkbi, key, nullptr);
    }

    xkbi->state.base_group =
        static_cast<unsigned short>(xkbi->state.base_group + xkbi->groupChange);
    KeyClassPtr keyc = kbd->key;
    for (int i = 0, bit = 1; i < 8; i++, bit <<= 1) {
        if (xkbi->setMods & bit) {
            keyc->modifierKeyCount[i]++;
            xkbi->state.base_mods |= bit;
        }
        if (xkbi->clearMods & bit) {
            keyc->modifierKeyCount[i]--;
            if (keyc->modifierKeyCount[i] <= 0) {
                xkbi->state.base_mods &= ~bit;
                keyc->modifierKeyCount[i] = 0;
            }
        }
    }

    if (send)
        XkbPassOnEvent(dev, reinterpret_cast<InternalEvent *>(event));
    else
        FixKeyState(event, dev);

    XkbComputeDerivedState(xkbi);
    unsigned changed = XkbStateChangedFlags(&xkbi->prev_state, &xkbi->state);
    if (genStateNotify) {
        if (changed)
            SendStateNotify(dev, changed, static_cast<int>(key), CoreType(event->type));
        xkbi->flags &= ~1u;
    }
    changed = XkbIndicatorsToUpdate(dev, changed, FALSE);
    if (changed) {
        XkbEventCauseRec cause;
        memset(&cause, 0, sizeof(cause));
        cause.kc = static_cast<CARD8>(key);
        cause.event = static_cast<CARD8>(CoreType(event->type));
        XkbUpdateIndicators(dev, changed, FALSE, nullptr, &cause);
    }
}

// ---- behaviors ----------------------------------------------------------------------

void XkbProcessKeyboardEvent(DeviceEvent *event, DeviceIntPtr keybd)
{
    XkbSrvInfoPtr xkbi = keybd->key->xkbInfo;
    XkbDescPtr xkb = xkbi->desc;
    unsigned key = event->detail.key;
    bool press = event->type == ET_KeyPress;

    if (xkbi->repeatKey == key && key && !press && !(xkb->ctrls->enabled_ctrls & XkbRepeatKeysMask))
        AccessXCancelRepeatKey(xkbi, static_cast<KeyCode>(key));

    XkbBehavior behavior = {XkbKB_Default, 0};
    if (key >= xkb->min_key_code && key <= xkb->max_key_code && xkb->server &&
        xkb->server->behaviors)
        behavior = xkb->server->behaviors[key];
    if (!(behavior.type & XkbKB_Permanent)) {
        switch (behavior.type) {
        case XkbKB_Default:
            if (press && !event->key_repeat &&
                key_is_down(keybd, static_cast<int>(key), STATE_PROCESSED))
                return;
            if (!press && !key_is_down(keybd, static_cast<int>(key), STATE_PROCESSED))
                return;
            break;
        case XkbKB_Lock:
            if (!press)
                return;
            if (key_is_down(keybd, static_cast<int>(key), STATE_PROCESSED))
                event->type = ET_KeyRelease;
            break;
        case XkbKB_RadioGroup: {
            unsigned ndx = behavior.data & ~XkbKB_RGAllowNone;
            if (ndx >= xkbi->nRadioGroups) {
                ErrorF("[xkb] InternalError! Illegal radio group %d\n", ndx);
                break;
            }
            if (!press)
                return;
            XkbRadioGroupPtr rg = &xkbi->radioGroups[ndx];
            if (rg->currentDown == key) {
                if (!(behavior.data & XkbKB_RGAllowNone))
                    return;
                event->type = ET_KeyRelease;
                XkbHandleActions(keybd, keybd, event);
                rg->currentDown = 0;
                return;
            }
            if (rg->currentDown != 0) {
                InternalEvent release;
                release.device_event = *event;
                release.device_event.type = ET_KeyRelease;
                release.device_event.key_repeat = FALSE;
                release.device_event.detail.key = rg->currentDown;
                XkbHandleActions(keybd, keybd, &release.device_event);
            }
            rg->currentDown = static_cast<CARD8>(key);
            break;
        }
        case XkbKB_Overlay1:
        case XkbKB_Overlay2: {
            unsigned which = behavior.type == XkbKB_Overlay1 ? XkbOverlay1Mask : XkbOverlay2Mask;
            if ((xkb->ctrls->enabled_ctrls & which) && behavior.data >= xkb->min_key_code &&
                behavior.data <= xkb->max_key_code)
                event->detail.key = behavior.data;
            break;
        }
        default:
            ErrorF("[xkb] unknown key behavior 0x%04x\n", behavior.type);
            break;
        }
    }
    XkbHandleActions(keybd, keybd, event);
}

// ---- the wrapping procedures ----------------------------------------------------------

void ProcessKeyboardEvent(InternalEvent *ev, DeviceIntPtr keybd)
{
    int type = ev->any.type;
    XkbSrvInfoPtr xkbi = keybd->key ? keybd->key->xkbInfo : nullptr;
    if (!xkbi || (type != ET_KeyPress && type != ET_KeyRelease)) {
        XkbPassOnEvent(keybd, ev);
        return;
    }
    DeviceEvent *event = &ev->device_event;
    const unsigned accessx = XkbRepeatKeysMask | XkbSlowKeysMask | XkbBounceKeysMask |
                             XkbMouseKeysAccelMask | XkbAccessXKeysMask;
    if (!(xkbi->desc->ctrls->enabled_ctrls & accessx))
        XkbProcessKeyboardEvent(event, keybd);
    else if (type == ET_KeyPress)
        AccessXFilterPressEvent(event, keybd);
    else
        AccessXFilterReleaseEvent(event, keybd);
}

void ProcessPointerEvent(InternalEvent *ev, DeviceIntPtr mouse)
{
    DeviceEvent *event = &ev->device_event;
    DeviceIntPtr dev =
        (IsMaster(mouse) || IsFloating(mouse)) ? mouse : GetMaster(mouse, PICK_MASTER_KBD);
    XkbSrvInfoPtr xkbi = nullptr;
    if (dev && dev->key) {
        xkbi = dev->key->xkbInfo;
        if (xkbi) {
            xkbi->shiftKeyCount = 0;
            xkbi->lastPtrEventTime = event->time;
        }
    }
    unsigned changed = 0;
    int type = ev->any.type;
    if (type == ET_ButtonPress) {
        changed |= XkbPointerButtonMask;
    } else if (type == ET_ButtonRelease) {
        if (dev && IsMaster(dev)) {
            DeviceIntPtr source = nullptr;
            int rc = dixLookupDevice(&source, event->sourceid, serverClient, ACCESS_WRITE);
            if (rc != Success) {
                ErrorF("[xkb] bad sourceid '%d' on button release event.\n", event->sourceid);
            } else {
                DeviceIntPtr xtest = GetXTestDevice(GetMaster(dev, PICK_MASTER_PTR));
                if (xtest && xtest->button &&
                    !IsXTestDevice(source, GetMaster(dev, PICK_MASTER_PTR)) &&
                    button_is_down(xtest, static_cast<int>(event->detail.button), STATE_PROCESSED))
                    XkbFakeDeviceButton(dev, FALSE, static_cast<int>(event->detail.button));
            }
        }
        if (xkbi)
            xkbi->lockedPtrButtons &= ~(1u << (event->detail.button & 0x7));
        changed |= XkbPointerButtonMask;
    }

    XkbPassOnEvent(mouse, ev);

    if (!xkbi)
        return;
    xkbi->state.ptr_buttons = mouse->button ? mouse->button->state : 0;

    if (type == ET_ButtonRelease && xkbi->state.latched_mods) {
        XkbStateRec oldState = xkbi->state;
        SrvXkbLatchModifiers(dev, 0xff, 0);
        XkbComputeDerivedState(xkbi);
        changed |= XkbStateChangedFlags(&oldState, &xkbi->state);
        unsigned leds = XkbIndicatorsToUpdate(dev, changed, FALSE);
        if (leds) {
            XkbEventCauseRec cause;
            memset(&cause, 0, sizeof(cause));
            cause.kc = static_cast<CARD8>(event->detail.button & 0x7);
            cause.event = static_cast<CARD8>(CoreType(type));
            XkbUpdateIndicators(dev, leds, TRUE, nullptr, &cause);
        }
    }
    if (!(xkbi->flags & 1) && changed)
        SendStateNotify(dev, changed, static_cast<int>(event->detail.button), CoreType(type));
}

// ---- latches and locks set from outside a key ----------------------------------------------

int SrvXkbLatchModifiers(DeviceIntPtr dev, CARD8 mask, CARD8 latches)
{
    if (!dev || !dev->key || !dev->key->xkbInfo)
        return BadAccess;
    XkbSrvInfoPtr xkbi = dev->key->xkbInfo;
    xkbi->state.latched_mods &= ~(mask & ~latches);
    // A NoAction press breaks the latches still pending.
    XkbAction act;
    memset(&act, 0, sizeof(act));
    act.type = XkbSA_NoAction;
    _XkbApplyFilters(xkbi, 1, &act);
    act.type = XkbSA_LatchMods;
    act.mods.flags = 0;
    act.mods.mask = mask & latches;
    if (XkbFilterPtr filter = _XkbNextFreeFilter(xkbi)) {
        _XkbFilterLatchState(xkbi, filter, 1, &act);
        // By index: the filter's slot stays where it is, the pool did not grow.
        _XkbFilterLatchState(xkbi, filter, 1, nullptr);
    }
    return Success;
}

int SrvXkbLatchGroup(DeviceIntPtr dev, int group)
{
    if (!dev || !dev->key || !dev->key->xkbInfo)
        return BadAccess;
    XkbSrvInfoPtr xkbi = dev->key->xkbInfo;
    XkbAction act;
    memset(&act, 0, sizeof(act));
    act.type = XkbSA_LatchGroup;
    act.group.flags = 0;
    XkbSASetGroup(&act.group, group);
    if (XkbFilterPtr filter = _XkbNextFreeFilter(xkbi)) {
        _XkbFilterLatchState(xkbi, filter, 1, &act);
        _XkbFilterLatchState(xkbi, filter, 1, nullptr);
    }
    return Success;
}

void XkbClearAllLatchesAndLocks(DeviceIntPtr dev, XkbSrvInfoPtr xkbi, Bool genEv,
                                XkbEventCausePtr cause)
{
    XkbStateRec os = xkbi->state;
    // Breaking the pending latches (the NoAction press of the modifier
    // latch) also ends a pending group latch; latching group 0 alone
    // would leave it in place.
    if (os.latched_mods || os.latched_group)
        SrvXkbLatchModifiers(dev, 0xff, 0);
    if (os.latched_group)
        SrvXkbLatchGroup(dev, 0);
    xkbi->state.latched_group = 0;
    xkbi->state.locked_mods = 0;
    xkbi->state.locked_group = 0;
    if (genEv && (os.latched_mods || os.latched_group || os.locked_mods || os.locked_group)) {
        XkbComputeDerivedState(xkbi);
        xkbStateNotify sn;
        memset(&sn, 0, sizeof(sn));
        sn.changed = static_cast<CARD16>(XkbStateChangedFlags(&os, &xkbi->state));
        if (sn.changed) {
            sn.keycode = cause ? cause->kc : 0;
            sn.eventType = cause ? cause->event : 0;
            sn.requestMajor = cause ? cause->mjr : 0;
            sn.requestMinor = cause ? cause->mnr : 0;
            XkbSendStateNotify(dev, &sn);
            unsigned leds = XkbIndicatorsToUpdate(dev, sn.changed, FALSE);
            if (leds)
                XkbUpdateIndicators(dev, leds, TRUE, nullptr, cause);
        }
    }
}

// ---- device-layer hooks -----------------------------------------------------------------

int XkbDDXTerminateServer(DeviceIntPtr dev, KeyCode, XkbAction *)
{
    if (dev != inputInfo.keyboard)
        GiveUp(1);
    return 0;
}

int XkbDDXSwitchScreen(DeviceIntPtr, KeyCode, XkbAction *) { return 1; }

int XkbDDXPrivate(DeviceIntPtr, KeyCode, XkbAction *) { return 0; }
