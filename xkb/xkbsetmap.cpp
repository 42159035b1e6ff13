// SetMap: every device the request reaches is checked before any keymap is
// changed; the data of a byte-swapped client is converted once, by the
// first check pass.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "byteorder.h"
#include "dixaccess.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "inputstr.h"
#include "os.h"
#include "xace.h"
#include "xkbdispatch.h"
#include "xkbsrv.h"

namespace {

unsigned Padded(unsigned n) { return (n + 3) & ~3u; }

// A checked cursor over the request data; 16-bit fields can be converted
// in place for a byte-swapped client.
class SetMapData {
  public:
    SetMapData(std::span<uint8_t> data, bool convert) : data_(data), convert_(convert) {}
    size_t Consumed() const { return pos_; }
    uint8_t *Take(size_t n)
    {
        if (n > data_.size() - pos_)
            return nullptr;
        // A request without data still yields a place for a take of nothing.
        static uint8_t nothing;
        uint8_t *p = data_.empty() ? &nothing : data_.data() + pos_;
        pos_ += n;
        return p;
    }
    // Reads (converting first when asked) the 16-bit field at p.
    CARD16 Field16(uint8_t *p) const
    {
        CARD16 v;
        memcpy(&v, p, 2);
        if (convert_) {
            v = ByteSwap16(v);
            memcpy(p, &v, 2);
        }
        return v;
    }

  private:
    std::span<uint8_t> data_;
    bool convert_;
    size_t pos_ = 0;
};

CARD16 Native16(const uint8_t *p)
{
    CARD16 v;
    memcpy(&v, p, 2);
    return v;
}

bool HasXkbState(DeviceIntPtr dev) { return dev->key && dev->key->xkbInfo; }

// The slave keyboards a SetMap on the core keyboard also reaches.
bool IsSlaveTarget(ClientPtr client, DeviceIntPtr dev, DeviceIntPtr other)
{
    return other != dev && other->key && !IsMaster(other) &&
           GetMaster(other, PICK_MASTER_KBD) == dev && HasXkbState(other) &&
           XaceHook(XACE_HOOK_DEVICE_ACCESS, client, other, ACCESS_MANAGE) == Success;
}

// Fails a key range of a per-key component against the request's keycodes.
bool RangeFails(ClientPtr client, const xkbSetMapReq *req, unsigned first, unsigned n,
                unsigned detail)
{
    unsigned last = first + n - 1;
    if (last > req->maxKeyCode) {
        client->errorValue = XkbError4(detail, first, n, req->maxKeyCode);
        return true;
    }
    if (first < req->minKeyCode) {
        client->errorValue = XkbError3(detail + 1, first, req->minKeyCode);
        return true;
    }
    return false;
}

// The range form of the explicit, modifier-map and virtual-modifier-map
// checks: first and last against the request's keycodes.
bool EndsFail(ClientPtr client, const xkbSetMapReq *req, unsigned first, unsigned n,
              unsigned detail)
{
    unsigned last = first + n - 1;
    if (first < req->minKeyCode) {
        client->errorValue = XkbError3(detail, first, req->minKeyCode);
        return true;
    }
    if (last > req->maxKeyCode) {
        client->errorValue = XkbError3(detail + 1, last, req->maxKeyCode);
        return true;
    }
    return false;
}

// Checks one keyed-entry component (explicit, modifier map or
// virtual-modifier map): total entries of entrySize bytes, keys inside the
// range; the 16-bit field of 4-byte entries is converted.
int CheckKeyEntries(ClientPtr client, const xkbSetMapReq *req, SetMapData &in, unsigned first,
                    unsigned n, unsigned total, unsigned entrySize, unsigned detail)
{
    if (EndsFail(client, req, first, n, detail))
        return BadValue;
    unsigned last = first + n - 1;
    uint8_t *p = in.Take(entrySize == 2 ? Padded(2 * total) : 4 * total);
    if (!p)
        return BadLength;
    for (unsigned i = 0; i < total; i++) {
        uint8_t *e = p + i * entrySize;
        if (e[0] < first || e[0] > last) {
            client->errorValue = XkbError4(detail + 2, first, last, e[0]);
            return BadValue;
        }
        if (entrySize == 4)
            in.Field16(e + 2);
    }
    return Success;
}

unsigned TypeWidth(const CARD8 *widths, const XkbSymMapRec &m)
{
    unsigned w = 0;
    for (int g = 0; g < XkbNumGroups(m.group_info); g++)
        w = std::max<unsigned>(w, widths[m.kt_index[g]]);
    return w;
}

}  // namespace

int _XkbSetMapChecks(ClientPtr client, DeviceIntPtr dev, xkbSetMapReq *req, std::span<uint8_t> data,
                     bool convert)
{
    XkbDescPtr xkb = dev->key->xkbInfo->desc;
    XkbClientMapPtr map = xkb->map;
    SetMapData in(data, convert);
    CARD8 widths[256] = {};
    CARD16 nSyms[256] = {};

    // 1. Keycode range: only a client of version 1 may change it.
    if (req->minKeyCode != xkb->min_key_code || req->maxKeyCode != xkb->max_key_code) {
        if (client->vMajor == 1) {
            if (req->minKeyCode < XkbMinLegalKeyCode) {
                client->errorValue = XkbError3(0x02, req->minKeyCode, req->maxKeyCode);
                return BadValue;
            }
            if (req->maxKeyCode < req->minKeyCode) {
                client->errorValue = XkbError3(0x03, req->minKeyCode, req->maxKeyCode);
                return BadMatch;
            }
        } else {
            req->minKeyCode = xkb->min_key_code;
            req->maxKeyCode = xkb->max_key_code;
        }
    }

    // 2. Key types and the level counts in effect afterwards.
    unsigned numTypes = map ? map->num_types : 0;
    unsigned typesInEffect = numTypes;
    for (unsigned i = 0; i < numTypes && i < 256; i++)
        widths[i] = map->types[i].num_levels;
    if (req->present & XkbKeyTypesMask) {
        if (req->firstType > numTypes) {
            client->errorValue = XkbError3(0x01, req->firstType, numTypes);
            return BadValue;
        }
        unsigned end = (unsigned)req->firstType + req->nTypes;
        if (req->flags & XkbSetMapResizeTypes) {
            // The number of types is an 8-bit count.
            if (end < XkbNumRequiredTypes || end > 0xff) {
                client->errorValue = XkbError4(0x02, req->firstType, req->nTypes, 4);
                return BadValue;
            }
            typesInEffect = end;
        } else if (end > numTypes) {
            client->errorValue = end;
            return BadValue;
        }
        for (unsigned i = 0; i < req->nTypes; i++) {
            unsigned n = req->firstType + i;
            uint8_t *t = in.Take(sizeof(xkbKeyTypeWireDesc));
            if (!t)
                return BadLength;
            CARD8 typeReal = t[1];
            CARD16 typeVirt = in.Field16(t + 2);
            CARD8 levels = t[4], nEntries = t[5];
            bool preserve = t[6];
            if (levels == 0) {
                client->errorValue = XkbError3(0x04, n, 0);
                return BadValue;
            }
            if ((n == XkbOneLevelIndex && levels != 1) ||
                ((n == XkbTwoLevelIndex || n == XkbAlphabeticIndex || n == XkbKeypadIndex) &&
                 levels != 2)) {
                client->errorValue = XkbError3(0x05, n, levels);
                return BadValue;
            }
            uint8_t *entries = in.Take(4u * nEntries);
            if (!entries)
                return BadLength;
            for (unsigned k = 0; k < nEntries; k++) {
                uint8_t *e = entries + 4 * k;
                CARD8 level = e[0], real = e[1];
                CARD16 virt = in.Field16(e + 2);
                if (real & ~typeReal) {
                    client->errorValue = XkbError4(0x06, k, real, typeReal);
                    return BadValue;
                }
                if (virt & ~typeVirt) {
                    client->errorValue = XkbError3(0x07, k, virt);
                    return BadValue;
                }
                if (level >= levels) {
                    client->errorValue = XkbError4(0x08, k, levels, level);
                    return BadValue;
                }
            }
            if (preserve) {
                uint8_t *pres = in.Take(4u * nEntries);
                if (!pres)
                    return BadLength;
                for (unsigned k = 0; k < nEntries; k++) {
                    uint8_t *p = pres + 4 * k;
                    CARD8 real = p[1], entryReal = entries[4 * k + 1];
                    CARD16 virt = in.Field16(p + 2);
                    CARD16 entryVirt = Native16(entries + 4 * k + 2);
                    if (real & ~entryReal) {
                        client->errorValue = XkbError4(0x09, k, real, entryReal);
                        return BadValue;
                    }
                    if (virt & ~entryVirt) {
                        client->errorValue = XkbError3(0x0a, k, virt);
                        return BadValue;
                    }
                }
            }
            widths[n] = levels;
        }
    }

    // 3. Symbols each key needs with the types in effect.
    for (unsigned key = xkb->min_key_code; map && map->key_sym_map && key <= xkb->max_key_code;
         key++) {
        const XkbSymMapRec &m = map->key_sym_map[key];
        unsigned groups = XkbNumGroups(m.group_info);
        for (unsigned g = 0; g < groups; g++)
            if (m.kt_index[g] >= typesInEffect) {
                client->errorValue = XkbError4(0x13, key, g, m.kt_index[g]);
                return BadValue;
            }
        nSyms[key] = (CARD16)(groups * TypeWidth(widths, m));
    }

    // 4. Key symbols.
    if (req->present & XkbKeySymsMask) {
        if (RangeFails(client, req, req->firstKeySym, req->nKeySyms, 0x11))
            return BadValue;
        for (unsigned i = 0; i < req->nKeySyms; i++) {
            unsigned key = req->firstKeySym + i;
            uint8_t *w = in.Take(sizeof(xkbSymMapWireDesc));
            if (!w)
                return BadLength;
            unsigned groups = XkbNumGroups(w[4]);
            unsigned width = w[5];
            unsigned count = in.Field16(w + 6);
            if (groups > XkbNumKbdGroups) {
                client->errorValue = XkbError3(0x14, key, groups);
                return BadValue;
            }
            unsigned widest = 0;
            for (unsigned g = 0; g < groups; g++) {
                if (w[g] >= typesInEffect) {
                    client->errorValue = XkbError4(0x15, key, g, w[g]);
                    return BadValue;
                }
                widest = std::max<unsigned>(widest, widths[w[g]]);
            }
            if (groups) {
                if (width != widest) {
                    client->errorValue = XkbError3(0x16, key, width);
                    return BadValue;
                }
                if (count != groups * width) {
                    client->errorValue = XkbError4(0x16, key, count, groups * width);
                    return BadValue;
                }
            } else if (count != 0) {
                client->errorValue = XkbError3(0x17, key, count);
                return BadValue;
            }
            if (!in.Take(4u * count))
                return BadLength;
            nSyms[key] = (CARD16)(groups * width);
        }
        for (unsigned key = (unsigned)req->firstKeySym + req->nKeySyms;
             map && map->key_sym_map && key <= xkb->max_key_code; key++) {
            const XkbSymMapRec &m = map->key_sym_map[key];
            unsigned groups = XkbNumGroups(m.group_info);
            for (unsigned g = 0; g < groups; g++)
                if (m.kt_index[g] >= typesInEffect) {
                    client->errorValue = XkbError4(0x18, key, g, m.kt_index[g]);
                    return BadValue;
                }
            nSyms[key] = (CARD16)(groups * TypeWidth(widths, m));
        }
    }

    // 5. Key actions: each key's count matches its symbols.
    if (req->present & XkbKeyActionsMask) {
        if (RangeFails(client, req, req->firstKeyAct, req->nKeyActs, 0x21))
            return BadValue;
        uint8_t *counts = in.Take(Padded(req->nKeyActs));
        if (!counts)
            return BadLength;
        size_t total = 0;
        for (unsigned i = 0; i < req->nKeyActs; i++) {
            unsigned key = req->firstKeyAct + i;
            if (counts[i] && counts[i] != nSyms[key]) {
                client->errorValue = XkbError3(0x23, key, counts[i]);
                return BadValue;
            }
            total += counts[i];
        }
        if (!in.Take(total * sizeof(xkbActionWireDesc)))
            return BadLength;
    }

    // 6. Key behaviors.
    if ((req->present & XkbKeyBehaviorsMask) && req->nKeyBehaviors == 0)
        req->present &= ~XkbKeyBehaviorsMask;
    if (req->present & XkbKeyBehaviorsMask) {
        unsigned first = req->firstKeyBehavior;
        unsigned last = first + req->nKeyBehaviors - 1;
        if (first < req->minKeyCode) {
            client->errorValue = XkbError3(0x31, first, req->minKeyCode);
            return BadValue;
        }
        if (last > req->maxKeyCode) {
            client->errorValue = XkbError3(0x32, last, req->maxKeyCode);
            return BadValue;
        }
        uint8_t *b = in.Take(4u * req->totalKeyBehaviors);
        if (!b)
            return BadLength;
        XkbServerMapPtr srv = xkb->server;
        for (unsigned i = 0; i < req->totalKeyBehaviors; i++) {
            unsigned key = b[4 * i];
            CARD8 type = b[4 * i + 1], bdata = b[4 * i + 2];
            if (key < first || key > last) {
                client->errorValue = XkbError4(0x33, first, last, key);
                return BadValue;
            }
            if (type & XkbKB_Permanent) {
                bool inRange =
                    key >= xkb->min_key_code && key <= xkb->max_key_code && srv && srv->behaviors;
                CARD8 curType = inRange ? srv->behaviors[key].type : 0;
                CARD8 curData = inRange ? srv->behaviors[key].data : 0;
                if (type != curType || bdata != curData) {
                    client->errorValue = XkbError3(0x33, key, type);
                    return BadValue;
                }
            }
            CARD8 op = type & XkbKB_OpMask;
            if (op == XkbKB_RadioGroup && (bdata & ~XkbKB_RGAllowNone) > XkbMaxRadioGroups) {
                client->errorValue = XkbError4(0x34, key, bdata, XkbMaxRadioGroups);
                return BadValue;
            }
            if (op == XkbKB_Overlay1 || op == XkbKB_Overlay2) {
                if (key > xkb->max_key_code) {
                    client->errorValue = XkbError4(0x35, key, 1, xkb->max_key_code);
                    return BadValue;
                }
                if (key < xkb->min_key_code) {
                    client->errorValue = XkbError3(0x36, key, xkb->min_key_code);
                    return BadValue;
                }
            }
        }
    }

    // 7. Virtual modifier bindings: one byte each, no check.
    if ((req->present & XkbVirtualModsMask) && req->virtualMods) {
        if (!in.Take(Padded((unsigned)__builtin_popcount(req->virtualMods))))
            return BadLength;
    }

    // 8. Explicit components, modifier map, virtual-modifier map.
    struct KeyedPart {
        unsigned mask;
        CARD8 first, n, total;
        unsigned entrySize, detail;
    };
    const KeyedPart keyed[] = {
        {XkbExplicitComponentsMask, req->firstKeyExplicit, req->nKeyExplicit, req->totalKeyExplicit,
         2, 0x51},
        {XkbModifierMapMask, req->firstModMapKey, req->nModMapKeys, req->totalModMapKeys, 2, 0x61},
        {XkbVirtualModMapMask, req->firstVModMapKey, req->nVModMapKeys, req->totalVModMapKeys, 4,
         0x71},
    };
    for (const KeyedPart &k : keyed) {
        if (!(req->present & k.mask))
            continue;
        if (k.n == 0) {
            req->present &= ~k.mask;
            continue;
        }
        int rc = CheckKeyEntries(client, req, in, k.first, k.n, k.total, k.entrySize, k.detail);
        if (rc != Success)
            return rc;
    }

    // 9. The components fill the request exactly.
    if (in.Consumed() != data.size()) {
        ErrorF("[xkb] Internal error! Bad length in XkbSetMap (after check)\n");
        client->errorValue = (XID)in.Consumed();
        return BadLength;
    }
    return Success;
}

namespace {

// Merges a key or type range into a change record's range.
void MergeRange(bool had, CARD8 *first, CARD8 *num, unsigned f, unsigned n)
{
    if (!had) {
        *first = (CARD8)f;
        *num = (CARD8)n;
        return;
    }
    unsigned lo = std::min<unsigned>(*first, f);
    unsigned hi = std::max<unsigned>(*first + *num, f + n);
    *first = (CARD8)lo;
    *num = (CARD8)(hi - lo);
}

}  // namespace

int _XkbSetMap(ClientPtr client, DeviceIntPtr dev, xkbSetMapReq *req, std::span<uint8_t> data)
{
    XkbSrvInfoPtr xkbi = dev->key->xkbInfo;
    XkbDescPtr xkb = xkbi->desc;
    SetMapData in(data, false);
    XkbChangesRec changes{};
    XkbMapChangesPtr mc = &changes.map;
    XkbEventCauseRec cause;
    XkbSetCauseRequest(&cause, client);
    bool sentNKN = false;

    // 1. Keycode range.
    if (req->minKeyCode != xkb->min_key_code || req->maxKeyCode != xkb->max_key_code) {
        xkbNewKeyboardNotify nkn{};
        nkn.deviceID = nkn.oldDeviceID = (CARD8)dev->id;
        nkn.oldMinKeyCode = xkb->min_key_code;
        nkn.oldMaxKeyCode = xkb->max_key_code;
        int rc = SrvXkbChangeKeycodeRange(xkb, req->minKeyCode, req->maxKeyCode, &changes);
        if (rc != Success)
            return rc;
        nkn.minKeyCode = xkb->min_key_code;
        nkn.maxKeyCode = xkb->max_key_code;
        nkn.requestMajor = cause.mjr;
        nkn.requestMinor = cause.mnr;
        nkn.changed = XkbNKN_KeycodesMask;
        XkbSendNewKeyboardNotify(dev, &nkn);
        sentNKN = true;
    }

    // The keymap parts the request fills must exist.
    unsigned clientParts = req->present & (XkbKeySymsMask | XkbModifierMapMask);
    if (clientParts && SrvXkbAllocClientMap(xkb, clientParts, 0) != Success)
        return BadAlloc;
    unsigned serverParts =
        req->present & (XkbKeyActionsMask | XkbKeyBehaviorsMask | XkbVirtualModsMask |
                        XkbExplicitComponentsMask | XkbVirtualModMapMask);
    if (serverParts && SrvXkbAllocServerMap(xkb, serverParts, 0) != Success)
        return BadAlloc;

    // 2. Key types.
    if (req->present & XkbKeyTypesMask) {
        unsigned end = (unsigned)req->firstType + req->nTypes;
        if (!xkb->map || end > xkb->map->size_types) {
            if (SrvXkbAllocClientMap(xkb, XkbKeyTypesMask, end) != Success)
                return BadAlloc;
        }
        if (xkb->map->num_types < end)
            xkb->map->num_types = (unsigned char)end;
        for (unsigned i = 0; i < req->nTypes; i++) {
            unsigned n = req->firstType + i;
            const uint8_t *t = in.Take(sizeof(xkbKeyTypeWireDesc));
            if (!t)
                return BadLength;
            CARD8 nEntries = t[5];
            bool preserve = t[6];
            if (SrvXkbResizeKeyType(xkb, (int)n, nEntries, preserve, t[4]) != Success)
                return BadAlloc;
            XkbKeyTypePtr type = &xkb->map->types[n];
            type->mods.real_mods = t[1];
            type->mods.vmods = Native16(t + 2);
            type->num_levels = t[4];
            type->map_count = nEntries;
            type->mods.mask =
                (CARD8)(type->mods.real_mods | XkbMaskForVMask(xkb, type->mods.vmods));
            const uint8_t *entries = in.Take(4u * nEntries);
            if (!entries)
                return BadLength;
            for (unsigned k = 0; k < nEntries; k++) {
                XkbKTMapEntryPtr e = &type->map[k];
                e->active = TRUE;
                e->level = entries[4 * k];
                e->mods.real_mods = entries[4 * k + 1];
                e->mods.vmods = Native16(entries + 4 * k + 2);
                e->mods.mask = e->mods.real_mods;
                if (e->mods.vmods) {
                    unsigned real = XkbMaskForVMask(xkb, e->mods.vmods);
                    e->active = real != 0;
                    e->mods.mask |= (CARD8)real;
                }
            }
            if (preserve) {
                const uint8_t *pres = in.Take(4u * nEntries);
                if (!pres)
                    return BadLength;
                for (unsigned k = 0; k < nEntries; k++) {
                    XkbModsPtr p = &type->preserve[k];
                    p->real_mods = pres[4 * k + 1];
                    p->vmods = Native16(pres + 4 * k + 2);
                    p->mask = (CARD8)(p->real_mods | XkbMaskForVMask(xkb, p->vmods));
                }
            }
        }
        MergeRange(mc->changed & XkbKeyTypesMask, &mc->first_type, &mc->num_types, req->firstType,
                   req->nTypes);
        mc->changed |= XkbKeyTypesMask;
    }

    // 3. Key symbols, then the keymap's number of groups.
    if (req->present & XkbKeySymsMask) {
        for (unsigned i = 0; i < req->nKeySyms; i++) {
            unsigned key = req->firstKeySym + i;
            const uint8_t *w = in.Take(sizeof(xkbSymMapWireDesc));
            if (!w)
                return BadLength;
            unsigned count = Native16(w + 6);
            const uint8_t *syms = in.Take(4u * count);
            if (!syms)
                return BadLength;
            if (count) {
                KeySym *dst = SrvXkbResizeKeySyms(xkb, (int)key, (int)count);
                if (!dst)
                    return BadAlloc;
                for (unsigned s = 0; s < count; s++) {
                    CARD32 v;
                    memcpy(&v, syms + 4 * s, 4);
                    dst[s] = client->swapped ? ByteSwap32(v) : v;
                }
            }
            XkbSymMapPtr m = &xkb->map->key_sym_map[key];
            int oldGroups = XkbNumGroups(m->group_info), oldWidth = m->width;
            memcpy(m->kt_index, w, XkbNumKbdGroups);
            m->group_info = w[4];
            m->width = w[5];
            if (!SrvXkbRelayoutKeyActions(xkb, (int)key, oldGroups, oldWidth))
                return BadAlloc;
        }
        MergeRange(mc->changed & XkbKeySymsMask, &mc->first_key_sym, &mc->num_key_syms,
                   req->firstKeySym, req->nKeySyms);
        mc->changed |= XkbKeySymsMask;

        unsigned maxGroups = 0;
        for (unsigned key = xkb->min_key_code; key <= xkb->max_key_code; key++)
            maxGroups =
                std::max<unsigned>(maxGroups, XkbNumGroups(xkb->map->key_sym_map[key].group_info));
        if (xkb->ctrls && xkb->ctrls->num_groups != maxGroups) {
            XkbControlsRec old = *xkb->ctrls;
            xkb->ctrls->num_groups = (unsigned char)maxGroups;
            xkbControlsNotify cn{};
            if (XkbComputeControlsNotify(dev, &old, xkb->ctrls, &cn, FALSE)) {
                cn.keycode = cause.kc;
                cn.eventType = cause.event;
                cn.requestMajor = cause.mjr;
                cn.requestMinor = cause.mnr;
                XkbSendControlsNotify(dev, &cn);
            }
        }
    }

    // 4. Key actions, as sent.
    if (req->present & XkbKeyActionsMask) {
        const uint8_t *counts = in.Take(Padded(req->nKeyActs));
        if (!counts)
            return BadLength;
        for (unsigned i = 0; i < req->nKeyActs; i++) {
            unsigned key = req->firstKeyAct + i;
            if (!counts[i]) {
                xkb->server->key_acts[key] = 0;
                continue;
            }
            const uint8_t *acts = in.Take(counts[i] * sizeof(xkbActionWireDesc));
            if (!acts)
                return BadLength;
            XkbAction *dst = SrvXkbResizeKeyActions(xkb, (int)key, counts[i]);
            if (!dst)
                return BadAlloc;
            memcpy(dst, acts, counts[i] * sizeof(XkbAction));
        }
        MergeRange(mc->changed & XkbKeyActionsMask, &mc->first_key_act, &mc->num_key_acts,
                   req->firstKeyAct, req->nKeyActs);
        mc->changed |= XkbKeyActionsMask;
    }

    // 5. Key behaviors, and radio groups enough for them.
    if (req->present & XkbKeyBehaviorsMask) {
        const uint8_t *b = in.Take(4u * req->totalKeyBehaviors);
        if (!b)
            return BadLength;
        XkbServerMapPtr srv = xkb->server;
        for (unsigned i = 0; i < req->nKeyBehaviors; i++) {
            srv->behaviors[req->firstKeyBehavior + i].type = 0;
            srv->behaviors[req->firstKeyBehavior + i].data = 0;
        }
        unsigned maxRG = 0;
        for (unsigned i = 0; i < req->totalKeyBehaviors; i++) {
            unsigned key = b[4 * i];
            srv->behaviors[key].type = b[4 * i + 1];
            srv->behaviors[key].data = b[4 * i + 2];
            if ((b[4 * i + 1] & XkbKB_OpMask) == XkbKB_RadioGroup)
                maxRG = std::max<unsigned>(maxRG, (b[4 * i + 2] & ~XkbKB_RGAllowNone) + 1u);
        }
        if (maxRG > xkbi->nRadioGroups) {
            auto *grown = static_cast<XkbRadioGroupPtr>(
                realloc(xkbi->radioGroups, maxRG * sizeof(XkbRadioGroupRec)));
            if (grown) {
                memset(grown + xkbi->nRadioGroups, 0,
                       (maxRG - xkbi->nRadioGroups) * sizeof(XkbRadioGroupRec));
                xkbi->radioGroups = grown;
                xkbi->nRadioGroups = (CARD8)maxRG;
            } else {
                free(xkbi->radioGroups);
                xkbi->radioGroups = nullptr;
                xkbi->nRadioGroups = 0;
            }
        }
        MergeRange(mc->changed & XkbKeyBehaviorsMask, &mc->first_key_behavior,
                   &mc->num_key_behaviors, req->firstKeyBehavior, req->nKeyBehaviors);
        mc->changed |= XkbKeyBehaviorsMask;
    }

    // 6. Virtual modifier bindings.
    if ((req->present & XkbVirtualModsMask) && req->virtualMods) {
        const uint8_t *v = in.Take(Padded((unsigned)__builtin_popcount(req->virtualMods)));
        if (!v)
            return BadLength;
        for (unsigned i = 0, j = 0; i < XkbNumVirtualMods; i++) {
            if (!(req->virtualMods & (1u << i)))
                continue;
            if (xkb->server->vmods[i] != v[j]) {
                xkb->server->vmods[i] = v[j];
                mc->vmods |= (unsigned short)(1u << i);
                mc->changed |= XkbVirtualModsMask;
            }
            j++;
        }
    }

    // 7. Explicit components, modifier map, virtual-modifier map.
    if (req->present & XkbExplicitComponentsMask) {
        const uint8_t *e = in.Take(Padded(2u * req->totalKeyExplicit));
        if (!e)
            return BadLength;
        memset(&xkb->server->c_explicit[req->firstKeyExplicit], 0, req->nKeyExplicit);
        for (unsigned i = 0; i < req->totalKeyExplicit; i++)
            xkb->server->c_explicit[e[2 * i]] = e[2 * i + 1];
        MergeRange(mc->changed & XkbExplicitComponentsMask, &mc->first_key_explicit,
                   &mc->num_key_explicit, req->firstKeyExplicit, req->nKeyExplicit);
        mc->changed |= XkbExplicitComponentsMask;
    }
    if (req->present & XkbModifierMapMask) {
        const uint8_t *e = in.Take(Padded(2u * req->totalModMapKeys));
        if (!e)
            return BadLength;
        memset(&xkb->map->modmap[req->firstModMapKey], 0, req->nModMapKeys);
        for (unsigned i = 0; i < req->totalModMapKeys; i++)
            xkb->map->modmap[e[2 * i]] = e[2 * i + 1];
        MergeRange(mc->changed & XkbModifierMapMask, &mc->first_modmap_key, &mc->num_modmap_keys,
                   req->firstModMapKey, req->nModMapKeys);
        mc->changed |= XkbModifierMapMask;
    }
    if (req->present & XkbVirtualModMapMask) {
        const uint8_t *e = in.Take(4u * req->totalVModMapKeys);
        if (!e)
            return BadLength;
        memset(&xkb->server->vmodmap[req->firstVModMapKey], 0,
               req->nVModMapKeys * sizeof(xkb->server->vmodmap[0]));
        for (unsigned i = 0; i < req->totalVModMapKeys; i++)
            xkb->server->vmodmap[e[4 * i]] = Native16(e + 4 * i + 2);
        MergeRange(mc->changed & XkbVirtualModMapMask, &mc->first_vmodmap_key,
                   &mc->num_vmodmap_keys, req->firstVModMapKey, req->nVModMapKeys);
        mc->changed |= XkbVirtualModMapMask;
    }

    // 8. Everything was used.
    if (in.Consumed() != data.size()) {
        ErrorF("[xkb] Internal error! Bad length in XkbSetMap (after set)\n");
        client->errorValue = (XID)in.Consumed();
        return BadLength;
    }

    // 9. Actions again for the keys whose symbols or modifiers changed.
    if (req->flags & XkbSetMapRecomputeActions) {
        bool haveSyms = req->present & XkbKeySymsMask;
        bool haveMods = req->present & XkbModifierMapMask;
        unsigned first = 0, last = 0;
        if (haveSyms) {
            first = req->firstKeySym;
            last = first + req->nKeySyms;
        }
        if (haveMods) {
            unsigned f = req->firstModMapKey, l = f + req->nModMapKeys;
            first = haveSyms ? std::min(first, f) : f;
            last = haveSyms ? std::max(last, l) : l;
        }
        // XkbUpdateActions never asks for secondary effects.
        if (last > first) {
            unsigned check = 0;
            XkbUpdateActions(dev, (KeyCode)first, (CARD8)(last - first), &changes, &check, &cause);
        }
    }

    // 10. The events for the change (none after a new keycode range, which
    // already told the clients).
    if (!sentNKN)
        XkbSendNotification(dev, &changes, &cause);
    return Success;
}

int ProcXkbSetMap(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xkbSetMapReq>(client);
    if (!stuff)
        return BadLength;
    if (!XkbClientIsInitialised(client))
        return BadAccess;
    DeviceIntPtr dev;
    int rc =
        XkbLookupRequestDevice(&dev, _XkbLookupKeyboard, client, stuff->deviceSpec, ACCESS_MANAGE);
    if (rc != Success)
        return rc;
    if (stuff->present & ~XkbAllMapComponentsMask) {
        client->errorValue = XkbError2(0x01, stuff->present & ~XkbAllMapComponentsMask);
        return BadValue;
    }
    auto data = RequestData<xkbSetMapReq>(client);

    rc = _XkbSetMapChecks(client, dev, stuff, data, client->swapped);
    if (rc != Success)
        return rc;
    bool allSlaves = stuff->deviceSpec == XkbUseCoreKbd;
    if (allSlaves)
        for (DeviceIntPtr other = inputInfo.devices; other; other = other->next)
            if (IsSlaveTarget(client, dev, other)) {
                rc = _XkbSetMapChecks(client, other, stuff, data, false);
                if (rc != Success)
                    return rc;
            }

    rc = _XkbSetMap(client, dev, stuff, data);
    if (rc != Success)
        return rc;
    if (allSlaves)
        for (DeviceIntPtr other = inputInfo.devices; other; other = other->next)
            if (IsSlaveTarget(client, dev, other))
                _XkbSetMap(client, other, stuff, data);
    return Success;
}
