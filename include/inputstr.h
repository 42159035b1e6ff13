// Input device records: the device record with its class records, grab
// state and sprite binding, the registry of devices (inputInfo), the
// per-axis value container, XInput 2 selection masks, the sprite and the
// device property records. Devices belong to one server generation.
#pragma once

#include <cstdint>

#include <X11/X.h>
#include <X11/extensions/XI.h>

#include "dix.h"
#include "eventstr.h"
#include "input.h"
#include <X11/Xproto.h>
#include "privates.h"
#include "regionstr.h"
#include "scrnintstr.h"
#include "window.h"

typedef struct _Cursor *CursorPtr;
typedef struct _GrabRec *GrabPtr;
typedef struct _SyncCounter SyncCounter;
typedef struct _XkbSrvInfo *XkbSrvInfoPtr;
typedef struct _XkbSrvLedInfo *XkbSrvLedInfoPtr;
typedef struct _TouchPointInfo *TouchPointInfoPtr;
typedef struct _DDXTouchPointInfo *DDXTouchPointInfoPtr;

// Ids 0 and 1 name all devices and all master devices; real devices 2..39.

#define EMASKSIZE (MAXDEVICES + 2)

// Device procedure requests.
#define DEVPROC_INIT  0
#define DEVPROC_ON    1
#define DEVPROC_OFF   2
#define DEVPROC_CLOSE 3
#define DEVPROC_ABORT 4

// Device types.
#define DEVTYPE_MASTER_PTR 1
#define DEVTYPE_MASTER_KBD 2
#define DEVTYPE_SLAVE      3

// Selectors of GetMaster.
#define PICK_MASTER_PTR      1
#define PICK_MASTER_KBD      2
#define PICK_ATTACHED_MASTER 4
#define PICK_KBD_OR_FLOATING 5
#define PICK_PTR_OR_FLOATING 6

// Up to 36 axis values with a presence bit per axis.
struct _ValuatorMask {
    int8_t last_bit;  // highest axis present, -1 when empty
    uint8_t mask[VALUATOR_MASK_BYTES];
    double valuators[MAX_VALUATORS];
};

// Per-device XInput 2 event masks: one allocation holding this header, the
// pointer array and the byte masks.
struct _XI2Mask {
    unsigned char **masks;
    size_t nmasks;
    size_t mask_size;
};

// ---- device properties (records; the requests belong to the input extension) ----

typedef struct _XIPropertyValue {
    Atom type;
    short format;  // 8, 16 or 32
    long size;     // items
    void *data;
} XIPropertyValueRec, *XIPropertyValuePtr;

typedef struct _XIProperty {
    struct _XIProperty *next;
    Atom propertyName;
    Bool deletable;
    XIPropertyValueRec value;
} XIPropertyRec, *XIPropertyPtr;

typedef int (*XISetPropertyProcPtr)(DeviceIntPtr dev, Atom property, XIPropertyValuePtr prop,
                                    BOOL checkonly);
typedef int (*XIGetPropertyProcPtr)(DeviceIntPtr dev, Atom property);
typedef int (*XIDeletePropertyProcPtr)(DeviceIntPtr dev, Atom property);

typedef struct _XIPropertyHandler {
    struct _XIPropertyHandler *next;
    long id;
    XISetPropertyProcPtr SetProperty;
    XIGetPropertyProcPtr GetProperty;
    XIDeletePropertyProcPtr DeleteProperty;
} XIPropertyHandler, *XIPropertyHandlerPtr;

// ---- touch points (server side and device side) ----------------------------------

typedef struct _DDXTouchPointInfo {
    uint32_t client_id;
    Bool active;
    uint32_t ddx_id;
    Bool emulate_pointer;
    ValuatorMask *valuators;
} DDXTouchPointInfoRec;

// ---- class records -----------------------------------------------------------

typedef struct _KeySymsRec {
    KeySym *map;
    KeyCode minKeyCode, maxKeyCode;
    int mapWidth;
} KeySymsRec, *KeySymsPtr;

typedef struct _KeyClassRec {
    int sourceid;
    CARD8 down[DOWN_LENGTH];      // keys down as processing saw them
    CARD8 postdown[DOWN_LENGTH];  // keys down as generated
    int modifierKeyCount[8];
    XkbSrvInfoPtr xkbInfo;  // keyboard-extension state; none until that layer sets it
} KeyClassRec, *KeyClassPtr;

typedef struct _AxisInfo {
    int resolution;
    int min_resolution;
    int max_resolution;
    int min_value;  // min >= max: the axis has no range
    int max_value;
    Atom label;
    CARD8 mode;  // Absolute or Relative, with OutOfProximity
    ScrollInfo scroll;
} AxisInfo, *AxisInfoPtr;

typedef void (*PointerAccelSchemeProc)(DeviceIntPtr dev, ValuatorMask *vals, CARD32 evtime);
typedef void (*DeviceCallbackProc)(DeviceIntPtr dev);
struct _ValuatorAccelerationRec;
typedef Bool (*PointerAccelSchemeInitProc)(DeviceIntPtr dev,
                                           struct _ValuatorAccelerationRec *protoScheme);

typedef struct _ValuatorAccelerationRec {
    int number;  // 0 none, 1 predictable, 2 lightweight
    PointerAccelSchemeProc AccelSchemeProc;
    void *accelData;
    PointerAccelSchemeInitProc AccelInitProc;
    DeviceCallbackProc AccelCleanupProc;
} ValuatorAccelerationRec, *ValuatorAccelerationPtr;

// One block: the class, then numAxes values, then numAxes axis records.
typedef struct _ValuatorClassRec {
    int sourceid;
    int numMotionEvents;
    int first_motion;
    int last_motion;
    void *motion;  // history ring (see GetMotionHistory)
    WindowPtr motionHintWindow;
    AxisInfoPtr axes;
    unsigned short numAxes;
    double *axisVal;
    ValuatorAccelerationRec accelScheme;
    int h_scroll_axis;  // -1 when none
    int v_scroll_axis;
} ValuatorClassRec, *ValuatorClassPtr;

typedef struct _ButtonClassRec {
    int sourceid;
    CARD8 numButtons;
    CARD8 buttonsDown;  // physical buttons down
    unsigned short state;
    Mask motionMask;
    CARD8 down[DOWN_LENGTH];
    CARD8 postdown[DOWN_LENGTH];
    CARD8 map[MAP_LENGTH];  // physical -> logical; entry 0 unused
    void *xkb_acts;
    Atom labels[MAX_BUTTONS];
} ButtonClassRec, *ButtonClassPtr;

typedef struct _FocusClassRec {
    int sourceid;
    WindowPtr win;  // or None 0, PointerRoot 1, FollowKeyboard 3
    int revert;
    TimeStamp time;
    WindowPtr *trace;
    int traceSize;
    int traceGood;
} FocusClassRec, *FocusClassPtr;

typedef struct _ProximityClassRec {
    int sourceid;
    char in_proximity;
} ProximityClassRec, *ProximityClassPtr;

typedef struct _TouchClassRec {
    int sourceid;
    TouchPointInfoPtr touches;
    unsigned short num_touches;
    unsigned short max_touches;
    CARD8 mode;  // XIDirectTouch 1 or XIDependentTouch 2
    CARD8 buttonsDown;
    unsigned short state;
    Mask motionMask;
} TouchClassRec, *TouchClassPtr;

typedef struct {
    int resolution, min_value, max_value, integer_displayed;
    unsigned char id;
} IntegerCtrl;

typedef struct {
    int max_symbols, num_symbols_supported, num_symbols_displayed;
    KeySym *symbols_supported;
    KeySym *symbols_displayed;
    unsigned char id;
} StringCtrl;

typedef struct {
    int percent, pitch, duration;
    unsigned char id;
} BellCtrl;

typedef struct {
    Leds led_values;
    Mask led_mask;
    unsigned char id;
} LedCtrl;

typedef void (*BellProcPtr)(int percent, DeviceIntPtr device, void *ctrl, int feedbackClass);
typedef void (*KbdCtrlProcPtr)(DeviceIntPtr device, KeybdCtrl *ctrl);
typedef void (*PtrCtrlProcPtr)(DeviceIntPtr device, PtrCtrl *ctrl);
typedef void (*IntegerCtrlProcPtr)(DeviceIntPtr device, IntegerCtrl *ctrl);
typedef void (*StringCtrlProcPtr)(DeviceIntPtr device, StringCtrl *ctrl);
typedef void (*BellCtrlProcPtr)(DeviceIntPtr device, BellCtrl *ctrl);
typedef void (*LedCtrlProcPtr)(DeviceIntPtr device, LedCtrl *ctrl);

typedef struct _KbdFeedbackClassRec {
    BellProcPtr BellProc;
    KbdCtrlProcPtr CtrlProc;
    KeybdCtrl ctrl;
    struct _KbdFeedbackClassRec *next;
    XkbSrvLedInfoPtr xkb_sli;
} KbdFeedbackClassRec, *KbdFeedbackPtr;

typedef struct _PtrFeedbackClassRec {
    PtrCtrlProcPtr CtrlProc;
    PtrCtrl ctrl;
    struct _PtrFeedbackClassRec *next;
} PtrFeedbackClassRec, *PtrFeedbackPtr;

typedef struct _IntegerFeedbackClassRec {
    IntegerCtrlProcPtr CtrlProc;
    IntegerCtrl ctrl;
    struct _IntegerFeedbackClassRec *next;
} IntegerFeedbackClassRec, *IntegerFeedbackPtr;

typedef struct _StringFeedbackClassRec {
    StringCtrlProcPtr CtrlProc;
    StringCtrl ctrl;
    struct _StringFeedbackClassRec *next;
} StringFeedbackClassRec, *StringFeedbackPtr;

typedef struct _BellFeedbackClassRec {
    BellProcPtr BellProc;
    BellCtrlProcPtr CtrlProc;
    BellCtrl ctrl;
    struct _BellFeedbackClassRec *next;
} BellFeedbackClassRec, *BellFeedbackPtr;

typedef struct _LedFeedbackClassRec {
    LedCtrlProcPtr CtrlProc;
    LedCtrl ctrl;
    struct _LedFeedbackClassRec *next;
    XkbSrvLedInfoPtr xkb_sli;
} LedFeedbackClassRec, *LedFeedbackPtr;

// The feedback with the given id in one of a device's feedback lists, or
// nullptr.
template <class T>
T *FindFeedback(T *list, int id)
{
    while (list && list->ctrl.id != id)
        list = list->next;
    return list;
}

// The volume of a bell rung at percent (-100..100) of its base volume.
inline int BellVolume(int base, int percent)
{
    return percent >= 0 ? base - base * percent / 100 + percent : base + base * percent / 100;
}

// The twelve class pointers; the same layout stands in the device record.
typedef struct _ClassesRec {
    KeyClassPtr key;
    ValuatorClassPtr valuator;
    TouchClassPtr touch;
    ButtonClassPtr button;
    FocusClassPtr focus;
    ProximityClassPtr proximity;
    KbdFeedbackPtr kbdfeed;
    PtrFeedbackPtr ptrfeed;
    IntegerFeedbackPtr intfeed;
    StringFeedbackPtr stringfeed;
    BellFeedbackPtr bell;
    LedFeedbackPtr leds;
} ClassesRec, *ClassesPtr;

// ---- sprite ----------------------------------------------------------------------

typedef struct {
    int x, y;
    ScreenPtr pScreen;
} HotSpot;

// The pointer sprite: owned by a master pointer (or a floating slave) and
// shared with its paired keyboard and attached slaves; freed by its owner.
typedef struct _SpriteRec {
    CursorPtr current;  // one reference held
    BoxRec hotLimits;
    Bool confined;
    RegionPtr hotShape;
    BoxRec physLimits;
    WindowPtr win;  // window under the hot spot
    HotSpot hot;
    HotSpot hotPhys;
    ScreenPtr screen;
    RegionRec Reg1, Reg2;
    WindowPtr windows[MAXSCREENS];
    WindowPtr confineWin;
    WindowPtr *spriteTrace;  // root (index 0) down to the deepest window
    int spriteTraceSize;
    int spriteTraceGood;
    ScreenPtr pEnqueueScreen;
    ScreenPtr pDequeueScreen;
} SpriteRec, *SpritePtr;

// ---- touch records (server side) -------------------------------------------------

// Event level of a grab or selection.
enum InputLevel {
    CORE = 1,
    XI = 2,
    XI2 = 3
};

enum TouchListenerType {
    LISTENER_GRAB = 0,            // grab that receives touch events
    LISTENER_POINTER_GRAB = 1,    // grab that receives emulated pointer events
    LISTENER_REGULAR = 2,         // selection that receives touch events
    LISTENER_POINTER_REGULAR = 3  // selection that receives emulated pointer events
};

enum TouchListenerState {
    LISTENER_AWAITING_BEGIN = 0,
    LISTENER_AWAITING_OWNER = 1,
    LISTENER_EARLY_ACCEPT = 2,
    LISTENER_IS_OWNER = 3,
    LISTENER_HAS_ACCEPTED = 4,
    LISTENER_HAS_END = 5
};

// A grab or selection that may receive a touch sequence. A grab listener
// owns its own copy of the grab, so that an ungrab cannot leave it dangling.
typedef struct _TouchListener {
    XID listener;       // the grab's, selecting client record's or window's id
    int resource_type;  // RESTYPE_NONE for grabs
    enum TouchListenerType type;
    enum TouchListenerState state;
    enum InputLevel level;
    WindowPtr window;
    GrabPtr grab;
} TouchListener;

// One active touch sequence of a touch class. Listeners (the owner first)
// and history live from the touch's begin to its end; the window trace and
// valuator mask live as long as the record.
typedef struct _TouchPointInfo {
    uint32_t client_id;  // -1 after initialisation, 0 after the touch ends
    int sourceid;
    Bool active;
    Bool pending_finish;  // the end waits until ownership is settled
    SpriteRec sprite;     // only the window trace and screens are used
    ValuatorMask *valuators;
    TouchListener *listeners;  // room for sprite.spriteTraceGood + 2
    int num_listeners;
    int num_grabs;
    Bool emulate_pointer;
    DeviceEvent *history;  // begin and updates for replay, or NULL
    size_t history_elements;
    size_t history_size;
} TouchPointInfoRec;

typedef struct _SpriteInfoRec {
    SpritePtr sprite;
    Bool spriteOwner;
    DeviceIntPtr paired;
    struct {
        CursorPtr pCursor;
        ScreenPtr pScreen;
        int elt;
        CARD32 time;
    } anim;
} SpriteInfoRec, *SpriteInfoPtr;

// ---- the device record ----------------------------------------------------------

typedef void (*ProcessInputProc)(InternalEvent *event, DeviceIntPtr device);
typedef int (*DeviceProc)(DeviceIntPtr device, int what);
typedef Bool (*DeviceUnwrapProc)(DeviceIntPtr device, void *proc, void *data);

// The public head: the owner's data and the processing procedures.
typedef struct _DeviceRec {
    void *devicePrivate;
    ProcessInputProc processInputProc;  // the enqueue procedure while frozen
    ProcessInputProc realInputProc;     // restored on thaw
    ProcessInputProc enqueueInputProc;
    Bool on;
} DeviceRec, *DevicePtr;

typedef struct _GrabInfoRec {
    TimeStamp grabTime;
    Bool fromPassiveGrab;
    Bool implicitGrab;
    GrabPtr unused;
    GrabPtr grab;
    CARD8 activatingKey;
    void (*ActivateGrab)(DeviceIntPtr device, GrabPtr grab, TimeStamp time, Bool autoGrab);
    void (*DeactivateGrab)(DeviceIntPtr device);
    struct {
        Bool frozen;
        int state;
        GrabPtr other;
        DeviceEvent *event;  // the event that froze the device
    } sync;
} GrabInfoRec, *GrabInfoPtr;

typedef struct _DeviceIntRec {
    DeviceRec public_;  // the public head ("public" is a C++ keyword)
    DeviceIntPtr next;
    Bool startup;
    DeviceProc deviceProc;
    Bool inited;
    Bool enabled;
    Bool coreEvents;
    GrabInfoRec deviceGrab;
    int type;
    Atom xinput_type;
    char *name;
    int id;
    KeyClassPtr key;
    ValuatorClassPtr valuator;
    TouchClassPtr touch;
    ButtonClassPtr button;
    FocusClassPtr focus;
    ProximityClassPtr proximity;
    KbdFeedbackPtr kbdfeed;
    PtrFeedbackPtr ptrfeed;
    IntegerFeedbackPtr intfeed;
    StringFeedbackPtr stringfeed;
    BellFeedbackPtr bell;
    LedFeedbackPtr leds;
    void *xkb_interest;
    char *config_info;
    ClassesPtr unused_classes;
    int saved_master_id;
    PrivateRec *devPrivates;
    DeviceUnwrapProc unwrapProc;
    SpriteInfoPtr spriteInfo;  // in the same block, right behind the record
    DeviceIntPtr master;       // attached slaves only
    DeviceIntPtr lastSlave;    // masters: the slave of the last event
    struct {
        double valuators[MAX_VALUATORS];
        int numValuators;
        DeviceIntPtr slave;
        ValuatorMask *scroll;
        int num_touches;
        DDXTouchPointInfoPtr touches;
    } last;
    struct {
        XIPropertyPtr properties;
        XIPropertyHandlerPtr handlers;
    } properties;
    double relative_transform[9];   // row-major 3x3
    double scale_and_transform[9];  // row-major 3x3
    int xtest_master_id;
    SyncCounter *idle_counter;
} DeviceIntRec;

// The registry of devices of this generation.
typedef struct {
    int numDevices;
    DeviceIntPtr devices;      // enabled
    DeviceIntPtr off_devices;  // disabled
    DeviceIntPtr keyboard;     // the virtual core pair
    DeviceIntPtr pointer;
    DeviceIntPtr all_devices;  // pseudo devices for ids 0 and 1
    DeviceIntPtr all_master_devices;
} InputInfo;

extern InputInfo inputInfo;

static inline Bool IsMaster(DeviceIntPtr dev)
{
    return dev->type == DEVTYPE_MASTER_PTR || dev->type == DEVTYPE_MASTER_KBD;
}
Bool IsFloating(DeviceIntPtr dev);
Bool IsPointerDevice(DeviceIntPtr dev);
Bool IsKeyboardDevice(DeviceIntPtr dev);

// ---- device classes (dix/devices.cpp) ----

extern BellCtrl defaultBellControl;
extern LedCtrl defaultLedControl;
extern IntegerCtrl defaultIntegerControl;

Bool InitButtonClassDeviceStruct(DeviceIntPtr dev, int numButtons, Atom *labels, CARD8 *map);
ValuatorClassPtr AllocValuatorClass(ValuatorClassPtr src, int numAxes);
Bool InitValuatorClassDeviceStruct(DeviceIntPtr dev, int numAxes, Atom *labels, int numMotionEvents,
                                   int mode);
Bool InitPointerAccelerationScheme(DeviceIntPtr dev, int scheme);
Bool InitFocusClassDeviceStruct(DeviceIntPtr dev);
Bool InitPtrFeedbackClassDeviceStruct(DeviceIntPtr dev, PtrCtrlProcPtr controlProc);
Bool InitIntegerFeedbackClassDeviceStruct(DeviceIntPtr dev, IntegerCtrlProcPtr controlProc);
Bool InitStringFeedbackClassDeviceStruct(DeviceIntPtr dev, StringCtrlProcPtr controlProc,
                                         int max_symbols, int num_symbols_supported,
                                         KeySym *symbols);
Bool InitBellFeedbackClassDeviceStruct(DeviceIntPtr dev, BellProcPtr bellProc,
                                       BellCtrlProcPtr controlProc);
Bool InitLedFeedbackClassDeviceStruct(DeviceIntPtr dev, LedCtrlProcPtr controlProc);
Bool InitPointerDeviceStruct(DeviceIntPtr dev, CARD8 *map, int numButtons, Atom *btn_labels,
                             PtrCtrlProcPtr controlProc, int numMotionEvents, int numAxes,
                             Atom *axes_labels);
Bool InitTouchClassDeviceStruct(DeviceIntPtr device, unsigned int max_touches, unsigned int mode,
                                unsigned int num_axes);
void FreeAllDeviceClasses(ClassesPtr classes);
Bool SetKeySymsMap(KeySymsPtr dst, KeySymsPtr src);
// Sets one axis's label, range, resolutions and mode and clears its scroll
// set-up; FALSE for a bad axis.
Bool InitValuatorAxisStruct(DeviceIntPtr dev, int axnum, Atom label, int minval, int maxval,
                            int resolution, int min_res, int max_res, int mode);
Bool InitProximityClassDeviceStruct(DeviceIntPtr dev);
Bool SetScrollValuator(DeviceIntPtr dev, int axnum, int type, double increment, int flags);
int DeviceSetProperty(DeviceIntPtr dev, Atom property, XIPropertyValuePtr prop, BOOL checkonly);

// ---- event generation (dix/getevents.cpp) ----

#define EVGEN_RELATIVE       0x02
#define EVGEN_ABSOLUTE       0x04
#define EVGEN_ACCELERATE     0x08
#define EVGEN_SCREEN_COORDS  0x10
#define EVGEN_NO_RAW         0x20
#define EVGEN_EMULATED       0x40
#define EVGEN_DESKTOP_COORDS 0x80

#define STATE_PROCESSED 1
#define STATE_POSTED    2

extern InternalEvent *InputEventList;

int GetMaximumEventsNum(void);
InternalEvent *InitEventList(int num_events);
void FreeEventList(InternalEvent *list, int num_events);
int GetPointerEvents(InternalEvent *events, DeviceIntPtr pDev, int type, int buttons, int flags,
                     const ValuatorMask *mask_in);
int GetKeyboardEvents(InternalEvent *events, DeviceIntPtr pDev, int type, int key_code,
                      const ValuatorMask *mask_in);
int GetProximityEvents(InternalEvent *events, DeviceIntPtr pDev, int type,
                       const ValuatorMask *mask_in);
int GetTouchEvents(InternalEvent *events, DeviceIntPtr dev, uint32_t ddx_touchid, uint16_t type,
                   uint32_t flags, const ValuatorMask *mask_in);
int GetTouchOwnershipEvents(InternalEvent *events, DeviceIntPtr pDev, TouchPointInfoPtr ti,
                            uint8_t reason, XID resource, uint32_t flags);
void GetDixTouchEnd(InternalEvent *ievent, DeviceIntPtr dev, TouchPointInfoPtr ti, uint32_t flags);
void QueueTouchEvents(DeviceIntPtr dev, int type, uint32_t ddx_touchid, int flags,
                      const ValuatorMask *mask);
void QueuePointerEvents(DeviceIntPtr pDev, int type, int buttons, int flags,
                        const ValuatorMask *mask);
void QueueKeyboardEvents(DeviceIntPtr pDev, int type, int key_code, const ValuatorMask *mask);
void QueueProximityEvents(DeviceIntPtr pDev, int type, const ValuatorMask *mask);
void PostSyntheticMotion(DeviceIntPtr pDev, int x, int y, int screen, unsigned long time);
InternalEvent *UpdateFromMaster(InternalEvent *events, DeviceIntPtr dev, int type, int *num_events);
void CreateClassesChangedEvent(InternalEvent *event, DeviceIntPtr master, DeviceIntPtr slave,
                               int flags);
void set_button_down(DeviceIntPtr pDev, int button, int type);
void set_button_up(DeviceIntPtr pDev, int button, int type);
Bool button_is_down(DeviceIntPtr pDev, int button, int type);
void set_key_down(DeviceIntPtr pDev, int key_code, int type);
void set_key_up(DeviceIntPtr pDev, int key_code, int type);
Bool key_is_down(DeviceIntPtr pDev, int key_code, int type);
int GetMotionHistorySize(void);
void AllocateMotionHistory(DeviceIntPtr pDev);
int GetMotionHistory(DeviceIntPtr pDev, xTimecoord **buff, unsigned long start, unsigned long stop,
                     ScreenPtr pScreen, BOOL core);
double rescaleValuatorAxis(double coord, AxisInfoPtr from, AxisInfoPtr to, double defmin,
                           double defmax);

// ---- event queue (mi/mieq.cpp) ----

typedef void (*mieqHandler)(int screen, InternalEvent *event, DeviceIntPtr dev);
void mieqEnqueue(DeviceIntPtr pDev, InternalEvent *e);
void mieqSwitchScreen(DeviceIntPtr pDev, ScreenPtr pScreen, Bool set_dequeue_screen);
void mieqSetHandler(int event, mieqHandler handler);
void mieqProcessDeviceEvent(DeviceIntPtr dev, InternalEvent *event, ScreenPtr screen);
DeviceIntPtr CopyGetMasterEvent(DeviceIntPtr sdev, InternalEvent *original, InternalEvent *copy);
// Slots in use and slot count of the queue.
size_t mieqNumEnqueued(void);
size_t mieqQueueSize(void);
Bool mieqGrowQueue(size_t new_nevents);

// ---- sprite (dix/events.cpp) ----

void InitializeSprite(DeviceIntPtr pDev, WindowPtr pWin);
void FreeSprite(DeviceIntPtr dev);
WindowPtr GetCurrentRootWindow(DeviceIntPtr dev);
void NewCurrentScreen(DeviceIntPtr pDev, ScreenPtr newScreen, int x, int y);
void UpdateSpriteForScreen(DeviceIntPtr pDev, ScreenPtr pScreen);
Bool PointerConfinedToScreen(DeviceIntPtr pDev);
void EnterWindow(DeviceIntPtr dev, WindowPtr win, int mode);
void LeaveWindow(DeviceIntPtr dev);
void SetFocusOut(DeviceIntPtr dev);
void ConfineCursorToWindow(DeviceIntPtr pDev, WindowPtr pWin, Bool generateEvents,
                           Bool confineToScreen);
void CheckVirtualMotion(DeviceIntPtr pDev, InternalEvent *qe, ScreenPtr *qeScreen, WindowPtr pWin);
WindowPtr XYToWindow(SpritePtr pSprite, int x, int y);
Bool CheckMotion(DeviceEvent *ev, DeviceIntPtr pDev);
void PostNewCursor(DeviceIntPtr pDev);
Bool IsParent(WindowPtr a, WindowPtr b);
WindowPtr GetSpriteWindow(DeviceIntPtr dev);
CursorPtr GetSpriteCursor(DeviceIntPtr dev);
void GetSpritePosition(DeviceIntPtr dev, int *px, int *py);
Bool BorderSizeNotEmpty(DeviceIntPtr pDev, WindowPtr pWin);
void ScreenRestructured(ScreenPtr pScreen);
// Multi-screen aggregation (XINERAMA): the sprite's positions are relative
// to screen 0's origin in the combined desktop. The screen the cursor is on
// (0 without aggregation); placing the cursor at a desktop point, moving the
// sprite to the screen that shows it; and, after the desktop's origin moved
// by (xoff, yoff), every sprite shifted and confined again.
int XineramaGetCursorScreen(DeviceIntPtr dev);
Bool XineramaSetCursorPosition(DeviceIntPtr pDev, int x, int y, Bool generateEvent);
void ReinitializeRootWindow(WindowPtr win, int xoff, int yoff);

// ---- input-extension selections on a window (kept by the input extension) ----

// One client's XInput 1 and XInput 2 selections on a window; a resource of
// that client, freed with it or with the window.
typedef struct _InputClients {
    struct _InputClients *next;
    XID resource;
    Mask mask[EMASKSIZE];
    XI2Mask *xi2mask;
} InputClients, *InputClientsPtr;

// The union of a window's input-extension selections, per device id.
typedef struct _OtherInputMasks {
    Mask deliverableEvents[EMASKSIZE];
    Mask inputEvents[EMASKSIZE];
    Mask dontPropagateMask[EMASKSIZE];
    InputClientsPtr inputClients;
    XI2Mask *xi2mask;
} OtherInputMasks;
