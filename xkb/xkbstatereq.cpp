// Bell, GetState, LatchLockState, GetControls and SetControls.
#include <cstring>

#include "atom.h"
#include "byteorder.h"
#include "dix.h"
#include "dixaccess.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "input.h"
#include "inputstr.h"
#include "xace.h"
#include "xkbdispatch.h"
#include "xkbsrv.h"

namespace {

bool HasXkbState(DeviceIntPtr dev) { return dev->key && dev->key->xkbInfo; }

// The device a state or controls request names and, when it is a master
// keyboard, each of its slaves, in device-list order; only devices with
// keyboard-extension state. Stops at the first status that is not Success.
template <class F>
int ForDeviceAndSlaves(DeviceIntPtr dev, F &&apply)
{
    if (HasXkbState(dev)) {
        int rc = apply(dev);
        if (rc != Success)
            return rc;
    }
    if (!IsMaster(dev))
        return Success;
    for (DeviceIntPtr other = inputInfo.devices; other; other = other->next) {
        if (other == dev || IsMaster(other) || GetMaster(other, PICK_MASTER_KBD) != dev ||
            !HasXkbState(other))
            continue;
        int rc = apply(other);
        if (rc != Success)
            return rc;
    }
    return Success;
}

}  // namespace

// ---- Bell -------------------------------------------------------------------------

int _XkbBell(ClientPtr client, DeviceIntPtr dev, WindowPtr pWin, int bellClass, int bellID,
             int pitch, int duration, int percent, int forceSound, int eventOnly, Atom name)
{
    int base;
    void *ctrl;
    int *pitchField, *durationField;
    if (bellClass == KbdFeedbackClass) {
        KbdFeedbackPtr k =
            bellID == XkbDfltXIId ? dev->kbdfeed : FindFeedback(dev->kbdfeed, bellID);
        if (!k) {
            client->errorValue = XkbError2(0x05, bellID);
            return BadValue;
        }
        base = k->ctrl.bell;
        ctrl = &k->ctrl;
        pitchField = &k->ctrl.bell_pitch;
        durationField = &k->ctrl.bell_duration;
    } else if (bellClass == BellFeedbackClass) {
        BellFeedbackPtr b = bellID == XkbDfltXIId ? dev->bell : FindFeedback(dev->bell, bellID);
        if (!b) {
            client->errorValue = XkbError2(0x06, bellID);
            return BadValue;
        }
        base = b->ctrl.percent;
        ctrl = &b->ctrl;
        pitchField = &b->ctrl.pitch;
        durationField = &b->ctrl.duration;
    } else {
        client->errorValue = XkbError2(0x07, bellClass);
        return BadValue;
    }

    // A pitch or duration for this bell only; -1 is the server default.
    int oldPitch = *pitchField, oldDuration = *durationField;
    if (pitch != 0)
        *pitchField = pitch == -1 ? defaultKeyboardControl.bell_pitch : pitch;
    if (duration != 0)
        *durationField = duration == -1 ? defaultKeyboardControl.bell_duration : duration;

    int volume = BellVolume(base, percent);
    XkbHandleBell(forceSound, eventOnly, dev, (CARD8)volume, ctrl, (CARD8)bellClass, name, pWin,
                  client);
    *pitchField = oldPitch;
    *durationField = oldDuration;
    return Success;
}

int ProcXkbBell(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xkbBellReq>(client);
    if (!stuff)
        return BadLength;
    if (!XkbClientIsInitialised(client))
        return BadAccess;
    DeviceIntPtr dev;
    int rc =
        XkbLookupRequestDevice(&dev, _XkbLookupBellDevice, client, stuff->deviceSpec, ACCESS_BELL);
    if (rc != Success)
        return rc;
    if (stuff->name != None && !ValidAtom(stuff->name)) {
        client->errorValue = stuff->name;
        return BadAtom;
    }
    if (stuff->forceSound && stuff->eventOnly) {
        client->errorValue = XkbError3(0x01, stuff->forceSound, stuff->eventOnly);
        return BadMatch;
    }
    if (stuff->percent < -100 || stuff->percent > 100) {
        client->errorValue = XkbError2(0x02, (CARD8)stuff->percent);
        return BadValue;
    }
    if (stuff->duration < -1) {
        client->errorValue = XkbError2(0x03, (CARD16)stuff->duration);
        return BadValue;
    }
    if (stuff->pitch < -1) {
        client->errorValue = XkbError2(0x04, (CARD16)stuff->pitch);
        return BadValue;
    }
    int bellClass = stuff->bellClass;
    if (bellClass == XkbDfltXIClass)
        bellClass = dev->kbdfeed ? KbdFeedbackClass : BellFeedbackClass;

    WindowPtr pWin = nullptr;
    if (stuff->window != None) {
        rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_GET_ATTR);
        if (rc != Success) {
            client->errorValue = stuff->window;
            return rc;
        }
    }
    rc = _XkbBell(client, dev, pWin, bellClass, stuff->bellID, stuff->pitch, stuff->duration,
                  stuff->percent, stuff->forceSound, stuff->eventOnly, stuff->name);
    if (rc != Success)
        return rc;

    // Through the core devices the bell also rings on the slave keyboards;
    // their errors are not the client's.
    if (stuff->deviceSpec == XkbUseCoreKbd || stuff->deviceSpec == XkbUseCorePtr) {
        for (DeviceIntPtr other = inputInfo.devices; other; other = other->next) {
            if (other == dev || !other->key || IsMaster(other) ||
                GetMaster(other, PICK_MASTER_KBD) != dev)
                continue;
            if (XaceHook(XACE_HOOK_DEVICE_ACCESS, client, other, ACCESS_BELL) != Success)
                continue;
            XID saved = client->errorValue;
            _XkbBell(client, other, pWin, bellClass, stuff->bellID, stuff->pitch, stuff->duration,
                     stuff->percent, stuff->forceSound, stuff->eventOnly, stuff->name);
            client->errorValue = saved;
        }
    }
    return Success;
}

// ---- GetState ---------------------------------------------------------------------

int ProcXkbGetState(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xkbGetStateReq>(client);
    if (!stuff)
        return BadLength;
    if (!XkbClientIsInitialised(client))
        return BadAccess;
    DeviceIntPtr dev;
    int rc = XkbLookupRequestDevice(&dev, _XkbLookupKeyboard, client, stuff->deviceSpec,
                                    ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    const XkbStateRec &s = dev->key->xkbInfo->state;
    xkbGetStateReply rep{};
    rep.type = X_Reply;
    rep.deviceID = (BYTE)dev->id;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    rep.mods = s.mods;
    rep.baseMods = s.base_mods;
    rep.latchedMods = s.latched_mods;
    rep.lockedMods = s.locked_mods;
    rep.group = s.group;
    rep.lockedGroup = s.locked_group;
    rep.baseGroup = (INT16)s.base_group;
    rep.latchedGroup = (INT16)s.latched_group;
    rep.compatState = s.compat_state;
    rep.grabMods = s.grab_mods;
    rep.compatGrabMods = s.compat_grab_mods;
    rep.lookupMods = s.lookup_mods;
    rep.compatLookupMods = s.compat_lookup_mods;
    rep.ptrBtnState = s.ptr_buttons;
    if (client->swapped) {
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
        rep.baseGroup = (INT16)ByteSwap16((CARD16)rep.baseGroup);
        rep.latchedGroup = (INT16)ByteSwap16((CARD16)rep.latchedGroup);
        rep.ptrBtnState = ByteSwap16(rep.ptrBtnState);
    }
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

// ---- LatchLockState -------------------------------------------------------------

int ProcXkbLatchLockState(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xkbLatchLockStateReq>(client);
    if (!stuff)
        return BadLength;
    if (!XkbClientIsInitialised(client))
        return BadAccess;
    DeviceIntPtr dev;
    int rc = XkbLookupRequestDevice(&dev, _XkbLookupKeyboard, client, stuff->deviceSpec,
                                    ACCESS_SET_ATTR);
    if (rc != Success)
        return rc;
    if (stuff->modLocks & ~stuff->affectModLocks) {
        client->errorValue = XkbError2(0x01, stuff->modLocks & ~stuff->affectModLocks);
        return BadMatch;
    }
    if (stuff->modLatches & ~stuff->affectModLatches) {
        client->errorValue = XkbError2(0x01, stuff->modLatches & ~stuff->affectModLatches);
        return BadMatch;
    }
    XkbEventCauseRec cause;
    XkbSetCauseRequest(&cause, client);
    return ForDeviceAndSlaves(dev, [&](DeviceIntPtr tmpd) {
        XkbSrvInfoPtr xkbi = tmpd->key->xkbInfo;
        XkbStateRec old = xkbi->state;
        XkbStatePtr now = &xkbi->state;
        if (stuff->affectModLocks)
            now->locked_mods = (CARD8)((now->locked_mods & ~stuff->affectModLocks) |
                                       (stuff->modLocks & stuff->affectModLocks));
        if (stuff->lockGroup)
            now->locked_group = stuff->groupLock;
        if (stuff->affectModLatches) {
            int status = SrvXkbLatchModifiers(tmpd, stuff->affectModLatches, stuff->modLatches);
            if (status != Success)
                return status;
        }
        if (stuff->latchGroup) {
            int status = SrvXkbLatchGroup(tmpd, stuff->groupLatch);
            if (status != Success)
                return status;
        }
        XkbComputeDerivedState(xkbi);
        unsigned changed = XkbStateChangedFlags(&old, now);
        if (changed) {
            xkbStateNotify sn{};
            sn.changed = (CARD16)changed;
            sn.keycode = cause.kc;
            sn.eventType = cause.event;
            sn.requestMajor = cause.mjr;
            sn.requestMinor = cause.mnr;
            XkbSendStateNotify(tmpd, &sn);
            unsigned leds = XkbIndicatorsToUpdate(tmpd, changed, FALSE);
            if (leds)
                XkbUpdateIndicators(tmpd, leds, TRUE, nullptr, &cause);
        }
        return (int)Success;
    });
}

// ---- GetControls ------------------------------------------------------------------

int ProcXkbGetControls(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xkbGetControlsReq>(client);
    if (!stuff)
        return BadLength;
    if (!XkbClientIsInitialised(client))
        return BadAccess;
    DeviceIntPtr dev;
    int rc = XkbLookupRequestDevice(&dev, _XkbLookupKeyboard, client, stuff->deviceSpec,
                                    ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    XkbControlsRec none{};
    const XkbControlsRec *c =
        dev->key->xkbInfo->desc->ctrls ? dev->key->xkbInfo->desc->ctrls : &none;
    xkbGetControlsReply rep{};
    rep.type = X_Reply;
    rep.deviceID = (CARD8)dev->id;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = bytes_to_int32(sizeof(xkbGetControlsReply) - sizeof(xGenericReply));
    rep.mkDfltBtn = c->mk_dflt_btn;
    rep.numGroups = c->num_groups;
    rep.groupsWrap = c->groups_wrap;
    rep.internalMods = c->internal.mask;
    rep.ignoreLockMods = c->ignore_lock.mask;
    rep.internalRealMods = c->internal.real_mods;
    rep.ignoreLockRealMods = c->ignore_lock.real_mods;
    rep.internalVMods = c->internal.vmods;
    rep.ignoreLockVMods = c->ignore_lock.vmods;
    rep.repeatDelay = c->repeat_delay;
    rep.repeatInterval = c->repeat_interval;
    rep.slowKeysDelay = c->slow_keys_delay;
    rep.debounceDelay = c->debounce_delay;
    rep.mkDelay = c->mk_delay;
    rep.mkInterval = c->mk_interval;
    rep.mkTimeToMax = c->mk_time_to_max;
    rep.mkMaxSpeed = c->mk_max_speed;
    rep.mkCurve = c->mk_curve;
    rep.axOptions = c->ax_options;
    rep.axTimeout = c->ax_timeout;
    rep.axtOptsMask = c->axt_opts_mask;
    rep.axtOptsValues = c->axt_opts_values;
    rep.axtCtrlsMask = c->axt_ctrls_mask;
    rep.axtCtrlsValues = c->axt_ctrls_values;
    rep.enabledCtrls = c->enabled_ctrls;
    memcpy(rep.perKeyRepeat, c->per_key_repeat, XkbPerKeyBitArraySize);
    if (client->swapped) {
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
        rep.length = ByteSwap32(rep.length);
        for (CARD16 *f : {&rep.internalVMods, &rep.ignoreLockVMods, &rep.repeatDelay,
                          &rep.repeatInterval, &rep.slowKeysDelay, &rep.debounceDelay, &rep.mkDelay,
                          &rep.mkInterval, &rep.mkTimeToMax, &rep.mkMaxSpeed, &rep.axOptions,
                          &rep.axTimeout, &rep.axtOptsMask, &rep.axtOptsValues})
            *f = ByteSwap16(*f);
        rep.mkCurve = (INT16)ByteSwap16((CARD16)rep.mkCurve);
        rep.axtCtrlsMask = ByteSwap32(rep.axtCtrlsMask);
        rep.axtCtrlsValues = ByteSwap32(rep.axtCtrlsValues);
        rep.enabledCtrls = ByteSwap32(rep.enabledCtrls);
    }
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

// ---- SetControls ------------------------------------------------------------------

namespace {

// Validates the request against one device's controls and fills in the new
// record; the first failing check gives its status.
int BuildNewControls(ClientPtr client, const xkbSetControlsReq *stuff, XkbSrvInfoPtr xkbi,
                     XkbControlsPtr nc)
{
    XkbDescPtr xkb = xkbi->desc;
    CARD32 change = stuff->changeCtrls;
    // Modifier pairs: real then virtual, with their detail codes.
    auto modPair = [&](XkbModsRec *mods, CARD8 affReal, CARD8 real, CARD16 affVirt, CARD16 virt,
                       unsigned detail) {
        if (real & ~affReal) {
            client->errorValue = XkbError2(detail, real & ~affReal);
            return (int)BadMatch;
        }
        if (virt & ~affVirt) {
            client->errorValue = XkbError2(detail + 1, virt & ~affVirt);
            return (int)BadMatch;
        }
        mods->real_mods = (CARD8)((mods->real_mods & ~affReal) | (real & affReal));
        mods->vmods = (CARD16)((mods->vmods & ~affVirt) | (virt & affVirt));
        mods->mask = (CARD8)(mods->real_mods | XkbMaskForVMask(xkb, mods->vmods));
        return (int)Success;
    };
    if (change & XkbInternalModsMask) {
        int rc = modPair(&nc->internal, stuff->affectInternalMods, stuff->internalMods,
                         stuff->affectInternalVMods, stuff->internalVMods, 0x02);
        if (rc != Success)
            return rc;
    }
    if (change & XkbIgnoreLockModsMask) {
        int rc = modPair(&nc->ignore_lock, stuff->affectIgnoreLockMods, stuff->ignoreLockMods,
                         stuff->affectIgnoreLockVMods, stuff->ignoreLockVMods, 0x04);
        if (rc != Success)
            return rc;
    }
    if (stuff->enabledCtrls & ~stuff->affectEnabledCtrls) {
        client->errorValue = XkbError2(0x06, stuff->enabledCtrls & ~stuff->affectEnabledCtrls);
        return BadMatch;
    }
    if (stuff->affectEnabledCtrls) {
        if (stuff->affectEnabledCtrls & ~XkbAllBooleanCtrlsMask) {
            client->errorValue =
                XkbError2(0x07, stuff->affectEnabledCtrls & ~XkbAllBooleanCtrlsMask);
            return BadValue;
        }
        nc->enabled_ctrls = (nc->enabled_ctrls & ~stuff->affectEnabledCtrls) |
                            (stuff->enabledCtrls & stuff->affectEnabledCtrls);
    }
    if (change & XkbRepeatKeysMask) {
        if (stuff->repeatDelay == 0 || stuff->repeatInterval == 0) {
            client->errorValue = XkbError3(0x08, stuff->repeatDelay, stuff->repeatInterval);
            return BadValue;
        }
        nc->repeat_delay = stuff->repeatDelay;
        nc->repeat_interval = stuff->repeatInterval;
    }
    if (change & XkbSlowKeysMask) {
        if (stuff->slowKeysDelay == 0) {
            client->errorValue = XkbError2(0x09, stuff->slowKeysDelay);
            return BadValue;
        }
        nc->slow_keys_delay = stuff->slowKeysDelay;
    }
    if (change & XkbBounceKeysMask) {
        if (stuff->debounceDelay == 0) {
            client->errorValue = XkbError2(0x0a, stuff->debounceDelay);
            return BadValue;
        }
        nc->debounce_delay = stuff->debounceDelay;
    }
    if (change & XkbMouseKeysMask) {
        if (stuff->mkDfltBtn > XkbMaxMouseKeysBtn) {
            client->errorValue = XkbError2(0x0b, stuff->mkDfltBtn);
            return BadValue;
        }
        nc->mk_dflt_btn = stuff->mkDfltBtn;
    }
    if (change & XkbMouseKeysAccelMask) {
        if (stuff->mkDelay == 0 || stuff->mkInterval == 0 || stuff->mkTimeToMax == 0 ||
            stuff->mkMaxSpeed == 0 || stuff->mkCurve < -1000) {
            client->errorValue = XkbError2(0x0c, 0);
            return BadValue;
        }
        nc->mk_delay = stuff->mkDelay;
        nc->mk_interval = stuff->mkInterval;
        nc->mk_time_to_max = stuff->mkTimeToMax;
        nc->mk_max_speed = stuff->mkMaxSpeed;
        nc->mk_curve = stuff->mkCurve;
        AccessXComputeCurveFactor(xkbi, nc);
    }
    if (change & XkbGroupsWrapMask) {
        unsigned act = stuff->groupsWrap & 0xc0;
        unsigned target = (stuff->groupsWrap >> 4) & 0x3;
        if (act == XkbRedirectIntoRange && target >= nc->num_groups) {
            client->errorValue = XkbError3(0x0d, nc->num_groups, target);
            return BadValue;
        }
        if (act == 0xc0) {
            client->errorValue = XkbError2(0x0e, act);
            return BadValue;
        }
        nc->groups_wrap = stuff->groupsWrap;
    }
    if (stuff->axOptions & ~XkbAX_AllOptionsMask) {
        client->errorValue = XkbError2(0x0f, stuff->axOptions & ~XkbAX_AllOptionsMask);
        return BadValue;
    }
    if (change & XkbAccessXKeysMask) {
        nc->ax_options = stuff->axOptions;
    } else {
        if (change & XkbStickyKeysMask)
            nc->ax_options = (CARD16)((nc->ax_options & ~XkbAX_SKOptionsMask) |
                                      (stuff->axOptions & XkbAX_SKOptionsMask));
        if (change & XkbAccessXFeedbackMask)
            nc->ax_options = (CARD16)((nc->ax_options & ~XkbAX_FBOptionsMask) |
                                      (stuff->axOptions & XkbAX_FBOptionsMask));
    }
    if (change & XkbAccessXTimeoutMask) {
        if (stuff->axTimeout == 0) {
            client->errorValue = XkbError2(0x10, stuff->axTimeout);
            return BadValue;
        }
        if (stuff->axtCtrlsValues & ~stuff->axtCtrlsMask) {
            client->errorValue = XkbError2(0x11, stuff->axtCtrlsValues & ~stuff->axtCtrlsMask);
            return BadMatch;
        }
        if (stuff->axtCtrlsMask & ~XkbAllBooleanCtrlsMask) {
            client->errorValue = XkbError2(0x12, stuff->axtCtrlsMask & ~XkbAllBooleanCtrlsMask);
            return BadValue;
        }
        if (stuff->axtOptsValues & ~stuff->axtOptsMask) {
            client->errorValue = XkbError2(0x13, stuff->axtOptsValues & ~stuff->axtOptsMask);
            return BadMatch;
        }
        if (stuff->axtOptsMask & ~XkbAX_AllOptionsMask) {
            client->errorValue = XkbError2(0x14, stuff->axtOptsMask & ~XkbAX_AllOptionsMask);
            return BadValue;
        }
        nc->ax_timeout = stuff->axTimeout;
        nc->axt_ctrls_mask = stuff->axtCtrlsMask;
        nc->axt_ctrls_values = stuff->axtCtrlsValues & stuff->axtCtrlsMask;
        nc->axt_opts_mask = stuff->axtOptsMask;
        nc->axt_opts_values = (CARD16)(stuff->axtOptsValues & stuff->axtOptsMask);
    }
    if (change & XkbPerKeyRepeatMask) {
        memcpy(nc->per_key_repeat, stuff->perKeyRepeat, XkbPerKeyBitArraySize);
        KeyCode key = xkbi->repeatKey;
        if (key && !(nc->per_key_repeat[key / 8] & (1 << (key % 8))))
            AccessXCancelRepeatKey(xkbi, key);
    }
    return Success;
}

}  // namespace

int ProcXkbSetControls(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xkbSetControlsReq>(client);
    if (!stuff)
        return BadLength;
    if (!XkbClientIsInitialised(client))
        return BadAccess;
    DeviceIntPtr dev;
    int rc =
        XkbLookupRequestDevice(&dev, _XkbLookupKeyboard, client, stuff->deviceSpec, ACCESS_MANAGE);
    if (rc != Success)
        return rc;
    if (stuff->changeCtrls & ~XkbAllControlsMask) {
        client->errorValue = XkbError2(0x01, stuff->changeCtrls & ~XkbAllControlsMask);
        return BadValue;
    }
    XkbEventCauseRec cause;
    XkbSetCauseRequest(&cause, client);
    return ForDeviceAndSlaves(dev, [&](DeviceIntPtr tmpd) {
        XkbSrvInfoPtr xkbi = tmpd->key->xkbInfo;
        if (!xkbi->desc->ctrls && SrvXkbAllocControls(xkbi->desc, XkbAllControlsMask) != Success)
            return (int)BadAlloc;
        XkbControlsPtr ctrls = xkbi->desc->ctrls;
        XkbControlsRec old = *ctrls;
        XkbControlsRec nc = *ctrls;
        int status = BuildNewControls(client, stuff, xkbi, &nc);
        if (status != Success)
            return status;
        *ctrls = nc;
        XkbDDXChangeControls(tmpd, &old, ctrls);

        xkbControlsNotify cn{};
        if (XkbComputeControlsNotify(tmpd, &old, ctrls, &cn, FALSE)) {
            cn.keycode = cause.kc;
            cn.eventType = cause.event;
            cn.requestMajor = cause.mjr;
            cn.requestMinor = cause.mnr;
            XkbSendControlsNotify(tmpd, &cn);
        }
        // The LEDs of the default feedback that follow the controls.
        unsigned leds = XkbIndicatorsToUpdate(tmpd, 0, TRUE);
        if (leds)
            XkbUpdateIndicators(tmpd, leds, TRUE, nullptr, &cause);
        if ((old.enabled_ctrls & XkbStickyKeysMask) && !(ctrls->enabled_ctrls & XkbStickyKeysMask))
            XkbClearAllLatchesAndLocks(tmpd, xkbi, TRUE, &cause);
        return (int)Success;
    });
}
