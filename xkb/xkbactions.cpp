// Key action filters: one small state machine per action type, started on
// a pool slot at its key's press and shown every later key event until it
// ends; plus the mouse-keys timer and the pointer events that mouse keys and
// button actions inject through the master's XTEST pointer.
//
// A filter that injects events or clears latches may grow (and so move) the
// pool: each filter finishes with its own slot before it does either.
#include <cmath>
#include <cstring>

#include "dix/neighbours.h"
#include "dixstruct.h"
#include "eventstr.h"
#include "inpututils.h"
#include "mipointer.h"
#include "xkbsrv.h"
#include "xtest.h"

namespace {

constexpr CARD32 kLatchKeyDown = 1;
constexpr CARD32 kLatchPending = 2;

// Starts the filter on a fresh slot.
void StartFilter(XkbFilterPtr filter, unsigned keycode, XkbAction *action,
                 int (*fn)(XkbSrvInfoPtr, XkbFilterPtr, unsigned, XkbAction *), CARD8 others = 0)
{
    filter->keycode = static_cast<CARD16>(keycode);
    filter->active = 1;
    filter->filterOthers = others;
    filter->priv = 0;
    filter->filter = fn;
    filter->upAction = *action;
}

void EndFilter(XkbFilterPtr filter)
{
    filter->active = 0;
    filter->keycode = 0;
}

unsigned ButtonBit(int button) { return 1u << (button & 0x7); }

bool Feedback(XkbControlsPtr ctrls, unsigned option)
{
    return (ctrls->enabled_ctrls & XkbAccessXFeedbackMask) && (ctrls->ax_options & option);
}

void ControlsNotify(DeviceIntPtr dev, XkbControlsRec *old, XkbControlsPtr now, unsigned keycode,
                    int eventType)
{
    xkbControlsNotify cn;
    memset(&cn, 0, sizeof(cn));
    if (XkbComputeControlsNotify(dev, old, now, &cn, FALSE)) {
        cn.keycode = static_cast<KeyCode>(keycode);
        cn.eventType = static_cast<CARD8>(eventType);
        cn.requestMajor = cn.requestMinor = 0;
        XkbSendControlsNotify(dev, &cn);
    }
}

void UpdateControlLeds(DeviceIntPtr dev, unsigned keycode, int eventType)
{
    unsigned leds = XkbIndicatorsToUpdate(dev, 0, TRUE);
    if (!leds)
        return;
    XkbEventCauseRec cause;
    memset(&cause, 0, sizeof(cause));
    cause.kc = static_cast<CARD8>(keycode);
    cause.event = static_cast<CARD8>(eventType);
    XkbUpdateIndicators(dev, leds, FALSE, nullptr, &cause);
}

// The change a SetGroup or LatchGroup action makes to the base group.
int GroupChange(XkbSrvInfoPtr xkbi, XkbAction *action)
{
    int change = XkbSAGroup(&action->group);
    if (action->group.flags & XkbSA_GroupAbsolute)
        change -= xkbi->state.base_group;
    return change;
}

}  // namespace

// ---- modifier and group state ----------------------------------------------------------

int _XkbFilterSetState(XkbSrvInfoPtr xkbi, XkbFilterPtr filter, unsigned keycode,
                       XkbAction *pAction)
{
    if (filter->keycode == 0) {
        StartFilter(filter, keycode, pAction, _XkbFilterSetState);
        if (pAction->type == XkbSA_SetMods) {
            xkbi->setMods = pAction->mods.mask;
        } else {
            xkbi->groupChange = static_cast<INT16>(GroupChange(xkbi, pAction));
            XkbSASetGroup(&filter->upAction.group, xkbi->groupChange);
        }
    } else if (filter->keycode == keycode) {
        XkbAction *up = &filter->upAction;
        if (up->type == XkbSA_SetMods) {
            xkbi->clearMods = up->mods.mask;
            if (up->mods.flags & XkbSA_ClearLocks)
                xkbi->state.locked_mods &= ~up->mods.mask;
        } else {
            if (up->group.flags & XkbSA_ClearLocks)
                xkbi->state.locked_group = 0;
            xkbi->groupChange = static_cast<INT16>(-XkbSAGroup(&up->group));
        }
        EndFilter(filter);
    } else {
        filter->upAction.mods.flags &= ~XkbSA_ClearLocks;
    }
    return 1;
}

int _XkbFilterLatchState(XkbSrvInfoPtr xkbi, XkbFilterPtr filter, unsigned keycode,
                         XkbAction *pAction)
{
    if (filter->keycode == 0) {
        AccessXCancelRepeatKey(xkbi, static_cast<KeyCode>(keycode));
        StartFilter(filter, keycode, pAction, _XkbFilterLatchState, 1);
        filter->priv = kLatchKeyDown;
        if (pAction->type == XkbSA_LatchMods) {
            xkbi->setMods = pAction->mods.mask;
        } else {
            xkbi->groupChange = static_cast<INT16>(GroupChange(xkbi, pAction));
            XkbSASetGroup(&filter->upAction.group, xkbi->groupChange);
        }
        return 1;
    }
    if (pAction && filter->priv == kLatchPending) {
        if (pAction->type < 32 && ((1u << pAction->type) & XkbSA_BreakLatch)) {
            EndFilter(filter);
            xkbi->state.latched_mods = 0;
            xkbi->state.latched_group = 0;
        }
        return 1;
    }
    if (pAction && filter->priv == kLatchKeyDown && keycode != filter->keycode) {
        // Used as a plain modifier: held only while its key is down.
        filter->priv = 0;
        filter->filter = _XkbFilterSetState;
        filter->upAction.type =
            filter->upAction.type == XkbSA_LatchMods ? XkbSA_SetMods : XkbSA_SetGroup;
        return _XkbFilterSetState(xkbi, filter, keycode, pAction);
    }
    if (filter->keycode == keycode && filter->priv != kLatchPending) {
        DeviceIntPtr dev = xkbi->device;
        XkbControlsPtr ctrls = xkbi->desc->ctrls;
        bool beep =
            (ctrls->enabled_ctrls & XkbStickyKeysMask) && Feedback(ctrls, XkbAX_StickyKeysFBMask);
        XkbAction up = filter->upAction;
        int sound = _BEEP_NONE;
        if (up.type == XkbSA_LatchMods) {
            unsigned mask = up.mods.mask;
            xkbi->clearMods = up.mods.mask;
            unsigned common = mask & xkbi->state.locked_mods;
            if ((up.mods.flags & XkbSA_ClearLocks) && common) {
                mask &= ~common;
                xkbi->state.locked_mods &= ~common;
                sound = _BEEP_STICKY_UNLOCK;
            }
            common = mask & xkbi->state.latched_mods;
            if ((up.mods.flags & XkbSA_LatchToLock) && common) {
                bool newLock = (common & ~xkbi->state.locked_mods) != 0;
                mask &= ~common;
                xkbi->state.latched_mods &= ~common;
                xkbi->state.locked_mods |= common;
                if (newLock)
                    sound = _BEEP_STICKY_LOCK;
            }
            if (mask) {
                xkbi->state.latched_mods |= mask;
                filter->priv = kLatchPending;
                sound = _BEEP_STICKY_LATCH;
            }
        } else {
            int change = XkbSAGroup(&up.group);
            xkbi->groupChange = static_cast<INT16>(-change);
            if ((up.group.flags & XkbSA_ClearLocks) && xkbi->state.locked_group) {
                xkbi->state.locked_group = 0;
                sound = _BEEP_STICKY_UNLOCK;
            } else if ((up.group.flags & XkbSA_LatchToLock) && xkbi->state.latched_group) {
                xkbi->state.locked_group =
                    static_cast<unsigned char>(xkbi->state.locked_group + change);
                xkbi->state.latched_group =
                    static_cast<unsigned short>(xkbi->state.latched_group - change);
                if (change)
                    sound = _BEEP_STICKY_LOCK;
            } else if (change) {
                xkbi->state.latched_group =
                    static_cast<unsigned short>(xkbi->state.latched_group + change);
                filter->priv = kLatchPending;
                sound = _BEEP_STICKY_LATCH;
            }
        }
        if (filter->priv != kLatchPending)
            EndFilter(filter);
        if (beep && sound != _BEEP_NONE)
            XkbDDXAccessXBeep(dev, static_cast<unsigned>(sound), XkbStickyKeysMask);
    }
    return 1;
}

int _XkbFilterLockMods(XkbSrvInfoPtr xkbi, XkbFilterPtr filter, unsigned keycode,
                       XkbAction *pAction)
{
    if (filter->keycode == 0) {
        StartFilter(filter, keycode, pAction, _XkbFilterLockMods);
        filter->priv = pAction->mods.mask & xkbi->state.locked_mods;
        if (!(pAction->mods.flags & XkbSA_LockNoLock))
            xkbi->state.locked_mods |= pAction->mods.mask;
        xkbi->setMods = pAction->mods.mask;
    } else if (filter->keycode == keycode) {
        xkbi->clearMods = filter->upAction.mods.mask;
        if (!(filter->upAction.mods.flags & XkbSA_LockNoUnlock))
            xkbi->state.locked_mods &= ~filter->priv;
        EndFilter(filter);
    }
    return 1;
}

int _XkbFilterLockGroup(XkbSrvInfoPtr xkbi, XkbFilterPtr filter, unsigned keycode,
                        XkbAction *pAction)
{
    if (filter->keycode == 0) {
        StartFilter(filter, keycode, pAction, _XkbFilterLockGroup);
        // The key's unmodified action, when it sets modifiers, acts too.
        XkbStateRec bare = xkbi->state;
        bare.mods = 0;
        XkbAction sub = XkbGetKeyAction(xkbi, &bare, static_cast<CARD8>(keycode));
        if (sub.type == XkbSA_SetMods) {
            if (XkbFilterPtr extra = _XkbNextFreeFilter(xkbi))
                _XkbFilterSetState(xkbi, extra, keycode, &sub);
        }
        return 1;
    }
    // The next event of any key decides: a release locks, a press cancels.
    if (!pAction) {
        int group = XkbSAGroup(&filter->upAction.group);
        if (filter->upAction.group.flags & XkbSA_GroupAbsolute)
            xkbi->state.locked_group = static_cast<unsigned char>(group);
        else
            xkbi->state.locked_group = static_cast<unsigned char>(xkbi->state.locked_group + group);
    }
    EndFilter(filter);
    return 1;
}

int _XkbFilterISOLock(XkbSrvInfoPtr xkbi, XkbFilterPtr filter, unsigned keycode, XkbAction *pAction)
{
    if (filter->keycode == 0) {
        StartFilter(filter, keycode, pAction, _XkbFilterISOLock, 1);
        unsigned flags = pAction->iso.flags;
        if (flags & XkbSA_ISODfltIsGroup)
            xkbi->groupChange = static_cast<INT16>(XkbSAGroup(&pAction->iso));
        else
            xkbi->setMods = pAction->iso.mask;
        if (!(flags & XkbSA_ISONoAffectMods) && xkbi->state.base_mods) {
            xkbi->state.locked_mods ^= xkbi->state.base_mods;
            filter->priv = 1;
        }
        return 1;
    }
    if (filter->keycode == keycode) {
        XkbAction *up = &filter->upAction;
        if (up->iso.flags & XkbSA_ISODfltIsGroup) {
            int group = XkbSAGroup(&up->iso);
            xkbi->groupChange = static_cast<INT16>(-group);
            if (!filter->priv)
                xkbi->state.locked_group =
                    static_cast<unsigned char>(xkbi->state.locked_group + group);
        } else {
            xkbi->clearMods = up->iso.mask;
            if (!filter->priv)
                xkbi->state.locked_mods ^= up->iso.mask;
        }
        EndFilter(filter);
        return 1;
    }
    if (pAction) {
        // The lock takes only the flags that mean the same for both types
        // (UseModMapMods, GroupAbsolute): a ClearLocks carried over would
        // read as LockNoLock and the modifier would never lock.
        unsigned flags = filter->upAction.iso.flags;
        unsigned type = pAction->type;
        switch (type) {
        case XkbSA_SetMods:
        case XkbSA_LatchMods:
            if (!(flags & XkbSA_ISONoAffectMods)) {
                pAction->type = XkbSA_LockMods;
                filter->priv = 1;
            }
            break;
        case XkbSA_SetGroup:
        case XkbSA_LatchGroup:
            if (!(flags & XkbSA_ISONoAffectGroup)) {
                pAction->type = XkbSA_LockGroup;
                filter->priv = 1;
            }
            break;
        case XkbSA_PtrBtn:
            if (!(flags & XkbSA_ISONoAffectPtr)) {
                pAction->type = XkbSA_LockPtrBtn;
                filter->priv = 1;
            }
            break;
        case XkbSA_SetControls:
            if (!(flags & XkbSA_ISONoAffectCtrls)) {
                pAction->type = XkbSA_LockControls;
                filter->priv = 1;
            }
            break;
        default:
            break;
        }
        if (pAction->type != type)
            pAction->any.data[0] &=
                (type == XkbSA_PtrBtn || type == XkbSA_SetControls) ? 0 : XkbSA_UseModMapMods;
    }
    return 1;
}

// ---- pointer actions -------------------------------------------------------------------

int _XkbFilterPointerMove(XkbSrvInfoPtr xkbi, XkbFilterPtr filter, unsigned keycode,
                          XkbAction *pAction)
{
    XkbControlsPtr ctrls = xkbi->desc->ctrls;
    if (filter->keycode == 0) {
        StartFilter(filter, keycode, pAction, _XkbFilterPointerMove);
        int x = XkbPtrActionX(&pAction->ptr), y = XkbPtrActionY(&pAction->ptr);
        unsigned flags = pAction->ptr.flags;
        xkbi->mouseKeysCounter = 0;
        xkbi->mouseKey = static_cast<KeyCode>(keycode);
        AccessXCancelRepeatKey(xkbi, static_cast<KeyCode>(keycode));
        xkbi->mouseKeysAccel =
            !(flags & XkbSA_NoAcceleration) && (ctrls->enabled_ctrls & XkbMouseKeysAccelMask);
        xkbi->mouseKeysFlags = static_cast<CARD8>(flags);
        xkbi->mouseKeysDX = static_cast<INT16>(x);
        xkbi->mouseKeysDY = static_cast<INT16>(y);
        xkbi->mouseKeyTimer =
            TimerSet(xkbi->mouseKeyTimer, 0, ctrls->mk_delay, _XkbPtrAccelExpire, xkbi);
        XkbFakePointerMotion(xkbi->device, flags, x, y);
        return 0;
    }
    if (filter->keycode == keycode) {
        EndFilter(filter);
        if (xkbi->mouseKey == keycode) {
            xkbi->mouseKey = 0;
            xkbi->mouseKeyTimer = TimerSet(xkbi->mouseKeyTimer, 0, 0, nullptr, nullptr);
        }
    }
    return 0;
}

int _XkbFilterPointerBtn(XkbSrvInfoPtr xkbi, XkbFilterPtr filter, unsigned keycode,
                         XkbAction *pAction)
{
    DeviceIntPtr dev = xkbi->device;
    XkbControlsPtr ctrls = xkbi->desc->ctrls;
    if (filter->keycode == 0) {
        int button = pAction->btn.button;
        if (button == XkbSA_UseDfltButton)
            button = ctrls->mk_dflt_btn;
        StartFilter(filter, keycode, pAction, _XkbFilterPointerBtn);
        filter->upAction.btn.button = static_cast<unsigned char>(button);
        switch (pAction->type) {
        case XkbSA_LockPtrBtn:
            if ((xkbi->lockedPtrButtons & ButtonBit(button)) ||
                (pAction->btn.flags & XkbSA_LockNoLock))
                break;
            xkbi->lockedPtrButtons |= static_cast<CARD8>(ButtonBit(button));
            AccessXCancelRepeatKey(xkbi, static_cast<KeyCode>(keycode));
            filter->upAction.type = XkbSA_NoAction;
            XkbFakeDeviceButton(dev, TRUE, button);
            break;
        case XkbSA_PtrBtn: {
            AccessXCancelRepeatKey(xkbi, static_cast<KeyCode>(keycode));
            int count = pAction->btn.count;
            if (count > 0) {
                filter->upAction.type = XkbSA_NoAction;
                for (int i = 0; i < count; i++) {
                    XkbFakeDeviceButton(dev, TRUE, button);
                    XkbFakeDeviceButton(dev, FALSE, button);
                }
            } else {
                XkbFakeDeviceButton(dev, TRUE, button);
            }
            break;
        }
        case XkbSA_SetPtrDflt: {
            AccessXCancelRepeatKey(xkbi, static_cast<KeyCode>(keycode));
            XkbControlsRec old = *ctrls;
            if (pAction->dflt.affect == XkbSA_AffectDfltBtn) {
                int value = XkbSAPtrDfltValue(&pAction->dflt);
                if (pAction->dflt.flags & XkbSA_DfltBtnAbsolute) {
                    ctrls->mk_dflt_btn = static_cast<unsigned char>(value);
                } else {
                    int b = (ctrls->mk_dflt_btn + value) & 0xff;
                    if (b > 5)
                        b = 5;
                    else if (b == 0)
                        b = 1;
                    ctrls->mk_dflt_btn = static_cast<unsigned char>(b);
                }
            } else {
                ErrorF("Attempt to change unknown pointer default (%d) ignored\n",
                       pAction->dflt.affect);
            }
            ControlsNotify(dev, &old, ctrls, keycode, KeyPress);
            break;
        }
        default:
            break;
        }
        return 0;
    }
    if (filter->keycode == keycode) {
        XkbAction up = filter->upAction;
        int button = up.btn.button;
        EndFilter(filter);
        switch (up.type) {
        case XkbSA_LockPtrBtn:
            if ((up.btn.flags & XkbSA_LockNoUnlock) ||
                !(xkbi->lockedPtrButtons & ButtonBit(button)))
                break;
            xkbi->lockedPtrButtons &= static_cast<CARD8>(~ButtonBit(button));
            if (IsMaster(dev)) {
                XkbMergeLockedPtrBtns(dev);
                if (!(xkbi->lockedPtrButtons & ButtonBit(button)))
                    XkbFakeDeviceButton(dev, FALSE, button);
            } else {
                XkbFakeDeviceButton(dev, FALSE, button);
            }
            break;
        case XkbSA_PtrBtn:
            XkbFakeDeviceButton(dev, FALSE, button);
            break;
        default:
            break;
        }
    }
    return 0;
}

// ---- other actions ----------------------------------------------------------------------

int _XkbFilterSwitchScreen(XkbSrvInfoPtr xkbi, XkbFilterPtr filter, unsigned keycode,
                           XkbAction *pAction)
{
    DeviceIntPtr dev = xkbi->device;
    if (filter->keycode == 0) {
        if (dev == inputInfo.keyboard)
            return 0;
        StartFilter(filter, keycode, pAction, _XkbFilterSwitchScreen);
        AccessXCancelRepeatKey(xkbi, static_cast<KeyCode>(keycode));
        XkbDDXSwitchScreen(dev, static_cast<KeyCode>(keycode), pAction);
        return 0;
    }
    if (filter->keycode == keycode) {
        EndFilter(filter);
        return 0;
    }
    return 1;
}

int _XkbFilterControls(XkbSrvInfoPtr xkbi, XkbFilterPtr filter, unsigned keycode,
                       XkbAction *pAction)
{
    DeviceIntPtr dev = xkbi->device;
    XkbControlsPtr ctrls = xkbi->desc->ctrls;
    if (filter->keycode == 0) {
        XkbControlsRec old = *ctrls;
        unsigned change = XkbActionCtrls(&pAction->ctrls);
        StartFilter(filter, keycode, pAction, _XkbFilterControls);
        if (pAction->type == XkbSA_LockControls) {
            filter->priv = change & ctrls->enabled_ctrls;
            change &= ~ctrls->enabled_ctrls;
        } else {
            filter->priv = change;
        }
        if (change) {
            ctrls->enabled_ctrls |= change;
            ControlsNotify(dev, &old, ctrls, keycode, KeyPress);
            UpdateControlLeds(dev, keycode, KeyPress);
            if (Feedback(ctrls, XkbAX_FeatureFBMask))
                XkbDDXAccessXBeep(dev, _BEEP_FEATURE_ON, change);
        }
        return 1;
    }
    if (filter->keycode == keycode) {
        unsigned change = filter->priv;
        EndFilter(filter);
        if (change) {
            XkbControlsRec old = *ctrls;
            ctrls->enabled_ctrls &= ~change;
            ControlsNotify(dev, &old, ctrls, keycode, KeyRelease);
            if ((old.enabled_ctrls & XkbStickyKeysMask) &&
                !(ctrls->enabled_ctrls & XkbStickyKeysMask))
                XkbClearAllLatchesAndLocks(dev, xkbi, FALSE, nullptr);
            UpdateControlLeds(dev, keycode, KeyRelease);
            if (Feedback(ctrls, XkbAX_FeatureFBMask))
                XkbDDXAccessXBeep(dev, _BEEP_FEATURE_OFF, change);
        }
    }
    return 1;
}

int _XkbFilterActionMessage(XkbSrvInfoPtr xkbi, XkbFilterPtr filter, unsigned keycode,
                            XkbAction *pAction)
{
    DeviceIntPtr dev = xkbi->device;
    auto send = [&](const XkbAction &act, bool press) {
        xkbActionMessage msg;
        memset(&msg, 0, sizeof(msg));
        msg.keycode = static_cast<KeyCode>(keycode);
        msg.press = press;
        msg.keyEventFollows = (act.msg.flags & XkbSA_MessageGenKeyEvent) != 0;
        memcpy(msg.message, act.msg.message, sizeof(act.msg.message));
        XkbSendActionMessage(dev, &msg);
    };
    if (filter->keycode == 0) {
        unsigned flags = pAction->msg.flags;
        if ((flags & XkbSA_MessageOnRelease) || !(flags & XkbSA_MessageGenKeyEvent))
            StartFilter(filter, keycode, pAction, _XkbFilterActionMessage);
        if (flags & XkbSA_MessageOnPress)
            send(*pAction, true);
        return (flags & XkbSA_MessageGenKeyEvent) != 0;
    }
    if (filter->keycode == keycode) {
        if (!pAction) {
            XkbAction up = filter->upAction;
            EndFilter(filter);
            if (up.msg.flags & XkbSA_MessageOnRelease)
                send(up, false);
            return (up.msg.flags & XkbSA_MessageGenKeyEvent) != 0;
        }
        // A repeat with the same action ends quietly: no message piles up.
        if (!memcmp(pAction, &filter->upAction, sizeof(XkbAction)))
            EndFilter(filter);
    }
    return 1;
}

int _XkbFilterRedirectKey(XkbSrvInfoPtr xkbi, XkbFilterPtr filter, unsigned keycode,
                          XkbAction *pAction)
{
    DeviceIntPtr dev = xkbi->device;
    XkbDescPtr xkb = xkbi->desc;
    int type;
    bool repeat = false;
    int result;
    XkbAction act;
    if (filter->keycode == 0) {
        if (pAction->redirect.new_key < xkb->min_key_code ||
            pAction->redirect.new_key > xkb->max_key_code)
            return 1;
        CARD32 source = filter->priv;
        StartFilter(filter, keycode, pAction, _XkbFilterRedirectKey);
        filter->priv = source;
        act = *pAction;
        type = ET_KeyPress;
        result = 0;
    } else if (filter->keycode == keycode) {
        act = filter->upAction;
        if (pAction && pAction->type != XkbSA_RedirectKey)
            return 1;
        if (!pAction || pAction->redirect.new_key != act.redirect.new_key) {
            type = ET_KeyRelease;
            result = pAction ? 1 : 0;
        } else {
            type = ET_KeyPress;
            repeat = true;
            result = 0;
        }
    } else {
        return 1;
    }

    InternalEvent ev;
    init_device_event(&ev.device_event, dev, GetTimeInMillis());
    DeviceEvent *de = &ev.device_event;
    de->type = type;
    de->detail.key = act.redirect.new_key;
    de->key_repeat = repeat;
    int x, y;
    GetSpritePosition(dev, &x, &y);
    de->root_x = static_cast<int16_t>(x);
    de->root_y = static_cast<int16_t>(y);
    de->deviceid = dev->id;
    de->sourceid = static_cast<int>(filter->priv);
    if (type == ET_KeyRelease)
        EndFilter(filter);

    unsigned mask =
        XkbMaskForVMask(xkb, XkbSARedirectVModsMask(&act.redirect)) | act.redirect.mods_mask;
    unsigned mods = XkbMaskForVMask(xkb, XkbSARedirectVMods(&act.redirect)) | act.redirect.mods;
    XkbStateRec oldState = xkbi->state, oldPrev = xkbi->prev_state;
    if (mask || mods) {
        auto replace = [&](unsigned char &field) {
            field = static_cast<unsigned char>((field & ~mask) | (mods & mask));
        };
        replace(xkbi->state.base_mods);
        replace(xkbi->state.latched_mods);
        replace(xkbi->state.locked_mods);
        XkbComputeDerivedState(xkbi);
        xkbi->prev_state = xkbi->state;
    }

    XkbPassOnEvent(dev, &ev);

    if (mask || mods) {
        xkbi->state = oldState;
        xkbi->prev_state = oldPrev;
    }
    return result;
}

int _XkbFilterDeviceBtn(XkbSrvInfoPtr xkbi, XkbFilterPtr filter, unsigned keycode,
                        XkbAction *pAction)
{
    DeviceIntPtr dev = xkbi->device;
    if (dev == inputInfo.keyboard)
        return 0;
    auto lookup = [](const XkbAction &act) -> DeviceIntPtr {
        DeviceIntPtr target = nullptr;
        int err;
        if (_XkbLookupButtonDevice(&target, act.devbtn.device, serverClient, ACCESS_USE, &err) !=
            Success)
            return nullptr;
        if (!target || !target->enabled || !target->button)
            return nullptr;
        return target;
    };
    if (filter->keycode == 0) {
        DeviceIntPtr target = lookup(*pAction);
        if (!target)
            return 1;
        int button = pAction->devbtn.button;
        if (button == 0 || button > target->button->numButtons)
            return 1;
        StartFilter(filter, keycode, pAction, _XkbFilterDeviceBtn);
        if (pAction->type == XkbSA_DeviceBtn) {
            int count = pAction->devbtn.count;
            if (count > 0) {
                filter->upAction.type = XkbSA_NoAction;
                for (int i = 0; i < count; i++) {
                    XkbFakeDeviceButton(target, TRUE, button);
                    XkbFakeDeviceButton(target, FALSE, button);
                }
            } else {
                XkbFakeDeviceButton(target, TRUE, button);
            }
        } else if (!(pAction->devbtn.flags & XkbSA_LockNoLock) &&
                   !button_is_down(target, button, STATE_PROCESSED)) {
            filter->upAction.type = XkbSA_NoAction;
            XkbFakeDeviceButton(target, TRUE, button);
        }
        return 0;
    }
    if (filter->keycode == keycode) {
        XkbAction up = filter->upAction;
        EndFilter(filter);
        DeviceIntPtr target = lookup(up);
        if (!target)
            return 1;
        int button = up.devbtn.button;
        if (up.type == XkbSA_DeviceBtn) {
            XkbFakeDeviceButton(target, FALSE, button);
        } else if (up.type == XkbSA_LockDeviceBtn) {
            if (!(up.devbtn.flags & XkbSA_LockNoUnlock) &&
                button_is_down(target, button, STATE_PROCESSED))
                XkbFakeDeviceButton(target, FALSE, button);
        }
    }
    return 0;
}

int _XkbFilterHLYDPrivate(XkbSrvInfoPtr xkbi, XkbFilterPtr filter, unsigned keycode,
                          XkbAction *pAction)
{
    DeviceIntPtr dev = xkbi->device;
    if (filter->keycode == 0) {
        if (dev == inputInfo.keyboard)
            return 0;
        StartFilter(filter, keycode, pAction, _XkbFilterHLYDPrivate);
        XkbDDXPrivate(dev, static_cast<KeyCode>(keycode), pAction);
        return 0;
    }
    if (filter->keycode == keycode) {
        EndFilter(filter);
        return 0;
    }
    return 1;
}

// ---- mouse keys and pointer injection -----------------------------------------------------

CARD32 _XkbPtrAccelExpire(OsTimerPtr, CARD32, void *arg)
{
    auto xkbi = static_cast<XkbSrvInfoPtr>(arg);
    XkbControlsPtr ctrls = xkbi->desc->ctrls;
    if (xkbi->mouseKey == 0)
        return 0;
    int dx = xkbi->mouseKeysDX, dy = xkbi->mouseKeysDY;
    if (xkbi->mouseKeysAccel) {
        if (xkbi->mouseKeysCounter < ctrls->mk_time_to_max) {
            xkbi->mouseKeysCounter++;
            double step =
                xkbi->mouseKeysCurveFactor * pow(xkbi->mouseKeysCounter, xkbi->mouseKeysCurve);
            auto scaled = [step](int d) {
                double v = d * step;
                return static_cast<int>(d < 0 ? floor(v) : ceil(v));
            };
            dx = scaled(xkbi->mouseKeysDX);
            dy = scaled(xkbi->mouseKeysDY);
        } else {
            dx = xkbi->mouseKeysDX * ctrls->mk_max_speed;
            dy = xkbi->mouseKeysDY * ctrls->mk_max_speed;
        }
        if (xkbi->mouseKeysFlags & XkbSA_MoveAbsoluteX)
            dx = xkbi->mouseKeysDX;
        if (xkbi->mouseKeysFlags & XkbSA_MoveAbsoluteY)
            dy = xkbi->mouseKeysDY;
    }
    XkbFakePointerMotion(xkbi->device, xkbi->mouseKeysFlags, dx, dy);
    return ctrls->mk_interval;
}

void InjectPointerKeyEvents(DeviceIntPtr dev, int type, int button, int flags, ValuatorMask *mask)
{
    DeviceIntPtr ptr, lastSlave = nullptr;
    if (IsMaster(dev)) {
        DeviceIntPtr mpointer = GetMaster(dev, PICK_MASTER_PTR);
        if (!mpointer)
            return;
        lastSlave = mpointer->lastSlave;
        ptr = GetXTestDevice(mpointer);
    } else if (IsFloating(dev)) {
        ptr = dev;
    } else {
        return;
    }
    if (!ptr)
        return;
    int size = GetMaximumEventsNum() + 1;
    InternalEvent *events = InitEventList(size);
    if (!events)
        return;
    OsBlockSignals();
    ScreenPtr pScreen = miPointerGetScreen(ptr);
    Bool saveWait = pScreen ? miPointerSetWaitForUpdate(pScreen, FALSE) : FALSE;
    int nevents = GetPointerEvents(events, ptr, type, button, flags, mask);
    if (IsMaster(dev) && lastSlave && lastSlave != ptr)
        UpdateFromMaster(&events[nevents], lastSlave, CLASSCHG_POINTER_EVENT, &nevents);
    if (pScreen)
        miPointerSetWaitForUpdate(pScreen, saveWait);
    OsReleaseSignals();
    for (int i = 0; i < nevents; i++)
        mieqProcessDeviceEvent(ptr, &events[i], nullptr);
    FreeEventList(events, size);
}

void XkbFakePointerMotion(DeviceIntPtr dev, unsigned flags, int x, int y)
{
    if (!IsMaster(dev) && !IsFloating(dev))
        return;
    ValuatorMask mask;
    valuator_mask_zero(&mask);
    valuator_mask_set(&mask, 0, x);
    valuator_mask_set(&mask, 1, y);
    int gflags =
        (flags & (XkbSA_MoveAbsoluteX | XkbSA_MoveAbsoluteY)) ? EVGEN_ABSOLUTE : EVGEN_RELATIVE;
    InjectPointerKeyEvents(dev, ET_Motion, 0, gflags, &mask);
}

void XkbFakeDeviceButton(DeviceIntPtr dev, Bool press, int button)
{
    DeviceIntPtr target;
    if (IsMaster(dev)) {
        DeviceIntPtr mpointer = GetMaster(dev, PICK_MASTER_PTR);
        target = mpointer ? GetXTestDevice(mpointer) : nullptr;
    } else if (IsFloating(dev)) {
        target = dev;
    } else {
        return;
    }
    if (!target || !target->button || button < 0 || button >= MAP_LENGTH)
        return;
    if ((button_is_down(target, button, STATE_PROCESSED) != FALSE) == (press != FALSE))
        return;
    InjectPointerKeyEvents(dev, press ? ET_ButtonPress : ET_ButtonRelease, button, 0, nullptr);
}
