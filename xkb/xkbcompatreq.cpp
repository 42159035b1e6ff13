// The compatibility map and indicator requests: GetCompatMap, SetCompatMap,
// GetIndicatorState, GetIndicatorMap, SetIndicatorMap, GetNamedIndicator,
// SetNamedIndicator, and the LED feedback description writer of
// GetDeviceInfo.
#include <X11/extensions/XIproto.h>

#include "atom.h"
#include "dix/neighbours.h"
#include "dixrequest.h"
#include "os.h"
#include "xkbwire.h"

using namespace xkbwire;

namespace {

bool initialised(ClientPtr client) { return client->xkbClientFlags & XkbClientInitialized; }

XkbDescPtr keymapOf(DeviceIntPtr dev) { return dev->key->xkbInfo->desc; }

bool mapInUse(const XkbIndicatorMapRec &m)
{
    return m.flags || m.which_groups || m.which_mods || m.ctrls;
}

void writeHeader(ClientPtr client, void *rep, Writer &data)
{
    WriteToClient(client, 32, rep);
    if (data.Size())
        WriteToClient(client, (int)data.Size(), data.Data());
}

// ---- SetCompatMap ---------------------------------------------------------------

int checkCompatMap(ClientPtr client, DeviceIntPtr dev, xkbSetCompatMapReq *req)
{
    XkbDescPtr xkb = keymapOf(dev);
    unsigned num = xkb->compat ? xkb->compat->num_si : 0;
    bool sendsSI = req->nSI != 0 || req->truncateSI;
    if (sendsSI && req->firstSI > num) {
        client->errorValue = err2(2, num);
        return BadValue;
    }
    uint64_t want = sizeof(xkbSetCompatMapReq) + (sendsSI ? 16ull * req->nSI : 0) +
                    4ull * __builtin_popcount(req->groups & 0xf);
    if (((uint64_t)client->req_len << 2) != want)
        return BadLength;
    return Success;
}

int applyCompatMap(ClientPtr client, DeviceIntPtr dev, xkbSetCompatMapReq *req)
{
    XkbSrvInfoPtr xkbi = dev->key->xkbInfo;
    XkbDescPtr xkb = xkbi->desc;
    Reader in(RequestData<xkbSetCompatMapReq>(client), false);
    if (!xkb->compat && SrvXkbAllocCompatMap(xkb, XkbAllCompatMask, 0) != Success)
        return BadAlloc;
    XkbCompatMapPtr compat = xkb->compat;
    unsigned first = req->firstSI, n = req->nSI;
    if (n) {
        if (first + n > compat->num_si) {
            if (SrvXkbAllocCompatMap(xkb, XkbSymInterpMask, first + n) != Success ||
                !compat->sym_interpret) {
                compat->num_si = 0;
                return BadAlloc;
            }
            compat->num_si = (CARD16)(first + n);
        } else if (req->truncateSI) {
            compat->num_si = (CARD16)(first + n);
        }
        unsigned stored = 0;
        for (unsigned i = 0; i < n; i++) {
            xkbSymInterpretWireDesc wire;
            const uint8_t *p = in.Take(sizeof(wire));
            if (!p)
                return BadLength;
            memcpy(&wire, p, sizeof(wire));
            if (wire.sym == NoSymbol && wire.match == XkbSI_AnyOfOrNone && wire.mods == 0xff &&
                wire.act.type == 0x86) {
                ErrorF("XKB: Skipping broken Any+AnyOfOrNone(All) -> Private action from "
                       "client\n");
                continue;
            }
            XkbSymInterpretPtr si = &compat->sym_interpret[first + stored++];
            si->sym = wire.sym;
            si->mods = wire.mods;
            si->match = wire.match;
            si->virtual_mod = wire.virtualMod;
            si->flags = wire.flags;
            memcpy(&si->act, &wire.act, sizeof(si->act));
        }
        if (stored < n) {
            unsigned skipped = n - stored;
            unsigned tailFrom = first + n;
            if (tailFrom < compat->num_si)
                memmove(&compat->sym_interpret[first + stored], &compat->sym_interpret[tailFrom],
                        (compat->num_si - tailFrom) * sizeof(XkbSymInterpretRec));
            compat->num_si = (CARD16)(compat->num_si - skipped);
        }
    } else if (req->truncateSI) {
        compat->num_si = (CARD16)first;
    }
    for (int g = 0; g < XkbNumKbdGroups; g++) {
        if (!(req->groups & (1 << g)))
            continue;
        xkbModsWireDesc wire;
        const uint8_t *p = in.Take(sizeof(wire));
        if (!p)
            return BadLength;
        memcpy(&wire, p, sizeof(wire));
        compat->groups[g].real_mods = wire.realMods;
        compat->groups[g].vmods = wire.virtualMods;
        compat->groups[g].mask = wire.realMods | XkbMaskForVMask(xkb, wire.virtualMods);
    }
    if (bytes_to_int32(sizeof(xkbSetCompatMapReq) + in.Offset()) != client->req_len) {
        ErrorF("[xkb] Internal length error on read in _XkbSetCompatMap\n");
        return BadLength;
    }
    if (dev->xkb_interest) {
        xkbCompatMapNotify ev = {};
        ev.deviceID = dev->id;
        ev.changedGroups = req->groups;
        ev.firstSI = req->firstSI;
        ev.nSI = req->nSI;
        ev.nTotalSI = compat->num_si;
        XkbSendCompatMapNotify(dev, &ev);
    }
    if (req->recomputeActions) {
        XkbChangesRec changes = {};
        XkbEventCauseRec cause;
        unsigned check = 0;
        setCause(&cause, client);
        XkbUpdateActions(dev, xkb->min_key_code, XkbNumKeys(xkb), &changes, &check, &cause);
        if (check)
            XkbCheckSecondaryEffects(xkbi, check, &changes, &cause);
        XkbSendNotification(dev, &changes, &cause);
    }
    return Success;
}

// ---- indicators -----------------------------------------------------------------------

int setIndicatorMap(ClientPtr client, DeviceIntPtr dev, CARD32 which,
                    const xkbIndicatorMapWireDesc *maps)
{
    XkbSrvLedInfoPtr sli =
        XkbFindSrvLedInfo(dev, XkbDfltXIClass, XkbDfltXIId, XkbXI_IndicatorMapsMask);
    if (!sli || !sli->maps)
        return BadAlloc;
    XkbDescPtr xkb = keymapOf(dev);
    const xkbIndicatorMapWireDesc *from = maps;
    for (int i = 0; i < XkbNumIndicators; i++) {
        if (!(which & (1u << i)))
            continue;
        XkbIndicatorMapPtr m = &sli->maps[i];
        m->flags = from->flags;
        m->which_groups = from->whichGroups;
        m->groups = from->groups;
        m->which_mods = from->whichMods;
        m->mods.real_mods = from->mods;
        m->mods.vmods = from->virtualMods;
        m->mods.mask = from->mods;
        if (from->virtualMods)
            m->mods.mask |= XkbMaskForVMask(xkb, from->virtualMods);
        m->ctrls = from->ctrls;
        from++;
    }
    XkbEventCauseRec cause;
    setCause(&cause, client);
    XkbApplyLedMapChanges(dev, sli, which, nullptr, nullptr, &cause);
    return Success;
}

// Finds the LED of a feedback named indicator, or the first free one (given
// the name outside a dry run).
int createIndicatorMap(DeviceIntPtr dev, Atom indicator, int ledClass, int ledID,
                       XkbIndicatorMapPtr *mapOut, int *ledOut, Bool dryRun)
{
    XkbSrvLedInfoPtr sli = XkbFindSrvLedInfo(dev, ledClass, ledID, XkbXI_IndicatorsMask);
    if (!sli)
        return BadAlloc;
    if (sli->names && sli->maps) {
        for (int led = 0; led < XkbNumIndicators; led++) {
            if (sli->names[led] == indicator) {
                *mapOut = &sli->maps[led];
                *ledOut = led;
                return Success;
            }
        }
        for (int led = 0; led < XkbNumIndicators; led++) {
            if (sli->names[led] == None && !mapInUse(sli->maps[led])) {
                if (!dryRun)
                    sli->names[led] = indicator;
                *mapOut = &sli->maps[led];
                *ledOut = led;
                return Success;
            }
        }
    }
    return BadAlloc;
}

int setNamedIndicator(ClientPtr client, DeviceIntPtr dev, xkbSetNamedIndicatorReq *req)
{
    XkbIndicatorMapPtr map = nullptr;
    int led = 0;
    int rc = createIndicatorMap(dev, req->indicator, req->ledClass, req->ledID, &map, &led, FALSE);
    if (rc != Success)
        return rc;
    XkbSrvLedInfoPtr sli = XkbFindSrvLedInfo(dev, req->ledClass, req->ledID, 0);
    if (!sli)
        return BadAlloc;
    unsigned bit = 1u << led;
    sli->namesPresent |= bit;
    unsigned namesChanged = bit, mapsChanged = 0, stateChanged = 0;
    if (req->setMap) {
        map->flags = req->flags;
        map->which_groups = req->whichGroups;
        map->groups = req->groups;
        map->which_mods = req->whichMods;
        map->mods.mask = req->realMods;
        map->mods.real_mods = req->realMods;
        map->mods.vmods = req->virtualMods;
        map->ctrls = req->ctrls;
        mapsChanged = bit;
    }
    if (req->setState && !(map->flags & XkbIM_NoExplicit)) {
        if (req->on)
            sli->explicitState |= bit;
        else
            sli->explicitState &= ~bit;
        if ((sli->explicitState ^ sli->effectiveState) & bit)
            stateChanged = bit;
    }
    xkbExtensionDeviceNotify ed = {};
    XkbChangesRec changes = {};
    XkbEventCauseRec cause;
    setCause(&cause, client);
    XkbApplyLedNameChanges(dev, sli, namesChanged, &ed, &changes, &cause);
    if (mapsChanged)
        XkbApplyLedMapChanges(dev, sli, mapsChanged, &ed, &changes, &cause);
    if (stateChanged)
        XkbApplyLedStateChanges(dev, sli, stateChanged, &ed, &changes, &cause);
    DeviceIntPtr kbd = (sli->flags & XkbSLI_HasOwnState) ? dev : inputInfo.keyboard;
    XkbFlushLedEvents(dev, kbd, sli, &ed, &changes, &cause);
    return Success;
}

void putIndicatorMap(Writer &w, const XkbIndicatorMapRec &m)
{
    w.Put8(m.flags);
    w.Put8(m.which_groups);
    w.Put8(m.groups);
    w.Put8(m.which_mods);
    w.Put8(m.mods.mask);
    w.Put8(m.mods.real_mods);
    w.Put16(m.mods.vmods);
    w.Put32(m.ctrls);
}

}  // namespace

// ---- reply writers ---------------------------------------------------------------------

int XkbComputeGetCompatMapReplySize(xkbGetCompatMapReply *rep)
{
    rep->length = (16 * rep->nSI + 4 * __builtin_popcount(rep->groups & 0xf)) / 4;
    return Success;
}

int XkbSendCompatMap(ClientPtr client, XkbCompatMapPtr compat, xkbGetCompatMapReply *rep)
{
    Writer w(client->swapped);
    for (unsigned i = 0; i < rep->nSI && compat; i++) {
        XkbSymInterpretPtr si = &compat->sym_interpret[rep->firstSI + i];
        w.Put32((CARD32)si->sym);
        w.Put8(si->mods);
        w.Put8(si->match);
        w.Put8(si->virtual_mod);
        w.Put8(si->flags);
        w.PutBytes(&si->act, sizeof(si->act));
    }
    for (int g = 0; g < XkbNumKbdGroups; g++) {
        if (!(rep->groups & (1 << g)))
            continue;
        XkbModsRec none = {};
        const XkbModsRec &m = compat ? compat->groups[g] : none;
        w.Put8(m.mask);
        w.Put8(m.real_mods);
        w.Put16(m.vmods);
    }
    if (w.Failed())
        return BadAlloc;
    xkbGetCompatMapReply out = *rep;
    out.type = X_Reply;
    out.sequenceNumber = client->sequence;
    out.length = (CARD32)(w.Size() / 4);
    if (client->swapped) {
        out.sequenceNumber = swap16(out.sequenceNumber);
        out.firstSI = swap16(out.firstSI);
        out.nSI = swap16(out.nSI);
        out.nTotalSI = swap16(out.nTotalSI);
        out.length = swap32(out.length);
    }
    writeHeader(client, &out, w);
    return Success;
}

int XkbSendIndicatorMap(ClientPtr client, XkbIndicatorPtr indicators, xkbGetIndicatorMapReply *rep)
{
    Writer w(client->swapped);
    for (int i = 0; i < XkbNumIndicators; i++) {
        if (!(rep->which & (1u << i)))
            continue;
        XkbIndicatorMapRec none = {};
        putIndicatorMap(w, indicators ? indicators->maps[i] : none);
    }
    if (w.Failed())
        return BadAlloc;
    if (w.Size() != (size_t)rep->length * 4) {
        client->errorValue = 0xff000000 | (CARD32)(w.Size() & 0xffffff);
        return BadLength;
    }
    xkbGetIndicatorMapReply out = *rep;
    out.type = X_Reply;
    out.sequenceNumber = client->sequence;
    if (client->swapped) {
        out.sequenceNumber = swap16(out.sequenceNumber);
        out.length = swap32(out.length);
        out.which = swap32(out.which);
        out.realIndicators = swap32(out.realIndicators);
    }
    writeHeader(client, &out, w);
    return Success;
}

int ComputeDeviceLedInfoSize(unsigned, XkbSrvLedInfoPtr sli)
{
    sli->namesPresent = 0;
    sli->mapsPresent = 0;
    int names = 0, maps = 0;
    for (int i = 0; i < XkbNumIndicators; i++) {
        if (sli->names && sli->names[i] != None) {
            sli->namesPresent |= 1u << i;
            names++;
        }
        if (sli->maps && mapInUse(sli->maps[i])) {
            sli->mapsPresent |= 1u << i;
            maps++;
        }
    }
    return 4 * names + 12 * maps;
}

int SendDeviceLedInfo(XkbSrvLedInfoPtr sli, ClientPtr client)
{
    Writer w(client->swapped);
    w.Put16(sli->class_);
    w.Put16(sli->id);
    w.Put32(sli->namesPresent);
    w.Put32(sli->mapsPresent);
    w.Put32(sli->physIndicators);
    w.Put32(sli->effectiveState);
    for (int i = 0; i < XkbNumIndicators; i++)
        if (sli->namesPresent & (1u << i))
            w.Put32((CARD32)sli->names[i]);
    for (int i = 0; i < XkbNumIndicators; i++)
        if (sli->mapsPresent & (1u << i))
            putIndicatorMap(w, sli->maps[i]);
    if (w.Failed())
        return 0;
    WriteToClient(client, (int)w.Size(), w.Data());
    return (int)w.Size();
}

// ---- handlers ---------------------------------------------------------------------------

int ProcXkbGetCompatMap(ClientPtr client)
{
    auto *req = RequestSizeMatch<xkbGetCompatMapReq>(client);
    if (!req)
        return BadLength;
    if (!initialised(client))
        return BadAccess;
    DeviceIntPtr dev;
    int rc = lookupDevice(client, &dev, req->deviceSpec, ACCESS_GET_ATTR, _XkbLookupKeyboard);
    if (rc != Success)
        return rc;
    XkbCompatMapPtr compat = keymapOf(dev)->compat;
    unsigned num = compat ? compat->num_si : 0;
    xkbGetCompatMapReply rep = {};
    rep.deviceID = dev->id;
    rep.groups = req->groups;
    rep.firstSI = req->firstSI;
    rep.nSI = req->nSI;
    if (req->getAllSI) {
        rep.firstSI = 0;
        rep.nSI = (CARD16)num;
    } else if (req->nSI != 0 && (unsigned)req->firstSI + req->nSI - 1 >= num) {
        client->errorValue = err2(5, num);
        return BadValue;
    }
    rep.nTotalSI = (CARD16)num;
    XkbComputeGetCompatMapReplySize(&rep);
    return XkbSendCompatMap(client, compat, &rep);
}

int ProcXkbSetCompatMap(ClientPtr client)
{
    auto *req = RequestAtLeastSize<xkbSetCompatMapReq>(client);
    if (!req)
        return BadLength;
    if (!initialised(client))
        return BadAccess;
    DeviceIntPtr dev;
    int rc = lookupDevice(client, &dev, req->deviceSpec, ACCESS_MANAGE, _XkbLookupKeyboard);
    if (rc != Success)
        return rc;
    // A swapped client's keysyms and group modifiers are converted once,
    // in place, before any device sees them.
    if (client->swapped) {
        std::span<uint8_t> data = RequestData<xkbSetCompatMapReq>(client);
        size_t off = 0;
        if (req->nSI || req->truncateSI) {
            for (unsigned i = 0; i < req->nSI && off + 16 <= data.size(); i++, off += 16) {
                CARD32 sym;
                memcpy(&sym, &data[off], 4);
                sym = swap32(sym);
                memcpy(&data[off], &sym, 4);
            }
        }
        for (int g = 0; g < XkbNumKbdGroups; g++) {
            if (!(req->groups & (1 << g)) || off + 4 > data.size())
                continue;
            CARD16 v;
            memcpy(&v, &data[off + 2], 2);
            v = swap16(v);
            memcpy(&data[off + 2], &v, 2);
            off += 4;
        }
    }
    rc = checkCompatMap(client, dev, req);
    if (rc != Success)
        return rc;
    bool toSlaves = req->deviceSpec == XkbUseCoreKbd;
    if (toSlaves) {
        forEachSlaveKeyboard(client, dev, ACCESS_MANAGE, [&](DeviceIntPtr d) {
            if (rc == Success)
                rc = checkCompatMap(client, d, req);
        });
        if (rc != Success)
            return rc;
    }
    rc = applyCompatMap(client, dev, req);
    if (rc != Success)
        return rc;
    if (toSlaves) {
        forEachSlaveKeyboard(client, dev, ACCESS_MANAGE, [&](DeviceIntPtr d) {
            if (rc == Success)
                rc = applyCompatMap(client, d, req);
        });
    }
    return rc;
}

int ProcXkbGetIndicatorState(ClientPtr client)
{
    auto *req = RequestSizeMatch<xkbGetIndicatorStateReq>(client);
    if (!req)
        return BadLength;
    if (!initialised(client))
        return BadAccess;
    DeviceIntPtr dev;
    int rc = lookupDevice(client, &dev, req->deviceSpec, ACCESS_READ, _XkbLookupKeyboard);
    if (rc != Success)
        return rc;
    XkbSrvLedInfoPtr sli =
        XkbFindSrvLedInfo(dev, XkbDfltXIClass, XkbDfltXIId, XkbXI_IndicatorStateMask);
    if (!sli)
        return BadAlloc;
    xkbGetIndicatorStateReply rep = {};
    rep.type = X_Reply;
    rep.deviceID = dev->id;
    rep.sequenceNumber = client->sequence;
    rep.state = sli->effectiveState;
    if (client->swapped) {
        rep.sequenceNumber = swap16(rep.sequenceNumber);
        rep.state = swap32(rep.state);
    }
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcXkbGetIndicatorMap(ClientPtr client)
{
    auto *req = RequestSizeMatch<xkbGetIndicatorMapReq>(client);
    if (!req)
        return BadLength;
    if (!initialised(client))
        return BadAccess;
    DeviceIntPtr dev;
    int rc = lookupDevice(client, &dev, req->deviceSpec, ACCESS_GET_ATTR, _XkbLookupKeyboard);
    if (rc != Success)
        return rc;
    XkbIndicatorPtr leds = keymapOf(dev)->indicators;
    xkbGetIndicatorMapReply rep = {};
    rep.deviceID = dev->id;
    rep.which = req->which;
    rep.realIndicators = leds ? leds->phys_indicators : 0;
    rep.nIndicators = (CARD8)__builtin_popcount(req->which);
    rep.length = 3 * rep.nIndicators;
    return XkbSendIndicatorMap(client, leds, &rep);
}

int ProcXkbSetIndicatorMap(ClientPtr client)
{
    auto *req = RequestAtLeastSize<xkbSetIndicatorMapReq>(client);
    if (!req)
        return BadLength;
    if (!initialised(client))
        return BadAccess;
    DeviceIntPtr dev;
    int rc = lookupDevice(client, &dev, req->deviceSpec, ACCESS_SET_ATTR, _XkbLookupKeyboard);
    if (rc != Success)
        return rc;
    if (req->which == 0)
        return Success;
    unsigned n = __builtin_popcount(req->which);
    if (client->req_len != 3 + 3 * n)
        return BadLength;
    auto *maps = reinterpret_cast<xkbIndicatorMapWireDesc *>(req + 1);
    xkbIndicatorMapWireDesc *m = maps;
    for (int i = 0; i < XkbNumIndicators; i++) {
        if (!(req->which & (1u << i)))
            continue;
        if (client->swapped) {
            m->virtualMods = swap16(m->virtualMods);
            m->ctrls = swap32(m->ctrls);
        }
        if (m->whichGroups & ~XkbIM_UseAnyGroup) {
            client->errorValue = ((CARD32)i << 24) | (m->whichGroups & 0xf0);
            return BadValue;
        }
        if (m->whichMods & ~XkbIM_UseAnyMods) {
            client->errorValue = ((CARD32)i << 24) | (m->whichMods & 0xe0);
            return BadValue;
        }
        m++;
    }
    rc = setIndicatorMap(client, dev, req->which, maps);
    if (rc != Success)
        return rc;
    if (req->deviceSpec == XkbUseCoreKbd)
        forEachSlaveKeyboard(client, dev, ACCESS_SET_ATTR,
                             [&](DeviceIntPtr d) { setIndicatorMap(client, d, req->which, maps); });
    return Success;
}

int ProcXkbGetNamedIndicator(ClientPtr client)
{
    auto *req = RequestSizeMatch<xkbGetNamedIndicatorReq>(client);
    if (!req)
        return BadLength;
    if (!initialised(client))
        return BadAccess;
    DeviceIntPtr dev;
    int rc = lookupDevice(client, &dev, req->deviceSpec, ACCESS_READ, _XkbLookupLedDevice);
    if (rc != Success)
        return rc;
    if (req->indicator == None || !ValidAtom(req->indicator)) {
        client->errorValue = req->indicator;
        return BadAtom;
    }
    XkbSrvLedInfoPtr sli = XkbFindSrvLedInfo(dev, req->ledClass, req->ledID, 0);
    if (!sli)
        return BadAlloc;
    xkbGetNamedIndicatorReply rep = {};
    rep.type = X_Reply;
    rep.deviceID = dev->id;
    rep.sequenceNumber = client->sequence;
    rep.indicator = req->indicator;
    rep.ndx = XkbNoIndicator;
    rep.supported = TRUE;
    if (sli->names && sli->maps) {
        for (int led = 0; led < XkbNumIndicators; led++) {
            if (sli->names[led] != req->indicator)
                continue;
            XkbIndicatorMapPtr m = &sli->maps[led];
            rep.found = TRUE;
            rep.on = (sli->effectiveState >> led) & 1;
            rep.realIndicator = (sli->physIndicators >> led) & 1;
            rep.ndx = (CARD8)led;
            rep.flags = m->flags;
            rep.whichGroups = m->which_groups;
            rep.groups = m->groups;
            rep.whichMods = m->which_mods;
            rep.mods = m->mods.mask;
            rep.realMods = m->mods.real_mods;
            rep.virtualMods = m->mods.vmods;
            rep.ctrls = m->ctrls;
            break;
        }
    }
    if (client->swapped) {
        rep.sequenceNumber = swap16(rep.sequenceNumber);
        rep.indicator = swap32(rep.indicator);
        rep.virtualMods = swap16(rep.virtualMods);
        rep.ctrls = swap32(rep.ctrls);
    }
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcXkbSetNamedIndicator(ClientPtr client)
{
    auto *req = RequestSizeMatch<xkbSetNamedIndicatorReq>(client);
    if (!req)
        return BadLength;
    if (!initialised(client))
        return BadAccess;
    DeviceIntPtr dev;
    int rc = lookupDevice(client, &dev, req->deviceSpec, ACCESS_SET_ATTR, _XkbLookupLedDevice);
    if (rc != Success)
        return rc;
    if (req->indicator == None || !ValidAtom(req->indicator)) {
        client->errorValue = req->indicator;
        return BadAtom;
    }
    if (req->whichGroups & ~XkbIM_UseAnyGroup) {
        client->errorValue = err2(0x10, req->whichGroups & 0xf0);
        return BadValue;
    }
    if (req->whichMods & ~XkbIM_UseAnyMods) {
        client->errorValue = err2(0x11, req->whichMods & 0xe0);
        return BadValue;
    }
    XkbIndicatorMapPtr map;
    int led;
    rc = createIndicatorMap(dev, req->indicator, req->ledClass, req->ledID, &map, &led, TRUE);
    if (rc != Success)
        return rc;
    bool others = req->deviceSpec == XkbUseCoreKbd || req->deviceSpec == XkbUseCorePtr;
    auto eachOther = [&](auto f) {
        for (DeviceIntPtr d = inputInfo.devices; d; d = d->next) {
            if (d == dev || IsMaster(d) || GetMaster(d, PICK_MASTER_KBD) != dev)
                continue;
            if (!d->kbdfeed && !d->leds)
                continue;
            if (XaceHook(XACE_HOOK_DEVICE_ACCESS, client, d, ACCESS_SET_ATTR) != Success)
                continue;
            f(d);
        }
    };
    if (others) {
        eachOther([&](DeviceIntPtr d) {
            if (rc == Success)
                rc = createIndicatorMap(d, req->indicator, req->ledClass, req->ledID, &map, &led,
                                        TRUE);
        });
        if (rc != Success)
            return rc;
    }
    rc = setNamedIndicator(client, dev, req);
    if (rc != Success)
        return rc;
    if (others)
        eachOther([&](DeviceIntPtr d) { setNamedIndicator(client, d, req); });
    return Success;
}
