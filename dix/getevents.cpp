// Event generation: turns what a device reports (a key, a button, axis
// values) into internal events: a device-changed event when the master
// switches slaves, a raw event with the untouched values, and the device
// event with transformed, accelerated and clipped values in device and
// screen coordinates; emulated scroll buttons; the posted key and button
// state, the per-device memory of last values and the motion history.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <X11/extensions/XI.h>
#include <X11/extensions/XI2.h>
#include <X11/extensions/XIproto.h>

#include "dix/neighbours.h"
#include "exglobals.h"
#include "inpututils.h"
#include "mipointer.h"
#include "opaque.h"
#include "os.h"
#include "scrnintstr.h"
#include "windowstr.h"

InternalEvent *InputEventList = nullptr;

int GetMaximumEventsNum(void) { return 100; }

InternalEvent *InitEventList(int num_events)
{
    return static_cast<InternalEvent *>(calloc((size_t)num_events, sizeof(InternalEvent)));
}

void FreeEventList(InternalEvent *list, int) { free(list); }

// ---- posted and processed state -------------------------------------------------------

void set_button_down(DeviceIntPtr pDev, int button, int type)
{
    if (type == STATE_PROCESSED)
        SetBit(pDev->button->down, button);
    else
        SetBit(pDev->button->postdown, button);
}

void set_button_up(DeviceIntPtr pDev, int button, int type)
{
    if (type == STATE_PROCESSED)
        ClearBit(pDev->button->down, button);
    else
        ClearBit(pDev->button->postdown, button);
}

Bool button_is_down(DeviceIntPtr pDev, int button, int type)
{
    Bool ret = FALSE;
    if (type & STATE_PROCESSED)
        ret = ret || BitIsOn(pDev->button->down, button);
    if (type & STATE_POSTED)
        ret = ret || BitIsOn(pDev->button->postdown, button);
    return ret;
}

void set_key_down(DeviceIntPtr pDev, int key_code, int type)
{
    if (type == STATE_PROCESSED)
        SetBit(pDev->key->down, key_code);
    else
        SetBit(pDev->key->postdown, key_code);
}

void set_key_up(DeviceIntPtr pDev, int key_code, int type)
{
    if (type == STATE_PROCESSED)
        ClearBit(pDev->key->down, key_code);
    else
        ClearBit(pDev->key->postdown, key_code);
}

Bool key_is_down(DeviceIntPtr pDev, int key_code, int type)
{
    Bool ret = FALSE;
    if (type & STATE_PROCESSED)
        ret = ret || BitIsOn(pDev->key->down, key_code);
    if (type & STATE_POSTED)
        ret = ret || BitIsOn(pDev->key->postdown, key_code);
    return ret;
}

// ---- axes ---------------------------------------------------------------------------------

double rescaleValuatorAxis(double coord, AxisInfoPtr from, AxisInfoPtr to, double defmin,
                           double defmax)
{
    double fmin = defmin, fmax = defmax, tmin = defmin, tmax = defmax;
    if (from && from->min_value < from->max_value) {
        fmin = from->min_value;
        fmax = from->max_value + 1;
    }
    if (to && to->min_value < to->max_value) {
        tmin = to->min_value;
        tmax = to->max_value + 1;
    }
    if (fmin == tmin && fmax == tmax)
        return coord;
    if (fmax == fmin)
        return 0;
    return (coord - fmin) * (tmax - tmin) / (fmax - fmin) + tmin;
}

static AxisInfoPtr Axis(DeviceIntPtr dev, int i)
{
    return (dev->valuator && i < dev->valuator->numAxes) ? &dev->valuator->axes[i] : nullptr;
}

static void clipAxis(DeviceIntPtr pDev, int axisNum, double *val)
{
    AxisInfoPtr axis = Axis(pDev, axisNum);
    if (!axis || axis->max_value <= axis->min_value)
        return;
    if (*val < axis->min_value)
        *val = axis->min_value;
    if (*val > axis->max_value)
        *val = axis->max_value;
}

static void clipValuators(DeviceIntPtr pDev, ValuatorMask *mask)
{
    for (int i = 0; i < valuator_mask_size(mask); i++)
        if (valuator_mask_isset(mask, i)) {
            double val = valuator_mask_get_double(mask, i);
            clipAxis(pDev, i, &val);
            valuator_mask_set_double(mask, i, val);
        }
}

// The axis values of a device event: present axes with their mask and mode
// bits, absent ones with the class's current value.
static void set_valuators(DeviceIntPtr dev, DeviceEvent *event, const ValuatorMask *mask)
{
    for (int i = 0; i < valuator_mask_size(mask); i++) {
        if (valuator_mask_isset(mask, i)) {
            SetBit(event->valuators.mask, i);
            if (dev->valuator && i < dev->valuator->numAxes &&
                valuator_get_mode(dev, i) == Absolute)
                SetBit(event->valuators.mode, i);
            event->valuators.data[i] = valuator_mask_get_double(mask, i);
        } else if (dev->valuator && i < dev->valuator->numAxes) {
            event->valuators.data[i] = dev->valuator->axisVal[i];
        }
    }
}

static void set_raw_valuators(RawDeviceEvent *event, const ValuatorMask *mask, bool use_unaccel,
                              double *data)
{
    for (int i = 0; i < valuator_mask_size(mask); i++)
        if (valuator_mask_isset(mask, i)) {
            SetBit(event->valuators.mask, i);
            data[i] = valuator_mask_get_double(mask, i);
        }
    (void)use_unaccel;
}

static void init_raw(DeviceIntPtr dev, RawDeviceEvent *event, Time ms, int type, int detail)
{
    memset(event, 0, sizeof(RawDeviceEvent));
    event->header = ET_Internal;
    event->length = sizeof(RawDeviceEvent);
    switch (type) {
    case ET_Motion:
        event->type = ET_RawMotion;
        break;
    case ET_ButtonPress:
        event->type = ET_RawButtonPress;
        break;
    case ET_ButtonRelease:
        event->type = ET_RawButtonRelease;
        break;
    case ET_KeyPress:
        event->type = ET_RawKeyPress;
        break;
    case ET_KeyRelease:
        event->type = ET_RawKeyRelease;
        break;
    default:
        event->type = type;
        break;
    }
    event->time = ms;
    event->deviceid = dev->id;
    event->sourceid = dev->id;
    event->detail.button = (uint32_t)detail;
}

static void event_set_root_coordinates(DeviceEvent *event, double x, double y)
{
    event->root_x = (int16_t)trunc(x);
    event->root_y = (int16_t)trunc(y);
    event->root_x_frac = (float)(x - trunc(x));
    event->root_y_frac = (float)(y - trunc(y));
}

// p = m x (x, y, 1), divided by its third coordinate (unchanged when that is 0).
static void transform(const double m[9], double *x, double *y)
{
    double px = m[0] * *x + m[1] * *y + m[2];
    double py = m[3] * *x + m[4] * *y + m[5];
    double pw = m[6] * *x + m[7] * *y + m[8];
    if (pw == 0)
        return;
    *x = px / pw;
    *y = py / pw;
}

static bool invert(const double m[9], double inv[9])
{
    double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                 m[2] * (m[3] * m[7] - m[4] * m[6]);
    if (det == 0)
        return false;
    inv[0] = (m[4] * m[8] - m[5] * m[7]) / det;
    inv[1] = (m[2] * m[7] - m[1] * m[8]) / det;
    inv[2] = (m[1] * m[5] - m[2] * m[4]) / det;
    inv[3] = (m[5] * m[6] - m[3] * m[8]) / det;
    inv[4] = (m[0] * m[8] - m[2] * m[6]) / det;
    inv[5] = (m[2] * m[3] - m[0] * m[5]) / det;
    inv[6] = (m[3] * m[7] - m[4] * m[6]) / det;
    inv[7] = (m[1] * m[6] - m[0] * m[7]) / det;
    inv[8] = (m[0] * m[4] - m[1] * m[3]) / det;
    return true;
}

static void transformAbsolute(DeviceIntPtr dev, ValuatorMask *mask)
{
    double x = 0, y = 0;
    bool has_x = valuator_mask_fetch_double(mask, 0, &x);
    bool has_y = valuator_mask_fetch_double(mask, 1, &y);
    if (!has_x && !has_y)
        return;
    if (!has_x || !has_y) {
        double inv[9];
        double ox = dev->last.valuators[0], oy = dev->last.valuators[1];
        if (invert(dev->scale_and_transform, inv))
            transform(inv, &ox, &oy);
        if (!has_x)
            x = ox;
        if (!has_y)
            y = oy;
    }
    double ox = x, oy = y;
    transform(dev->scale_and_transform, &x, &y);
    if (has_x || ox != x)
        valuator_mask_set_double(mask, 0, x);
    if (has_y || oy != y)
        valuator_mask_set_double(mask, 1, y);
}

static void transformRelative(DeviceIntPtr dev, ValuatorMask *mask)
{
    double x = 0, y = 0;
    valuator_mask_fetch_double(mask, 0, &x);
    valuator_mask_fetch_double(mask, 1, &y);
    transform(dev->relative_transform, &x, &y);
    if (x)
        valuator_mask_set_double(mask, 0, x);
    else
        valuator_mask_unset(mask, 0);
    if (y)
        valuator_mask_set_double(mask, 1, y);
    else
        valuator_mask_unset(mask, 1);
}

// Adds value to an axis of the mask, resetting it (and the scroll memory)
// where the sum would leave the 32-bit range.
static void add_to_axis(DeviceIntPtr dev, ValuatorMask *mask, int axis, double base, double value)
{
    double v;
    if ((value > 0 && base > (double)INT_MAX - value) ||
        (value < 0 && base < (double)INT_MIN - value)) {
        v = 0;
        if (dev->last.scroll)
            valuator_mask_set_double(dev->last.scroll, axis, 0);
    } else {
        v = base + value;
    }
    valuator_mask_set_double(mask, axis, v);
}

static void moveRelative(DeviceIntPtr dev, ValuatorMask *mask)
{
    bool clip_xy = IsMaster(dev) || !IsFloating(dev);
    ValuatorClassPtr v = dev->valuator;

    // Relative y follows the aspect of the axes against the desktop's.
    if (v && v->numAxes > 1 && v->axes[0].min_value < v->axes[0].max_value &&
        v->axes[1].min_value < v->axes[1].max_value && valuator_mask_isset(mask, 1)) {
        double rx = v->axes[0].max_value - v->axes[0].min_value + 1;
        double ry = v->axes[1].max_value - v->axes[1].min_value + 1;
        double res = 1.0;
        if (v->axes[0].resolution && v->axes[1].resolution)
            res = (double)v->axes[0].resolution / v->axes[1].resolution;
        double W = screenInfo.width, H = screenInfo.height;
        double y = valuator_mask_get_double(mask, 1);
        valuator_mask_set_double(mask, 1, y / ((rx / ry) / res / (W / H)));
    }

    for (int i = 0; i < valuator_mask_size(mask); i++) {
        if (!valuator_mask_isset(mask, i))
            continue;
        add_to_axis(dev, mask, i, dev->last.valuators[i], valuator_mask_get_double(mask, i));
        if (v && i < v->numAxes && valuator_get_mode(dev, i) == Absolute &&
            ((i != 0 && i != 1) || clip_xy)) {
            double val = valuator_mask_get_double(mask, i);
            clipAxis(dev, i, &val);
            valuator_mask_set_double(mask, i, val);
        }
    }
}

static void scale_to_desktop(DeviceIntPtr dev, ValuatorMask *mask, double *devx, double *devy,
                             double *screenx, double *screeny)
{
    double x, y;
    if (!valuator_mask_fetch_double(mask, 0, &x))
        x = dev->last.valuators[0];
    if (!valuator_mask_fetch_double(mask, 1, &y))
        y = dev->last.valuators[1];
    *screenx = rescaleValuatorAxis(x, Axis(dev, 0), nullptr, screenInfo.x, screenInfo.width);
    *screeny = rescaleValuatorAxis(y, Axis(dev, 1), nullptr, screenInfo.y, screenInfo.height);
    *devx = x;
    *devy = y;
}

static ScreenPtr positionSprite(DeviceIntPtr dev, int mode, ValuatorMask *mask, double *devx,
                                double *devy, double *screenx, double *screeny, int *nevents,
                                InternalEvent *events)
{
    double tmpx = *screenx, tmpy = *screeny;
    ScreenPtr scr = miPointerSetPosition(dev, mode, screenx, screeny, nevents, events);
    if (!scr)
        scr = miPointerGetScreen(dev);
    if (!scr)
        return nullptr;
    if (tmpx != *screenx)
        *devx =
            rescaleValuatorAxis(*screenx, nullptr, Axis(dev, 0), screenInfo.x, screenInfo.width);
    if (tmpy != *screeny)
        *devy =
            rescaleValuatorAxis(*screeny, nullptr, Axis(dev, 1), screenInfo.y, screenInfo.height);
    if (valuator_mask_isset(mask, 0))
        valuator_mask_set_double(
            mask, 0, rescaleValuatorAxis(*screenx - scr->x, nullptr, Axis(dev, 0), 0, scr->width));
    if (valuator_mask_isset(mask, 1))
        valuator_mask_set_double(
            mask, 1, rescaleValuatorAxis(*screeny - scr->y, nullptr, Axis(dev, 1), 0, scr->height));
    return scr;
}

// ---- motion history -----------------------------------------------------------------------

#define MASTER_HISTORY_ENTRY (sizeof(INT32) + MAX_VALUATORS * 3 * sizeof(INT32))

static size_t HistoryEntrySize(DeviceIntPtr dev)
{
    return IsMaster(dev) ? MASTER_HISTORY_ENTRY
                         : sizeof(INT32) + dev->valuator->numAxes * sizeof(INT32);
}

int GetMotionHistorySize(void) { return 256; }

void AllocateMotionHistory(DeviceIntPtr pDev)
{
    ValuatorClassPtr v = pDev->valuator;
    free(v->motion);
    v->motion = nullptr;
    if (v->numMotionEvents < 1)
        return;
    size_t size = HistoryEntrySize(pDev);
    v->motion = calloc((size_t)v->numMotionEvents, size);
    if (!v->motion)
        ErrorF("[dix] %s: Failed to alloc motion history (%d bytes).\n", pDev->name,
               (int)(size * v->numMotionEvents));
    v->first_motion = 0;
    v->last_motion = 0;
}

static void updateMotionHistory(DeviceIntPtr pDev, CARD32 ms, const ValuatorMask *mask,
                                const double *pending)
{
    ValuatorClassPtr v = pDev->valuator;
    if (!v || !v->numMotionEvents || !v->motion)
        return;
    size_t size = HistoryEntrySize(pDev);
    char *buff = static_cast<char *>(v->motion) + v->last_motion * size;
    memset(buff, 0, size);
    memcpy(buff, &ms, sizeof(CARD32));
    INT32 *words = reinterpret_cast<INT32 *>(buff + sizeof(CARD32));
    if (IsMaster(pDev)) {
        for (int i = 0; i < v->numAxes && i < MAX_VALUATORS; i++) {
            if (v->axes[i].mode != v->axes[0].mode)
                break;
            if (i >= valuator_mask_size(mask) || !valuator_mask_isset(mask, i))
                continue;
            words[i * 3] = v->axes[i].min_value;
            words[i * 3 + 1] = v->axes[i].max_value;
            words[i * 3 + 2] = (INT32)pending[i];
        }
    } else {
        for (int i = 0; i < v->numAxes && i < valuator_mask_size(mask); i++)
            if (valuator_mask_isset(mask, i))
                words[i] = (INT32)pending[i];
    }
    v->last_motion = (v->last_motion + 1) % v->numMotionEvents;
    if (v->last_motion == v->first_motion)
        v->first_motion = (v->first_motion + 1) % v->numMotionEvents;
}

static void updateHistory(DeviceIntPtr pDev, const ValuatorMask *mask, CARD32 ms)
{
    if (!pDev->valuator)
        return;
    updateMotionHistory(pDev, ms, mask, pDev->last.valuators);
    if (!IsMaster(pDev) && !IsFloating(pDev)) {
        DeviceIntPtr master = GetMaster(pDev, PICK_MASTER_PTR);
        if (master && master->valuator)
            updateMotionHistory(master, ms, mask, pDev->last.valuators);
    }
}

int GetMotionHistory(DeviceIntPtr pDev, xTimecoord **buff, unsigned long start, unsigned long stop,
                     ScreenPtr pScreen, BOOL core)
{
    *buff = nullptr;
    ValuatorClassPtr v = pDev->valuator;
    if (!v || !v->numMotionEvents || !v->motion)
        return 0;
    if (core && !pScreen)
        return 0;
    size_t size = HistoryEntrySize(pDev);
    size_t outSize = core ? sizeof(xTimecoord) : size;
    char *out = static_cast<char *>(calloc((size_t)v->numMotionEvents, outSize));
    if (!out)
        return 0;
    int count = 0;
    for (int i = v->first_motion; i != v->last_motion; i = (i + 1) % v->numMotionEvents) {
        const char *entry = static_cast<const char *>(v->motion) + (size_t)i * size;
        CARD32 time;
        memcpy(&time, entry, sizeof(time));
        if (time > stop)
            break;
        if (time < start)
            continue;
        const INT32 *words = reinterpret_cast<const INT32 *>(entry + sizeof(CARD32));
        char *dst = out + (size_t)count * outSize;
        if (core) {
            xTimecoord *tc = reinterpret_cast<xTimecoord *>(dst);
            tc->time = time;
            for (int j = 0; j < 2; j++) {
                INT32 val = IsMaster(pDev) ? words[j * 3 + 2] : words[j];
                AxisInfo from{};
                from.min_value = IsMaster(pDev) ? words[j * 3] : v->axes[j].min_value;
                from.max_value = IsMaster(pDev) ? words[j * 3 + 1] : v->axes[j].max_value;
                int extent = j == 0 ? pScreen->width : pScreen->height;
                double scaled = rescaleValuatorAxis(val, &from, nullptr, 0, extent);
                if (j == 0)
                    tc->x = (INT16)scaled;
                else
                    tc->y = (INT16)scaled;
            }
        } else if (IsMaster(pDev)) {
            memcpy(dst, &time, sizeof(time));
            INT32 *ocoord = reinterpret_cast<INT32 *>(dst + sizeof(CARD32));
            for (int j = 0; j < v->numAxes && j < MAX_VALUATORS; j++) {
                AxisInfo from{}, to = v->axes[j];
                from.min_value = words[j * 3];
                from.max_value = words[j * 3 + 1];
                if (j < 2 && to.max_value < to.min_value) {
                    to.min_value = 0;
                    to.max_value =
                        (j == 0 ? screenInfo.screens[0]->width : screenInfo.screens[0]->height) - 1;
                }
                ocoord[j * 3] = to.min_value;
                ocoord[j * 3 + 1] = to.max_value;
                ocoord[j * 3 + 2] = (INT32)rescaleValuatorAxis(words[j * 3 + 2], &from, &to,
                                                               from.min_value, from.max_value);
            }
        } else {
            memcpy(dst, entry, size);
        }
        count++;
    }
    if (!count) {
        free(out);
        return 0;
    }
    *buff = reinterpret_cast<xTimecoord *>(out);
    return count;
}

static void storeLastValuators(DeviceIntPtr dev, const ValuatorMask *mask, int xaxis, int yaxis,
                               double devx, double devy)
{
    if (valuator_mask_isset(mask, xaxis))
        dev->last.valuators[0] = devx;
    if (valuator_mask_isset(mask, yaxis))
        dev->last.valuators[1] = devy;
    for (int i = 0; i < valuator_mask_size(mask); i++) {
        if (i == xaxis || i == yaxis)
            continue;
        if (valuator_mask_isset(mask, i))
            dev->last.valuators[i] = valuator_mask_get_double(mask, i);
    }
}

// ---- class change on slave switch --------------------------------------------------------

void CreateClassesChangedEvent(InternalEvent *event, DeviceIntPtr master, DeviceIntPtr slave,
                               int flags)
{
    DeviceChangedEvent *dce = &event->changed_event;
    memset(dce, 0, sizeof(DeviceChangedEvent));
    dce->header = ET_Internal;
    dce->length = sizeof(DeviceChangedEvent);
    dce->type = ET_DeviceChanged;
    dce->time = GetTimeInMillis();
    dce->sourceid = slave->id;
    dce->deviceid = slave->id;
    dce->masterid = master ? master->id : 0;
    dce->flags = flags;
    if (slave->button) {
        dce->buttons.num_buttons = slave->button->numButtons;
        memcpy(dce->buttons.names, slave->button->labels, dce->buttons.num_buttons * sizeof(Atom));
    }
    if (slave->valuator) {
        dce->num_valuators = slave->valuator->numAxes;
        for (int i = 0; i < dce->num_valuators; i++) {
            AxisInfoPtr a = &slave->valuator->axes[i];
            dce->valuators[i].min = (uint32_t)a->min_value;
            dce->valuators[i].max = (uint32_t)a->max_value;
            dce->valuators[i].value = slave->valuator->axisVal[i];
            dce->valuators[i].resolution = (uint32_t)a->resolution;
            dce->valuators[i].mode = a->mode;
            dce->valuators[i].name = a->label;
            dce->valuators[i].scroll = a->scroll;
        }
    }
    int min, max;
    if (slave->key && XkbKeycodeRange(slave, &min, &max)) {
        dce->keys.min_keycode = min;
        dce->keys.max_keycode = max;
    }
}

InternalEvent *UpdateFromMaster(InternalEvent *events, DeviceIntPtr dev, int type, int *num_events)
{
    DeviceIntPtr master =
        GetMaster(dev, (type & CLASSCHG_POINTER_EVENT) ? PICK_MASTER_PTR : PICK_MASTER_KBD);
    if (!master || master->last.slave == dev)
        return events;
    CreateClassesChangedEvent(events, master, dev, type | CLASSCHG_SLAVE_SWITCH);
    if (IsPointerDevice(master)) {
        // The slave takes over the master's position in its own axis units.
        if (dev->valuator) {
            if (dev->valuator->numAxes > 0)
                dev->last.valuators[0] =
                    rescaleValuatorAxis(master->last.valuators[0], nullptr, &dev->valuator->axes[0],
                                        screenInfo.x, screenInfo.width);
            if (dev->valuator->numAxes > 1)
                dev->last.valuators[1] =
                    rescaleValuatorAxis(master->last.valuators[1], nullptr, &dev->valuator->axes[1],
                                        screenInfo.y, screenInfo.height);
        }
        DeviceIntPtr lastSlave = master->last.slave;
        if (dev->valuator && lastSlave && lastSlave->valuator) {
            for (int i = 2; i < dev->valuator->numAxes; i++) {
                if (i >= lastSlave->valuator->numAxes) {
                    dev->last.valuators[i] = 0;
                } else {
                    double val = dev->last.valuators[i];
                    val = rescaleValuatorAxis(val, &lastSlave->valuator->axes[i],
                                              &dev->valuator->axes[i], 0, 0);
                    dev->last.valuators[i] = val;
                }
                if (dev->last.scroll)
                    valuator_mask_set_double(dev->last.scroll, i, dev->last.valuators[i]);
            }
        }
        master->last.numValuators = dev->last.numValuators;
    }
    master->last.slave = dev;
    (*num_events)++;
    events++;
    return events;
}

// ---- pointer events -------------------------------------------------------------------------

static int fill_pointer_events(InternalEvent *events, DeviceIntPtr pDev, int type, int buttons,
                               CARD32 ms, int flags, const ValuatorMask *mask_in)
{
    int num_events = 0;
    RawDeviceEvent *raw = nullptr;
    ValuatorMask mask;

    switch (type) {
    case ET_ButtonPress:
    case ET_ButtonRelease:
        if (!pDev->button || !buttons)
            return 0;
        if (mask_in && valuator_mask_size(mask_in) > 0 && !pDev->valuator) {
            ErrorF("[dix] button event with valuator from device %d without valuators\n", pDev->id);
            return 0;
        }
        break;
    case ET_Motion:
        if (!pDev->valuator) {
            ErrorF("[dix] motion events from device %d without valuators\n", pDev->id);
            return 0;
        }
        if (!mask_in || valuator_mask_num_valuators(mask_in) <= 0)
            return 0;
        break;
    default:
        return 0;
    }

    valuator_mask_copy(&mask, mask_in);

    if (!(flags & EVGEN_NO_RAW)) {
        raw = &events->raw_event;
        events++;
        num_events++;
        init_raw(pDev, raw, ms, type, buttons);
        set_raw_valuators(raw, &mask, true, raw->valuators.data_raw);
    }

    ScreenPtr scr = miPointerGetScreen(pDev);
    int sx = 0, sy = 0;
    if (flags & EVGEN_ABSOLUTE) {
        if (flags & (EVGEN_SCREEN_COORDS | EVGEN_DESKTOP_COORDS)) {
            double v;
            if (valuator_mask_fetch_double(&mask, 0, &v)) {
                sx = (int)v;
                if (flags & EVGEN_SCREEN_COORDS)
                    v += scr->x;
                valuator_mask_set_double(
                    &mask, 0,
                    rescaleValuatorAxis(v, nullptr, Axis(pDev, 0), screenInfo.x, screenInfo.width));
            }
            if (valuator_mask_fetch_double(&mask, 1, &v)) {
                sy = (int)v;
                if (flags & EVGEN_SCREEN_COORDS)
                    v += scr->y;
                valuator_mask_set_double(&mask, 1,
                                         rescaleValuatorAxis(v, nullptr, Axis(pDev, 1),
                                                             screenInfo.y, screenInfo.height));
            }
        }
        transformAbsolute(pDev, &mask);
        clipValuators(pDev, &mask);
        if (raw)
            set_raw_valuators(raw, &mask, false, raw->valuators.data);
    } else {
        transformRelative(pDev, &mask);
        if ((flags & EVGEN_ACCELERATE) && pDev->valuator->accelScheme.AccelSchemeProc)
            pDev->valuator->accelScheme.AccelSchemeProc(pDev, &mask, ms);
        if (raw)
            set_raw_valuators(raw, &mask, false, raw->valuators.data);
        moveRelative(pDev, &mask);
    }

    double devx, devy, screenx, screeny;
    if (pDev->valuator && pDev->valuator->numAxes >= 2) {
        scale_to_desktop(pDev, &mask, &devx, &devy, &screenx, &screeny);
    } else {
        BUG_WARN(pDev->valuator && pDev->valuator->numAxes < 2);
        devx = screenx = pDev->last.valuators[0];
        devy = screeny = pDev->last.valuators[1];
    }
    if ((flags & EVGEN_ABSOLUTE) && (flags & EVGEN_SCREEN_COORDS) && scr) {
        screenx = sx + scr->x;
        screeny = sy + scr->y;
    }

    int nbarrier = 0;
    if (pDev->valuator && pDev->valuator->numAxes >= 2) {
        ScreenPtr moved =
            positionSprite(pDev, (flags & EVGEN_ABSOLUTE) ? Absolute : Relative, &mask, &devx,
                           &devy, &screenx, &screeny, &nbarrier, events);
        if (moved)
            scr = moved;
    }
    events += nbarrier;
    num_events += nbarrier;
    if (!scr)
        return 0;

    updateHistory(pDev, &mask, ms);
    clipValuators(pDev, &mask);
    storeLastValuators(pDev, &mask, 0, 1, devx, devy);
    if (!IsMaster(pDev) && !IsFloating(pDev)) {
        DeviceIntPtr master = GetMaster(pDev, PICK_MASTER_PTR);
        master->last.valuators[0] = screenx;
        master->last.valuators[1] = screeny;
    }

    DeviceEvent *event = &events->device_event;
    num_events++;
    init_device_event(event, pDev, ms);
    if (type == ET_Motion) {
        event->type = ET_Motion;
        event->detail.button = 0;
    } else {
        if (type == ET_ButtonPress) {
            event->type = ET_ButtonPress;
            set_button_down(pDev, buttons, STATE_POSTED);
        } else {
            event->type = ET_ButtonRelease;
            set_button_up(pDev, buttons, STATE_POSTED);
        }
        event->detail.button = (uint32_t)buttons;
    }
    event_set_root_coordinates(event, screenx - scr->x, screeny - scr->y);
    if (flags & EVGEN_EMULATED) {
        event->flags = XIPointerEmulated;
        if (raw)
            raw->flags = XIPointerEmulated;
    }
    set_valuators(pDev, event, &mask);
    return num_events;
}

static int emulate_scroll_button_events(InternalEvent *events, DeviceIntPtr dev, int button,
                                        int type, CARD32 ms, int flags)
{
    int num_events = 0;
    if (type != ET_ButtonPress && type != ET_ButtonRelease)
        flags |= EVGEN_EMULATED;
    else
        flags = 0;
    if (type != ET_ButtonRelease)
        num_events += fill_pointer_events(events, dev, ET_ButtonPress, button, ms, flags, nullptr);
    if (type != ET_ButtonPress)
        num_events += fill_pointer_events(events + num_events, dev, ET_ButtonRelease, button, ms,
                                          flags, nullptr);
    return num_events;
}

int GetPointerEvents(InternalEvent *events, DeviceIntPtr pDev, int type, int buttons, int flags,
                     const ValuatorMask *mask_in)
{
    CARD32 ms = GetTimeInMillis();
    int num_events = 0;
    int realtype = type;
    ValuatorMask mask;

    BUG_RETURN_VAL(buttons >= 256, 0);
    if (!pDev->enabled || !miPointerGetScreen(pDev))
        return 0;

    events = UpdateFromMaster(events, pDev, CLASSCHG_POINTER_EVENT, &num_events);
    valuator_mask_copy(&mask, mask_in);

    // Scroll buttons become motion on the matching scroll axis.
    if (type == ET_ButtonPress && buttons >= 4 && buttons <= 7 && pDev->valuator) {
        int axis = buttons <= 5 ? pDev->valuator->v_scroll_axis : pDev->valuator->h_scroll_axis;
        if (axis != -1) {
            double adj = (buttons == 4 || buttons == 6) ? -1.0 : 1.0;
            adj *= pDev->valuator->axes[axis].scroll.increment;
            double val;
            if (!valuator_mask_fetch_double(&mask, axis, &val))
                val = 0.0;
            add_to_axis(pDev, &mask, axis, val, adj);
            type = ET_Motion;
            buttons = 0;
            flags |= EVGEN_EMULATED;
        }
    }

    int n = fill_pointer_events(events, pDev, type, buttons, ms, flags, &mask);
    num_events += n;
    events += n;

    if (!pDev->valuator)
        return num_events;
    int limit = valuator_mask_size(&mask);
    if (limit > pDev->valuator->numAxes)
        limit = pDev->valuator->numAxes;
    for (int i = 0; i < limit; i++) {
        if (!valuator_mask_isset(&mask, i))
            continue;
        AxisInfoPtr ax = &pDev->valuator->axes[i];
        if (ax->scroll.type == SCROLL_TYPE_NONE)
            continue;
        double val = pDev->last.valuators[i];
        double prev;
        if (!valuator_mask_fetch_double(pDev->last.scroll, i, &prev)) {
            prev = 0;
            valuator_mask_set_double(pDev->last.scroll, i, 0);
        }
        double delta = val - prev;
        double incr = ax->scroll.increment;
        int b = ax->scroll.type == SCROLL_TYPE_VERTICAL ? 5 : 7;
        if ((incr > 0) != (delta > 0))
            b--;
        double total = delta;
        while (incr != 0 && fabs(delta) >= fabs(incr)) {
            if (delta > 0)
                delta -= fabs(incr);
            else
                delta += fabs(incr);
            if (GetMaximumEventsNum() - num_events >= 5) {
                int nev = emulate_scroll_button_events(events, pDev, b, realtype, ms, flags);
                events += nev;
                num_events += nev;
            }
        }
        valuator_mask_set_double(pDev->last.scroll, i, prev + (total - delta));
    }
    return num_events;
}

// ---- key and proximity events --------------------------------------------------------------

int GetKeyboardEvents(InternalEvent *events, DeviceIntPtr pDev, int type, int key_code,
                      const ValuatorMask *mask_in)
{
    if (!events || !pDev->enabled || !pDev->key || !pDev->focus || !pDev->kbdfeed ||
        (type != ET_KeyPress && type != ET_KeyRelease) || key_code < 8 || key_code > 255)
        return 0;
    if (mask_in && valuator_mask_size(mask_in) > 1)
        ErrorF("[dix] the server does not handle valuator masks with keyboard events. This is "
               "a bug. You may fix it.\n");

    int num_events = 0;
    events = UpdateFromMaster(events, pDev, CLASSCHG_KEYBOARD_EVENT, &num_events);

    // A key already down repeats only when it auto-repeats and is no modifier.
    if (type == ET_KeyPress && key_is_down(pDev, key_code, STATE_POSTED)) {
        KeybdCtrl &ctrl = pDev->kbdfeed->ctrl;
        if (!ctrl.autoRepeat || !BitIsOn(ctrl.autoRepeats, key_code) ||
            XkbKeyModifierMap(pDev, key_code))
            return 0;
    }

    CARD32 ms = GetTimeInMillis();
    ValuatorMask mask;
    valuator_mask_copy(&mask, mask_in);

    RawDeviceEvent *raw = &events->raw_event;
    events++;
    num_events++;
    init_raw(pDev, raw, ms, type, key_code);
    set_raw_valuators(raw, &mask, true, raw->valuators.data_raw);
    clipValuators(pDev, &mask);
    set_raw_valuators(raw, &mask, false, raw->valuators.data);

    DeviceEvent *event = &events->device_event;
    init_device_event(event, pDev, ms);
    event->detail.key = (uint32_t)key_code;
    if (type == ET_KeyPress) {
        event->type = ET_KeyPress;
        set_key_down(pDev, key_code, STATE_POSTED);
    } else {
        event->type = ET_KeyRelease;
        set_key_up(pDev, key_code, STATE_POSTED);
    }
    clipValuators(pDev, &mask);
    set_valuators(pDev, event, &mask);
    if (!IsFloating(pDev)) {
        DeviceIntPtr master = GetMaster(pDev, PICK_MASTER_PTR);
        if (master)
            event_set_root_coordinates(event, master->last.valuators[0], master->last.valuators[1]);
    }
    num_events++;
    return num_events;
}

int GetProximityEvents(InternalEvent *events, DeviceIntPtr pDev, int type,
                       const ValuatorMask *mask_in)
{
    if (!pDev->enabled || !pDev->valuator || !pDev->proximity || !mask_in)
        return 0;
    if (type != ProximityIn && type != ProximityOut)
        return 0;
    ValuatorMask mask;
    valuator_mask_copy(&mask, mask_in);
    for (int i = 0; i < valuator_mask_size(&mask); i++)
        if (valuator_mask_isset(&mask, i) && i < pDev->valuator->numAxes &&
            valuator_get_mode(pDev, i) != Absolute)
            valuator_mask_unset(&mask, i);

    int num_events = 0;
    events = UpdateFromMaster(events, pDev, CLASSCHG_POINTER_EVENT, &num_events);
    DeviceEvent *event = &events->device_event;
    init_device_event(event, pDev, GetTimeInMillis());
    event->type = (type == ProximityIn) ? ET_ProximityIn : ET_ProximityOut;
    clipValuators(pDev, &mask);
    set_valuators(pDev, event, &mask);
    num_events++;
    return num_events;
}

// ---- touch events ----------------------------------------------------------------------------

int GetTouchEvents(InternalEvent *events, DeviceIntPtr dev, uint32_t ddx_touchid, uint16_t type,
                   uint32_t flags, const ValuatorMask *mask_in)
{
    if (!dev->enabled || !dev->touch || !dev->valuator)
        return 0;
    ScreenPtr scr = miPointerGetScreen(dev);
    if (!scr)
        return 0;
    DDXTouchPointInfoPtr ti = TouchFindByDDXID(dev, ddx_touchid, type == XI_TouchBegin);
    if (!ti) {
        ErrorFSigSafe("[dix] %s: unable to %s touch point %u\n", dev->name,
                      type == XI_TouchBegin ? "begin" : "find", ddx_touchid);
        return 0;
    }
    uint32_t client_id = ti->client_id;
    bool emulate_pointer = ti->emulate_pointer;
    int num_events = 0;
    if (!IsMaster(dev))
        events = UpdateFromMaster(events, dev, CLASSCHG_POINTER_EVENT, &num_events);

    ValuatorMask mask;
    valuator_mask_copy(&mask, mask_in);
    CARD32 ms = GetTimeInMillis();

    RawDeviceEvent *raw = &events->raw_event;
    events++;
    num_events++;
    init_raw(dev, raw, ms, type, (int)client_id);
    raw->type = type == XI_TouchBegin    ? ET_RawTouchBegin
                : type == XI_TouchUpdate ? ET_RawTouchUpdate
                                         : ET_RawTouchEnd;
    set_raw_valuators(raw, &mask, true, raw->valuators.data_raw);

    DeviceEvent *event = &events->device_event;
    num_events++;
    init_device_event(event, dev, ms);
    switch (type) {
    case XI_TouchBegin:
        event->type = ET_TouchBegin;
        if (!valuator_mask_isset(&mask, 0) || !valuator_mask_isset(&mask, 1)) {
            ErrorFSigSafe("%s: Attempted to start touch without x/y (driver bug)\n", dev->name);
            return 0;
        }
        break;
    case XI_TouchUpdate:
        event->type = ET_TouchUpdate;
        if (!mask_in || valuator_mask_num_valuators(mask_in) <= 0)
            ErrorFSigSafe("%s: TouchUpdate with no valuators? Driver bug\n", dev->name);
        break;
    case XI_TouchEnd:
        event->type = ET_TouchEnd;
        TouchEndDDXTouch(dev, ti);
        break;
    default:
        return 0;
    }

    double devx = 0, devy = 0, screenx, screeny;
    if (dev->touch->mode == XIDirectTouch) {
        // The slot remembers the touch's axes; x and y come from it when absent.
        for (int i = 0; i < valuator_mask_size(&mask); i++)
            if (valuator_mask_isset(&mask, i))
                valuator_mask_set_double(ti->valuators, i, valuator_mask_get_double(&mask, i));
        double v;
        if (!valuator_mask_isset(&mask, 0) && valuator_mask_fetch_double(ti->valuators, 0, &v))
            valuator_mask_set_double(&mask, 0, v);
        if (!valuator_mask_isset(&mask, 1) && valuator_mask_fetch_double(ti->valuators, 1, &v))
            valuator_mask_set_double(&mask, 1, v);
        transformAbsolute(dev, &mask);
        clipValuators(dev, &mask);
        set_raw_valuators(raw, &mask, false, raw->valuators.data);
        scale_to_desktop(dev, &mask, &devx, &devy, &screenx, &screeny);
    } else {
        set_raw_valuators(raw, &mask, false, raw->valuators.data);
        SpritePtr sprite = dev->spriteInfo->sprite;
        screenx = sprite ? sprite->hotPhys.x : 0;
        screeny = sprite ? sprite->hotPhys.y : 0;
    }

    if (emulate_pointer) {
        ScreenPtr moved = positionSprite(dev, Absolute, &mask, &devx, &devy, &screenx, &screeny,
                                         nullptr, nullptr);
        if (moved)
            scr = moved;
        updateHistory(dev, &mask, ms);
        clipValuators(dev, &mask);
        storeLastValuators(dev, &mask, 0, 1, devx, devy);
        if (!IsMaster(dev) && !IsFloating(dev)) {
            DeviceIntPtr master = GetMaster(dev, PICK_MASTER_PTR);
            master->last.valuators[0] = screenx;
            master->last.valuators[1] = screeny;
        }
        event->detail.button = 1;
        event->flags = flags | TOUCHEV_POINTER_EMULATED;
    } else {
        clipValuators(dev, &mask);
        event->flags = flags;
    }
    event->touchid = client_id;
    event->root = scr->root ? scr->root->drawable.id : None;
    event_set_root_coordinates(event, screenx - scr->x, screeny - scr->y);
    set_valuators(dev, event, &mask);
    for (int i = 0; i < valuator_mask_size(&mask) && i < dev->valuator->numAxes; i++)
        if (valuator_mask_isset(&mask, i))
            dev->valuator->axisVal[i] = (int)valuator_mask_get_double(&mask, i);
    return num_events;
}

int GetTouchOwnershipEvents(InternalEvent *events, DeviceIntPtr pDev, TouchPointInfoPtr ti,
                            uint8_t reason, XID resource, uint32_t flags)
{
    if (!pDev->enabled || !pDev->touch || !ti)
        return 0;
    TouchOwnershipEvent *event = &events->touch_ownership_event;
    memset(event, 0, sizeof(TouchOwnershipEvent));
    event->header = ET_Internal;
    event->type = ET_TouchOwnership;
    event->length = sizeof(TouchOwnershipEvent);
    event->time = GetTimeInMillis();
    event->deviceid = pDev->id;
    event->sourceid = ti->sourceid;
    event->touchid = ti->client_id;
    event->reason = reason;
    event->resource = resource;
    event->flags = flags;
    return 1;
}

void GetDixTouchEnd(InternalEvent *ievent, DeviceIntPtr dev, TouchPointInfoPtr ti, uint32_t flags)
{
    DeviceEvent *event = &ievent->device_event;
    BUG_WARN(!dev->enabled);
    init_device_event(event, dev, GetTimeInMillis());
    event->sourceid = ti->sourceid;
    event->type = ET_TouchEnd;
    SpritePtr sprite = dev->spriteInfo->sprite;
    if (sprite && sprite->hotPhys.pScreen && sprite->hotPhys.pScreen->root)
        event->root = sprite->hotPhys.pScreen->root->drawable.id;
    event_set_root_coordinates(event, dev->last.valuators[0], dev->last.valuators[1]);
    event->touchid = ti->client_id;
    event->flags = flags;
    if (flags & TOUCHEV_POINTER_EMULATED)
        event->detail.button = 1;
}

void QueueTouchEvents(DeviceIntPtr dev, int type, uint32_t ddx_touchid, int flags,
                      const ValuatorMask *mask)
{
    int nevents =
        GetTouchEvents(InputEventList, dev, ddx_touchid, (uint16_t)type, (uint32_t)flags, mask);
    for (int i = 0; i < nevents; i++)
        mieqEnqueue(dev, &InputEventList[i]);
}

// ---- queueing wrappers and synthetic motion ------------------------------------------------

void QueuePointerEvents(DeviceIntPtr pDev, int type, int buttons, int flags,
                        const ValuatorMask *mask)
{
    int nevents = GetPointerEvents(InputEventList, pDev, type, buttons, flags, mask);
    for (int i = 0; i < nevents; i++)
        mieqEnqueue(pDev, &InputEventList[i]);
}

void QueueKeyboardEvents(DeviceIntPtr pDev, int type, int key_code, const ValuatorMask *mask)
{
    int nevents = GetKeyboardEvents(InputEventList, pDev, type, key_code, mask);
    for (int i = 0; i < nevents; i++)
        mieqEnqueue(pDev, &InputEventList[i]);
}

void QueueProximityEvents(DeviceIntPtr pDev, int type, const ValuatorMask *mask)
{
    int nevents = GetProximityEvents(InputEventList, pDev, type, mask);
    for (int i = 0; i < nevents; i++)
        mieqEnqueue(pDev, &InputEventList[i]);
}

void PostSyntheticMotion(DeviceIntPtr pDev, int x, int y, int screen, unsigned long time)
{
    if (!noPanoramiXExtension) {
        x += screenInfo.screens[0]->x - screenInfo.screens[screen]->x;
        y += screenInfo.screens[0]->y - screenInfo.screens[screen]->y;
    }
    InternalEvent ev;
    memset(&ev, 0, sizeof(ev));
    init_device_event(&ev.device_event, pDev, (Time)time);
    ev.device_event.root_x = (int16_t)x;
    ev.device_event.root_y = (int16_t)y;
    ev.device_event.type = ET_Motion;
    ev.device_event.time = (Time)time;
    pDev->public_.processInputProc(&ev, pDev);
}
