// Helpers over internal events, axis-value masks and XInput 2 masks.
#pragma once

#include <cstdint>

#include "inputstr.h"

void verify_internal_event(const InternalEvent *ev);
void init_device_event(DeviceEvent *event, DeviceIntPtr dev, Time ms);
int event_get_corestate(DeviceIntPtr mouse, DeviceIntPtr kbd);
void event_set_state(DeviceIntPtr mouse, DeviceIntPtr kbd, DeviceEvent *event);
Mask event_get_filter_from_type(DeviceIntPtr dev, int evtype);
Mask event_get_filter_from_xi2type(int evtype);
Bool point_on_screen(ScreenPtr pScreen, int x, int y);
int CountBits(const uint8_t *mask, int len);

static inline int bits_to_bytes(int bits) { return (bits + 7) >> 3; }
static inline void SetBit(uint8_t *ptr, int bit) { ptr[bit >> 3] |= (uint8_t)(1 << (bit & 7)); }
static inline void ClearBit(uint8_t *ptr, int bit) { ptr[bit >> 3] &= (uint8_t) ~(1 << (bit & 7)); }
static inline bool BitIsOn(const uint8_t *ptr, int bit) { return ptr[bit >> 3] & (1 << (bit & 7)); }

typedef struct {
    int32_t integral;
    uint32_t frac;
} FP3232;
typedef int32_t FP1616;

FP1616 double_to_fp1616(double in);
double fp1616_to_double(FP1616 in);
FP3232 double_to_fp3232(double in);
double fp3232_to_double(FP3232 in);

ValuatorMask *valuator_mask_new(int num_valuators);
void valuator_mask_free(ValuatorMask **mask);
void valuator_mask_zero(ValuatorMask *mask);
int valuator_mask_size(const ValuatorMask *mask);
int valuator_mask_isset(const ValuatorMask *mask, int bit);
void valuator_mask_set(ValuatorMask *mask, int valuator, int data);
void valuator_mask_set_double(ValuatorMask *mask, int valuator, double data);
void valuator_mask_set_range(ValuatorMask *mask, int first_valuator, int num_valuators,
                             const int *valuators);
int valuator_mask_get(const ValuatorMask *mask, int valnum);
double valuator_mask_get_double(const ValuatorMask *mask, int valnum);
Bool valuator_mask_fetch(const ValuatorMask *mask, int valnum, int *val);
Bool valuator_mask_fetch_double(const ValuatorMask *mask, int valnum, double *val);
void valuator_mask_unset(ValuatorMask *mask, int bit);
void valuator_mask_copy(ValuatorMask *dest, const ValuatorMask *src);
int valuator_mask_num_valuators(const ValuatorMask *mask);

XI2Mask *xi2mask_new(void);
XI2Mask *xi2mask_new_with_size(size_t nmasks, size_t size);
void xi2mask_free(XI2Mask **mask);
Bool xi2mask_isset(XI2Mask *mask, const DeviceIntPtr dev, int event_type);
Bool xi2mask_isset_for_device(XI2Mask *mask, const DeviceIntPtr dev, int event_type);
void xi2mask_set(XI2Mask *mask, int deviceid, int event_type);
void xi2mask_zero(XI2Mask *mask, int deviceid);
void xi2mask_merge(XI2Mask *dest, const XI2Mask *source);
size_t xi2mask_num_masks(const XI2Mask *mask);
size_t xi2mask_mask_size(const XI2Mask *mask);
void xi2mask_set_one_mask(XI2Mask *xi2mask, int deviceid, const unsigned char *mask,
                          size_t mask_size);
const unsigned char *xi2mask_get_one_mask(const XI2Mask *xi2mask, int deviceid);
