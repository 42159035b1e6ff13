// The names requests: GetNames and its reply writer (also used by
// GetKbdByName), SetNames with its per-device checks and application.
#include <X11/extensions/XIproto.h>

#include "atom.h"
#include "dix/neighbours.h"
#include "dixrequest.h"
#include "os.h"
#include "xkbwire.h"

using namespace xkbwire;

namespace {

constexpr unsigned kComponentNames = XkbKeycodesNameMask | XkbGeometryNameMask |
                                     XkbSymbolsNameMask | XkbPhysSymbolsNameMask |
                                     XkbTypesNameMask | XkbCompatNameMask;

bool initialised(ClientPtr client) { return client->xkbClientFlags & XkbClientInitialized; }

// Converts count atoms of wire from a swapped client's order (when asked)
// and checks each is None or valid; NULL with the atom in *err otherwise.
uint8_t *checkAtoms(uint8_t *wire, unsigned count, bool swap, Atom *err)
{
    for (unsigned i = 0; i < count; i++, wire += 4) {
        CARD32 a;
        memcpy(&a, wire, 4);
        if (swap) {
            a = swap32(a);
            memcpy(wire, &a, 4);
        }
        if (a != None && !ValidAtom(a)) {
            *err = a;
            return nullptr;
        }
    }
    return wire;
}

// Writes each non-None atom.
void writeAtoms(Writer &w, const Atom *atoms, unsigned count)
{
    for (unsigned i = 0; i < count; i++)
        if (atoms[i] != None)
            w.Put32((CARD32)atoms[i]);
}

unsigned masked(const Atom *atoms, unsigned count)
{
    unsigned m = 0;
    for (unsigned i = 0; i < count; i++)
        if (atoms[i] != None)
            m |= 1u << i;
    return m;
}

CARD32 readAtom(Reader &in)
{
    CARD32 a = 0;
    in.Read32(&a);
    return a;
}

// Walks the device-dependent part of a SetNames request, converting atoms
// in place when swap is set; in is positioned after the component names.
int checkNames(ClientPtr client, DeviceIntPtr dev, xkbSetNamesReq *req, Reader in, bool swap)
{
    XkbDescPtr xkb = dev->key->xkbInfo->desc;
    unsigned numTypes = xkb->map ? xkb->map->num_types : 0;
    Atom bad = None;
    auto atoms = [&](unsigned count) -> bool {
        uint8_t *p = in.Take(4ull * count);
        if (!p)
            return false;
        if (!checkAtoms(p, count, swap, &bad)) {
            client->errorValue = bad;
            return false;
        }
        return true;
    };
    auto fail = [&]() { return bad != None ? BadAtom : BadLength; };
    if (req->which & XkbKeyTypeNamesMask) {
        if (req->nTypes == 0) {
            client->errorValue = err2(2, 0);
            return BadValue;
        }
        if ((unsigned)req->firstType + req->nTypes - 1 >= numTypes) {
            client->errorValue = err4(3, req->firstType, req->nTypes, numTypes);
            return BadValue;
        }
        if (req->firstType <= XkbLastRequiredType) {
            client->errorValue = err2(4, req->firstType);
            return BadAccess;
        }
        if (!atoms(req->nTypes))
            return fail();
    }
    if (req->which & XkbKTLevelNamesMask) {
        if (req->nKTLevels == 0) {
            client->errorValue = err2(5, 0);
            return BadValue;
        }
        if ((unsigned)req->firstKTLevel + req->nKTLevels - 1 >= numTypes) {
            client->errorValue = err4(6, req->firstKTLevel, req->nKTLevels, numTypes);
            return BadValue;
        }
        const uint8_t *counts = in.Take((req->nKTLevels + 3u) & ~3u);
        if (!counts)
            return BadLength;
        for (unsigned i = 0; i < req->nKTLevels; i++) {
            unsigned t = req->firstKTLevel + i;
            unsigned levels = xkb->map->types[t].num_levels;
            if (counts[i] == 0)
                continue;
            if (counts[i] != levels) {
                client->errorValue = err4(7, t, levels, counts[i]);
                return BadMatch;
            }
            if (!atoms(counts[i]))
                return fail();
        }
    }
    if (req->which & XkbIndicatorNamesMask) {
        if (req->indicators == 0) {
            client->errorValue = 8;
            return BadMatch;
        }
        if (!atoms(__builtin_popcount(req->indicators)))
            return fail();
    }
    if (req->which & XkbVirtualModNamesMask) {
        if (req->virtualMods == 0) {
            client->errorValue = 9;
            return BadMatch;
        }
        if (!atoms(__builtin_popcount(req->virtualMods)))
            return fail();
    }
    if (req->which & XkbGroupNamesMask) {
        if (req->groupNames == 0) {
            client->errorValue = 10;
            return BadMatch;
        }
        if (!atoms(__builtin_popcount(req->groupNames & 0xf)))
            return fail();
    }
    if (req->which & XkbKeyNamesMask) {
        if (req->firstKey < xkb->min_key_code) {
            client->errorValue = err3(11, xkb->min_key_code, req->firstKey);
            return BadValue;
        }
        if ((unsigned)req->firstKey + req->nKeys - 1 > xkb->max_key_code || req->nKeys == 0) {
            client->errorValue = err4(12, xkb->max_key_code, req->firstKey, req->nKeys);
            return BadValue;
        }
        if (!in.Skip(4ull * req->nKeys))
            return BadLength;
    }
    if (req->which & XkbKeyAliasesMask) {
        if (!in.Skip(8ull * req->nKeyAliases))
            return BadLength;
    }
    if (req->which & XkbRGNamesMask) {
        if (req->nRadioGroups == 0) {
            client->errorValue = err2(13, 0);
            return BadValue;
        }
        if (!atoms(req->nRadioGroups))
            return fail();
    }
    if (in.Remaining() != 0) {
        client->errorValue = client->req_len;
        return BadLength;
    }
    return Success;
}

int setNames(ClientPtr client, DeviceIntPtr dev, xkbSetNamesReq *req)
{
    XkbDescPtr xkb = dev->key->xkbInfo->desc;
    Reader in(RequestData<xkbSetNamesReq>(client), false);
    unsigned which = req->which;
    if (SrvXkbAllocNames(xkb, which, req->nRadioGroups, req->nKeyAliases) != Success)
        return BadAlloc;
    XkbNamesPtr names = xkb->names;
    Atom *components[6] = {&names->keycodes,     &names->geometry, &names->symbols,
                           &names->phys_symbols, &names->types,    &names->compat};
    for (int i = 0; i < 6; i++)
        if (which & (1u << i))
            *components[i] = readAtom(in);
    xkbNamesNotify nn = {};
    nn.changed = (CARD16)which;
    if (which & XkbKeyTypeNamesMask) {
        for (unsigned i = 0; i < req->nTypes; i++)
            xkb->map->types[req->firstType + i].name = readAtom(in);
        nn.firstType = req->firstType;
        nn.nTypes = req->nTypes;
    }
    if (which & XkbKTLevelNamesMask) {
        const uint8_t *counts = in.Take((req->nKTLevels + 3u) & ~3u);
        for (unsigned i = 0; counts && i < req->nKTLevels; i++) {
            XkbKeyTypePtr type = &xkb->map->types[req->firstKTLevel + i];
            for (unsigned l = 0; l < counts[i]; l++) {
                Atom a = readAtom(in);
                if (type->level_names && l < type->num_levels)
                    type->level_names[l] = a;
            }
        }
        nn.firstLevelName = req->firstKTLevel;
        nn.nLevelNames = req->nKTLevels;
    }
    if (which & XkbIndicatorNamesMask) {
        for (int i = 0; i < XkbNumIndicators; i++)
            if (req->indicators & (1u << i))
                names->indicators[i] = readAtom(in);
        nn.changedIndicators = req->indicators;
    }
    if (which & XkbVirtualModNamesMask) {
        for (int i = 0; i < XkbNumVirtualMods; i++)
            if (req->virtualMods & (1u << i))
                names->vmods[i] = readAtom(in);
        nn.changedVirtualMods = req->virtualMods;
    }
    if (which & XkbGroupNamesMask) {
        for (int i = 0; i < XkbNumKbdGroups; i++)
            if (req->groupNames & (1u << i))
                names->groups[i] = readAtom(in);
        nn.changedGroupNames = req->groupNames & 0xf;
    }
    if (which & XkbKeyNamesMask) {
        const uint8_t *p = in.Take(4ull * req->nKeys);
        if (p)
            memcpy(&names->keys[req->firstKey], p, 4ull * req->nKeys);
        nn.firstKey = req->firstKey;
        nn.nKeys = req->nKeys;
    }
    if (which & XkbKeyAliasesMask) {
        const uint8_t *p = in.Take(8ull * req->nKeyAliases);
        if (req->nKeyAliases) {
            if (SrvXkbAllocNames(xkb, XkbKeyAliasesMask, 0, req->nKeyAliases) != Success)
                return BadAlloc;
            if (p)
                memcpy(names->key_aliases, p, 8ull * req->nKeyAliases);
        } else {
            SrvXkbFreeNames(xkb, XkbKeyAliasesMask, FALSE);
        }
        nn.nAliases = names->num_key_aliases;
    }
    if (which & XkbRGNamesMask) {
        if (req->nRadioGroups) {
            if (SrvXkbAllocNames(xkb, XkbRGNamesMask, req->nRadioGroups, 0) != Success)
                return BadAlloc;
            for (unsigned i = 0; i < req->nRadioGroups; i++)
                names->radio_groups[i] = readAtom(in);
        } else {
            SrvXkbFreeNames(xkb, XkbRGNamesMask, FALSE);
        }
        nn.nRadioGroups = names->num_rg;
    }
    if (which) {
        nn.deviceID = dev->id;
        XkbSendNamesNotify(dev, &nn);
    }
    if (which & XkbIndicatorNamesMask) {
        XkbSrvLedInfoPtr sli =
            XkbFindSrvLedInfo(dev, XkbDfltXIClass, XkbDfltXIId, XkbXI_IndicatorsMask);
        if (sli) {
            sli->namesPresent = masked(names->indicators, XkbNumIndicators);
            if (dev->kbdfeed) {
                xkbExtensionDeviceNotify ed = {};
                ed.deviceID = dev->id;
                ed.reason = XkbXI_IndicatorNamesMask;
                ed.ledClass = KbdFeedbackClass;
                ed.ledID = dev->kbdfeed->ctrl.id;
                ed.ledsDefined = sli->namesPresent | sli->mapsPresent;
                ed.ledState = sli->effectiveState;
                ed.supported = XkbXI_AllFeaturesMask;
                XkbSendExtensionDeviceNotify(dev, client, &ed);
            }
        }
    }
    return Success;
}

}  // namespace

int XkbComputeGetNamesReplySize(XkbDescPtr xkb, xkbGetNamesReply *rep)
{
    XkbNamesPtr names = xkb->names;
    unsigned which = rep->which;
    CARD32 length = 0;
    if (names)
        length += __builtin_popcount(which & kComponentNames);
    else
        which &= ~kComponentNames;
    rep->nKTLevels = 0;
    if (xkb->map && xkb->map->types) {
        if (which & XkbKeyTypeNamesMask)
            length += xkb->map->num_types;
        if (which & XkbKTLevelNamesMask) {
            unsigned levels = 0;
            for (int i = 0; i < xkb->map->num_types; i++)
                if (xkb->map->types[i].level_names)
                    levels += xkb->map->types[i].num_levels;
            rep->nKTLevels = (CARD16)levels;
            length += (xkb->map->num_types + 3) / 4 + levels;
        }
    } else {
        which &= ~(XkbKeyTypeNamesMask | XkbKTLevelNamesMask);
        rep->nTypes = 0;
    }
    rep->indicators = 0;
    rep->virtualMods = 0;
    rep->groupNames = 0;
    if (names) {
        if (which & XkbIndicatorNamesMask) {
            rep->indicators = masked(names->indicators, XkbNumIndicators);
            length += __builtin_popcount(rep->indicators);
            if (!rep->indicators)
                which &= ~XkbIndicatorNamesMask;
        }
        if (which & XkbVirtualModNamesMask) {
            rep->virtualMods = (CARD16)masked(names->vmods, XkbNumVirtualMods);
            length += __builtin_popcount(rep->virtualMods);
            if (!rep->virtualMods)
                which &= ~XkbVirtualModNamesMask;
        }
        if (which & XkbGroupNamesMask) {
            rep->groupNames = (CARD8)masked(names->groups, XkbNumKbdGroups);
            length += __builtin_popcount(rep->groupNames);
            if (!rep->groupNames)
                which &= ~XkbGroupNamesMask;
        }
        if (which & XkbKeyNamesMask) {
            if (names->keys)
                length += rep->nKeys;
            else
                which &= ~XkbKeyNamesMask;
        }
        if (which & XkbKeyAliasesMask) {
            if (names->key_aliases && names->num_key_aliases > 0) {
                length += 2 * names->num_key_aliases;
            } else {
                which &= ~XkbKeyAliasesMask;
                rep->nKeyAliases = 0;
            }
        }
        if (which & XkbRGNamesMask) {
            if (names->radio_groups && names->num_rg > 0)
                length += names->num_rg;
            else
                which &= ~XkbRGNamesMask;
        }
    } else {
        which &= ~(XkbIndicatorNamesMask | XkbVirtualModNamesMask | XkbGroupNamesMask |
                   XkbKeyNamesMask | XkbKeyAliasesMask | XkbRGNamesMask);
    }
    rep->which = which;
    rep->length = length;
    return Success;
}

int XkbSendNames(ClientPtr client, XkbDescPtr xkb, xkbGetNamesReply *rep)
{
    XkbNamesPtr names = xkb->names;
    unsigned which = rep->which;
    Writer w(client->swapped);
    if (names) {
        const Atom components[6] = {names->keycodes,     names->geometry, names->symbols,
                                    names->phys_symbols, names->types,    names->compat};
        for (int i = 0; i < 6; i++)
            if (which & (1u << i))
                w.Put32((CARD32)components[i]);
    }
    if (which & XkbKeyTypeNamesMask)
        for (int i = 0; i < xkb->map->num_types; i++)
            w.Put32((CARD32)xkb->map->types[i].name);
    if (which & XkbKTLevelNamesMask) {
        for (int i = 0; i < xkb->map->num_types; i++)
            w.Put8(xkb->map->types[i].num_levels);
        w.Pad((4 - xkb->map->num_types % 4) % 4);
        for (int i = 0; i < xkb->map->num_types; i++) {
            XkbKeyTypePtr type = &xkb->map->types[i];
            if (type->level_names)
                for (int l = 0; l < type->num_levels; l++)
                    w.Put32((CARD32)type->level_names[l]);
        }
    }
    if (which & XkbIndicatorNamesMask)
        writeAtoms(w, names->indicators, XkbNumIndicators);
    if (which & XkbVirtualModNamesMask)
        writeAtoms(w, names->vmods, XkbNumVirtualMods);
    if (which & XkbGroupNamesMask)
        writeAtoms(w, names->groups, XkbNumKbdGroups);
    if (which & XkbKeyNamesMask)
        w.PutBytes(&names->keys[rep->firstKey], 4ull * rep->nKeys);
    if (which & XkbKeyAliasesMask)
        w.PutBytes(names->key_aliases, 8ull * names->num_key_aliases);
    if (which & XkbRGNamesMask)
        for (int i = 0; i < names->num_rg; i++)
            w.Put32((CARD32)names->radio_groups[i]);
    if (w.Failed())
        return BadAlloc;
    if (w.Size() != (size_t)rep->length * 4)
        ErrorF("[xkb] BOGUS LENGTH in write names, expected %d, got %ld\n", (int)rep->length * 4,
               (long)w.Size());
    xkbGetNamesReply out = *rep;
    out.type = X_Reply;
    out.sequenceNumber = client->sequence;
    if (client->swapped) {
        out.sequenceNumber = swap16(out.sequenceNumber);
        out.length = swap32(out.length);
        out.which = swap32(out.which);
        out.virtualMods = swap16(out.virtualMods);
        out.indicators = swap32(out.indicators);
        out.nKTLevels = swap16(out.nKTLevels);
    }
    WriteToClient(client, 32, &out);
    if (w.Size())
        WriteToClient(client, (int)w.Size(), w.Data());
    return Success;
}

int ProcXkbGetNames(ClientPtr client)
{
    auto *req = RequestSizeMatch<xkbGetNamesReq>(client);
    if (!req)
        return BadLength;
    if (!initialised(client))
        return BadAccess;
    DeviceIntPtr dev;
    int rc = lookupDevice(client, &dev, req->deviceSpec, ACCESS_GET_ATTR, _XkbLookupKeyboard);
    if (rc != Success)
        return rc;
    if (req->which & ~XkbAllNamesMask) {
        client->errorValue = err2(1, req->which & ~XkbAllNamesMask);
        return BadValue;
    }
    XkbDescPtr xkb = dev->key->xkbInfo->desc;
    xkbGetNamesReply rep = {};
    rep.deviceID = dev->id;
    rep.which = req->which;
    rep.minKeyCode = xkb->min_key_code;
    rep.maxKeyCode = xkb->max_key_code;
    rep.firstKey = xkb->min_key_code;
    rep.nKeys = (CARD8)(xkb->max_key_code - xkb->min_key_code + 1);
    rep.nTypes = xkb->map ? xkb->map->num_types : 0;
    if (xkb->names) {
        rep.nKeyAliases = xkb->names->num_key_aliases;
        rep.nRadioGroups = xkb->names->num_rg;
    }
    XkbComputeGetNamesReplySize(xkb, &rep);
    return XkbSendNames(client, xkb, &rep);
}

int ProcXkbSetNames(ClientPtr client)
{
    auto *req = RequestAtLeastSize<xkbSetNamesReq>(client);
    if (!req)
        return BadLength;
    if (!initialised(client))
        return BadAccess;
    DeviceIntPtr dev;
    int rc = lookupDevice(client, &dev, req->deviceSpec, ACCESS_MANAGE, _XkbLookupKeyboard);
    if (rc != Success)
        return rc;
    if (req->which & ~XkbAllNamesMask) {
        client->errorValue = err2(1, req->which & ~XkbAllNamesMask);
        return BadValue;
    }
    Reader in(RequestData<xkbSetNamesReq>(client), false);
    unsigned nComponents = __builtin_popcount(req->which & kComponentNames);
    uint8_t *p = in.Take(4ull * nComponents);
    if (!p) {
        client->errorValue = client->req_len;
        return BadLength;
    }
    Atom bad = None;
    if (!checkAtoms(p, nComponents, client->swapped, &bad)) {
        client->errorValue = bad;
        return BadAtom;
    }
    // Atoms are converted during the first walk only.
    rc = checkNames(client, dev, req, in, client->swapped);
    if (rc != Success)
        return rc;
    bool toSlaves = req->deviceSpec == XkbUseCoreKbd;
    if (toSlaves) {
        forEachSlaveKeyboard(client, dev, ACCESS_MANAGE, [&](DeviceIntPtr d) {
            if (rc == Success)
                rc = checkNames(client, d, req, in, false);
        });
        if (rc != Success)
            return rc;
    }
    rc = setNames(client, dev, req);
    if (rc != Success)
        return rc;
    if (toSlaves)
        forEachSlaveKeyboard(client, dev, ACCESS_MANAGE,
                             [&](DeviceIntPtr d) { setNames(client, d, req); });
    return Success;
}
