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
void XkbFreeSrvLedInfo(XkbSrvLedInfoPtr) {}

// SYNC has no idle counters yet.
SyncCounter *SyncInitDeviceIdleTime(DeviceIntPtr) { return nullptr; }
void SyncRemoveDeviceIdleTime(SyncCounter *) {}

// No grab can be made yet: nothing freezes a device, so nothing is stored.

// The client's pointer, else the first enabled master pointer.

// Nothing is released until the core device requests exist.

// Crossing and focus events are not built yet: the pointer moves between
// windows without enter, leave or focus events.

Bool CursorVisible = FALSE;

// Least forms for barrier delivery: ProcessBarrierEvent. No barrier exists,
// so these events have no listener.
void ProcessBarrierEvent(InternalEvent *, DeviceIntPtr) {}

// Least forms for the keyboard extension: XkbCopyDeviceKeymap,
// XkbCopySrvLedInfo. Keymaps are not copied between devices yet, and no
// feedback carries LED state to copy.
Bool XkbCopyDeviceKeymap(DeviceIntPtr dst, DeviceIntPtr src) { return dst->key && src->key; }
XkbSrvLedInfoPtr XkbCopySrvLedInfo(DeviceIntPtr, XkbSrvLedInfoPtr, KbdFeedbackPtr, LedFeedbackPtr)
{
    return nullptr;
}

// Least forms for xkb: XkbSendMapNotify, XkbSetIndicators, XkbIndicatorsToUpdate,
// XkbUpdateIndicators (and the core MappingNotify part of XkbSendNotification below)
//
// A keymap or modifier-map change gives the core MappingNotify events; LEDs
// are set on the keyboard feedback and follow neither state nor controls.
static bool NotifiesClient(ClientPtr client, DeviceIntPtr kbd)
{
    DeviceIntPtr ptr = PickPointer(client);
    return ptr && (ptr == kbd || GetMaster(ptr, PICK_MASTER_KBD) == kbd);
}

static void SendLegacyMapNotify(DeviceIntPtr kbd, unsigned changed, int first, int num)
{
    bool keys = changed & XkbKeySymsMask;
    bool mods = changed & XkbModifierMapMask;
    if (!keys && !mods)
        return;
    for (int i = 1; i < currentMaxClients; i++) {
        ClientPtr c = clients[i];
        if (!c || c->clientState != ClientStateRunning || !NotifiesClient(c, kbd))
            continue;
        // A keyboard-extension client gets them only when it selected MapNotify for this.
        if ((c->xkbClientFlags & XkbClientInitialized) && !(c->mapNotifyMask & changed))
            continue;
        xEvent ev;
        if (keys) {
            memset(&ev, 0, sizeof(ev));
            ev.u.u.type = MappingNotify;
            ev.u.mappingNotify.request = MappingKeyboard;
            ev.u.mappingNotify.firstKeyCode = (CARD8)std::max(first, (int)c->minKC);
            ev.u.mappingNotify.count =
                first + num - 1 <= c->maxKC ? (CARD8)num : (CARD8)(c->maxKC - c->minKC + 1);
            WriteEventsToClient(c, 1, &ev);
        }
        if (mods) {
            memset(&ev, 0, sizeof(ev));
            ev.u.u.type = MappingNotify;
            ev.u.mappingNotify.request = MappingModifier;
            WriteEventsToClient(c, 1, &ev);
        }
    }
}

void XkbSendMapNotify(DeviceIntPtr kbd, xkbMapNotify *mn)
{
    SendLegacyMapNotify(kbd, mn->changed, mn->firstKeySym, mn->nKeySyms);
}

void XkbSetIndicators(DeviceIntPtr dev, CARD32 affect, CARD32 values, XkbEventCausePtr)
{
    if (!dev->kbdfeed)
        return;
    dev->kbdfeed->ctrl.leds = (dev->kbdfeed->ctrl.leds & ~affect) | (values & affect);
}

// No LED follows keyboard state or controls yet.
unsigned XkbIndicatorsToUpdate(DeviceIntPtr, unsigned long, Bool) { return 0; }
void XkbUpdateIndicators(DeviceIntPtr, CARD32, Bool, XkbChangesPtr, XkbEventCausePtr) {}

// Least forms for the keyboard extension's compat map, indicator, names,
// geometry, keymap-by-name, device-info and component-listing requests:
// ProcXkbGetCompatMap, ProcXkbSetCompatMap, ProcXkbGetIndicatorState,
// ProcXkbGetIndicatorMap, ProcXkbSetIndicatorMap, ProcXkbGetNamedIndicator,
// ProcXkbSetNamedIndicator, ProcXkbGetNames, ProcXkbSetNames, ProcXkbGetGeometry,
// ProcXkbSetGeometry, ProcXkbListComponents, ProcXkbGetKbdByName,
// ProcXkbGetDeviceInfo, ProcXkbSetDeviceInfo
#include "byteorder.h"
#include "xkb/xkbdispatch.h"
int ProcXkbGetCompatMap(ClientPtr) { return BadImplementation; }
int ProcXkbSetCompatMap(ClientPtr) { return BadImplementation; }
int ProcXkbGetIndicatorState(ClientPtr) { return BadImplementation; }
int ProcXkbGetIndicatorMap(ClientPtr) { return BadImplementation; }
int ProcXkbSetIndicatorMap(ClientPtr) { return BadImplementation; }
int ProcXkbGetNamedIndicator(ClientPtr) { return BadImplementation; }
int ProcXkbSetNamedIndicator(ClientPtr) { return BadImplementation; }
int ProcXkbGetNames(ClientPtr) { return BadImplementation; }
int ProcXkbSetNames(ClientPtr) { return BadImplementation; }
int ProcXkbGetGeometry(ClientPtr) { return BadImplementation; }
int ProcXkbSetGeometry(ClientPtr) { return BadImplementation; }
int ProcXkbListComponents(ClientPtr) { return BadImplementation; }
int ProcXkbGetKbdByName(ClientPtr) { return BadImplementation; }
int ProcXkbGetDeviceInfo(ClientPtr) { return BadImplementation; }
int ProcXkbSetDeviceInfo(ClientPtr) { return BadImplementation; }

// Least forms for the keyboard extension's client selection and events:
// XkbFindClientResource, XkbAddClientResource, XkbRemoveResourceClient,
// XkbSendStateNotify, XkbSendControlsNotify, XkbSendNotification,
// XkbSendNewKeyboardNotify, XkbComputeControlsNotify, XkbHandleBell.
// Only StateNotify and ControlsNotify are sent; auto-reset controls are not
// restored.
XkbInterestPtr XkbFindClientResource(DeviceIntPtr dev, ClientPtr client)
{
    for (auto *i = static_cast<XkbInterestPtr>(dev->xkb_interest); i; i = i->next)
        if (i->client == client)
            return i;
    return nullptr;
}
XkbInterestPtr XkbAddClientResource(DeviceIntPtr dev, ClientPtr client, XID id)
{
    if (XkbInterestPtr old = XkbFindClientResource(dev, client))
        return old->resource == id ? old : nullptr;
    auto *i = static_cast<XkbInterestPtr>(calloc(1, sizeof(XkbInterestRec)));
    if (!i)
        return nullptr;
    i->dev = dev;
    i->client = client;
    i->resource = id;
    i->next = static_cast<XkbInterestPtr>(dev->xkb_interest);
    dev->xkb_interest = i;
    return i;
}
int XkbRemoveResourceClient(DeviceIntPtr dev, XID id)
{
    for (auto **p = reinterpret_cast<XkbInterestPtr *>(&dev->xkb_interest); *p; p = &(*p)->next)
        if ((*p)->resource == id) {
            XkbInterestPtr gone = *p;
            *p = gone->next;
            free(gone);
            return 1;
        }
    return 0;
}
static bool XkbLeastRecipient(ClientPtr c)
{
    return c && !c->clientGone && c->requestVector != InitialVector &&
           (c->xkbClientFlags & XkbClientInitialized);
}
void XkbSendStateNotify(DeviceIntPtr kbd, xkbStateNotify *pSN)
{
    if (!kbd->key || !kbd->key->xkbInfo)
        return;
    const XkbStateRec &s = kbd->key->xkbInfo->state;
    pSN->type = (BYTE)XkbEventBase;
    pSN->xkbType = XkbStateNotify;
    pSN->deviceID = (CARD8)kbd->id;
    pSN->mods = s.mods;
    pSN->baseMods = s.base_mods;
    pSN->latchedMods = s.latched_mods;
    pSN->lockedMods = s.locked_mods;
    pSN->group = s.group;
    pSN->baseGroup = s.base_group;
    pSN->latchedGroup = s.latched_group;
    pSN->lockedGroup = s.locked_group;
    pSN->compatState = s.compat_state;
    pSN->grabMods = s.grab_mods;
    pSN->compatGrabMods = s.compat_grab_mods;
    pSN->lookupMods = s.lookup_mods;
    pSN->compatLookupMods = s.compat_lookup_mods;
    pSN->ptrBtnState = s.ptr_buttons;
    pSN->time = GetTimeInMillis();
    for (auto *i = static_cast<XkbInterestPtr>(kbd->xkb_interest); i; i = i->next) {
        if (!XkbLeastRecipient(i->client) || !(i->stateNotifyMask & pSN->changed))
            continue;
        xkbStateNotify ev = *pSN;
        ev.sequenceNumber = (CARD16)i->client->sequence;
        if (i->client->swapped) {
            ev.sequenceNumber = ByteSwap16(ev.sequenceNumber);
            ev.time = ByteSwap32(ev.time);
            ev.baseGroup = (INT16)ByteSwap16((CARD16)ev.baseGroup);
            ev.latchedGroup = (INT16)ByteSwap16((CARD16)ev.latchedGroup);
            ev.changed = ByteSwap16(ev.changed);
            ev.ptrBtnState = ByteSwap16(ev.ptrBtnState);
        }
        WriteToClient(i->client, sizeof(ev), &ev);
    }
}
void XkbSendControlsNotify(DeviceIntPtr kbd, xkbControlsNotify *pCN)
{
    if (!kbd->key || !kbd->key->xkbInfo)
        return;
    XkbControlsPtr ctrls = kbd->key->xkbInfo->desc->ctrls;
    pCN->type = (BYTE)XkbEventBase;
    pCN->xkbType = XkbControlsNotify;
    pCN->deviceID = (CARD8)kbd->id;
    pCN->numGroups = ctrls ? ctrls->num_groups : 0;
    pCN->enabledControls = ctrls ? ctrls->enabled_ctrls : 0;
    pCN->time = GetTimeInMillis();
    for (auto *i = static_cast<XkbInterestPtr>(kbd->xkb_interest); i; i = i->next) {
        if (!XkbLeastRecipient(i->client) || !(i->ctrlsNotifyMask & pCN->changedControls))
            continue;
        xkbControlsNotify ev = *pCN;
        ev.sequenceNumber = (CARD16)i->client->sequence;
        if (i->client->swapped) {
            ev.sequenceNumber = ByteSwap16(ev.sequenceNumber);
            ev.time = ByteSwap32(ev.time);
            ev.changedControls = ByteSwap32(ev.changedControls);
            ev.enabledControls = ByteSwap32(ev.enabledControls);
            ev.enabledControlChanges = ByteSwap32(ev.enabledControlChanges);
        }
        WriteToClient(i->client, sizeof(ev), &ev);
    }
}
void XkbSendNotification(DeviceIntPtr kbd, XkbChangesPtr changes, XkbEventCausePtr cause)
{
    if (changes->state_changes) {
        xkbStateNotify sn{};
        sn.changed = changes->state_changes;
        sn.keycode = cause->kc;
        sn.eventType = cause->event;
        sn.requestMajor = cause->mjr;
        sn.requestMinor = cause->mnr;
        XkbSendStateNotify(kbd, &sn);
    }
    if (changes->ctrls.changed_ctrls || changes->ctrls.enabled_ctrls_changes) {
        xkbControlsNotify cn{};
        cn.changedControls = changes->ctrls.changed_ctrls;
        cn.enabledControlChanges = changes->ctrls.enabled_ctrls_changes;
        cn.keycode = cause->kc;
        cn.eventType = cause->event;
        cn.requestMajor = cause->mjr;
        cn.requestMinor = cause->mnr;
        XkbSendControlsNotify(kbd, &cn);
    }
    if (changes->map.changed)
        SendLegacyMapNotify(kbd, changes->map.changed, changes->map.first_key_sym,
                            changes->map.num_key_syms);
}
void XkbSendNewKeyboardNotify(DeviceIntPtr, xkbNewKeyboardNotify *) {}
Bool XkbComputeControlsNotify(DeviceIntPtr kbd, XkbControlsPtr old, XkbControlsPtr new_,
                              xkbControlsNotify *pCN, Bool forceCtrlProc)
{
    if (!kbd || !kbd->kbdfeed)
        return FALSE;
    CARD32 changed = 0;
    if (old->enabled_ctrls != new_->enabled_ctrls)
        changed |= XkbControlsEnabledMask;
    if (old->repeat_delay != new_->repeat_delay || old->repeat_interval != new_->repeat_interval)
        changed |= XkbRepeatKeysMask;
    if (memcmp(old->per_key_repeat, new_->per_key_repeat, XkbPerKeyBitArraySize))
        changed |= XkbPerKeyRepeatMask;
    if (old->slow_keys_delay != new_->slow_keys_delay)
        changed |= XkbSlowKeysMask;
    if (old->debounce_delay != new_->debounce_delay)
        changed |= XkbBounceKeysMask;
    if (old->mk_delay != new_->mk_delay || old->mk_interval != new_->mk_interval ||
        old->mk_dflt_btn != new_->mk_dflt_btn)
        changed |= XkbMouseKeysMask;
    if (old->mk_time_to_max != new_->mk_time_to_max || old->mk_curve != new_->mk_curve ||
        old->mk_max_speed != new_->mk_max_speed)
        changed |= XkbMouseKeysAccelMask;
    if (old->ax_options != new_->ax_options) {
        changed |= XkbAccessXKeysMask;
        if ((old->ax_options ^ new_->ax_options) & 0xc0)
            changed |= XkbStickyKeysMask;
        if ((old->ax_options ^ new_->ax_options) & 0xf3f)
            changed |= XkbAccessXFeedbackMask;
    }
    if (old->ax_timeout != new_->ax_timeout || old->axt_ctrls_mask != new_->axt_ctrls_mask ||
        old->axt_ctrls_values != new_->axt_ctrls_values ||
        old->axt_opts_mask != new_->axt_opts_mask || old->axt_opts_values != new_->axt_opts_values)
        changed |= XkbAccessXTimeoutMask;
    if (memcmp(&old->internal, &new_->internal, sizeof(XkbModsRec)))
        changed |= XkbInternalModsMask;
    if (memcmp(&old->ignore_lock, &new_->ignore_lock, sizeof(XkbModsRec)))
        changed |= XkbIgnoreLockModsMask;
    kbd->kbdfeed->ctrl.autoRepeat = (new_->enabled_ctrls & XkbRepeatKeysMask) ? TRUE : FALSE;
    if ((changed || forceCtrlProc) && kbd->kbdfeed->CtrlProc)
        kbd->kbdfeed->CtrlProc(kbd, &kbd->kbdfeed->ctrl);
    if ((!changed && old->num_groups == new_->num_groups) || !kbd->xkb_interest)
        return FALSE;
    pCN->changedControls = changed;
    pCN->enabledControls = new_->enabled_ctrls;
    pCN->enabledControlChanges = old->enabled_ctrls ^ new_->enabled_ctrls;
    pCN->numGroups = new_->num_groups;
    return TRUE;
}
void XkbHandleBell(BOOL force, BOOL eventOnly, DeviceIntPtr kbd, CARD8 percent, void *ctrl,
                   CARD8 class_, Atom, WindowPtr, ClientPtr)
{
    if (!kbd->key || !kbd->key->xkbInfo)
        return;
    XkbControlsPtr ctrls = kbd->key->xkbInfo->desc->ctrls;
    bool audible = force || (ctrls && (ctrls->enabled_ctrls & XkbAudibleBellMask));
    if (!eventOnly && audible && kbd->kbdfeed && kbd->kbdfeed->BellProc)
        kbd->kbdfeed->BellProc(percent, kbd, ctrl, class_);
}


// Least forms for Xi/xibarriers: XIBarrierInit, XIBarrierReset. No screen
// holds barriers yet.
int XIBarrierInit(void) { return TRUE; }
void XIBarrierReset(void) {}

// Least forms for the keyboard extension's events: XkbSendActionMessage,
// XkbSendAccessXNotify. No client is sent these events yet.
void XkbSendActionMessage(DeviceIntPtr, xkbActionMessage *) {}
void XkbSendAccessXNotify(DeviceIntPtr, xkbAccessXNotify *) {}

// Least forms for Xi/xibarriers: XIBarrierNewMasterDevice,
// XIBarrierRemoveMasterDevice. With no barriers there are no per-master
// barrier records to add or drop.
void XIBarrierNewMasterDevice(ClientPtr, int) {}
void XIBarrierRemoveMasterDevice(ClientPtr, int) {}
