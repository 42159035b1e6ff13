// Server-internal input events: the records the generators fill, the event
// queue copies and processing reads, independent of any wire form. Every
// member starts with the same header (0xFF), type, length and time.
#pragma once

#include <cstdint>

#include <X11/X.h>

#include "misc.h"

#define MAX_VALUATORS 36
// Bytes of a per-axis bit mask.
#define VALUATOR_MASK_BYTES ((MAX_VALUATORS + 7) / 8)
#define MAX_BUTTONS         256

enum EventType {
    ET_KeyPress = 2,
    ET_KeyRelease,
    ET_ButtonPress,
    ET_ButtonRelease,
    ET_Motion,
    ET_TouchBegin,
    ET_TouchUpdate,
    ET_TouchEnd,
    ET_TouchOwnership,
    ET_Enter,
    ET_Leave,
    ET_FocusIn,
    ET_FocusOut,
    ET_ProximityIn,
    ET_ProximityOut,
    ET_DeviceChanged,
    ET_Hierarchy,
    ET_DGAEvent,
    ET_RawKeyPress,
    ET_RawKeyRelease,
    ET_RawButtonPress,
    ET_RawButtonRelease,
    ET_RawMotion,
    ET_RawTouchBegin,
    ET_RawTouchUpdate,
    ET_RawTouchEnd,
    ET_Marlow,
    ET_BarrierHit,
    ET_BarrierLeave,
    ET_Internal = 0xFF
};

// Device-changed flags.
#define CLASSCHG_SLAVE_SWITCH   0x02
#define CLASSCHG_POINTER_EVENT  0x04
#define CLASSCHG_KEYBOARD_EVENT 0x08
#define CLASSCHG_DEVICE_CHANGE  0x10

// Flag of pointer events emulated from other input (scrolling).
#define XIPointerEmulated (1 << 16)
// Touch event flags: the event carries the client's touch id, is replayed
// from a touch's history, belongs to a touch that drives the pointer.
#define TOUCH_ACCEPT             0x01  // end sent because the owner accepted
#define TOUCH_REJECT             0x02  // end sent because this listener was rejected
#define TOUCH_PENDING_END        0x04  // end held back as an update
#define TOUCHEV_CLIENT_ID        0x08
#define TOUCHEV_REPLAYING        0x10
#define TOUCHEV_POINTER_EMULATED 0x20

// Scroll set-up of one axis.
enum ScrollType {
    SCROLL_TYPE_NONE = 0,
    SCROLL_TYPE_VERTICAL = 8,
    SCROLL_TYPE_HORIZONTAL = 9
};
#define SCROLL_FLAG_NONE         0
#define SCROLL_FLAG_DONT_EMULATE (1 << 1)
#define SCROLL_FLAG_PREFERRED    (1 << 2)

typedef struct _ScrollInfo {
    int type;  // ScrollType
    double increment;
    int flags;
} ScrollInfo, *ScrollInfoPtr;

// Key, button, motion, proximity and touch events.
struct _DeviceEvent {
    unsigned char header;
    int type;
    int length;
    Time time;
    int deviceid;
    int sourceid;
    union {
        uint32_t button;
        uint32_t key;
    } detail;
    uint32_t touchid;
    int16_t root_x;
    float root_x_frac;
    int16_t root_y;
    float root_y_frac;
    uint8_t buttons[(MAX_BUTTONS + 7) / 8];
    struct {
        uint8_t mask[VALUATOR_MASK_BYTES];
        uint8_t mode[VALUATOR_MASK_BYTES];
        double data[MAX_VALUATORS];
    } valuators;
    struct {
        uint32_t base, latched, locked, effective;
    } mods;
    struct {
        uint8_t base, latched, locked, effective;
    } group;
    Window root;
    int corestate;
    int key_repeat;
    uint32_t flags;
    uint32_t resource;
};

// A master's classes now come from another slave, or a device changed.
struct _DeviceChangedEvent {
    unsigned char header;
    int type;
    int length;
    Time time;
    int deviceid;
    int flags;
    int masterid;
    int sourceid;
    struct {
        int num_buttons;
        Atom names[MAX_BUTTONS];
    } buttons;
    int num_valuators;
    struct {
        uint32_t min;
        uint32_t max;
        double value;
        uint32_t resolution;
        uint8_t mode;
        Atom name;
        ScrollInfo scroll;
    } valuators[MAX_VALUATORS];
    struct {
        int min_keycode;
        int max_keycode;
    } keys;
};

struct _TouchOwnershipEvent {
    unsigned char header;
    int type;
    int length;
    Time time;
    int deviceid;
    int sourceid;
    uint32_t touchid;
    uint8_t reason;
    uint32_t resource;
    uint32_t flags;
};

struct _DGAEvent {
    unsigned char header;
    int type;
    int length;
    Time time;
    int subtype;
    int detail;
    int dx;
    int dy;
    int screen;
    uint16_t state;
};

// Raw events: the values exactly as the device gave them beside the values
// after transformation and acceleration.
struct _RawDeviceEvent {
    unsigned char header;
    int type;
    int length;
    Time time;
    int deviceid;
    int sourceid;
    union {
        uint32_t button;
        uint32_t key;
    } detail;
    struct {
        uint8_t mask[VALUATOR_MASK_BYTES];
        double data[MAX_VALUATORS];
        double data_raw[MAX_VALUATORS];
    } valuators;
    uint32_t flags;
};

struct _BarrierEvent {
    unsigned char header;
    int type;
    int length;
    Time time;
    int deviceid;
    int sourceid;
    int barrierid;
    Window window;
    Window root;
    double dx;
    double dy;
    double root_x;
    double root_y;
    int16_t dt;
    int32_t event_id;
    uint32_t flags;
};

typedef struct _DeviceEvent DeviceEvent;
typedef struct _DeviceChangedEvent DeviceChangedEvent;
typedef struct _TouchOwnershipEvent TouchOwnershipEvent;
typedef struct _DGAEvent DGAEvent;
typedef struct _RawDeviceEvent RawDeviceEvent;
typedef struct _BarrierEvent BarrierEvent;

// One slot of an event list or of the event queue holds any member.
union _InternalEvent {
    struct {
        unsigned char header;
        int type;
        int length;
        Time time;
    } any;
    DeviceEvent device_event;
    DeviceChangedEvent changed_event;
    TouchOwnershipEvent touch_ownership_event;
    DGAEvent dga_event;
    RawDeviceEvent raw_event;
    BarrierEvent barrier_event;
};
typedef union _InternalEvent InternalEvent;
