// Entry points of DIX layers that are not built yet (the screen saver,
// XINERAMA, save sets), in their least form in unbuilt.cpp.
// Each declaration moves to its layer's header when that layer lands.
#pragma once

#include "dix.h"
#include "pixmap.h"
#include "scrnintstr.h"
#include "window.h"

#include <X11/Xproto.h>

typedef struct _Cursor *CursorPtr;

// XINERAMA.
void PanoramiXConsolidate(void);
Bool PanoramiXCreateConnectionBlock(void);

// ---- input-core neighbours: the input extension, the keyboard extension,
// XTEST, SYNC's idle counters, grabs, crossing events and the core device
// requests, as far as the device, generation and queue code needs them ----

#include "xkbsrv.h"

#include "inputstr.h"
#include "dixevents.h"

// Input extension: event processing.
#include "Xi/exevents.h"
// Input extension: device properties.
#include "Xi/xiproperty.h"
// Pointer barriers: the allowed position of a relative move.
void input_constrain_cursor(DeviceIntPtr dev, ScreenPtr screen, int current_x, int current_y,
                            int dest_x, int dest_y, int *out_x, int *out_y, int *nevents,
                            InternalEvent *events);

// Keyboard extension.
void XkbRemoveResourceClient(DeviceIntPtr dev);
void XkbFreeSrvLedInfo(XkbSrvLedInfoPtr sli);

// SYNC idle-time counters of devices.
SyncCounter *SyncInitDeviceIdleTime(DeviceIntPtr dev);
void SyncRemoveDeviceIdleTime(SyncCounter *counter);


// Cursor visibility kept by the XFIXES cursor layer: no cursor shows until
// a client sets one, nor ever under -nocursor.
extern Bool CursorVisible;

// Least forms for xkb events and LEDs: XkbSendNamesNotify, XkbSendCompatMapNotify,
// XkbSendExtensionDeviceNotify, XkbAllocSrvLedInfo, XkbFindSrvLedInfo,
// XkbApplyLedNameChanges, XkbApplyLedMapChanges, XkbApplyLedStateChanges,
// XkbFlushLedEvents.
#include <X11/extensions/XKBproto.h>
void XkbSendNamesNotify(DeviceIntPtr kbd, xkbNamesNotify *ev);
void XkbSendCompatMapNotify(DeviceIntPtr kbd, xkbCompatMapNotify *ev);
void XkbSendExtensionDeviceNotify(DeviceIntPtr dev, ClientPtr client, xkbExtensionDeviceNotify *ev);
#define XkbSLI_IsDefault   (1L << 0)
#define XkbSLI_HasOwnState (1L << 1)
typedef struct _XkbSrvLedInfo {
    CARD16 flags;
    CARD16 class_;
    CARD16 id;
    union {
        KbdFeedbackPtr kf;
        LedFeedbackPtr lf;
    } fb;
    CARD32 physIndicators;
    CARD32 autoState;
    CARD32 explicitState;
    CARD32 effectiveState;
    CARD32 mapsPresent;
    CARD32 namesPresent;
    XkbIndicatorMapPtr maps;
    Atom *names;
    CARD32 usesBase;
    CARD32 usesLatched;
    CARD32 usesLocked;
    CARD32 usesEffective;
    CARD32 usesCompat;
    CARD32 usesControls;
    CARD32 usedComponents;
} XkbSrvLedInfoRec;
XkbSrvLedInfoPtr XkbAllocSrvLedInfo(DeviceIntPtr dev, KbdFeedbackPtr kf, LedFeedbackPtr lf,
                                    unsigned needed_parts);
XkbSrvLedInfoPtr XkbFindSrvLedInfo(DeviceIntPtr dev, unsigned ledClass, unsigned ledId,
                                   unsigned needed_parts);
void XkbFlushLedEvents(DeviceIntPtr dev, DeviceIntPtr kbd, XkbSrvLedInfoPtr sli,
                       xkbExtensionDeviceNotify *ed, XkbChangesPtr changes,
                       XkbEventCausePtr cause);
void XkbApplyLedNameChanges(DeviceIntPtr dev, XkbSrvLedInfoPtr sli, unsigned changed_names,
                            xkbExtensionDeviceNotify *ed, XkbChangesPtr changes,
                            XkbEventCausePtr cause);
void XkbApplyLedMapChanges(DeviceIntPtr dev, XkbSrvLedInfoPtr sli, unsigned changed_maps,
                           xkbExtensionDeviceNotify *ed, XkbChangesPtr changes,
                           XkbEventCausePtr cause);
void XkbApplyLedStateChanges(DeviceIntPtr dev, XkbSrvLedInfoPtr sli, unsigned changed_leds,
                             xkbExtensionDeviceNotify *ed, XkbChangesPtr changes,
                             XkbEventCausePtr cause);

// Least forms for the keyboard extension: XkbCopyDeviceKeymap, XkbCopySrvLedInfo
Bool XkbCopyDeviceKeymap(DeviceIntPtr dst, DeviceIntPtr src);
XkbSrvLedInfoPtr XkbCopySrvLedInfo(DeviceIntPtr from, XkbSrvLedInfoPtr src, KbdFeedbackPtr kf,
                                   LedFeedbackPtr lf);
// Input extension: touch delivery and rejection.
void TouchRejected(DeviceIntPtr sourcedev, TouchPointInfoPtr ti, XID resource,
                   TouchOwnershipEvent *ev);
void DeliverTouchEvents(DeviceIntPtr dev, TouchPointInfoPtr ti, InternalEvent *ev, XID resource);
