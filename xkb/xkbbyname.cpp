// GetKbdByName (a keymap compiled from component names, reported through
// the map, compatibility, indicator, names and geometry replies and, when
// asked, installed), ListComponents, GetDeviceInfo and SetDeviceInfo.
#include <X11/extensions/XI.h>

#include "atom.h"
#include "dix/neighbours.h"
#include "dixrequest.h"
#include "os.h"
#include "xkbwire.h"

using namespace xkbwire;

namespace {

bool initialised(ClientPtr client) { return client->xkbClientFlags & XkbClientInitialized; }

bool legalSpecChar(unsigned char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return true;
    if (c >= 0xc0 && c != 0xd7 && c != 0xf7)
        return true;
    return strchr("%()*+-/:?_|", c) != nullptr && c != '\0';
}

// Reads one component spec (a length byte, then the bytes), keeping only
// the characters legal in component expressions. False when the spec runs
// past the request; *spec is NULL when nothing legal is left.
bool getComponentSpec(Reader &in, char **spec, int *status)
{
    *spec = nullptr;
    CARD8 len;
    if (!in.Read8(&len))
        return false;
    const uint8_t *p = in.Take(len);
    if (!p)
        return false;
    char *s = static_cast<char *>(malloc((size_t)len + 1));
    if (!s) {
        *status = BadAlloc;
        return true;
    }
    size_t n = 0;
    for (unsigned i = 0; i < len; i++)
        if (legalSpecChar(p[i]))
            s[n++] = (char)p[i];
    s[n] = '\0';
    if (n == 0) {
        free(s);
        s = nullptr;
    }
    *spec = s;
    return true;
}

int maxKeyGroups(XkbDescPtr xkb)
{
    int groups = 1;
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; kc++)
        if (XkbKeyNumGroups(xkb, kc) > groups)
            groups = XkbKeyNumGroups(xkb, kc);
    return groups > XkbNumKbdGroups ? XkbNumKbdGroups : groups;
}

// Installs the new keymap on dev and on the devices that share it.
void installKeymap(ClientPtr client, DeviceIntPtr dev, DeviceIntPtr master, XkbDescPtr fresh,
                   XkbDescPtr *replaced, bool geometryChanged)
{
    XkbSrvInfoPtr xkbi = dev->key->xkbInfo;
    XkbDescPtr old = xkbi->desc;
    if (fresh->ctrls)
        free(fresh->ctrls);
    fresh->ctrls = old->ctrls;
    old->ctrls = nullptr;
    if (fresh->ctrls)
        fresh->ctrls->num_groups = (unsigned char)maxKeyGroups(fresh);
    fresh->device_spec = (unsigned short)dev->id;
    xkbi->desc = fresh;
    *replaced = old;

    xkbNewKeyboardNotify nkn = {};
    nkn.deviceID = nkn.oldDeviceID = (CARD8)dev->id;
    nkn.minKeyCode = fresh->min_key_code;
    nkn.maxKeyCode = fresh->max_key_code;
    nkn.oldMinKeyCode = old->min_key_code;
    nkn.oldMaxKeyCode = old->max_key_code;
    nkn.requestMajor = (CARD8)XkbReqCode;
    nkn.requestMinor = X_kbGetKbdByName;
    nkn.changed = XkbNKN_KeycodesMask | (geometryChanged ? XkbNKN_GeometryMask : 0);
    XkbSendNewKeyboardNotify(dev, &nkn);
    (void)client;

    for (DeviceIntPtr d = inputInfo.devices; d; d = d->next) {
        bool mine = d == dev || (!IsMaster(d) && GetMaster(d, PICK_MASTER_KBD) == dev) ||
                    (d == master && master != dev && master->lastSlave == dev);
        if (!mine || !d->key || !d->key->xkbInfo)
            continue;
        if (d != dev)
            XkbCopyDeviceKeymap(d, dev);
        if (d->kbdfeed && d->kbdfeed->xkb_sli) {
            XkbSrvLedInfoPtr oldSli = d->kbdfeed->xkb_sli;
            XkbSrvLedInfoPtr sli =
                XkbAllocSrvLedInfo(d, d->kbdfeed, nullptr, XkbXI_AllFeaturesMask);
            // A default record is brought up to date in place; only a
            // new record takes over the old one's state.
            if (sli && sli != oldSli) {
                sli->explicitState = oldSli->explicitState;
                sli->effectiveState = oldSli->effectiveState;
                d->kbdfeed->xkb_sli = sli;
                XkbFreeSrvLedInfo(oldSli);
            }
        }
    }
}

}  // namespace

int ProcXkbListComponents(ClientPtr client)
{
    auto *req = RequestAtLeastSize<xkbListComponentsReq>(client);
    if (!req)
        return BadLength;
    if (!initialised(client))
        return BadAccess;
    DeviceIntPtr dev;
    int rc = lookupDevice(client, &dev, req->deviceSpec, ACCESS_GET_ATTR, _XkbLookupKeyboard);
    if (rc != Success)
        return rc;
    Reader in(RequestData<xkbListComponentsReq>(client), false);
    for (int i = 0; i < 6; i++) {
        CARD8 len;
        if (!in.Read8(&len) || !in.Skip(len))
            return BadLength;
    }
    if (bytes_to_int32(sizeof(xkbListComponentsReq) + in.Offset()) != client->req_len)
        return BadLength;
    xkbListComponentsReply rep = {};
    rep.type = X_Reply;
    rep.deviceID = dev->id;
    rep.sequenceNumber = client->sequence;
    if (client->swapped)
        rep.sequenceNumber = swap16(rep.sequenceNumber);
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcXkbGetKbdByName(ClientPtr client)
{
    auto *req = RequestAtLeastSize<xkbGetKbdByNameReq>(client);
    if (!req)
        return BadLength;
    if (!initialised(client))
        return BadAccess;
    DeviceIntPtr dev;
    int rc = lookupDevice(client, &dev, req->deviceSpec, ACCESS_GET_ATTR | ACCESS_MANAGE,
                          _XkbLookupKeyboard);
    if (rc != Success)
        return rc;
    DeviceIntPtr master = GetMaster(dev, PICK_MASTER_KBD);

    XkbComponentNamesRec names = {};
    char *keymap = nullptr;
    char **specs[6] = {&keymap,       &names.keycodes, &names.types,
                       &names.compat, &names.symbols,  &names.geometry};
    Reader in(RequestData<xkbGetKbdByNameReq>(client), false);
    int status = Success;
    bool inRequest = true;
    for (int i = 0; i < 6 && inRequest && status == Success; i++)
        inRequest = getComponentSpec(in, specs[i], &status);
    auto release = [&]() {
        free(keymap);
        XkbFreeComponentNames(&names, FALSE);
    };
    if (status != Success) {
        release();
        return status;
    }
    if (keymap) {
        release();
        return BadMatch;
    }
    if (!inRequest || bytes_to_int32(sizeof(xkbGetKbdByNameReq) + in.Offset()) != client->req_len) {
        release();
        return BadLength;
    }
    if (req->want & ~XkbGBN_AllComponentsMask) {
        client->errorValue = err2(1, req->want & ~XkbGBN_AllComponentsMask);
        release();
        return BadValue;
    }
    if (req->need & ~XkbGBN_AllComponentsMask) {
        client->errorValue = err2(2, req->need & ~XkbGBN_AllComponentsMask);
        release();
        return BadValue;
    }

    unsigned wanted = req->load ? XkbGBN_AllComponentsMask : (req->want | req->need);
    if (!names.compat && (wanted & (XkbGBN_CompatMapMask | XkbGBN_IndicatorMapMask)))
        names.compat = Xstrdup("%");
    if (!names.types && (wanted & XkbGBN_TypesMask))
        names.types = Xstrdup("%");
    if (!names.symbols && (wanted & XkbGBN_SymbolsMask))
        names.symbols = Xstrdup("%");
    bool geometryChanged = names.geometry && strcmp(names.geometry, "%") != 0;
    if (!names.geometry && (wanted & XkbGBN_GeometryMask))
        names.geometry = Xstrdup("%");

    XkbDescPtr current = dev->key->xkbInfo->desc;
    xkbGetKbdByNameReply rep = {};
    rep.type = X_Reply;
    rep.deviceID = dev->id;
    rep.sequenceNumber = client->sequence;
    rep.minKeyCode = current->min_key_code;
    rep.maxKeyCode = current->max_key_code;

    unsigned fwant = XkbConvertGetByNameComponents(TRUE, req->want) | XkmVirtualModsMask;
    unsigned fneed = XkbConvertGetByNameComponents(TRUE, req->need);
    unsigned reported = XkbConvertGetByNameComponents(FALSE, fwant | fneed);
    if (req->load) {
        fneed |= XkmTypesMask | XkmCompatMapMask | XkmSymbolsMask | XkmKeyNamesMask;
        fwant |= XkmAllIndicesMask;
    }
    if ((fwant | fneed) & XkmSymbolsMask) {
        fneed |= XkmSymbolsMask;
        fwant |= XkmTypesMask | XkmCompatMapMask;
    }

    XkbDescPtr fresh = nullptr;
    char fileName[4096];
    rep.found = (CARD16)XkbDDXLoadKeymapByNames(dev, &names, fwant, fneed, &fresh, fileName,
                                                sizeof(fileName));

    xkbGetMapReply mrep = {};
    xkbGetCompatMapReply crep = {};
    xkbGetIndicatorMapReply irep = {};
    xkbGetNamesReply nrep = {};
    xkbGetGeometryReply grep = {};
    if (!fresh) {
        reported = 0;
    } else {
        rep.loaded = req->load ? TRUE : FALSE;
        if (req->load || ((reported & XkbGBN_SymbolsMask) && fresh->compat)) {
            XkbChangesRec changes = {};
            XkbUpdateDescActions(fresh, fresh->min_key_code, XkbNumKeys(fresh), &changes);
        }
        if (!fresh->map)
            reported &= ~(XkbGBN_SymbolsMask | XkbGBN_TypesMask);
        if (reported & (XkbGBN_SymbolsMask | XkbGBN_TypesMask)) {
            mrep.type = X_Reply;
            mrep.deviceID = dev->id;
            mrep.length = 2;
            mrep.minKeyCode = fresh->min_key_code;
            mrep.maxKeyCode = fresh->max_key_code;
            unsigned nKeys = XkbNumKeys(fresh);
            if (reported & (XkbGBN_TypesMask | XkbGBN_ClientSymbolsMask)) {
                mrep.present |= XkbKeyTypesMask;
                mrep.firstType = 0;
                mrep.nTypes = fresh->map->num_types;
            }
            if (reported & XkbGBN_ClientSymbolsMask) {
                mrep.present |= XkbKeySymsMask | XkbModifierMapMask;
                mrep.firstKeySym = mrep.firstModMapKey = fresh->min_key_code;
                mrep.nKeySyms = mrep.nModMapKeys = (CARD8)nKeys;
            }
            if (reported & XkbGBN_ServerSymbolsMask) {
                mrep.present |= XkbKeyActionsMask | XkbKeyBehaviorsMask |
                                XkbExplicitComponentsMask | XkbVirtualModsMask |
                                XkbVirtualModMapMask;
                mrep.firstKeyAct = mrep.firstKeyBehavior = mrep.firstKeyExplicit =
                    mrep.firstVModMapKey = fresh->min_key_code;
                mrep.nKeyActs = mrep.nKeyBehaviors = mrep.nKeyExplicit = mrep.nVModMapKeys =
                    (CARD8)nKeys;
                mrep.virtualMods = 0xffff;
            }
            XkbComputeGetMapReplySize(fresh, &mrep);
            rep.length += mrep.length + 8;
        }
        if (!fresh->compat)
            reported &= ~XkbGBN_CompatMapMask;
        if (reported & XkbGBN_CompatMapMask) {
            crep.deviceID = dev->id;
            crep.firstSI = 0;
            crep.nSI = crep.nTotalSI = fresh->compat->num_si;
            crep.groups = XkbAllGroupsMask;
            XkbComputeGetCompatMapReplySize(&crep);
            rep.length += crep.length + 8;
        }
        if (!fresh->indicators)
            reported &= ~XkbGBN_IndicatorMapMask;
        if (reported & XkbGBN_IndicatorMapMask) {
            irep.deviceID = dev->id;
            irep.which = XkbAllIndicatorsMask;
            irep.nIndicators = XkbNumIndicators;
            irep.length = XkbNumIndicators * 3;
            irep.realIndicators = fresh->indicators->phys_indicators;
            rep.length += irep.length + 8;
        }
        if (!fresh->names)
            reported &= ~(XkbGBN_OtherNamesMask | XkbGBN_KeyNamesMask);
        if (reported & (XkbGBN_OtherNamesMask | XkbGBN_KeyNamesMask)) {
            nrep.deviceID = dev->id;
            nrep.minKeyCode = fresh->min_key_code;
            nrep.maxKeyCode = fresh->max_key_code;
            if (reported & XkbGBN_OtherNamesMask) {
                nrep.which = XkbAllNamesMask;
                nrep.nTypes = fresh->map ? fresh->map->num_types : 0;
                nrep.groupNames = XkbAllGroupsMask;
                nrep.virtualMods = XkbAllVirtualModsMask;
                nrep.indicators = XkbAllIndicatorsMask;
                nrep.nRadioGroups = fresh->names->num_rg;
            }
            if (reported & XkbGBN_KeyNamesMask) {
                nrep.which |= XkbKeyNamesMask;
                nrep.firstKey = fresh->min_key_code;
                nrep.nKeys = (CARD8)XkbNumKeys(fresh);
                nrep.nKeyAliases = fresh->names->num_key_aliases;
                if (nrep.nKeyAliases)
                    nrep.which |= XkbKeyAliasesMask;
            } else {
                nrep.which &= ~(XkbKeyNamesMask | XkbKeyAliasesMask);
            }
            XkbComputeGetNamesReplySize(fresh, &nrep);
            rep.length += nrep.length + 8;
        }
        if (!fresh->geom)
            reported &= ~XkbGBN_GeometryMask;
        if (reported & XkbGBN_GeometryMask) {
            grep.deviceID = dev->id;
            XkbComputeGetGeometryReplySize(fresh->geom, &grep, None);
            rep.length += grep.length + 8;
        }
    }
    rep.reported = (CARD16)reported;
    xkbGetKbdByNameReply out = rep;
    if (client->swapped) {
        out.sequenceNumber = swap16(out.sequenceNumber);
        out.length = swap32(out.length);
        out.found = swap16(out.found);
        out.reported = swap16(out.reported);
    }
    WriteToClient(client, sizeof(out), &out);
    if (reported & (XkbGBN_SymbolsMask | XkbGBN_TypesMask))
        XkbSendMap(client, fresh, &mrep);
    if (reported & XkbGBN_CompatMapMask)
        XkbSendCompatMap(client, fresh->compat, &crep);
    if (reported & XkbGBN_IndicatorMapMask)
        XkbSendIndicatorMap(client, fresh->indicators, &irep);
    if (reported & (XkbGBN_KeyNamesMask | XkbGBN_OtherNamesMask))
        XkbSendNames(client, fresh, &nrep);
    if (reported & XkbGBN_GeometryMask)
        XkbSendGeometry(client, fresh->geom, &grep, FALSE);

    XkbDescPtr unused = fresh;
    if (rep.loaded)
        installKeymap(client, dev, master, fresh, &unused, geometryChanged);
    if (unused)
        SrvXkbFreeKeyboard(unused, XkbAllComponentsMask, TRUE);
    release();
    return Success;
}

namespace {

XkbAction *buttonActions(DeviceIntPtr dev)
{
    return static_cast<XkbAction *>(dev->button->xkb_acts);
}

struct LedList {
    XkbSrvLedInfoPtr sli[64];
    int n = 0;
};

// The feedbacks a GetDeviceInfo request lists; Success or the Keyboard
// error with its errorValue.
int listFeedbacks(ClientPtr client, DeviceIntPtr dev, unsigned ledClass, unsigned ledID,
                  LedList *out)
{
    if (ledClass == XkbDfltXIClass) {
        if (dev->kbdfeed)
            ledClass = KbdFeedbackClass;
        else if (dev->leds)
            ledClass = LedFeedbackClass;
        else {
            client->errorValue = (0xfeu << 24) | XkbDfltXIClass;
            return XkbKeyboardErrorCode;
        }
    }
    bool classMatched = false;
    auto take = [&](XkbSrvLedInfoPtr *slot, KbdFeedbackPtr kf, LedFeedbackPtr lf) {
        if (!*slot)
            *slot = XkbAllocSrvLedInfo(dev, kf, lf, XkbXI_AllFeaturesMask);
        if (*slot && out->n < 64)
            out->sli[out->n++] = *slot;
    };
    if ((ledClass == KbdFeedbackClass || ledClass == XkbAllXIClasses) && dev->kbdfeed) {
        classMatched = true;
        for (KbdFeedbackPtr kf = dev->kbdfeed; kf; kf = kf->next) {
            if (ledID == XkbAllXIIds || (ledID == XkbDfltXIId && kf == dev->kbdfeed) ||
                ledID == kf->ctrl.id)
                take(&kf->xkb_sli, kf, nullptr);
            if (ledID == XkbDfltXIId)
                break;
        }
    }
    if ((ledClass == LedFeedbackClass || ledClass == XkbAllXIClasses) && dev->leds) {
        classMatched = true;
        for (LedFeedbackPtr lf = dev->leds; lf; lf = lf->next) {
            if (ledID == XkbAllXIIds || (ledID == XkbDfltXIId && lf == dev->leds) ||
                ledID == lf->ctrl.id)
                take(&lf->xkb_sli, nullptr, lf);
            if (ledID == XkbDfltXIId)
                break;
        }
    }
    if (out->n == 0) {
        client->errorValue = classMatched ? ((0xfdu << 24) | (ledID & 0xffff))
                                          : ((0xfeu << 24) | (ledClass & 0xffff));
        return XkbKeyboardErrorCode;
    }
    return Success;
}

// Walks a SetDeviceInfo request for one device: converts a swapped
// client's LED data in place when swap is set, and checks it.
int checkDeviceInfo(ClientPtr client, DeviceIntPtr dev, xkbSetDeviceInfoReq *req, bool swap)
{
    Reader in(RequestData<xkbSetDeviceInfoReq>(client), false);
    if (req->change & XkbXI_ButtonActionsMask) {
        if (!dev->button) {
            client->errorValue = (0xfeu << 24) | XkbXI_ButtonActionsMask;
            return XkbKeyboardErrorCode;
        }
        if ((unsigned)req->firstBtn + req->nBtns > dev->button->numButtons) {
            client->errorValue = err4(2, req->firstBtn, req->nBtns, dev->button->numButtons);
            return BadMatch;
        }
        if (!in.Skip(8ull * req->nBtns))
            return BadLength;
    }
    if (req->change & XkbXI_IndicatorsMask) {
        for (unsigned f = 0; f < req->nDeviceLedFBs; f++) {
            auto *desc =
                reinterpret_cast<xkbDeviceLedsWireDesc *>(in.Take(sizeof(xkbDeviceLedsWireDesc)));
            if (!desc)
                return BadLength;
            if (swap) {
                desc->ledClass = swap16(desc->ledClass);
                desc->ledID = swap16(desc->ledID);
                desc->namesPresent = swap32(desc->namesPresent);
                desc->mapsPresent = swap32(desc->mapsPresent);
                desc->physIndicators = swap32(desc->physIndicators);
                desc->state = swap32(desc->state);
            }
            if (!XkbFindSrvLedInfo(dev, desc->ledClass, desc->ledID, XkbXI_IndicatorsMask))
                break;
            for (int i = 0; i < XkbNumIndicators; i++) {
                if (!(desc->namesPresent & (1u << i)))
                    continue;
                uint8_t *p = in.Take(4);
                if (!p)
                    return BadLength;
                CARD32 a;
                memcpy(&a, p, 4);
                if (swap) {
                    a = swap32(a);
                    memcpy(p, &a, 4);
                }
                if (a != None && !ValidAtom(a)) {
                    client->errorValue = a;
                    return BadAtom;
                }
            }
            for (int i = 0; i < XkbNumIndicators; i++) {
                if (!(desc->mapsPresent & (1u << i)))
                    continue;
                auto *m = reinterpret_cast<xkbIndicatorMapWireDesc *>(in.Take(12));
                if (!m)
                    return BadLength;
                if (swap) {
                    m->virtualMods = swap16(m->virtualMods);
                    m->ctrls = swap32(m->ctrls);
                }
                if (m->whichGroups & ~XkbIM_UseAnyGroup) {
                    client->errorValue = err2(0x21, m->whichGroups & 0xf0);
                    return BadValue;
                }
                if (m->whichMods & ~XkbIM_UseAnyMods) {
                    client->errorValue = err2(0x22, m->whichMods & 0xe0);
                    return BadValue;
                }
            }
        }
    }
    if (in.Remaining() != 0)
        return BadLength;
    return Success;
}

int applyDeviceInfo(ClientPtr client, DeviceIntPtr dev, xkbSetDeviceInfoReq *req)
{
    Reader in(RequestData<xkbSetDeviceInfoReq>(client), false);
    xkbExtensionDeviceNotify ed = {};
    if (req->change & XkbXI_ButtonActionsMask) {
        if (!dev->button->xkb_acts) {
            dev->button->xkb_acts = calloc(dev->button->numButtons, sizeof(XkbAction));
            if (!dev->button->xkb_acts)
                return BadAlloc;
        }
        const uint8_t *p = in.Take(8ull * req->nBtns);
        XkbAction *acts = buttonActions(dev) + req->firstBtn;
        if (p)
            memcpy(acts, p, 8ull * req->nBtns);
        ed.reason |= XkbXI_ButtonActionsMask;
        ed.firstBtn = req->firstBtn;
        ed.nBtns = req->nBtns;
        DeviceIntPtr kbd = dev->key ? dev : inputInfo.keyboard;
        XkbDescPtr xkb = kbd && kbd->key && kbd->key->xkbInfo ? kbd->key->xkbInfo->desc : nullptr;
        for (unsigned i = 0; xkb && i < req->nBtns; i++)
            if (acts[i].type != XkbSA_NoAction)
                XkbSetActionKeyMods(xkb, &acts[i], 0);
    }
    if (req->change & XkbXI_IndicatorsMask) {
        for (unsigned f = 0; f < req->nDeviceLedFBs; f++) {
            auto *desc =
                reinterpret_cast<xkbDeviceLedsWireDesc *>(in.Take(sizeof(xkbDeviceLedsWireDesc)));
            if (!desc)
                break;
            XkbSrvLedInfoPtr sli =
                XkbFindSrvLedInfo(dev, desc->ledClass, desc->ledID, XkbXI_IndicatorMapsMask);
            if (!sli)
                break;
            xkbExtensionDeviceNotify led = {};
            XkbChangesRec changes = {};
            XkbEventCauseRec cause;
            setCause(&cause, client);
            unsigned namesChanged = 0, mapsChanged = 0, stateChanged = 0;
            const uint8_t *atoms = in.Take(4ull * __builtin_popcount(desc->namesPresent));
            const uint8_t *maps = in.Take(12ull * __builtin_popcount(desc->mapsPresent));
            if ((req->change & XkbXI_IndicatorNamesMask) && sli->names) {
                namesChanged = sli->namesPresent | desc->namesPresent;
                memset(sli->names, 0, XkbNumIndicators * sizeof(Atom));
                if (desc->namesPresent) {
                    sli->namesPresent = desc->namesPresent;
                    for (int i = 0, k = 0; i < XkbNumIndicators; i++) {
                        if (!(desc->namesPresent & (1u << i)))
                            continue;
                        CARD32 a;
                        memcpy(&a, atoms + 4 * k++, 4);
                        sli->names[i] = a;
                    }
                }
            }
            if ((req->change & XkbXI_IndicatorMapsMask) && sli->maps) {
                mapsChanged = sli->mapsPresent | desc->mapsPresent;
                sli->mapsPresent = desc->mapsPresent;
                memset(sli->maps, 0, XkbNumIndicators * sizeof(XkbIndicatorMapRec));
                for (int i = 0, k = 0; i < XkbNumIndicators; i++) {
                    if (!(desc->mapsPresent & (1u << i)))
                        continue;
                    xkbIndicatorMapWireDesc w;
                    memcpy(&w, maps + 12 * k++, 12);
                    XkbIndicatorMapPtr m = &sli->maps[i];
                    m->flags = w.flags;
                    m->which_groups = w.whichGroups;
                    m->groups = w.groups;
                    m->which_mods = w.whichMods;
                    m->mods.mask = w.mods;
                    m->mods.real_mods = w.realMods;
                    m->mods.vmods = w.virtualMods;
                    m->ctrls = w.ctrls;
                }
            }
            if (req->change & XkbXI_IndicatorStateMask) {
                stateChanged = sli->effectiveState ^ desc->state;
                sli->explicitState =
                    (sli->explicitState & ~stateChanged) | (desc->state & stateChanged);
            }
            if (namesChanged)
                XkbApplyLedNameChanges(dev, sli, namesChanged, &led, &changes, &cause);
            if (mapsChanged)
                XkbApplyLedMapChanges(dev, sli, mapsChanged, &led, &changes, &cause);
            if (stateChanged)
                XkbApplyLedStateChanges(dev, sli, stateChanged, &led, &changes, &cause);
            DeviceIntPtr kbd = (sli->flags & XkbSLI_HasOwnState) ? dev : inputInfo.keyboard;
            XkbFlushLedEvents(dev, kbd, sli, &led, &changes, &cause);
        }
    }
    if (req->change && ed.reason) {
        ed.deviceID = dev->id;
        XkbSendExtensionDeviceNotify(dev, client, &ed);
    }
    return Success;
}

}  // namespace

int ProcXkbGetDeviceInfo(ClientPtr client)
{
    auto *req = RequestSizeMatch<xkbGetDeviceInfoReq>(client);
    if (!req)
        return BadLength;
    if (!initialised(client))
        return BadAccess;
    DeviceIntPtr dev;
    int rc = lookupDevice(client, &dev, req->deviceSpec, ACCESS_GET_ATTR, _XkbLookupAnyDevice);
    if (rc != Success)
        return rc;
    unsigned wanted = req->wanted;
    if (wanted & ~XkbXI_AllDeviceFeaturesMask) {
        client->errorValue = err2(1, wanted & ~XkbXI_AllDeviceFeaturesMask);
        return BadValue;
    }
    if (!dev->button || (req->nBtns == 0 && !req->allBtns))
        wanted &= ~XkbXI_ButtonActionsMask;
    if (!dev->kbdfeed && !dev->leds)
        wanted &= ~XkbXI_IndicatorsMask;

    xkbGetDeviceInfoReply rep = {};
    rep.type = X_Reply;
    rep.deviceID = dev->id;
    rep.sequenceNumber = client->sequence;
    rep.present = (CARD16)wanted;
    rep.supported = XkbXI_AllDeviceFeaturesMask;
    rep.totalBtns = dev->button ? dev->button->numButtons : 0;
    rep.hasOwnState = dev->key && dev->key->xkbInfo;
    rep.dfltKbdFB = dev->kbdfeed ? dev->kbdfeed->ctrl.id : XkbXINone;
    rep.dfltLedFB = dev->leds ? dev->leds->ctrl.id : XkbXINone;
    rep.devType = dev->xinput_type;
    size_t bytes = countedSize(dev->name);

    if (wanted & XkbXI_ButtonActionsMask) {
        unsigned first = req->firstBtn, n = req->nBtns;
        if (req->allBtns) {
            first = 0;
            n = dev->button->numButtons;
        }
        if (first + n > dev->button->numButtons) {
            client->errorValue = err4(2, dev->button->numButtons, first, n);
            return BadValue;
        }
        rep.firstBtnWanted = (CARD8)first;
        rep.nBtnsWanted = (CARD8)n;
        if (XkbAction *acts = buttonActions(dev)) {
            unsigned last = first + n;
            while (first < last && acts[first].type == XkbSA_NoAction)
                first++;
            while (last > first && acts[last - 1].type == XkbSA_NoAction)
                last--;
            rep.firstBtnRtrn = (CARD8)first;
            rep.nBtnsRtrn = (CARD8)(last - first);
            bytes += 8ull * rep.nBtnsRtrn;
        }
    }
    LedList leds;
    if (wanted & XkbXI_IndicatorsMask) {
        rc = listFeedbacks(client, dev, req->ledClass, req->ledID, &leds);
        if (rc != Success)
            return rc;
        for (int i = 0; i < leds.n; i++)
            bytes += 20 + ComputeDeviceLedInfoSize(wanted, leds.sli[i]);
        rep.nDeviceLedFBs = (CARD16)leds.n;
    }
    rep.length = (CARD32)(bytes / 4);

    Writer w(client->swapped);
    w.PutCounted(dev->name);
    if (rep.nBtnsRtrn)
        w.PutBytes(buttonActions(dev) + rep.firstBtnRtrn, 8ull * rep.nBtnsRtrn);
    if (w.Failed())
        return BadAlloc;
    xkbGetDeviceInfoReply out = rep;
    if (client->swapped) {
        out.sequenceNumber = swap16(out.sequenceNumber);
        out.length = swap32(out.length);
        out.present = swap16(out.present);
        out.supported = swap16(out.supported);
        out.unsupported = swap16(out.unsupported);
        out.nDeviceLedFBs = swap16(out.nDeviceLedFBs);
        out.dfltKbdFB = swap16(out.dfltKbdFB);
        out.dfltLedFB = swap16(out.dfltLedFB);
        out.devType = swap32(out.devType);
    }
    WriteToClient(client, sizeof(out), &out);
    WriteToClient(client, (int)w.Size(), w.Data());
    size_t sent = w.Size();
    for (int i = 0; i < leds.n; i++)
        sent += SendDeviceLedInfo(leds.sli[i], client);
    if (sent != bytes) {
        if (leds.n == 0) {
            ErrorF("[xkb] Internal Error!  BadLength in ProcXkbGetDeviceInfo\n");
            ErrorF("[xkb]                  Wrote %d fewer bytes than expected\n",
                   (int)(bytes - sent));
        }
        return BadLength;
    }
    return Success;
}

int ProcXkbSetDeviceInfo(ClientPtr client)
{
    auto *req = RequestAtLeastSize<xkbSetDeviceInfoReq>(client);
    if (!req)
        return BadLength;
    if (!initialised(client))
        return BadAccess;
    DeviceIntPtr dev;
    int rc = lookupDevice(client, &dev, req->deviceSpec, ACCESS_MANAGE, _XkbLookupAnyDevice);
    if (rc != Success)
        return rc;
    if (req->change & ~XkbXI_AllFeaturesMask) {
        client->errorValue = err2(1, req->change & ~XkbXI_AllFeaturesMask);
        return BadValue;
    }
    rc = checkDeviceInfo(client, dev, req, client->swapped);
    if (rc != Success)
        return rc;
    bool others = req->deviceSpec == XkbUseCoreKbd || req->deviceSpec == XkbUseCorePtr;
    auto eachOther = [&](auto f) {
        for (DeviceIntPtr d = inputInfo.devices; d; d = d->next) {
            if (d == dev || IsMaster(d) || GetMaster(d, PICK_MASTER_KBD) != dev)
                continue;
            if ((req->deviceSpec == XkbUseCoreKbd && !d->key) ||
                (req->deviceSpec == XkbUseCorePtr && !d->button))
                continue;
            if (XaceHook(XACE_HOOK_DEVICE_ACCESS, client, d, ACCESS_MANAGE) != Success)
                continue;
            if (f(d) != Success)
                return false;
        }
        return true;
    };
    if (others &&
        !eachOther([&](DeviceIntPtr d) { return rc = checkDeviceInfo(client, d, req, false); }))
        return rc;
    rc = applyDeviceInfo(client, dev, req);
    if (rc != Success)
        return rc;
    if (others && !eachOther([&](DeviceIntPtr d) { return rc = applyDeviceInfo(client, d, req); }))
        return rc;
    return Success;
}
