// Entry points of DIX layers that are not built yet, in their least form:
// just enough for a server generation to start, dispatch and tear down.
// Each one is replaced when its layer lands: XINERAMA, MIT-SHM's renderer
// hook, and the neighbours of the input core (the input and keyboard
// extensions, SYNC idle counters, grabs, crossing events,
// touch bookkeeping).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <X11/Xproto.h>
// The font library's header is C and names a field "private"; its list of
// the old library's server callbacks is left out.
#define _FONTPROTO_H
#define private fpePrivate
extern "C" {
#include <X11/fonts/fontstruct.h>
}
#undef private

#include "dixstruct.h"
#include "extnsionst.h"
#include "input.h"
#include "opaque.h"
#include "os.h"
#include "privates.h"
#include "resource.h"
#include "scrnintstr.h"
#include "unbuilt.h"
#include "exglobals.h"
#include "Xi/xibarriers.h"
#include "Xi/xidispatch.h"
#include "pixmapstr.h"
#include "gcstruct.h"
#include "colormapst.h"
#include "dixaccess.h"
#include "fb/fb.h"
#include "mi/mi.h"
#include "regionstr.h"
#include "window.h"
#include "windowstr.h"
#include "xace.h"
#include "Xext/shmint.h"
#include "inpututils.h"
#include "atom.h"
#include <X11/Xatom.h>
#include <X11/extensions/XI2.h>

// ---- XINERAMA -----------------------------------------------------------------------------

void PanoramiXConsolidate(void) {}
Bool PanoramiXCreateConnectionBlock(void) { return CreateConnectionBlock(); }

// ---- MIT-SHM ----------------------------------------------------------------------------------

// MIT-SHM is not built yet: there are no shared-memory pixmap functions to
// register.
void ShmRegisterFbFuncs(ScreenPtr) {}

// ---- input-core neighbours ------------------------------------------------------------------
//
// The input extension is not registered yet: it has no error or event codes,
// processing updates only the device state it will keep, and no window can
// select hierarchy or presence events. Device properties are kept as records
// with their handlers; their requests come with the extension.



// No pointer barriers exist yet: every move is allowed.
void input_constrain_cursor(DeviceIntPtr, ScreenPtr, int, int, int dest_x, int dest_y, int *out_x,
                            int *out_y, int *, InternalEvent *)
{
    *out_x = dest_x;
    *out_y = dest_y;
}

// A device that goes takes its clients' interest records with it.
void XkbRemoveResourceClient(DeviceIntPtr dev)
{
    while (auto *i = static_cast<XkbInterestPtr>(dev->xkb_interest)) {
        FreeResource(i->resource, RT_NONE);
        if (dev->xkb_interest == i) {
            dev->xkb_interest = i->next;
            free(i);
        }
    }
}

// SYNC has no idle counters yet.
SyncCounter *SyncInitDeviceIdleTime(DeviceIntPtr) { return nullptr; }
void SyncRemoveDeviceIdleTime(SyncCounter *) {}

// No grab can be made yet: nothing freezes a device, so nothing is stored.

// The client's pointer, else the first enabled master pointer.

// Nothing is released until the core device requests exist.

// Crossing and focus events are not built yet: the pointer moves between
// windows without enter, leave or focus events.

Bool CursorVisible = FALSE;

// Least form for barrier delivery: ProcessBarrierEvent. No barrier exists,
// so these events have no listener.
void ProcessBarrierEvent(InternalEvent *, DeviceIntPtr) {}



// Least forms for Xi/xibarriers: XIBarrierInit, XIBarrierReset. No screen
// holds barriers yet.
int XIBarrierInit(void) { return TRUE; }
void XIBarrierReset(void) {}

// Least forms for Xi/xibarriers: XIBarrierNewMasterDevice,
// XIBarrierRemoveMasterDevice. With no barriers there are no per-master
// barrier records to add or drop.
void XIBarrierNewMasterDevice(ClientPtr, int) {}
void XIBarrierRemoveMasterDevice(ClientPtr, int) {}
