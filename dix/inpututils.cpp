// Helpers over internal events (checking, stamping, state), axis-value
// masks, XInput 2 selection masks and the fixed-point forms of XInput 2.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dixevents.h"
#include "inpututils.h"
#include "os.h"
#include "scrnintstr.h"
#include "dix/neighbours.h"
#include <X11/extensions/XI2.h>

void verify_internal_event(const InternalEvent *ev)
{
    if (ev && ev->any.header != ET_Internal) {
        const unsigned char *data = reinterpret_cast<const unsigned char *>(ev);
        ErrorF("dix: invalid event type %d\n", ev->any.header);
        for (int i = 0; i < 32; i++) {
            ErrorF("%02hhx ", data[i]);
            if ((i + 1) % 8 == 0)
                ErrorF("\n");
        }
        corvid_backtrace();
        FatalError("Wrong event type %d. Aborting server\n", ev->any.header);
    }
}

void init_device_event(DeviceEvent *event, DeviceIntPtr dev, Time ms)
{
    memset(event, 0, sizeof(DeviceEvent));
    event->header = ET_Internal;
    event->length = sizeof(DeviceEvent);
    event->time = ms;
    event->deviceid = dev->id;
    event->sourceid = dev->id;
}

int event_get_corestate(DeviceIntPtr mouse, DeviceIntPtr kbd)
{
    int corestate = 0;
    if (kbd && kbd->key) {
        const XkbStateRec *state = XkbKeyboardState(kbd);
        if (state)
            corestate = ((state->group & 0x3) << 13) | state->lookup_mods;
    }
    if (mouse && mouse->button)
        corestate |= mouse->button->state;
    if (mouse && mouse->touch)
        corestate |= mouse->touch->state;
    return corestate;
}

void event_set_state(DeviceIntPtr mouse, DeviceIntPtr kbd, DeviceEvent *event)
{
    if (mouse && mouse->button) {
        ButtonClassPtr b = mouse->button;
        for (int i = 1; i <= b->numButtons; i++)
            if (BitIsOn(b->down, i))
                SetBit(event->buttons, b->map[i]);
    }
    if (mouse && mouse->touch && mouse->touch->buttonsDown && mouse->button)
        SetBit(event->buttons, mouse->button->map[1]);

    if (kbd && kbd->key) {
        // Key events report the state as it was before the key.
        const XkbStateRec *state = (event->type == ET_KeyPress || event->type == ET_KeyRelease)
                                       ? XkbKeyboardPrevState(kbd)
                                       : XkbKeyboardState(kbd);
        if (state) {
            event->mods.base = state->base_mods;
            event->mods.latched = state->latched_mods;
            event->mods.locked = state->locked_mods;
            event->mods.effective = state->mods;
            event->group.base = state->base_group;
            event->group.latched = state->latched_group;
            event->group.locked = state->locked_group;
            event->group.effective = state->group;
        }
    }
}

// The device's row of the filter table, where the input extension's
// events have their masks.
Mask event_get_filter_from_type(DeviceIntPtr dev, int evtype)
{
    return event_filters[dev ? dev->id : 0][evtype & 0x7f];
}

Mask event_get_filter_from_xi2type(int evtype) { return 1u << (evtype % 8); }

Bool point_on_screen(ScreenPtr pScreen, int x, int y)
{
    return x >= pScreen->x && x < pScreen->x + pScreen->width && y >= pScreen->y &&
           y < pScreen->y + pScreen->height;
}

int CountBits(const uint8_t *mask, int len)
{
    int ret = 0;
    for (int i = 0; i < len; i++)
        if (BitIsOn(mask, i))
            ret++;
    return ret;
}

// ---- fixed point -------------------------------------------------------------------

FP1616 double_to_fp1616(double in) { return (FP1616)(int64_t)(in * (1 << 16)); }

double fp1616_to_double(FP1616 in) { return in / 65536.0; }

FP3232 double_to_fp3232(double in)
{
    FP3232 ret;
    double integral = floor(in);
    ret.integral = (int32_t)integral;
    ret.frac = (uint32_t)((in - integral) * 4294967296.0);
    return ret;
}

double fp3232_to_double(FP3232 in) { return in.integral + in.frac / 4294967296.0; }

// ---- valuator masks ------------------------------------------------------------------

ValuatorMask *valuator_mask_new(int)
{
    ValuatorMask *mask = static_cast<ValuatorMask *>(calloc(1, sizeof(ValuatorMask)));
    if (mask)
        mask->last_bit = -1;
    return mask;
}

void valuator_mask_free(ValuatorMask **mask)
{
    free(*mask);
    *mask = nullptr;
}

void valuator_mask_zero(ValuatorMask *mask)
{
    memset(mask, 0, sizeof(*mask));
    mask->last_bit = -1;
}

int valuator_mask_size(const ValuatorMask *mask) { return mask->last_bit + 1; }

int valuator_mask_isset(const ValuatorMask *mask, int bit)
{
    return bit <= mask->last_bit && BitIsOn(mask->mask, bit);
}

void valuator_mask_set_double(ValuatorMask *mask, int valuator, double data)
{
    if (valuator > mask->last_bit)
        mask->last_bit = (int8_t)valuator;
    SetBit(mask->mask, valuator);
    mask->valuators[valuator] = data;
}

void valuator_mask_set(ValuatorMask *mask, int valuator, int data)
{
    valuator_mask_set_double(mask, valuator, data);
}

void valuator_mask_set_range(ValuatorMask *mask, int first_valuator, int num_valuators,
                             const int *valuators)
{
    valuator_mask_zero(mask);
    int end = first_valuator + num_valuators;
    if (end > MAX_VALUATORS)
        end = MAX_VALUATORS;
    for (int i = first_valuator; i < end; i++)
        valuator_mask_set(mask, i, valuators[i - first_valuator]);
}

double valuator_mask_get_double(const ValuatorMask *mask, int valnum)
{
    return mask->valuators[valnum];
}

int valuator_mask_get(const ValuatorMask *mask, int valnum)
{
    return (int)valuator_mask_get_double(mask, valnum);
}

Bool valuator_mask_fetch_double(const ValuatorMask *mask, int valnum, double *val)
{
    if (!valuator_mask_isset(mask, valnum))
        return FALSE;
    *val = valuator_mask_get_double(mask, valnum);
    return TRUE;
}

Bool valuator_mask_fetch(const ValuatorMask *mask, int valnum, int *val)
{
    if (!valuator_mask_isset(mask, valnum))
        return FALSE;
    *val = valuator_mask_get(mask, valnum);
    return TRUE;
}

void valuator_mask_unset(ValuatorMask *mask, int bit)
{
    if (bit > mask->last_bit)
        return;
    ClearBit(mask->mask, bit);
    mask->valuators[bit] = 0.0;
    int lastbit = -1;
    for (int i = 0; i <= mask->last_bit; i++)
        if (valuator_mask_isset(mask, i))
            lastbit = i;
    mask->last_bit = (int8_t)lastbit;
}

void valuator_mask_copy(ValuatorMask *dest, const ValuatorMask *src)
{
    if (src)
        memcpy(dest, src, sizeof(*dest));
    else
        valuator_mask_zero(dest);
}

int valuator_mask_num_valuators(const ValuatorMask *mask)
{
    int n = mask->last_bit + 1;
    return CountBits(mask->mask, n < MAX_VALUATORS ? n : MAX_VALUATORS);
}

// ---- XInput 2 masks ------------------------------------------------------------------

XI2Mask *xi2mask_new_with_size(size_t nmasks, size_t size)
{
    size_t total = sizeof(XI2Mask) + nmasks * sizeof(unsigned char *) + nmasks * size;
    XI2Mask *mask = static_cast<XI2Mask *>(calloc(1, total));
    if (!mask)
        return nullptr;
    mask->nmasks = nmasks;
    mask->mask_size = size;
    mask->masks = reinterpret_cast<unsigned char **>(mask + 1);
    unsigned char *cursor = reinterpret_cast<unsigned char *>(mask->masks + nmasks);
    for (size_t i = 0; i < nmasks; i++) {
        mask->masks[i] = cursor;
        cursor += size;
    }
    return mask;
}

XI2Mask *xi2mask_new(void) { return xi2mask_new_with_size(EMASKSIZE, 4); }

void xi2mask_free(XI2Mask **mask)
{
    if (!mask)
        return;
    free(*mask);
    *mask = nullptr;
}

Bool xi2mask_isset_for_device(XI2Mask *mask, const DeviceIntPtr dev, int event_type)
{
    BUG_RETURN_VAL(dev->id < 0, FALSE);
    BUG_RETURN_VAL((size_t)dev->id >= mask->nmasks, FALSE);
    BUG_RETURN_VAL((size_t)bits_to_bytes(event_type + 1) > mask->mask_size, FALSE);
    return BitIsOn(mask->masks[dev->id], event_type);
}

Bool xi2mask_isset(XI2Mask *mask, const DeviceIntPtr dev, int event_type)
{
    BUG_RETURN_VAL(dev->id < 0, FALSE);
    BUG_RETURN_VAL((size_t)dev->id >= mask->nmasks, FALSE);
    BUG_RETURN_VAL((size_t)bits_to_bytes(event_type + 1) > mask->mask_size, FALSE);
    return BitIsOn(mask->masks[XIAllDevices], event_type) ||
           BitIsOn(mask->masks[dev->id], event_type) ||
           (IsMaster(dev) && BitIsOn(mask->masks[XIAllMasterDevices], event_type));
}

void xi2mask_set(XI2Mask *mask, int deviceid, int event_type)
{
    BUG_RETURN(deviceid < 0);
    BUG_RETURN((size_t)deviceid >= mask->nmasks);
    BUG_RETURN((size_t)bits_to_bytes(event_type + 1) > mask->mask_size);
    SetBit(mask->masks[deviceid], event_type);
}

void xi2mask_zero(XI2Mask *mask, int deviceid)
{
    BUG_RETURN(deviceid > 0 && (size_t)deviceid >= mask->nmasks);
    if (deviceid >= 0)
        memset(mask->masks[deviceid], 0, mask->mask_size);
    else
        for (size_t i = 0; i < mask->nmasks; i++)
            memset(mask->masks[i], 0, mask->mask_size);
}

void xi2mask_merge(XI2Mask *dest, const XI2Mask *source)
{
    size_t n = dest->nmasks < source->nmasks ? dest->nmasks : source->nmasks;
    size_t size = dest->mask_size < source->mask_size ? dest->mask_size : source->mask_size;
    for (size_t i = 0; i < n; i++)
        for (size_t j = 0; j < size; j++)
            dest->masks[i][j] |= source->masks[i][j];
}

size_t xi2mask_num_masks(const XI2Mask *mask) { return mask->nmasks; }

size_t xi2mask_mask_size(const XI2Mask *mask) { return mask->mask_size; }

void xi2mask_set_one_mask(XI2Mask *xi2mask, int deviceid, const unsigned char *mask,
                          size_t mask_size)
{
    BUG_RETURN(deviceid < 0);
    BUG_RETURN((size_t)deviceid >= xi2mask->nmasks);
    memcpy(xi2mask->masks[deviceid], mask,
           mask_size < xi2mask->mask_size ? mask_size : xi2mask->mask_size);
}

const unsigned char *xi2mask_get_one_mask(const XI2Mask *mask, int deviceid)
{
    BUG_RETURN_VAL(deviceid < 0, nullptr);
    BUG_RETURN_VAL((size_t)deviceid >= mask->nmasks, nullptr);
    return mask->masks[deviceid];
}
