// Keyboard-extension events: the interest records of clients on devices,
// the senders of every event kind (to the clients that selected it, in each
// client's byte order), the core and input-extension mapping notifications
// that stand in for keymap changes, bells, and the state rewrite of core and
// XInput 1 events written to clients.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <X11/extensions/XIproto.h>

#include "byteorder.h"
#include "dix/neighbours.h"
#include "dixevents.h"
#include "dixstruct.h"
#include "exglobals.h"
#include "xkbsrv.h"

namespace {

XkbInterestPtr Interests(DeviceIntPtr dev)
{
    return static_cast<XkbInterestPtr>(dev->xkb_interest);
}

XkbSrvInfoPtr XkbInfo(DeviceIntPtr dev) { return dev && dev->key ? dev->key->xkbInfo : nullptr; }

template <typename T>
void Swap(T &v)
{
    static_assert(sizeof(T) == 2 || sizeof(T) == 4);
    if constexpr (sizeof(T) == 2)
        v = (T)ByteSwap16((uint16_t)v);
    else
        v = (T)ByteSwap32((uint32_t)v);
}

// Fields every event carries: sequence number and time.
template <typename Ev>
void SwapHead(Ev &ev)
{
    Swap(ev.sequenceNumber);
    Swap(ev.time);
}

// A client that may receive per-device events: connected, past set-up, and
// known to the extension.
bool TakesXkbEvents(ClientPtr c)
{
    return c && !c->clientGone && c->requestVector != InitialVector &&
           (c->xkbClientFlags & XkbClientInitialized);
}

bool RunningClient(ClientPtr c)
{
    return c && !c->clientGone && c->clientState == ClientStateRunning;
}

// Writes ev to one client: its sequence number, the time (taken once per
// event), and the client's byte order on a copy.
template <typename Ev, typename SwapFn>
void WriteXkbEvent(ClientPtr c, Ev *ev, bool *timed, SwapFn swapFields)
{
    if (!*timed) {
        ev->time = GetTimeInMillis();
        *timed = true;
    }
    ev->sequenceNumber = (CARD16)c->sequence;
    Ev out = *ev;
    if (c->swapped) {
        SwapHead(out);
        swapFields(out);
    }
    WriteToClient(c, sizeof(out), &out);
}

// Sends ev to every record of dev's list whose selection `selects` accepts.
template <typename Ev, typename SelectFn, typename SwapFn>
void SendToInterested(DeviceIntPtr dev, int kind, Ev *ev, SelectFn selects, SwapFn swapFields)
{
    if (!dev || !ev)
        return;
    ev->type = (BYTE)XkbEventBase;
    ev->xkbType = (BYTE)kind;
    ev->deviceID = (CARD8)dev->id;
    bool timed = false;
    for (XkbInterestPtr i = Interests(dev); i; i = i->next) {
        if (!TakesXkbEvents(i->client) || !selects(*i))
            continue;
        WriteXkbEvent(i->client, ev, &timed, swapFields);
    }
}

void NoFields(auto &) {}

}  // namespace

// ---- interest records ---------------------------------------------------------------------

XkbInterestPtr XkbFindClientResource(DeviceIntPtr dev, ClientPtr client)
{
    if (!dev)
        return nullptr;
    for (XkbInterestPtr i = Interests(dev); i; i = i->next)
        if (i->client == client)
            return i;
    return nullptr;
}

XkbInterestPtr XkbAddClientResource(DeviceIntPtr dev, ClientPtr client, XID id)
{
    if (!dev)
        return nullptr;
    if (XkbInterestPtr old = XkbFindClientResource(dev, client))
        return old->resource == id ? old : nullptr;
    auto *i = static_cast<XkbInterestPtr>(calloc(1, sizeof(XkbInterestRec)));
    if (!i)
        return nullptr;
    i->dev = dev;
    i->client = client;
    i->resource = id;
    i->next = Interests(dev);
    dev->xkb_interest = i;
    return i;
}

int XkbRemoveResourceClient(DeviceIntPtr dev, XID id)
{
    if (!dev)
        return 0;
    XkbInterestPtr *link = reinterpret_cast<XkbInterestPtr *>(&dev->xkb_interest);
    while (*link && (*link)->resource != id)
        link = &(*link)->next;
    XkbInterestPtr found = *link;
    if (!found)
        return 0;
    *link = found->next;
    CARD32 autoCtrls = found->autoCtrls, autoValues = found->autoCtrlValues;
    ClientPtr client = found->client;
    free(found);
    XkbSrvInfoPtr xkbi = XkbInfo(dev);
    if (autoCtrls && xkbi) {
        XkbEventCauseRec cause = {};
        cause.mjr = (CARD8)XkbReqCode;
        cause.mnr = X_kbPerClientFlags;
        cause.client = client;
        XkbEnableDisableControls(xkbi, autoCtrls, autoValues, nullptr, &cause);
    }
    return 1;
}

// ---- per-device events ----------------------------------------------------------------------

void XkbSendStateNotify(DeviceIntPtr kbd, xkbStateNotify *ev)
{
    XkbSrvInfoPtr xkbi = XkbInfo(kbd);
    if (!xkbi)
        return;
    const XkbStateRec &s = xkbi->state;
    ev->mods = s.mods;
    ev->baseMods = s.base_mods;
    ev->latchedMods = s.latched_mods;
    ev->lockedMods = s.locked_mods;
    ev->group = s.group;
    ev->baseGroup = (INT16)s.base_group;
    ev->latchedGroup = (INT16)s.latched_group;
    ev->lockedGroup = s.locked_group;
    ev->compatState = s.compat_state;
    ev->grabMods = s.grab_mods;
    ev->compatGrabMods = s.compat_grab_mods;
    ev->lookupMods = s.lookup_mods;
    ev->compatLookupMods = s.compat_lookup_mods;
    ev->ptrBtnState = s.ptr_buttons;
    CARD16 changed = ev->changed;
    SendToInterested(
        kbd, XkbStateNotify, ev,
        [changed](const XkbInterestRec &i) { return (i.stateNotifyMask & changed) != 0; },
        [](xkbStateNotify &e) {
            Swap(e.baseGroup);
            Swap(e.latchedGroup);
            Swap(e.ptrBtnState);
            Swap(e.changed);
        });
}

void XkbSendControlsNotify(DeviceIntPtr kbd, xkbControlsNotify *ev)
{
    XkbSrvInfoPtr xkbi = XkbInfo(kbd);
    if (!xkbi || !xkbi->desc->ctrls)
        return;
    ev->numGroups = xkbi->desc->ctrls->num_groups;
    ev->enabledControls = xkbi->desc->ctrls->enabled_ctrls;
    CARD32 changed = ev->changedControls;
    SendToInterested(
        kbd, XkbControlsNotify, ev,
        [changed](const XkbInterestRec &i) { return (i.ctrlsNotifyMask & changed) != 0; },
        [](xkbControlsNotify &e) {
            Swap(e.changedControls);
            Swap(e.enabledControls);
            Swap(e.enabledControlChanges);
        });
}

void XkbSendIndicatorNotify(DeviceIntPtr kbd, int xkbType, xkbIndicatorNotify *ev)
{
    CARD32 changed = ev->changed;
    bool map = xkbType == XkbIndicatorMapNotify;
    SendToInterested(
        kbd, xkbType, ev,
        [changed, map](const XkbInterestRec &i) {
            return ((map ? i.iMapNotifyMask : i.iStateNotifyMask) & changed) != 0;
        },
        [](xkbIndicatorNotify &e) {
            Swap(e.state);
            Swap(e.changed);
        });
}

void XkbSendNamesNotify(DeviceIntPtr kbd, xkbNamesNotify *ev)
{
    CARD16 changed = ev->changed;
    SendToInterested(
        kbd, XkbNamesNotify, ev,
        [changed](const XkbInterestRec &i) { return (i.namesNotifyMask & changed) != 0; },
        [](xkbNamesNotify &e) {
            Swap(e.changed);
            Swap(e.changedVirtualMods);
            Swap(e.changedIndicators);
        });
}

void XkbSendCompatMapNotify(DeviceIntPtr kbd, xkbCompatMapNotify *ev)
{
    SendToInterested(
        kbd, XkbCompatMapNotify, ev,
        [](const XkbInterestRec &i) { return i.compatNotifyMask != 0; },
        [](xkbCompatMapNotify &e) {
            Swap(e.firstSI);
            Swap(e.nSI);
            Swap(e.nTotalSI);
        });
}

void XkbSendActionMessage(DeviceIntPtr kbd, xkbActionMessage *ev)
{
    XkbSrvInfoPtr xkbi = XkbInfo(kbd);
    if (!xkbi)
        return;
    ev->mods = xkbi->state.mods;
    ev->group = xkbi->state.group;
    SendToInterested(
        kbd, XkbActionMessage, ev, [](const XkbInterestRec &i) { return i.actionMessageMask != 0; },
        NoFields<xkbActionMessage>);
}

void XkbSendAccessXNotify(DeviceIntPtr kbd, xkbAccessXNotify *ev)
{
    unsigned bit = 1u << (ev->detail & 0x1f);
    SendToInterested(
        kbd, XkbAccessXNotify, ev,
        [bit](const XkbInterestRec &i) { return (i.accessXNotifyMask & bit) != 0; },
        [](xkbAccessXNotify &e) {
            Swap(e.detail);
            Swap(e.slowKeysDelay);
            Swap(e.debounceDelay);
        });
}

void XkbSendExtensionDeviceNotify(DeviceIntPtr dev, ClientPtr, xkbExtensionDeviceNotify *ev)
{
    if (!dev || !ev)
        return;
    CARD16 reason = ev->reason;
    ev->type = (BYTE)XkbEventBase;
    ev->xkbType = XkbExtensionDeviceNotify;
    ev->deviceID = (CARD8)dev->id;
    bool timed = false;
    for (XkbInterestPtr i = Interests(dev); i; i = i->next) {
        if (!TakesXkbEvents(i->client) || !(i->extDevNotifyMask & reason))
            continue;
        WriteXkbEvent(i->client, ev, &timed, [](xkbExtensionDeviceNotify &e) {
            Swap(e.reason);
            Swap(e.ledClass);
            Swap(e.ledID);
            Swap(e.ledsDefined);
            Swap(e.ledState);
            Swap(e.supported);
            Swap(e.unsupported);
        });
        // Recipients after the first are told every feature is supported.
        ev->supported = XkbXI_AllFeaturesMask;
    }
}

// ---- client-wide events -----------------------------------------------------------------------

void XkbSendMapNotify(DeviceIntPtr kbd, xkbMapNotify *ev)
{
    XkbSrvInfoPtr xkbi = XkbInfo(kbd);
    if (!xkbi)
        return;
    ev->type = (BYTE)XkbEventBase;
    ev->xkbType = XkbMapNotify;
    ev->deviceID = (CARD8)kbd->id;
    ev->minKeyCode = xkbi->desc->min_key_code;
    ev->maxKeyCode = xkbi->desc->max_key_code;
    CARD16 changed = ev->changed;
    bool timed = false;
    for (int i = 1; i < currentMaxClients; i++) {
        ClientPtr c = clients[i];
        if (!RunningClient(c) || !(c->mapNotifyMask & changed))
            continue;
        WriteXkbEvent(c, ev, &timed, [](xkbMapNotify &e) {
            Swap(e.changed);
            Swap(e.virtualMods);
        });
    }
    XkbSendLegacyMapNotify(kbd, XkbMapNotify, changed, ev->firstKeySym, ev->nKeySyms);
}

void XkbSendNewKeyboardNotify(DeviceIntPtr kbd, xkbNewKeyboardNotify *ev)
{
    if (!kbd || !ev)
        return;
    ev->type = (BYTE)XkbEventBase;
    ev->xkbType = XkbNewKeyboardNotify;
    ev->deviceID = (CARD8)kbd->id;
    CARD16 changed = ev->changed;
    bool timed = false;
    for (int i = 1; i < currentMaxClients; i++) {
        ClientPtr c = clients[i];
        if (!RunningClient(c) || !(c->newKeyboardNotifyMask & changed))
            continue;
        WriteXkbEvent(c, ev, &timed, [](xkbNewKeyboardNotify &e) { Swap(e.changed); });
        if (changed & XkbNKN_KeycodesMask) {
            c->minKC = ev->minKeyCode;
            c->maxKC = ev->maxKeyCode;
        }
    }
    XkbSendLegacyMapNotify(kbd, XkbNewKeyboardNotify, changed, ev->minKeyCode,
                           ev->maxKeyCode - ev->minKeyCode + 1);
}

void XkbSendLegacyMapNotify(DeviceIntPtr kbd, CARD16 xkb_event, CARD16 changed, int first_key,
                            int num_keys)
{
    bool keymap, modmap;
    if (xkb_event == XkbMapNotify) {
        keymap = changed & XkbKeySymsMask;
        modmap = changed & XkbModifierMapMask;
    } else if (xkb_event == XkbNewKeyboardNotify) {
        keymap = modmap = changed & XkbNKN_KeycodesMask;
    } else {
        return;
    }
    if (!keymap && !modmap)
        return;

    for (int i = 1; i < currentMaxClients; i++) {
        ClientPtr c = clients[i];
        if (!RunningClient(c))
            continue;
        // A keyboard-extension client that narrowed its map notifications
        // gets the core form only for what it selected; one that selected
        // none (libX11 selects only once it loads a keymap) is told as any
        // core client.
        if (c->xkbClientFlags & XkbClientInitialized) {
            if (xkb_event == XkbNewKeyboardNotify)
                continue;
            if (c->mapNotifyMask && !(c->mapNotifyMask & changed))
                continue;
        }
        if (!XIShouldNotify(c, kbd))
            continue;
        if (keymap) {
            xEvent ev;
            memset(&ev, 0, sizeof(ev));
            ev.u.u.type = MappingNotify;
            ev.u.mappingNotify.request = MappingKeyboard;
            ev.u.mappingNotify.firstKeyCode = (CARD8)std::max(first_key, (int)c->minKC);
            // A change reaching past the client's range gets the count of
            // its whole range.
            ev.u.mappingNotify.count =
                (CARD8)(first_key + num_keys - 1 <= c->maxKC ? num_keys : c->maxKC - c->minKC + 1);
            WriteEventsToClient(c, 1, &ev);
        }
        if (modmap) {
            xEvent ev;
            memset(&ev, 0, sizeof(ev));
            ev.u.u.type = MappingNotify;
            ev.u.mappingNotify.request = MappingModifier;
            WriteEventsToClient(c, 1, &ev);
        }
    }

    // No XInput 1 form before the input extension registers.
    if (!DeviceMappingNotify)
        return;
    auto send = [&](int request, int first, int count) {
        deviceMappingNotify dev;
        memset(&dev, 0, sizeof(dev));
        dev.type = (BYTE)DeviceMappingNotify;
        dev.deviceid = (BYTE)kbd->id;
        dev.request = (CARD8)request;
        dev.firstKeyCode = (KeyCode)first;
        dev.count = (CARD8)count;
        dev.time = GetTimeInMillis();
        SendEventToAllWindows(kbd, DeviceMappingNotifyMask, reinterpret_cast<xEvent *>(&dev), 1);
    };
    if (keymap)
        send(MappingKeyboard, first_key, num_keys);
    if (modmap)
        send(MappingModifier, 0, 0);
}

// ---- change records ---------------------------------------------------------------------------

void XkbSendNotification(DeviceIntPtr kbd, XkbChangesPtr changes, XkbEventCausePtr cause)
{
    if (!kbd || !changes)
        return;
    XkbEventCauseRec none = {};
    if (!cause)
        cause = &none;

    if (changes->state_changes) {
        xkbStateNotify sn = {};
        sn.changed = changes->state_changes;
        sn.keycode = cause->kc;
        sn.eventType = cause->event;
        sn.requestMajor = cause->mjr;
        sn.requestMinor = cause->mnr;
        XkbSendStateNotify(kbd, &sn);
    }
    if (changes->map.changed) {
        const XkbMapChangesRec &m = changes->map;
        xkbMapNotify mn = {};
        mn.changed = m.changed;
        mn.firstType = m.first_type;
        mn.nTypes = m.num_types;
        mn.firstKeySym = m.first_key_sym;
        mn.nKeySyms = m.num_key_syms;
        mn.firstKeyAct = m.first_key_act;
        mn.nKeyActs = m.num_key_acts;
        mn.firstKeyBehavior = m.first_key_behavior;
        mn.nKeyBehaviors = m.num_key_behaviors;
        mn.firstKeyExplicit = m.first_key_explicit;
        mn.nKeyExplicit = m.num_key_explicit;
        mn.firstModMapKey = m.first_modmap_key;
        mn.nModMapKeys = m.num_modmap_keys;
        mn.firstVModMapKey = m.first_vmodmap_key;
        mn.nVModMapKeys = m.num_vmodmap_keys;
        mn.virtualMods = m.vmods;
        XkbSendMapNotify(kbd, &mn);
    }
    if (changes->ctrls.changed_ctrls || changes->ctrls.enabled_ctrls_changes) {
        xkbControlsNotify cn = {};
        cn.changedControls = changes->ctrls.changed_ctrls;
        cn.enabledControlChanges = changes->ctrls.enabled_ctrls_changes;
        cn.keycode = cause->kc;
        cn.eventType = cause->event;
        cn.requestMajor = cause->mjr;
        cn.requestMinor = cause->mnr;
        XkbSendControlsNotify(kbd, &cn);
    }
    if (changes->indicators.map_changes || changes->indicators.state_changes) {
        XkbSrvLedInfoPtr sli = XkbFindSrvLedInfo(kbd, XkbDfltXIClass, XkbDfltXIId, 0);
        CARD32 state = sli ? sli->effectiveState : 0;
        if (changes->indicators.map_changes) {
            xkbIndicatorNotify in = {};
            in.changed = changes->indicators.map_changes;
            in.state = state;
            XkbSendIndicatorNotify(kbd, XkbIndicatorMapNotify, &in);
        }
        if (changes->indicators.state_changes) {
            xkbIndicatorNotify in = {};
            in.changed = changes->indicators.state_changes;
            in.state = state;
            XkbSendIndicatorNotify(kbd, XkbIndicatorStateNotify, &in);
        }
    }
    if (changes->names.changed) {
        const XkbNameChangesRec &n = changes->names;
        xkbNamesNotify nn = {};
        nn.changed = (CARD16)n.changed;
        nn.firstType = n.first_type;
        nn.nTypes = n.num_types;
        nn.firstLevelName = n.first_lvl;
        nn.nLevelNames = n.num_lvls;
        nn.nRadioGroups = n.num_rg;
        nn.changedVirtualMods = n.changed_vmods;
        nn.changedIndicators = (CARD32)n.changed_indicators;
        XkbSendNamesNotify(kbd, &nn);
    }
    if (changes->compat.changed_groups || changes->compat.num_si) {
        XkbSrvInfoPtr xkbi = XkbInfo(kbd);
        xkbCompatMapNotify cmn = {};
        cmn.changedGroups = changes->compat.changed_groups;
        cmn.firstSI = changes->compat.first_si;
        cmn.nSI = changes->compat.num_si;
        cmn.nTotalSI = xkbi && xkbi->desc->compat ? xkbi->desc->compat->num_si : 0;
        XkbSendCompatMapNotify(kbd, &cmn);
    }
}

// ---- controls ---------------------------------------------------------------------------------

Bool XkbComputeControlsNotify(DeviceIntPtr kbd, XkbControlsPtr old, XkbControlsPtr now,
                              xkbControlsNotify *cn, Bool forceCtrlProc)
{
    if (!kbd || !kbd->kbdfeed || !old || !now || !cn)
        return FALSE;
    CARD32 changed = 0;
    if (old->enabled_ctrls != now->enabled_ctrls)
        changed |= XkbControlsEnabledMask;
    if (old->repeat_delay != now->repeat_delay || old->repeat_interval != now->repeat_interval)
        changed |= XkbRepeatKeysMask;
    if (memcmp(old->per_key_repeat, now->per_key_repeat, XkbPerKeyBitArraySize))
        changed |= XkbPerKeyRepeatMask;
    if (old->slow_keys_delay != now->slow_keys_delay)
        changed |= XkbSlowKeysMask;
    if (old->debounce_delay != now->debounce_delay)
        changed |= XkbBounceKeysMask;
    if (old->mk_delay != now->mk_delay || old->mk_interval != now->mk_interval ||
        old->mk_dflt_btn != now->mk_dflt_btn)
        changed |= XkbMouseKeysMask;
    if (old->mk_time_to_max != now->mk_time_to_max || old->mk_curve != now->mk_curve ||
        old->mk_max_speed != now->mk_max_speed)
        changed |= XkbMouseKeysAccelMask;
    if (old->ax_options != now->ax_options) {
        unsigned diff = old->ax_options ^ now->ax_options;
        changed |= XkbAccessXKeysMask;
        if (diff & (XkbAX_TwoKeysMask | XkbAX_LatchToLockMask))
            changed |= XkbStickyKeysMask;
        if (diff & XkbAX_FBOptionsMask)
            changed |= XkbAccessXFeedbackMask;
    }
    if (old->ax_timeout != now->ax_timeout || old->axt_ctrls_mask != now->axt_ctrls_mask ||
        old->axt_ctrls_values != now->axt_ctrls_values ||
        old->axt_opts_mask != now->axt_opts_mask || old->axt_opts_values != now->axt_opts_values)
        changed |= XkbAccessXTimeoutMask;
    auto modsDiffer = [](const XkbModsRec &a, const XkbModsRec &b) {
        return a.mask != b.mask || a.real_mods != b.real_mods || a.vmods != b.vmods;
    };
    if (modsDiffer(old->internal, now->internal))
        changed |= XkbInternalModsMask;
    if (modsDiffer(old->ignore_lock, now->ignore_lock))
        changed |= XkbIgnoreLockModsMask;

    KbdFeedbackPtr kf = kbd->kbdfeed;
    kf->ctrl.autoRepeat = (now->enabled_ctrls & XkbRepeatKeysMask) != 0;
    if ((changed || forceCtrlProc) && kf->CtrlProc)
        kf->CtrlProc(kbd, &kf->ctrl);

    if ((!changed && old->num_groups == now->num_groups) || !kbd->xkb_interest)
        return FALSE;
    cn->changedControls = changed;
    cn->enabledControls = now->enabled_ctrls;
    cn->enabledControlChanges = old->enabled_ctrls ^ now->enabled_ctrls;
    cn->numGroups = now->num_groups;
    return TRUE;
}

// ---- bells --------------------------------------------------------------------------------------

void XkbHandleBell(BOOL force, BOOL eventOnly, DeviceIntPtr kbd, CARD8 percent, void *ctrl,
                   CARD8 bellClass, Atom name, WindowPtr window, ClientPtr)
{
    XkbSrvInfoPtr xkbi = XkbInfo(kbd);
    if (!xkbi)
        return;
    XkbControlsPtr ctrls = xkbi->desc->ctrls;
    bool audible = ctrls && (ctrls->enabled_ctrls & XkbAudibleBellMask);
    if (!eventOnly && (force || audible) && kbd->kbdfeed && kbd->kbdfeed->BellProc)
        kbd->kbdfeed->BellProc(percent, kbd, ctrl, bellClass);
    if (force || !kbd->xkb_interest)
        return;

    xkbBellNotify bn = {};
    if (bellClass == KbdFeedbackClass) {
        const KeybdCtrl *k = static_cast<const KeybdCtrl *>(ctrl);
        if (!k && kbd->kbdfeed)
            k = &kbd->kbdfeed->ctrl;
        if (!k)
            return;
        bn.bellID = k->id;
        bn.pitch = (CARD16)k->bell_pitch;
        bn.duration = (CARD16)k->bell_duration;
    } else if (bellClass == BellFeedbackClass) {
        const BellCtrl *b = static_cast<const BellCtrl *>(ctrl);
        if (!b)
            return;
        bn.bellID = b->id;
        bn.pitch = (CARD16)b->pitch;
        bn.duration = (CARD16)b->duration;
    } else {
        return;
    }
    bn.bellClass = bellClass;
    bn.percent = percent;
    bn.name = name;
    bn.window = window ? window->drawable.id : None;
    bn.eventOnly = eventOnly ? 1 : 0;
    SendToInterested(
        kbd, XkbBellNotify, &bn, [](const XkbInterestRec &i) { return i.bellNotifyMask != 0; },
        [](xkbBellNotify &e) {
            Swap(e.pitch);
            Swap(e.duration);
            Swap(e.name);
            Swap(e.window);
        });
}

// ---- state of core and XInput 1 events --------------------------------------------------------

void XkbFilterEvents(ClientPtr client, int count, xEvent *events)
{
    if (!client || count <= 0 || !events)
        return;
    xEvent *ev = &events[0];
    int type = ev->u.u.type;
    auto isDeviceType = [&](int code) { return code && type == code; };
    bool core = type >= KeyPress && type <= LeaveNotify;
    bool device = DeviceKeyPress && DeviceMotionNotify && type >= DeviceKeyPress &&
                  type <= DeviceMotionNotify;
    if (!core && !device)
        return;
    DeviceIntPtr dev = nullptr;
    if (type & 0x40)
        dev = XIGetDevice(ev);
    if (!dev)
        dev = PickKeyboard(client);
    XkbSrvInfoPtr xkbi = XkbInfo(dev);
    if (!xkbi)
        return;
    const XkbStateRec &s = xkbi->state;
    // The state field sits at the same place in core key, button, motion and
    // crossing events and in XInput 1 device key, button and motion events.
    CARD16 &state = ev->u.keyButtonPointer.state;

    if (client->xkbClientFlags & XkbClientInitialized) {
        bool key = type == KeyPress || type == KeyRelease || isDeviceType(DeviceKeyPress) ||
                   isDeviceType(DeviceKeyRelease);
        if (!key || !dev->deviceGrab.grab || !dev->deviceGrab.fromPassiveGrab)
            return;
        unsigned flags = client->xkbClientFlags;
        CARD16 out = s.compat_grab_mods;
        if (flags & XkbPCF_GrabsUseXKBStateMask) {
            if (flags & XkbPCF_LookupStateWhenGrabbed) {
                out = (CARD16)(((s.group & 3) << 13) | s.lookup_mods);
            } else {
                int group = (CARD16)(s.base_group + s.latched_group);
                XkbControlsPtr ctrls = xkbi->desc->ctrls;
                if (ctrls && group >= ctrls->num_groups)
                    group = XkbAdjustGroup(group, ctrls);
                out = (CARD16)(((group & 3) << 13) | s.grab_mods);
            }
        } else if (flags & XkbPCF_LookupStateWhenGrabbed) {
            out = s.compat_lookup_mods;
        }
        state = out;
        return;
    }

    if (type == EnterNotify || type == LeaveNotify) {
        ev->u.enterLeave.state = (CARD16)((ev->u.enterLeave.state & 0x1f00) | s.compat_grab_mods);
        return;
    }
    CARD16 xkbState = (CARD16)(((s.group & 3) << 13) | s.lookup_mods);
    if ((state & 0xe0ff) == xkbState)
        state = (CARD16)((state & 0x1f00) | s.compat_lookup_mods);
    else
        state = (CARD16)((state & 0x1f00) | s.compat_grab_mods);
}

// ---- keymaps between devices ------------------------------------------------------------------

Bool XkbCopyDeviceKeymap(DeviceIntPtr dst, DeviceIntPtr src)
{
    XkbSrvInfoPtr to = XkbInfo(dst), from = XkbInfo(src);
    if (!dst || !src || !dst->key || !src->key || !to || !from)
        return FALSE;
    XkbDescPtr dxkb = to->desc, sxkb = from->desc;
    xkbNewKeyboardNotify nkn = {};
    nkn.deviceID = nkn.oldDeviceID = (CARD8)dst->id;
    nkn.oldMinKeyCode = dxkb->min_key_code;
    nkn.oldMaxKeyCode = dxkb->max_key_code;
    nkn.minKeyCode = sxkb->min_key_code;
    nkn.maxKeyCode = sxkb->max_key_code;
    nkn.requestMajor = (CARD8)XkbReqCode;
    nkn.requestMinor = X_kbSetMap;
    nkn.changed = XkbNKN_KeycodesMask;
    if (sxkb->geom)
        nkn.changed |= XkbNKN_GeometryMask;
    if (!XkbCopyKeymap(dxkb, sxkb))
        return FALSE;
    // The copy gives dst new indicator maps and names: its default LED
    // record must not keep pointing at the old ones.
    if (dst->kbdfeed && dst->kbdfeed->xkb_sli && (dst->kbdfeed->xkb_sli->flags & XkbSLI_IsDefault))
        XkbAllocSrvLedInfo(dst, dst->kbdfeed, nullptr, 0);
    XkbSendNewKeyboardNotify(dst, &nkn);
    return TRUE;
}
