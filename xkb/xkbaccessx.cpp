// AccessX: initial controls and bookkeeping of a keyboard, the mouse-keys
// acceleration curve, and the keyboard feedback's control procedure.
#include <cmath>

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
