// GetMap and the writer of map replies (also used for keymaps sent by name).
#include <cstring>

#include "byteorder.h"
#include "dixaccess.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "os.h"
#include "xkbdispatch.h"
#include "xkbsrv.h"

namespace {

unsigned Padded(unsigned n) { return (n + 3) & ~3u; }

unsigned CountBits(unsigned v) { return (unsigned)__builtin_popcount(v); }

// Keysyms a key carries in a map reply: none without a keysym offset.
unsigned KeySymsOf(XkbDescPtr xkb, int key)
{
    const XkbSymMapRec &m = xkb->map->key_sym_map[key];
    return m.offset ? XkbNumGroups(m.group_info) * m.width : 0;
}

// Actions a key carries in a map reply: none without an action index.
unsigned ActionsOf(XkbDescPtr xkb, int key)
{
    if (!xkb->server->key_acts[key])
        return 0;
    const XkbSymMapRec &m = xkb->map->key_sym_map[key];
    return XkbNumGroups(m.group_info) * m.width;
}

// Checks a requested key range against the keymap (unsigned arithmetic, so
// an empty range at 0 fails too). Details: high for past the maximum, high+1
// for below the minimum.
bool CheckKeyRange(ClientPtr client, XkbDescPtr xkb, unsigned first, unsigned n, unsigned high)
{
    unsigned last = first + n - 1;
    if (last > xkb->max_key_code) {
        client->errorValue = XkbError4(high, first, n, xkb->max_key_code);
        return false;
    }
    if (first < xkb->min_key_code) {
        client->errorValue = XkbError3(high + 1, first, xkb->min_key_code);
        return false;
    }
    return true;
}

}  // namespace

int XkbComputeGetMapReplySize(XkbDescPtr xkb, xkbGetMapReply *rep)
{
    unsigned len = 0;
    XkbClientMapPtr map = xkb->map;
    XkbServerMapPtr srv = xkb->server;

    if (!(rep->present & XkbKeyTypesMask) || rep->nTypes == 0 || !map || !map->types) {
        rep->present &= ~XkbKeyTypesMask;
        rep->firstType = rep->nTypes = 0;
        rep->totalTypes = 0;
    } else {
        for (unsigned i = 0; i < rep->nTypes; i++) {
            const XkbKeyTypeRec &t = map->types[rep->firstType + i];
            len += 8 + 8 * t.map_count;
            if (t.preserve)
                len += 4 * t.map_count;
        }
    }

    if (!(rep->present & XkbKeySymsMask) || rep->nKeySyms == 0 || !map || !map->key_sym_map) {
        rep->present &= ~XkbKeySymsMask;
        rep->firstKeySym = rep->nKeySyms = 0;
        rep->totalSyms = 0;
    } else {
        unsigned total = 0;
        for (unsigned i = 0; i < rep->nKeySyms; i++)
            total += KeySymsOf(xkb, rep->firstKeySym + i);
        len += 8 * rep->nKeySyms + 4 * total;
        rep->totalSyms = (CARD16)total;
    }

    if (!(rep->present & XkbKeyActionsMask) || rep->nKeyActs == 0 || !srv || !srv->key_acts ||
        !map || !map->key_sym_map) {
        rep->present &= ~XkbKeyActionsMask;
        rep->firstKeyAct = rep->nKeyActs = 0;
        rep->totalActs = 0;
    } else {
        unsigned total = 0;
        for (unsigned i = 0; i < rep->nKeyActs; i++)
            total += ActionsOf(xkb, rep->firstKeyAct + i);
        len += Padded(rep->nKeyActs) + 8 * total;
        rep->totalActs = (CARD16)total;
    }

    if (!(rep->present & XkbKeyBehaviorsMask) || rep->nKeyBehaviors == 0 || !srv ||
        !srv->behaviors) {
        rep->present &= ~XkbKeyBehaviorsMask;
        rep->firstKeyBehavior = rep->nKeyBehaviors = 0;
        rep->totalKeyBehaviors = 0;
    } else {
        unsigned total = 0;
        for (unsigned i = 0; i < rep->nKeyBehaviors; i++)
            if (srv->behaviors[rep->firstKeyBehavior + i].type)
                total++;
        len += 4 * total;
        rep->totalKeyBehaviors = (CARD8)total;
    }

    if (!(rep->present & XkbVirtualModsMask) || rep->virtualMods == 0 || !srv) {
        rep->present &= ~XkbVirtualModsMask;
        rep->virtualMods = 0;
    } else {
        len += Padded(CountBits(rep->virtualMods));
    }

    if (!(rep->present & XkbExplicitComponentsMask) || rep->nKeyExplicit == 0 || !srv ||
        !srv->c_explicit) {
        rep->present &= ~XkbExplicitComponentsMask;
        rep->firstKeyExplicit = rep->nKeyExplicit = 0;
        rep->totalKeyExplicit = 0;
    } else {
        unsigned total = 0;
        for (unsigned i = 0; i < rep->nKeyExplicit; i++)
            if (srv->c_explicit[rep->firstKeyExplicit + i])
                total++;
        len += Padded(2 * total);
        rep->totalKeyExplicit = (CARD8)total;
    }

    if (!(rep->present & XkbModifierMapMask) || rep->nModMapKeys == 0 || !map || !map->modmap) {
        rep->present &= ~XkbModifierMapMask;
        rep->firstModMapKey = rep->nModMapKeys = 0;
        rep->totalModMapKeys = 0;
    } else {
        unsigned total = 0;
        for (unsigned i = 0; i < rep->nModMapKeys; i++)
            if (map->modmap[rep->firstModMapKey + i])
                total++;
        len += Padded(2 * total);
        rep->totalModMapKeys = (CARD8)total;
    }

    if (!(rep->present & XkbVirtualModMapMask) || rep->nVModMapKeys == 0 || !srv || !srv->vmodmap) {
        rep->present &= ~XkbVirtualModMapMask;
        rep->firstVModMapKey = rep->nVModMapKeys = 0;
        rep->totalVModMapKeys = 0;
    } else {
        unsigned total = 0;
        for (unsigned i = 0; i < rep->nVModMapKeys; i++)
            if (srv->vmodmap[rep->firstVModMapKey + i])
                total++;
        len += 4 * total;
        rep->totalVModMapKeys = (CARD8)total;
    }

    rep->length += len / 4;
    return Success;
}

int XkbSendMap(ClientPtr client, XkbDescPtr xkb, xkbGetMapReply *rep)
{
    size_t expected = ((size_t)rep->length << 2) - (sizeof(xkbGetMapReply) - sizeof(xGenericReply));
    XkbReplyWriter out(client->swapped);
    XkbClientMapPtr map = xkb->map;
    XkbServerMapPtr srv = xkb->server;

    if (rep->present & XkbKeyTypesMask) {
        for (unsigned i = 0; i < rep->nTypes; i++) {
            const XkbKeyTypeRec &t = map->types[rep->firstType + i];
            out.Put8(t.mods.mask);
            out.Put8(t.mods.real_mods);
            out.Put16(t.mods.vmods);
            out.Put8(t.num_levels);
            out.Put8(t.map_count);
            out.Put8(t.preserve ? 1 : 0);
            out.Put8(0);
            for (unsigned k = 0; k < t.map_count; k++) {
                const XkbKTMapEntryRec &e = t.map[k];
                out.Put8(e.active);
                out.Put8(e.mods.mask);
                out.Put8(e.level);
                out.Put8(e.mods.real_mods);
                out.Put16(e.mods.vmods);
                out.Put16(0);
            }
            if (t.preserve)
                for (unsigned k = 0; k < t.map_count; k++) {
                    out.Put8(t.preserve[k].mask);
                    out.Put8(t.preserve[k].real_mods);
                    out.Put16(t.preserve[k].vmods);
                }
        }
    }
    if (rep->present & XkbKeySymsMask) {
        for (unsigned i = 0; i < rep->nKeySyms; i++) {
            int key = rep->firstKeySym + i;
            const XkbSymMapRec &m = map->key_sym_map[key];
            unsigned n = KeySymsOf(xkb, key);
            out.PutBytes(m.kt_index, XkbNumKbdGroups);
            out.Put8(m.group_info);
            out.Put8(m.width);
            out.Put16((CARD16)n);
            for (unsigned s = 0; s < n; s++)
                out.Put32((CARD32)map->syms[m.offset + s]);
        }
    }
    if (rep->present & XkbKeyActionsMask) {
        for (unsigned i = 0; i < rep->nKeyActs; i++)
            out.Put8((CARD8)ActionsOf(xkb, rep->firstKeyAct + i));
        out.Align4();
        for (unsigned i = 0; i < rep->nKeyActs; i++) {
            int key = rep->firstKeyAct + i;
            unsigned n = ActionsOf(xkb, key);
            if (n)
                out.PutBytes(&srv->acts[srv->key_acts[key]], n * sizeof(XkbAction));
        }
    }
    if (rep->present & XkbKeyBehaviorsMask) {
        for (unsigned i = 0; i < rep->nKeyBehaviors; i++) {
            int key = rep->firstKeyBehavior + i;
            const XkbBehavior &b = srv->behaviors[key];
            if (!b.type)
                continue;
            out.Put8((CARD8)key);
            out.Put8(b.type);
            out.Put8(b.data);
            out.Put8(0);
        }
    }
    if (rep->present & XkbVirtualModsMask) {
        for (unsigned i = 0; i < XkbNumVirtualMods; i++)
            if (rep->virtualMods & (1u << i))
                out.Put8(srv->vmods[i]);
        out.Align4();
    }
    if (rep->present & XkbExplicitComponentsMask) {
        for (unsigned i = 0; i < rep->nKeyExplicit; i++) {
            int key = rep->firstKeyExplicit + i;
            if (srv->c_explicit[key]) {
                out.Put8((CARD8)key);
                out.Put8(srv->c_explicit[key]);
            }
        }
        out.Align4();
    }
    if (rep->present & XkbModifierMapMask) {
        for (unsigned i = 0; i < rep->nModMapKeys; i++) {
            int key = rep->firstModMapKey + i;
            if (map->modmap[key]) {
                out.Put8((CARD8)key);
                out.Put8(map->modmap[key]);
            }
        }
        out.Align4();
    }
    if (rep->present & XkbVirtualModMapMask) {
        for (unsigned i = 0; i < rep->nVModMapKeys; i++) {
            int key = rep->firstVModMapKey + i;
            if (srv->vmodmap[key]) {
                out.Put8((CARD8)key);
                out.Put8(0);
                out.Put16(srv->vmodmap[key]);
            }
        }
    }
    if (out.Failed())
        return BadAlloc;
    if (out.Size() != expected)
        ErrorF("[xkb] BOGUS LENGTH in write keyboard desc, expected %d, got %ld\n", (int)expected,
               (long)out.Size());

    if (client->swapped) {
        rep->sequenceNumber = ByteSwap16(rep->sequenceNumber);
        rep->length = ByteSwap32(rep->length);
        rep->present = ByteSwap16(rep->present);
        rep->totalSyms = ByteSwap16(rep->totalSyms);
        rep->totalActs = ByteSwap16(rep->totalActs);
        rep->virtualMods = ByteSwap16(rep->virtualMods);
    }
    XkbWriteReply(client, rep, sizeof(*rep), &out);
    return Success;
}

int ProcXkbGetMap(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xkbGetMapReq>(client);
    if (!stuff)
        return BadLength;
    if (!XkbClientIsInitialised(client))
        return BadAccess;
    DeviceIntPtr dev;
    int rc = XkbLookupRequestDevice(&dev, _XkbLookupKeyboard, client, stuff->deviceSpec,
                                    ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    if (stuff->full & stuff->partial) {
        client->errorValue = XkbError2(0x01, stuff->full & stuff->partial);
        return BadMatch;
    }
    if (stuff->full & ~XkbAllMapComponentsMask) {
        client->errorValue = XkbError2(0x02, stuff->full & ~XkbAllMapComponentsMask);
        return BadValue;
    }
    if (stuff->partial & ~XkbAllMapComponentsMask) {
        client->errorValue = XkbError2(0x03, stuff->partial & ~XkbAllMapComponentsMask);
        return BadValue;
    }

    XkbDescPtr xkb = dev->key->xkbInfo->desc;
    xkbGetMapReply rep{};
    rep.type = X_Reply;
    rep.deviceID = (CARD8)dev->id;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = bytes_to_int32(sizeof(xkbGetMapReply) - sizeof(xGenericReply));
    rep.minKeyCode = xkb->min_key_code;
    rep.maxKeyCode = xkb->max_key_code;
    rep.present = stuff->full | stuff->partial;
    unsigned numTypes = xkb->map ? xkb->map->num_types : 0;
    rep.totalTypes = (CARD8)numTypes;
    CARD8 allKeys = (CARD8)(xkb->max_key_code - xkb->min_key_code + 1);

    if (stuff->full & XkbKeyTypesMask) {
        rep.firstType = 0;
        rep.nTypes = (CARD8)numTypes;
    } else if (stuff->partial & XkbKeyTypesMask) {
        if ((unsigned)stuff->firstType + stuff->nTypes > numTypes) {
            client->errorValue = XkbError4(0x04, numTypes, stuff->firstType, stuff->nTypes);
            return BadValue;
        }
        rep.firstType = stuff->firstType;
        rep.nTypes = stuff->nTypes;
    }

    // The key ranges of the per-key components: whole or as asked.
    struct KeyPart {
        unsigned mask;
        CARD8 reqFirst, reqN;
        CARD8 *first, *n;
        unsigned detail;
    };
    const KeyPart parts[] = {
        {XkbKeySymsMask, stuff->firstKeySym, stuff->nKeySyms, &rep.firstKeySym, &rep.nKeySyms, 5},
        {XkbKeyActionsMask, stuff->firstKeyAct, stuff->nKeyActs, &rep.firstKeyAct, &rep.nKeyActs,
         7},
        {XkbKeyBehaviorsMask, stuff->firstKeyBehavior, stuff->nKeyBehaviors, &rep.firstKeyBehavior,
         &rep.nKeyBehaviors, 9},
        {XkbExplicitComponentsMask, stuff->firstKeyExplicit, stuff->nKeyExplicit,
         &rep.firstKeyExplicit, &rep.nKeyExplicit, 11},
        {XkbModifierMapMask, stuff->firstModMapKey, stuff->nModMapKeys, &rep.firstModMapKey,
         &rep.nModMapKeys, 13},
        {XkbVirtualModMapMask, stuff->firstVModMapKey, stuff->nVModMapKeys, &rep.firstVModMapKey,
         &rep.nVModMapKeys, 15},
    };
    for (const KeyPart &p : parts) {
        if (p.mask == XkbExplicitComponentsMask) {
            // Virtual modifiers come between behaviors and explicit components.
            if (stuff->full & XkbVirtualModsMask)
                rep.virtualMods = 0xffff;
            else if (stuff->partial & XkbVirtualModsMask)
                rep.virtualMods = stuff->virtualMods;
        }
        if (stuff->full & p.mask) {
            *p.first = xkb->min_key_code;
            *p.n = allKeys;
        } else if (stuff->partial & p.mask) {
            if (!CheckKeyRange(client, xkb, p.reqFirst, p.reqN, p.detail))
                return BadValue;
            *p.first = p.reqFirst;
            *p.n = p.reqN;
        }
    }

    XkbComputeGetMapReplySize(xkb, &rep);
    return XkbSendMap(client, xkb, &rep);
}
