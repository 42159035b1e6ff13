// XInput 1 device controls and feedbacks: GetDeviceControl,
// ChangeDeviceControl, GetFeedbackControl, ChangeFeedbackControl,
// DeviceBell, and the retired ChangeKeyboardDevice/ChangePointerDevice.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dixaccess.h"
#include "dixevents.h"
#include "input.h"
#include "xace.h"
#include "xi1req.h"
#include "xidispatch.h"
#include "xtest.h"

namespace {

// Appends the bytes of a wire record.
template <class T>
void Append(std::vector<uint8_t> &b, const T &rec)
{
    const auto *p = reinterpret_cast<const uint8_t *>(&rec);
    b.insert(b.end(), p, p + sizeof(T));
}

inline CARD16 S16(bool swap, unsigned v) { return SwapIf16(swap, (uint16_t)v); }
inline CARD32 S32(bool swap, unsigned v) { return SwapIf32(swap, (uint32_t)v); }

}  // namespace

// ---- GetDeviceControl ----

int ProcXGetDeviceControl(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xGetDeviceControlReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    bool swap = client->swapped;
    std::vector<uint8_t> data;
    switch (stuff->control) {
    case DEVICE_RESOLUTION: {
        ValuatorClassPtr v = dev->valuator;
        if (!v)
            return BadMatch;
        xDeviceResolutionState r{};
        r.control = S16(swap, DEVICE_RESOLUTION);
        r.length = S16(swap, sizeof(r) + 12u * v->numAxes);
        r.num_valuators = S32(swap, v->numAxes);
        Append(data, r);
        for (int i = 0; i < v->numAxes; i++)
            Append(data, S32(swap, (unsigned)v->axes[i].resolution));
        for (int i = 0; i < v->numAxes; i++)
            Append(data, S32(swap, (unsigned)v->axes[i].min_resolution));
        for (int i = 0; i < v->numAxes; i++)
            Append(data, S32(swap, (unsigned)v->axes[i].max_resolution));
        break;
    }
    case DEVICE_ABS_CALIB:
    case DEVICE_ABS_AREA:
        return BadMatch;
    case DEVICE_CORE: {
        xDeviceCoreState c{};
        c.control = S16(swap, DEVICE_CORE);
        c.length = S16(swap, sizeof(c));
        c.status = (CARD8)dev->coreEvents;
        c.iscore = (CARD8)(dev == inputInfo.keyboard || dev == inputInfo.pointer);
        Append(data, c);
        break;
    }
    case DEVICE_ENABLE: {
        xDeviceEnableState e{};
        e.control = S16(swap, DEVICE_ENABLE);
        e.length = S16(swap, sizeof(e));
        e.enable = (CARD8)dev->enabled;
        Append(data, e);
        break;
    }
    default:
        client->errorValue = stuff->control;
        return BadValue;
    }
    xGetDeviceControlReply rep{};
    rep.repType = X_Reply;
    rep.RepType = X_GetDeviceControl;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = (CARD32)bytes_to_int32(data.size());
    data.resize(pad_to_int32(data.size()), 0);
    WriteReplyToClient(client, sizeof(rep), &rep);
    WriteToClient(client, (int)data.size(), data.data());
    return Success;
}

int SProcXGetDeviceControl(ClientPtr client)
{
    if (!XISwapExact<xGetDeviceControlReq>(client))
        return BadLength;
    auto *stuff = static_cast<xGetDeviceControlReq *>(client->requestBuffer);
    stuff->control = ByteSwap16(stuff->control);
    return ProcXGetDeviceControl(client);
}

// ---- ChangeDeviceControl ----

int ProcXChangeDeviceControl(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xChangeDeviceControlReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_MANAGE);
    if (rc != Success)
        return rc;
    if (IsXTestDevice(dev, nullptr))
        return BadMatch;
    auto *ctl = reinterpret_cast<xDeviceCtl *>(stuff + 1);
    uint64_t dataLen = ((uint64_t)client->req_len << 2) - sizeof(xChangeDeviceControlReq);
    CARD8 status = Success;

    // The device layer decides whether a control may change.
    auto decide = [&]() -> int {
        int ret = ChangeDeviceControl(client, dev, ctl);
        if (ret == Success)
            return Success;
        if (ret == DeviceBusy) {
            status = (CARD8)DeviceBusy;
            return -1;
        }
        return BadMatch;
    };

    switch (stuff->control) {
    case DEVICE_RESOLUTION: {
        if (dataLen < sizeof(xDeviceResolutionCtl))
            return BadLength;
        auto *r = reinterpret_cast<xDeviceResolutionCtl *>(ctl);
        if (dataLen != sizeof(xDeviceResolutionCtl) + 4ull * r->num_valuators)
            return BadLength;
        ValuatorClassPtr v = dev->valuator;
        if (!v)
            return BadMatch;
        if (dev->deviceGrab.grab && !SameClient(dev->deviceGrab.grab, client)) {
            status = AlreadyGrabbed;
            break;
        }
        if (r->first_valuator + r->num_valuators > v->numAxes) {
            client->errorValue = r->first_valuator + r->num_valuators;
            return BadValue;
        }
        int ret = decide();
        if (ret == -1)
            break;
        if (ret != Success)
            return ret;
        auto *res = reinterpret_cast<const CARD32 *>(r + 1);
        std::vector<int> values(r->num_valuators);
        for (int i = 0; i < r->num_valuators; i++) {
            CARD32 w;
            memcpy(&w, &res[i], 4);
            const AxisInfo &a = v->axes[r->first_valuator + i];
            if ((int)w < a.min_resolution || (int)w > a.max_resolution)
                return BadValue;
            values[i] = (int)w;
        }
        for (int i = 0; i < r->num_valuators; i++)
            v->axes[r->first_valuator + i].resolution = values[i];
        break;
    }
    case DEVICE_ENABLE: {
        if (dataLen != sizeof(xDeviceEnableCtl))
            return BadLength;
        int ret = decide();
        if (ret == -1)
            break;
        if (ret != Success)
            return ret;
        if (reinterpret_cast<xDeviceEnableCtl *>(ctl)->enable)
            EnableDevice(dev, TRUE);
        else
            DisableDevice(dev, TRUE);
        break;
    }
    case DEVICE_ABS_CALIB:
    case DEVICE_CORE:
    case DEVICE_ABS_AREA:
        return BadMatch;
    default:
        client->errorValue = stuff->control;
        return BadValue;
    }

    devicePresenceNotify ev{};
    ev.type = (BYTE)DevicePresenceNotify;
    ev.time = currentTime.milliseconds;
    ev.devchange = DeviceControlChanged;
    ev.deviceid = (BYTE)dev->id;
    ev.control = stuff->control;
    // Device presence is selected for all devices at once (slot 0), so the
    // announcement goes out as the all-devices pseudo device's.
    SendEventToAllWindows(inputInfo.all_devices, DevicePresenceNotifyMask,
                          reinterpret_cast<xEvent *>(&ev), 1);

    xChangeDeviceControlReply rep{};
    rep.repType = X_Reply;
    rep.RepType = X_ChangeDeviceControl;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.status = status;
    WriteReplyToClient(client, sizeof(rep), &rep);
    return Success;
}

int SProcXChangeDeviceControl(ClientPtr client)
{
    if (!XISwapAtLeast<xChangeDeviceControlReq>(client))
        return BadLength;
    auto *stuff = static_cast<xChangeDeviceControlReq *>(client->requestBuffer);
    stuff->control = ByteSwap16(stuff->control);
    uint64_t dataLen = ((uint64_t)client->req_len << 2) - sizeof(xChangeDeviceControlReq);
    if (dataLen >= sizeof(xDeviceCtl)) {
        auto *ctl = reinterpret_cast<xDeviceCtl *>(stuff + 1);
        ctl->control = ByteSwap16(ctl->control);
        ctl->length = ByteSwap16(ctl->length);
    }
    if (stuff->control == DEVICE_RESOLUTION && dataLen >= sizeof(xDeviceResolutionCtl)) {
        auto *r = reinterpret_cast<xDeviceResolutionCtl *>(stuff + 1);
        if (dataLen == sizeof(xDeviceResolutionCtl) + 4ull * r->num_valuators)
            XISwapWords(r + 1, r->num_valuators);
    }
    return ProcXChangeDeviceControl(client);
}

// ---- GetFeedbackControl ----

int ProcXGetFeedbackControl(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xGetFeedbackControlReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    bool swap = client->swapped;
    std::vector<uint8_t> data;
    int count = 0;
    for (KbdFeedbackPtr k = dev->kbdfeed; k; k = k->next, count++) {
        xKbdFeedbackState r{};
        r.c_class = KbdFeedbackClass;
        r.id = k->ctrl.id;
        r.length = S16(swap, sizeof(r));
        r.pitch = S16(swap, (unsigned)k->ctrl.bell_pitch);
        r.duration = S16(swap, (unsigned)k->ctrl.bell_duration);
        r.led_mask = S32(swap, k->ctrl.leds);
        r.led_values = 0;
        r.global_auto_repeat = (BOOL)k->ctrl.autoRepeat;
        r.click = (CARD8)k->ctrl.click;
        r.percent = (CARD8)k->ctrl.bell;
        memcpy(r.auto_repeats, k->ctrl.autoRepeats, 32);
        Append(data, r);
    }
    for (PtrFeedbackPtr p = dev->ptrfeed; p; p = p->next, count++) {
        xPtrFeedbackState r{};
        r.c_class = PtrFeedbackClass;
        r.id = p->ctrl.id;
        r.length = S16(swap, sizeof(r));
        r.accelNum = S16(swap, (unsigned)p->ctrl.num);
        r.accelDenom = S16(swap, (unsigned)p->ctrl.den);
        r.threshold = S16(swap, (unsigned)p->ctrl.threshold);
        Append(data, r);
    }
    for (StringFeedbackPtr s = dev->stringfeed; s; s = s->next, count++) {
        xStringFeedbackState r{};
        r.c_class = StringFeedbackClass;
        r.id = s->ctrl.id;
        r.length = S16(swap, sizeof(r) + 4u * s->ctrl.num_symbols_supported);
        r.max_symbols = S16(swap, (unsigned)s->ctrl.max_symbols);
        r.num_syms_supported = S16(swap, (unsigned)s->ctrl.num_symbols_supported);
        Append(data, r);
        for (int i = 0; i < s->ctrl.num_symbols_supported; i++)
            Append(data, S32(swap, (unsigned)s->ctrl.symbols_supported[i]));
    }
    for (IntegerFeedbackPtr i = dev->intfeed; i; i = i->next, count++) {
        xIntegerFeedbackState r{};
        r.c_class = IntegerFeedbackClass;
        r.id = i->ctrl.id;
        r.length = S16(swap, sizeof(r));
        r.resolution = S32(swap, (unsigned)i->ctrl.resolution);
        r.min_value = (INT32)S32(swap, (unsigned)i->ctrl.min_value);
        r.max_value = (INT32)S32(swap, (unsigned)i->ctrl.max_value);
        Append(data, r);
    }
    for (LedFeedbackPtr l = dev->leds; l; l = l->next, count++) {
        xLedFeedbackState r{};
        r.c_class = LedFeedbackClass;
        r.id = l->ctrl.id;
        r.length = S16(swap, sizeof(r));
        r.led_mask = S32(swap, (unsigned)l->ctrl.led_mask);
        r.led_values = S32(swap, (unsigned)l->ctrl.led_values);
        Append(data, r);
    }
    for (BellFeedbackPtr b = dev->bell; b; b = b->next, count++) {
        xBellFeedbackState r{};
        r.c_class = BellFeedbackClass;
        r.id = b->ctrl.id;
        r.length = S16(swap, sizeof(r));
        r.percent = (CARD8)b->ctrl.percent;
        r.pitch = S16(swap, (unsigned)b->ctrl.pitch);
        r.duration = S16(swap, (unsigned)b->ctrl.duration);
        Append(data, r);
    }
    if (count == 0)
        return BadMatch;
    xGetFeedbackControlReply rep{};
    rep.repType = X_Reply;
    rep.RepType = X_GetFeedbackControl;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = (CARD32)bytes_to_int32(data.size());
    rep.num_feedbacks = (CARD16)count;
    data.resize(pad_to_int32(data.size()), 0);
    WriteReplyToClient(client, sizeof(rep), &rep);
    WriteToClient(client, (int)data.size(), data.data());
    return Success;
}

int SProcXGetFeedbackControl(ClientPtr client)
{
    if (!XISwapExact<xGetFeedbackControlReq>(client))
        return BadLength;
    return ProcXGetFeedbackControl(client);
}

void SRepXGetFeedbackControl(ClientPtr client, int size, void *reply)
{
    auto *rep = static_cast<xGetFeedbackControlReply *>(reply);
    rep->num_feedbacks = ByteSwap16(rep->num_feedbacks);
    SRepXIHeader(client, size, reply);
}

// ---- ChangeFeedbackControl ----

namespace {

constexpr int DO_ALL = -1;

// Swaps a 16-bit field of a feedback record for a byte-swapped client.
template <class T>
void Fix16(ClientPtr client, T &v)
{
    if (client->swapped)
        v = (T)ByteSwap16((uint16_t)v);
}
template <class T>
void Fix32(ClientPtr client, T &v)
{
    if (client->swapped)
        v = (T)ByteSwap32((uint32_t)v);
}

// A -1 default, a value in lo..hi, or BadValue with the value.
int ControlValue(ClientPtr client, int t, int def, int lo, int hi, int *out)
{
    if (t == -1)
        t = def;
    else if (t < lo || t > hi) {
        client->errorValue = (XID)t;
        return BadValue;
    }
    *out = t;
    return Success;
}
// A -1 default, 0..100, or BadValue with the value.
int Percent(ClientPtr client, int t, int def, int *out)
{
    return ControlValue(client, t, def, 0, 100, out);
}
// A -1 default, a non-negative value, or BadValue with the value.
int NonNegative(ClientPtr client, int t, int def, int *out)
{
    return ControlValue(client, t, def, 0, INT_MAX, out);
}

int ChangeKbdFeedback(ClientPtr client, DeviceIntPtr dev, unsigned long mask, KbdFeedbackPtr k,
                      xKbdFeedbackCtl *f)
{
    Fix16(client, f->pitch);
    Fix16(client, f->duration);
    Fix32(client, f->led_mask);
    Fix32(client, f->led_values);
    KeybdCtrl kctrl = k->ctrl;
    int rc;
    if (mask & DvKeyClickPercent &&
        (rc = Percent(client, f->click, defaultKeyboardControl.click, &kctrl.click)) != Success)
        return rc;
    if (mask & DvPercent &&
        (rc = Percent(client, f->percent, defaultKeyboardControl.bell, &kctrl.bell)) != Success)
        return rc;
    if (mask & DvPitch && (rc = NonNegative(client, f->pitch, defaultKeyboardControl.bell_pitch,
                                            &kctrl.bell_pitch)) != Success)
        return rc;
    if (mask & DvDuration &&
        (rc = NonNegative(client, f->duration, defaultKeyboardControl.bell_duration,
                          &kctrl.bell_duration)) != Success)
        return rc;
    if (mask & DvLed) {
        kctrl.leds &= ~f->led_mask;
        kctrl.leds |= f->led_mask & f->led_values;
    }
    int key = DO_ALL;
    if (mask & DvKey) {
        key = f->key;
        if (key < 8) {
            client->errorValue = (XID)key;
            return BadValue;
        }
        if (!(mask & DvAutoRepeatMode))
            return BadMatch;
    }
    if (mask & DvAutoRepeatMode) {
        int inx = key >> 3;
        int kmask = 1 << (key & 7);
        switch (f->auto_repeat_mode) {
        case AutoRepeatModeOff:
            if (key == DO_ALL)
                kctrl.autoRepeat = FALSE;
            else
                kctrl.autoRepeats[inx] &= (unsigned char)~kmask;
            break;
        case AutoRepeatModeOn:
            if (key == DO_ALL)
                kctrl.autoRepeat = TRUE;
            else
                kctrl.autoRepeats[inx] |= (unsigned char)kmask;
            break;
        case AutoRepeatModeDefault:
            if (key == DO_ALL)
                kctrl.autoRepeat = defaultKeyboardControl.autoRepeat;
            else
                kctrl.autoRepeats[inx] =
                    (unsigned char)((kctrl.autoRepeats[inx] & ~kmask) |
                                    (defaultKeyboardControl.autoRepeats[inx] & kmask));
            break;
        default:
            client->errorValue = f->auto_repeat_mode;
            return BadValue;
        }
    }
    k->ctrl = kctrl;
    if (k->CtrlProc)
        k->CtrlProc(dev, &k->ctrl);
    return Success;
}

int ChangePtrFeedback(ClientPtr client, DeviceIntPtr dev, unsigned long mask, PtrFeedbackPtr p,
                      xPtrFeedbackCtl *f)
{
    Fix16(client, f->num);
    Fix16(client, f->denom);
    Fix16(client, f->thresh);
    PtrCtrl pctrl = p->ctrl;
    int rc;
    if (mask & DvAccelNum &&
        (rc = NonNegative(client, f->num, defaultPointerControl.num, &pctrl.num)) != Success)
        return rc;
    if (mask & DvAccelDenom && (rc = ControlValue(client, f->denom, defaultPointerControl.den, 1,
                                                  INT_MAX, &pctrl.den)) != Success)
        return rc;
    if (mask & DvThreshold && (rc = NonNegative(client, f->thresh, defaultPointerControl.threshold,
                                                &pctrl.threshold)) != Success)
        return rc;
    p->ctrl = pctrl;
    if (p->CtrlProc)
        p->CtrlProc(dev, &p->ctrl);
    return Success;
}

int ChangeStringFeedback(ClientPtr client, DeviceIntPtr dev, StringFeedbackPtr s,
                         xStringFeedbackCtl *f)
{
    // num_keysyms was swapped when the length was checked.
    auto *syms = reinterpret_cast<CARD32 *>(f + 1);
    if (client->swapped)
        XISwapWords(syms, f->num_keysyms);
    if (f->num_keysyms > s->ctrl.max_symbols)
        return BadValue;
    for (int i = 0; i < f->num_keysyms; i++) {
        CARD32 w;
        memcpy(&w, &syms[i], 4);
        bool supported = false;
        for (int j = 0; j < s->ctrl.num_symbols_supported; j++)
            if (s->ctrl.symbols_supported[j] == (KeySym)w)
                supported = true;
        if (!supported)
            return BadMatch;
    }
    for (int i = 0; i < f->num_keysyms; i++) {
        CARD32 w;
        memcpy(&w, &syms[i], 4);
        s->ctrl.symbols_displayed[i] = (KeySym)w;
    }
    s->ctrl.num_symbols_displayed = f->num_keysyms;
    if (s->CtrlProc)
        s->CtrlProc(dev, &s->ctrl);
    return Success;
}

int ChangeBellFeedback(ClientPtr client, DeviceIntPtr dev, unsigned long mask, BellFeedbackPtr b,
                       xBellFeedbackCtl *f)
{
    Fix16(client, f->pitch);
    Fix16(client, f->duration);
    BellCtrl bctrl = b->ctrl;
    int rc;
    if (mask & DvPercent &&
        (rc = Percent(client, f->percent, defaultKeyboardControl.bell, &bctrl.percent)) != Success)
        return rc;
    if (mask & DvPitch && (rc = NonNegative(client, f->pitch, defaultKeyboardControl.bell_pitch,
                                            &bctrl.pitch)) != Success)
        return rc;
    if (mask & DvDuration &&
        (rc = NonNegative(client, f->duration, defaultKeyboardControl.bell_duration,
                          &bctrl.duration)) != Success)
        return rc;
    b->ctrl = bctrl;
    if (b->CtrlProc)
        b->CtrlProc(dev, &b->ctrl);
    return Success;
}

int ChangeLedFeedback(ClientPtr client, DeviceIntPtr dev, unsigned long mask, LedFeedbackPtr l,
                      xLedFeedbackCtl *f)
{
    Fix32(client, f->led_mask);
    Fix32(client, f->led_values);
    CARD32 ledMask = f->led_mask & (CARD32)l->ctrl.led_mask;
    CARD32 ledValues = f->led_values & (CARD32)l->ctrl.led_mask;
    if (mask & DvLed) {
        LedCtrl lctrl = l->ctrl;
        lctrl.led_mask = ledMask;
        lctrl.led_values = ledValues;
        if (l->CtrlProc)
            l->CtrlProc(dev, &lctrl);
        l->ctrl.led_values &= ~ledMask;
        l->ctrl.led_values |= ledMask & ledValues;
    }
    return Success;
}

}  // namespace

int ProcXChangeFeedbackControl(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xChangeFeedbackControlReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_MANAGE);
    if (rc != Success)
        return rc;
    // Every feedback record is at least 8 bytes; the class byte leads it.
    uint64_t total = (uint64_t)client->req_len << 2;
    if (total < sizeof(xChangeFeedbackControlReq) + 4)
        return BadLength;
    auto *rec = reinterpret_cast<uint8_t *>(stuff + 1);
    int cls = rec[0];
    int id = rec[1];
    auto exact = [&](size_t n) { return total == sizeof(xChangeFeedbackControlReq) + n; };
    switch (cls) {
    case KbdFeedbackClass: {
        if (!exact(sizeof(xKbdFeedbackCtl)))
            return BadLength;
        if (KbdFeedbackPtr k = FindFeedback(dev->kbdfeed, id))
            return ChangeKbdFeedback(client, dev, stuff->mask, k,
                                     reinterpret_cast<xKbdFeedbackCtl *>(rec));
        break;
    }
    case PtrFeedbackClass: {
        if (!exact(sizeof(xPtrFeedbackCtl)))
            return BadLength;
        if (PtrFeedbackPtr p = FindFeedback(dev->ptrfeed, id))
            return ChangePtrFeedback(client, dev, stuff->mask, p,
                                     reinterpret_cast<xPtrFeedbackCtl *>(rec));
        break;
    }
    case StringFeedbackClass: {
        if (total < sizeof(xChangeFeedbackControlReq) + sizeof(xStringFeedbackCtl))
            return BadLength;
        auto *f = reinterpret_cast<xStringFeedbackCtl *>(rec);
        Fix16(client, f->num_keysyms);
        if (!exact(sizeof(xStringFeedbackCtl) + 4ull * f->num_keysyms))
            return BadLength;
        if (StringFeedbackPtr s = FindFeedback(dev->stringfeed, id))
            return ChangeStringFeedback(client, dev, s, f);
        break;
    }
    case IntegerFeedbackClass: {
        if (!exact(sizeof(xIntegerFeedbackCtl)))
            return BadLength;
        auto *f = reinterpret_cast<xIntegerFeedbackCtl *>(rec);
        if (IntegerFeedbackPtr i = FindFeedback(dev->intfeed, id)) {
            Fix32(client, f->int_to_display);
            i->ctrl.integer_displayed = f->int_to_display;
            if (i->CtrlProc)
                i->CtrlProc(dev, &i->ctrl);
            return Success;
        }
        break;
    }
    case LedFeedbackClass: {
        if (!exact(sizeof(xLedFeedbackCtl)))
            return BadLength;
        if (LedFeedbackPtr l = FindFeedback(dev->leds, id))
            return ChangeLedFeedback(client, dev, stuff->mask, l,
                                     reinterpret_cast<xLedFeedbackCtl *>(rec));
        break;
    }
    case BellFeedbackClass: {
        if (!exact(sizeof(xBellFeedbackCtl)))
            return BadLength;
        if (BellFeedbackPtr b = FindFeedback(dev->bell, id))
            return ChangeBellFeedback(client, dev, stuff->mask, b,
                                      reinterpret_cast<xBellFeedbackCtl *>(rec));
        break;
    }
    default:
        break;
    }
    return BadMatch;
}

int SProcXChangeFeedbackControl(ClientPtr client)
{
    if (!XISwapAtLeast<xChangeFeedbackControlReq>(client))
        return BadLength;
    auto *stuff = static_cast<xChangeFeedbackControlReq *>(client->requestBuffer);
    stuff->mask = ByteSwap32(stuff->mask);
    // The record's length field is not used; its other fields are swapped
    // where they are read.
    return ProcXChangeFeedbackControl(client);
}

// ---- DeviceBell ----

int ProcXDeviceBell(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xDeviceBellReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_BELL);
    if (rc != Success) {
        client->errorValue = stuff->deviceid;
        return rc;
    }
    if (stuff->percent < -100 || stuff->percent > 100) {
        client->errorValue = (XID)stuff->percent;
        return BadValue;
    }
    int base;
    void *ctrl;
    BellProcPtr proc;
    if (stuff->feedbackclass == KbdFeedbackClass) {
        KbdFeedbackPtr k = FindFeedback(dev->kbdfeed, stuff->feedbackid);
        if (!k) {
            client->errorValue = stuff->feedbackid;
            return BadValue;
        }
        base = k->ctrl.bell;
        proc = k->BellProc;
        ctrl = &k->ctrl;
    } else if (stuff->feedbackclass == BellFeedbackClass) {
        BellFeedbackPtr b = FindFeedback(dev->bell, stuff->feedbackid);
        if (!b) {
            client->errorValue = stuff->feedbackid;
            return BadValue;
        }
        base = b->ctrl.percent;
        proc = b->BellProc;
        ctrl = &b->ctrl;
    } else {
        client->errorValue = stuff->feedbackclass;
        return BadValue;
    }
    int percent = stuff->percent;
    int volume = BellVolume(base, percent);
    // A feedback that cannot sound (the virtual keyboard's has no bell
    // procedure) takes the request and rings nothing, as the core Bell does.
    if (proc)
        proc(volume, dev, ctrl, stuff->feedbackclass);
    return Success;
}

int SProcXDeviceBell(ClientPtr client)
{
    if (!XISwapExact<xDeviceBellReq>(client))
        return BadLength;
    return ProcXDeviceBell(client);
}

// ---- ChangeKeyboardDevice / ChangePointerDevice ----

// Changing the core devices is not supported.
int ProcXChangeKeyboardDevice(ClientPtr client)
{
    if (!RequestSizeMatch<xChangeKeyboardDeviceReq>(client))
        return BadLength;
    return BadDevice;
}

int SProcXChangeKeyboardDevice(ClientPtr client)
{
    if (!XISwapExact<xChangeKeyboardDeviceReq>(client))
        return BadLength;
    return ProcXChangeKeyboardDevice(client);
}

int ProcXChangePointerDevice(ClientPtr client)
{
    if (!RequestSizeMatch<xChangePointerDeviceReq>(client))
        return BadLength;
    return BadDevice;
}

int SProcXChangePointerDevice(ClientPtr client)
{
    if (!XISwapExact<xChangePointerDeviceReq>(client))
        return BadLength;
    return ProcXChangePointerDevice(client);
}
