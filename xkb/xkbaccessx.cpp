// AccessX: initial controls and bookkeeping of a keyboard, the mouse-keys
// acceleration curve, the press and release filters in front of the key
// pipeline (slow keys, bounce keys, software repeat, the Shift toggles of
// sticky and slow keys), their timers, the AccessX time-out, the feedback
// beeps, and the keyboard feedback's control procedures.
#include <cmath>
#include <cstring>

#include <X11/keysym.h>

#include "atom.h"
#include "dix.h"
#include "eventstr.h"
#include "inpututils.h"
#include "xkbsrv.h"

void AccessXComputeCurveFactor(XkbSrvInfoPtr xkbi, XkbControlsPtr ctrls)
{
    xkbi->mouseKeysCurve = 1.0 + ctrls->mk_curve * 0.001;
    xkbi->mouseKeysCurveFactor =
        static_cast<double>(ctrls->mk_max_speed) /
        pow(static_cast<double>(ctrls->mk_time_to_max), xkbi->mouseKeysCurve);
}

void AccessXInit(DeviceIntPtr keybd)
{
    XkbSrvInfoPtr xkbi = keybd->key->xkbInfo;
    XkbControlsPtr ctrls = xkbi->desc->ctrls;
    xkbi->shiftKeyCount = 0;
    xkbi->mouseKeysCounter = 0;
    xkbi->inactiveKey = 0;
    xkbi->slowKey = 0;
    xkbi->repeatKey = 0;
    xkbi->krgTimerActive = 0;
    xkbi->beepType = 0;
    xkbi->beepCount = 0;
    xkbi->mouseKeyTimer = nullptr;
    xkbi->slowKeysTimer = nullptr;
    xkbi->bounceKeysTimer = nullptr;
    xkbi->repeatKeyTimer = nullptr;
    xkbi->krgTimer = nullptr;
    xkbi->beepTimer = nullptr;
    ctrls->repeat_delay = XkbDfltRepeatDelay;
    ctrls->repeat_interval = XkbDfltRepeatInterval;
    ctrls->mk_dflt_btn = 1;
    ctrls->slow_keys_delay = 300;
    ctrls->debounce_delay = 300;
    ctrls->mk_delay = 160;
    ctrls->mk_interval = 40;
    ctrls->mk_time_to_max = 30;
    ctrls->mk_max_speed = 30;
    ctrls->mk_curve = 500;
    ctrls->ax_timeout = XkbDfltAccessXTimeout;
    ctrls->axt_ctrls_mask = XkbDfltAccessXTimeoutMask;
    ctrls->axt_ctrls_values = 0;
    ctrls->axt_opts_mask = XkbAX_IndicatorFBMask;
    ctrls->axt_opts_values = 0;
    if (ctrls->ax_timeout)
        ctrls->enabled_ctrls |= XkbAccessXTimeoutMask;
    else
        ctrls->enabled_ctrls &= ~XkbAccessXTimeoutMask;
    ctrls->enabled_ctrls |= XkbDfltAccessXFeedback;
    ctrls->ax_options = XkbDfltAccessXOptions;
    AccessXComputeCurveFactor(xkbi, ctrls);
}

void XkbDDXKeybdCtrlProc(DeviceIntPtr dev, KeybdCtrl *ctrl)
{
    // The server repeats keys itself: the owner never sees auto-repeat on.
    int realRepeat = ctrl->autoRepeat;
    if (dev->kbdfeed)
        ctrl->autoRepeat = 0;
    XkbSrvInfoPtr xkbi = dev->key ? dev->key->xkbInfo : nullptr;
    if (xkbi && xkbi->kbdProc)
        xkbi->kbdProc(dev, ctrl);
    ctrl->autoRepeat = realRepeat;
}

// ---- helpers ------------------------------------------------------------------------------

namespace {

XkbSrvInfoPtr Info(DeviceIntPtr dev) { return dev && dev->key ? dev->key->xkbInfo : nullptr; }

bool Feedback(XkbControlsPtr ctrls, unsigned option)
{
    return (ctrls->enabled_ctrls & XkbAccessXFeedbackMask) && (ctrls->ax_options & option);
}

// A key whose first keysym (group 1, level 1) is a Shift.
bool IsShiftKey(XkbDescPtr xkb, unsigned key)
{
    if (key < xkb->min_key_code || key > xkb->max_key_code || !xkb->map || !xkb->map->key_sym_map ||
        XkbKeyNumSyms(xkb, key) < 1)
        return false;
    KeySym sym = XkbKeySymsPtr(xkb, key)[0];
    return sym == XK_Shift_L || sym == XK_Shift_R;
}

void SendAccessXNotify(DeviceIntPtr dev, XkbControlsPtr ctrls, unsigned detail, unsigned key)
{
    xkbAccessXNotify ev;
    memset(&ev, 0, sizeof(ev));
    ev.detail = static_cast<CARD16>(detail);
    ev.keycode = static_cast<KeyCode>(key);
    ev.slowKeysDelay = ctrls->slow_keys_delay;
    ev.debounceDelay = ctrls->debounce_delay;
    XkbSendAccessXNotify(dev, &ev);
}

// ControlsNotify for a change of the keyboard's controls, then the LEDs
// that show controls, on every device.
void ControlsChanged(DeviceIntPtr dev, XkbControlsRec *old, unsigned key, int eventType)
{
    XkbControlsPtr ctrls = dev->key->xkbInfo->desc->ctrls;
    xkbControlsNotify cn;
    memset(&cn, 0, sizeof(cn));
    if (XkbComputeControlsNotify(dev, old, ctrls, &cn, FALSE)) {
        cn.keycode = static_cast<KeyCode>(key);
        cn.eventType = static_cast<CARD8>(eventType);
        cn.requestMajor = cn.requestMinor = 0;
        XkbSendControlsNotify(dev, &cn);
    }
    XkbEventCauseRec cause;
    memset(&cause, 0, sizeof(cause));
    cause.kc = static_cast<CARD8>(key);
    cause.event = static_cast<CARD8>(eventType);
    unsigned leds = XkbIndicatorsToUpdate(dev, 0, TRUE);
    if (leds)
        XkbUpdateIndicators(dev, leds, TRUE, nullptr, &cause);
}

// A press made by the server (slow-key acceptance, software repeat): it
// goes straight to the key pipeline, not through the AccessX filters.
void ProcessSynthesizedPress(DeviceIntPtr dev, unsigned key, bool repeat)
{
    InternalEvent ev;
    init_device_event(&ev.device_event, dev, GetTimeInMillis());
    ev.device_event.type = ET_KeyPress;
    ev.device_event.detail.key = key;
    ev.device_event.key_repeat = repeat;
    XkbProcessKeyboardEvent(&ev.device_event, dev);
}

void StartRepeat(DeviceIntPtr dev, XkbSrvInfoPtr xkbi, unsigned key)
{
    xkbi->repeatKey = static_cast<KeyCode>(key);
    xkbi->repeatKeyTimer = TimerSet(xkbi->repeatKeyTimer, 0, xkbi->desc->ctrls->repeat_delay,
                                    AccessXRepeatKeyExpire, dev);
}

bool RepeatsInSoftware(DeviceIntPtr dev, XkbControlsPtr ctrls, unsigned key)
{
    return dev->kbdfeed && dev->kbdfeed->ctrl.autoRepeat &&
           (ctrls->enabled_ctrls & XkbRepeatKeysMask) && key < 256 &&
           BitIsOn(dev->kbdfeed->ctrl.autoRepeats, key);
}

void CancelKRGTimer(XkbSrvInfoPtr xkbi)
{
    if (xkbi->krgTimer)
        TimerCancel(xkbi->krgTimer);
    xkbi->krgTimerActive = 0;
}

void StickyKeysTurnOff(DeviceIntPtr dev, unsigned key, int eventType)
{
    XkbSrvInfoPtr xkbi = dev->key->xkbInfo;
    XkbControlsPtr ctrls = xkbi->desc->ctrls;
    XkbControlsRec old = *ctrls;
    ctrls->enabled_ctrls &= ~XkbStickyKeysMask;
    xkbi->shiftKeyCount = 0;
    ControlsChanged(dev, &old, key, eventType);
    if (Feedback(ctrls, XkbAX_FeatureFBMask))
        XkbDDXAccessXBeep(dev, _BEEP_FEATURE_OFF, XkbStickyKeysMask);
    XkbClearAllLatchesAndLocks(dev, xkbi, FALSE, nullptr);
}

void StickyKeysTurnOn(DeviceIntPtr dev, unsigned key, int eventType)
{
    XkbSrvInfoPtr xkbi = dev->key->xkbInfo;
    XkbControlsPtr ctrls = xkbi->desc->ctrls;
    XkbControlsRec old = *ctrls;
    ctrls->enabled_ctrls |= XkbStickyKeysMask;
    xkbi->shiftKeyCount = 0;
    ControlsChanged(dev, &old, key, eventType);
    if (Feedback(ctrls, XkbAX_FeatureFBMask))
        XkbDDXAccessXBeep(dev, _BEEP_FEATURE_ON, XkbStickyKeysMask);
}

}  // namespace

// ---- the filters --------------------------------------------------------------------------

void AccessXCancelRepeatKey(XkbSrvInfoPtr xkbi, KeyCode key)
{
    if (xkbi->repeatKey != key)
        return;
    xkbi->repeatKey = 0;
    if (xkbi->repeatKeyTimer)
        TimerCancel(xkbi->repeatKeyTimer);
}

Bool AccessXFilterPressEvent(DeviceEvent *event, DeviceIntPtr keybd)
{
    XkbSrvInfoPtr xkbi = keybd->key->xkbInfo;
    XkbControlsPtr ctrls = xkbi->desc->ctrls;
    unsigned key = event->detail.key;
    bool ignore = false;

    if (ctrls->enabled_ctrls & XkbAccessXKeysMask) {
        if (IsShiftKey(xkbi->desc, key)) {
            // Holding Shift toggles slow keys; pressing it five times, sticky keys.
            xkbi->slowKeyEnableKey = static_cast<KeyCode>(key);
            CARD32 delay;
            if (Feedback(ctrls, XkbAX_SlowWarnFBMask)) {
                xkbi->krgTimerActive = 1;
                delay = 4000;
            } else {
                xkbi->krgTimerActive = 2;
                delay = 8000;
            }
            xkbi->krgTimer = TimerSet(xkbi->krgTimer, 0, delay, AccessXKRGExpire, keybd);
            if (!(ctrls->enabled_ctrls & XkbSlowKeysMask)) {
                CARD32 now = event->time;
                if (now - xkbi->lastShiftEventTime <= 15000)
                    xkbi->shiftKeyCount++;
                else
                    xkbi->shiftKeyCount = 1;
                xkbi->lastShiftEventTime = now;
            }
        } else if (xkbi->krgTimerActive) {
            CancelKRGTimer(xkbi);
        }
    }

    if (ctrls->enabled_ctrls & XkbSlowKeysMask) {
        if (key == xkbi->slowKey)
            return TRUE;
        SendAccessXNotify(keybd, ctrls, XkbAXN_SKPress, key);
        if (Feedback(ctrls, XkbAX_SKPressFBMask))
            XkbDDXAccessXBeep(keybd, _BEEP_SLOW_PRESS, XkbSlowKeysMask);
        xkbi->slowKey = static_cast<KeyCode>(key);
        xkbi->slowKeysTimer =
            TimerSet(xkbi->slowKeysTimer, 0, ctrls->slow_keys_delay, AccessXSlowKeyExpire, keybd);
        ignore = true;
    } else if (ctrls->enabled_ctrls & XkbBounceKeysMask) {
        if (key == xkbi->inactiveKey) {
            if (Feedback(ctrls, XkbAX_BKRejectFBMask))
                XkbDDXAccessXBeep(keybd, _BEEP_BOUNCE_REJECT, XkbBounceKeysMask);
            ignore = true;
        }
    }

    // The server repeats keys itself: the device's own repeats are dropped.
    // A press held back above does not start repeating.
    if (!ignore && RepeatsInSoftware(keybd, ctrls, key) &&
        !(ctrls->enabled_ctrls & XkbSlowKeysMask)) {
        if (key == xkbi->repeatKey)
            ignore = true;
        else
            StartRepeat(keybd, xkbi, key);
    }

    if ((ctrls->enabled_ctrls & XkbStickyKeysMask) && xkbi->state.base_mods &&
        (ctrls->ax_options & XkbAX_TwoKeysMask))
        StickyKeysTurnOff(keybd, key, KeyPress);

    if (!ignore)
        XkbProcessKeyboardEvent(event, keybd);
    return ignore;
}

Bool AccessXFilterReleaseEvent(DeviceEvent *event, DeviceIntPtr keybd)
{
    XkbSrvInfoPtr xkbi = keybd->key->xkbInfo;
    XkbControlsPtr ctrls = xkbi->desc->ctrls;
    unsigned key = event->detail.key;
    bool ignore = false;
    bool down = key < 256 && key_is_down(keybd, static_cast<int>(key), STATE_PROCESSED);

    if (ctrls->enabled_ctrls & XkbBounceKeysMask) {
        // The release of a rejected press is rejected too.
        if (!down && key != xkbi->mouseKey)
            ignore = true;
        xkbi->inactiveKey = static_cast<KeyCode>(key);
        xkbi->bounceKeysTimer = TimerSet(xkbi->bounceKeysTimer, 0, ctrls->debounce_delay,
                                         AccessXBounceKeyExpire, keybd);
    }

    if (ctrls->enabled_ctrls & XkbSlowKeysMask) {
        bool accepted = down || key == xkbi->mouseKey;
        SendAccessXNotify(keybd, ctrls, accepted ? XkbAXN_SKRelease : XkbAXN_SKReject, key);
        if (Feedback(ctrls, XkbAX_SKRejectFBMask))
            XkbDDXAccessXBeep(keybd, accepted ? _BEEP_SLOW_RELEASE : _BEEP_SLOW_REJECT,
                              XkbSlowKeysMask);
        if (!accepted)
            ignore = true;
        if (key == xkbi->slowKey)
            xkbi->slowKey = 0;
    }

    if (key == xkbi->repeatKey)
        xkbi->repeatKey = 0;

    if ((ctrls->enabled_ctrls & XkbAccessXTimeoutMask) && ctrls->ax_timeout) {
        xkbi->lastPtrEventTime = 0;
        xkbi->krgTimer =
            TimerSet(xkbi->krgTimer, 0, ctrls->ax_timeout * 1000u, AccessXTimeoutExpire, keybd);
        xkbi->krgTimerActive = 4;
    } else if (xkbi->krgTimerActive) {
        CancelKRGTimer(xkbi);
    }

    if (ignore)
        return TRUE;

    if (xkbi->shiftKeyCount) {
        if (!IsShiftKey(xkbi->desc, key)) {
            xkbi->shiftKeyCount = 0;
        } else if (xkbi->shiftKeyCount >= 5) {
            if (ctrls->enabled_ctrls & XkbStickyKeysMask)
                StickyKeysTurnOff(keybd, key, KeyPress);
            else
                StickyKeysTurnOn(keybd, key, KeyPress);
            xkbi->shiftKeyCount = 0;
        }
    }

    XkbProcessKeyboardEvent(event, keybd);
    return FALSE;
}

// ---- timers ---------------------------------------------------------------------------

CARD32 AccessXRepeatKeyExpire(OsTimerPtr, CARD32, void *arg)
{
    auto dev = static_cast<DeviceIntPtr>(arg);
    XkbSrvInfoPtr xkbi = Info(dev);
    if (!xkbi || !xkbi->repeatKey)
        return 0;
    ProcessSynthesizedPress(dev, xkbi->repeatKey, true);
    // Processing the repeat may have stopped it (a pointer or latch action).
    return xkbi->repeatKey ? xkbi->desc->ctrls->repeat_interval : 0;
}

CARD32 AccessXSlowKeyExpire(OsTimerPtr, CARD32, void *arg)
{
    auto dev = static_cast<DeviceIntPtr>(arg);
    XkbSrvInfoPtr xkbi = Info(dev);
    if (!xkbi || !xkbi->slowKey)
        return 0;
    XkbControlsPtr ctrls = xkbi->desc->ctrls;
    unsigned key = xkbi->slowKey;
    SendAccessXNotify(dev, ctrls, XkbAXN_SKAccept, key);
    if (Feedback(ctrls, XkbAX_SKAcceptFBMask))
        XkbDDXAccessXBeep(dev, _BEEP_SLOW_ACCEPT, XkbSlowKeysMask);
    ProcessSynthesizedPress(dev, key, false);
    if ((ctrls->enabled_ctrls & XkbAccessXKeysMask) && IsShiftKey(xkbi->desc, key))
        xkbi->shiftKeyCount++;
    if (RepeatsInSoftware(dev, ctrls, key) && !(key == xkbi->mouseKey && xkbi->mouseKeysAccel))
        StartRepeat(dev, xkbi, key);
    return 0;
}

CARD32 AccessXBounceKeyExpire(OsTimerPtr, CARD32, void *arg)
{
    if (XkbSrvInfoPtr xkbi = Info(static_cast<DeviceIntPtr>(arg)))
        xkbi->inactiveKey = 0;
    return 0;
}

CARD32 AccessXKRGExpire(OsTimerPtr, CARD32, void *arg)
{
    auto dev = static_cast<DeviceIntPtr>(arg);
    XkbSrvInfoPtr xkbi = Info(dev);
    if (!xkbi)
        return 0;
    if (xkbi->krgTimerActive == 1) {
        XkbDDXAccessXBeep(dev, _BEEP_SLOW_WARN, XkbStickyKeysMask);
        xkbi->krgTimerActive = 2;
        return 4000;
    }
    xkbi->krgTimerActive = 0;
    XkbControlsPtr ctrls = xkbi->desc->ctrls;
    XkbControlsRec old = *ctrls;
    bool on = !(ctrls->enabled_ctrls & XkbSlowKeysMask);
    if (on)
        ctrls->enabled_ctrls |= XkbSlowKeysMask;
    else
        ctrls->enabled_ctrls &= ~(XkbSlowKeysMask | XkbBounceKeysMask);
    ControlsChanged(dev, &old, xkbi->slowKeyEnableKey, KeyPress);
    if (Feedback(ctrls, XkbAX_FeatureFBMask))
        XkbDDXAccessXBeep(dev, on ? _BEEP_FEATURE_ON : _BEEP_FEATURE_OFF, XkbSlowKeysMask);
    LogMessage(X_INFO, on ? "XKB SlowKeys are now enabled. Hold shift to disable.\n"
                          : "XKB SlowKeys are disabled.\n");
    xkbi->slowKeyEnableKey = 0;
    return 0;
}

CARD32 AccessXTimeoutExpire(OsTimerPtr, CARD32 now, void *arg)
{
    auto dev = static_cast<DeviceIntPtr>(arg);
    XkbSrvInfoPtr xkbi = Info(dev);
    if (!xkbi)
        return 0;
    XkbControlsPtr ctrls = xkbi->desc->ctrls;
    CARD32 timeout = ctrls->ax_timeout * 1000u;
    // Pointer use since the timer started counts as use of the keyboard.
    if (xkbi->lastPtrEventTime && now - xkbi->lastPtrEventTime < timeout)
        return timeout - (now - xkbi->lastPtrEventTime);
    xkbi->shiftKeyCount = 0;
    XkbControlsRec old = *ctrls;
    ctrls->enabled_ctrls = (ctrls->enabled_ctrls & ~ctrls->axt_ctrls_mask) |
                           (ctrls->axt_ctrls_values & ctrls->axt_ctrls_mask);
    if (ctrls->axt_opts_mask)
        ctrls->ax_options =
            static_cast<unsigned short>((ctrls->ax_options & ~ctrls->axt_opts_mask) |
                                        (ctrls->axt_opts_values & ctrls->axt_opts_mask));
    ControlsChanged(dev, &old, 0, 0);
    if (old.ax_options != ctrls->ax_options) {
        unsigned set = ctrls->ax_options & ~old.ax_options;
        unsigned cleared = old.ax_options & ~ctrls->ax_options;
        unsigned what = !set      ? _BEEP_FEATURE_OFF
                        : cleared ? _BEEP_FEATURE_CHANGE
                                  : _BEEP_FEATURE_ON;
        XkbDDXAccessXBeep(dev, what, XkbAccessXTimeoutMask);
    }
    xkbi->krgTimerActive = 0;
    return 0;
}

// ---- beeps ------------------------------------------------------------------------------

namespace {

struct BeepStep {
    int pitch, duration, gap;
};
struct BeepKind {
    const char *name;
    int nSteps;
    BeepStep steps[3];
};

constexpr BeepStep kClick = {1500, 1, 0};
constexpr BeepKind kBeeps[] = {
    {nullptr, 0, {}},
    {"AX_FeatureOn", 2, {{500, 100, 60}, {1000, 50, 0}}},
    {"AX_FeatureOff", 2, {{1000, 100, 60}, {500, 50, 0}}},
    {"AX_FeatureChange", 2, {{2000, 50, 60}, {2000, 50, 0}}},
    {"AX_SlowKeysWarning", 3, {{2000, 50, 60}, {2000, 50, 60}, {2000, 50, 0}}},
    {"AX_SlowKeyPress", 1, {kClick}},
    {"AX_SlowKeyAccept", 1, {kClick}},
    {"AX_SlowKeyReject", 1, {{250, 50, 0}}},
    {"AX_SlowKeyRelease", 1, {kClick}},
    {"AX_StickyLatch", 2, {{500, 50, 60}, {2000, 50, 0}}},
    {"AX_StickyLock", 1, {{2000, 50, 0}}},
    {"AX_StickyUnlock", 1, {{500, 50, 0}}},
    {"AX_IndicatorOn", 1, {{2000, 50, 0}}},
    {"AX_IndicatorOff", 1, {{500, 50, 0}}},
    {"AX_IndicatorChange", 2, {{2000, 50, 60}, {2000, 50, 0}}},
    {"AX_BounceKeyReject", 1, {{250, 50, 0}}},
};
constexpr unsigned kNumBeeps = sizeof(kBeeps) / sizeof(kBeeps[0]);

Atom beepAtoms[kNumBeeps];
unsigned long beepAtomGeneration = 0;

Atom BeepName(unsigned kind)
{
    if (beepAtomGeneration != serverGeneration) {
        for (unsigned i = 1; i < kNumBeeps; i++)
            beepAtoms[i] = MakeAtom(kBeeps[i].name, strlen(kBeeps[i].name), TRUE);
        beepAtomGeneration = serverGeneration;
    }
    Atom name = beepAtoms[kind];
    if (name == None) {
        switch (kind) {
        case _BEEP_SLOW_PRESS:
            name = beepAtoms[_BEEP_SLOW_ACCEPT];
            break;
        case _BEEP_SLOW_ACCEPT:
            name = beepAtoms[_BEEP_SLOW_RELEASE];
            break;
        case _BEEP_LED_CHANGE:
            name = beepAtoms[_BEEP_FEATURE_CHANGE];
            break;
        case _BEEP_BOUNCE_REJECT:
            name = beepAtoms[_BEEP_SLOW_REJECT];
            break;
        default:
            break;
        }
    }
    return name;
}

// Sounds the next step of the running beep; the delay until the one after
// it, 0 at the end.
CARD32 SoundBeepStep(DeviceIntPtr dev, XkbSrvInfoPtr xkbi)
{
    unsigned kind = xkbi->beepType;
    if (kind == _BEEP_NONE)
        return 0;
    if (kind >= kNumBeeps) {
        ErrorF("[xkb] Unknown beep type %d\n", kind);
        return 0;
    }
    const BeepKind &beep = kBeeps[kind];
    if (xkbi->beepCount >= beep.nSteps)
        return 0;
    const BeepStep &step = beep.steps[xkbi->beepCount];
    KbdFeedbackPtr kf = dev->kbdfeed;
    int oldPitch = kf->ctrl.bell_pitch, oldDuration = kf->ctrl.bell_duration;
    kf->ctrl.bell_pitch = step.pitch;
    kf->ctrl.bell_duration = step.duration;
    CARD32 start = GetTimeInMillis();
    if (xkbi->beepCount == 0) {
        XkbHandleBell(FALSE, FALSE, dev, static_cast<CARD8>(kf->ctrl.bell), &kf->ctrl,
                      KbdFeedbackClass, BeepName(kind), nullptr, nullptr);
    } else if ((xkbi->desc->ctrls->enabled_ctrls & XkbAudibleBellMask) && kf->BellProc) {
        kf->BellProc(kf->ctrl.bell, dev, &kf->ctrl, KbdFeedbackClass);
    }
    CARD32 elapsed = GetTimeInMillis() - start;
    kf->ctrl.bell_pitch = oldPitch;
    kf->ctrl.bell_duration = oldDuration;
    xkbi->beepCount++;
    if (xkbi->beepCount >= beep.nSteps)
        return 0;
    CARD32 delay = static_cast<CARD32>(step.gap);
    if (elapsed == 0)
        delay += static_cast<CARD32>(step.duration);
    else if (elapsed < static_cast<CARD32>(step.duration))
        delay += static_cast<CARD32>(step.duration) - elapsed;
    return delay;
}

}  // namespace

int XkbDDXAccessXBeep(DeviceIntPtr dev, unsigned what, unsigned)
{
    XkbSrvInfoPtr xkbi = Info(dev);
    if (!xkbi || !dev->kbdfeed || !xkbi->desc->ctrls)
        return 1;
    xkbi->beepType = static_cast<CARD8>(what > 0xff ? 0xff : what);
    xkbi->beepCount = 0;
    CARD32 next = SoundBeepStep(dev, xkbi);
    if (next)
        xkbi->beepTimer = TimerSet(xkbi->beepTimer, 0, next, _XkbDDXBeepExpire, dev);
    else if (xkbi->beepTimer)
        TimerCancel(xkbi->beepTimer);
    return 1;
}

CARD32 _XkbDDXBeepExpire(OsTimerPtr, CARD32, void *arg)
{
    auto dev = static_cast<DeviceIntPtr>(arg);
    XkbSrvInfoPtr xkbi = Info(dev);
    if (!xkbi || !dev->kbdfeed)
        return 0;
    return SoundBeepStep(dev, xkbi);
}

Bool XkbDDXUsesSoftRepeat(DeviceIntPtr) { return TRUE; }

void XkbDDXChangeControls(DeviceIntPtr dev, XkbControlsPtr old, XkbControlsPtr new_)
{
    KbdFeedbackPtr kf = dev->kbdfeed;
    if (!kf)
        return;
    bool changed = false;
    for (int i = 0; i < XkbPerKeyBitArraySize; i++) {
        if (old->per_key_repeat[i] != new_->per_key_repeat[i]) {
            kf->ctrl.autoRepeats[i] = new_->per_key_repeat[i];
            changed = true;
        }
    }
    if ((old->enabled_ctrls ^ new_->enabled_ctrls) & XkbPerKeyRepeatMask)
        changed = true;
    if (changed && kf->CtrlProc)
        kf->CtrlProc(dev, &kf->ctrl);
}
