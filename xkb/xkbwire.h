// What the compatibility-map, indicator, names, geometry and keymap-by-name
// requests share beside xkbdispatch.h: a checked reader of request data that
// may convert a swapped client's data in place, a reply-data writer with
// counted strings, the slave-keyboard walk, and the reply writers that
// GetKbdByName reuses.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "dixstruct.h"
#include "input.h"
#include "inputstr.h"
#include "xace.h"
#include "xkbsrv.h"

#include <X11/extensions/XKBproto.h>

#include "xkbdispatch.h"

namespace xkbwire {

inline CARD16 swap16(CARD16 v) { return (CARD16)((v >> 8) | (v << 8)); }
inline CARD32 swap32(CARD32 v) { return __builtin_bswap32(v); }

// The extension's packed error values (detail code in bits 24-31).
inline CARD32 err2(unsigned detail, unsigned value) { return XkbError2(detail, value); }
inline CARD32 err3(unsigned detail, unsigned a, unsigned b) { return XkbError3(detail, a, b); }
inline CARD32 err4(unsigned detail, unsigned a, unsigned b, unsigned c)
{
    return XkbError4(detail, a, b, c);
}

// Sequential, bounds-checked reads of request data (data after the fixed
// part). Multi-byte reads convert from a swapped client's order when asked.
class Reader {
  public:
    Reader(std::span<uint8_t> data, bool swapped) : data_(data), swapped_(swapped) {}
    size_t Offset() const { return pos_; }
    size_t Remaining() const { return data_.size() - pos_; }
    bool Has(size_t n) const { return n <= Remaining(); }
    // The next n bytes (then skipped), or null when short; never null for
    // n == 0, even on empty data.
    uint8_t *Take(size_t n)
    {
        static uint8_t none;
        if (!Has(n))
            return nullptr;
        if (n == 0)
            return &none;
        uint8_t *p = data_.data() + pos_;
        pos_ += n;
        return p;
    }
    bool Skip(size_t n) { return n == 0 || Take(n) != nullptr; }
    bool Read8(CARD8 *v)
    {
        uint8_t *p = Take(1);
        if (p)
            *v = *p;
        return p != nullptr;
    }
    bool Read16(CARD16 *v)
    {
        uint8_t *p = Take(2);
        if (!p)
            return false;
        memcpy(v, p, 2);
        if (swapped_)
            *v = swap16(*v);
        return true;
    }
    bool Read32(CARD32 *v)
    {
        uint8_t *p = Take(4);
        if (!p)
            return false;
        memcpy(v, p, 4);
        if (swapped_)
            *v = swap32(*v);
        return true;
    }
    bool swapped() const { return swapped_; }

  private:
    std::span<uint8_t> data_;
    bool swapped_;
    size_t pos_ = 0;
};

// Reply data in the client's byte order (xkbdispatch.h's writer) with
// counted strings: a 16-bit length, the bytes, padding so that length + 2 is
// a multiple of 4 (an absent string is empty).
class Writer : public XkbReplyWriter {
  public:
    explicit Writer(bool swapped) : XkbReplyWriter(swapped) {}
    void PutCounted(const char *s)
    {
        size_t n = s ? strlen(s) : 0;
        if (n > 0xffff)
            n = 0xffff;
        Put16((CARD16)n);
        PutBytes(s, n);
        Pad((4 - (n + 2) % 4) % 4);
    }
};

// Size of a counted string of n bytes on the wire.
inline size_t countedSize(const char *s)
{
    size_t n = s ? strlen(s) : 0;
    if (n > 0xffff)
        n = 0xffff;
    return (n + 2 + 3) & ~size_t(3);
}

// The device of a request's deviceSpec; on failure the client's errorValue
// is (detail << 24) | spec.
inline int lookupDevice(ClientPtr client, DeviceIntPtr *dev, CARD16 spec, Mask access,
                        int (*lookup)(DeviceIntPtr *, int, ClientPtr, Mask, int *))
{
    return XkbLookupRequestDevice(dev, lookup, client, spec, access);
}

// The cause record of a change made by the current request.
inline void setCause(XkbEventCausePtr cause, ClientPtr client)
{
    XkbSetCauseRequest(cause, client);
}

// The devices a request with deviceSpec 0x100 also reaches: the slave
// keyboards of dev (not masters, master keyboard dev) that the device
// access hook allows.
template <class F>
void forEachSlaveKeyboard(ClientPtr client, DeviceIntPtr dev, Mask access, F f)
{
    for (DeviceIntPtr d = inputInfo.devices; d; d = d->next) {
        if (d == dev || IsMaster(d) || GetMaster(d, PICK_MASTER_KBD) != dev)
            continue;
        if (!d->key || !d->key->xkbInfo)
            continue;
        if (XaceHook(XACE_HOOK_DEVICE_ACCESS, client, d, access) != Success)
            continue;
        f(d);
    }
}

}  // namespace xkbwire

// ---- reply writers shared with GetKbdByName ------------------------------------------

int XkbComputeGetCompatMapReplySize(xkbGetCompatMapReply *rep);
int XkbSendCompatMap(ClientPtr client, XkbCompatMapPtr compat, xkbGetCompatMapReply *rep);
int XkbSendIndicatorMap(ClientPtr client, XkbIndicatorPtr indicators, xkbGetIndicatorMapReply *rep);
int XkbComputeGetNamesReplySize(XkbDescPtr xkb, xkbGetNamesReply *rep);
int XkbSendNames(ClientPtr client, XkbDescPtr xkb, xkbGetNamesReply *rep);
int XkbComputeGetGeometryReplySize(XkbGeometryPtr geom, xkbGetGeometryReply *rep, Atom name);
int XkbSendGeometry(ClientPtr client, XkbGeometryPtr geom, xkbGetGeometryReply *rep, Bool freeGeom);
int ComputeDeviceLedInfoSize(unsigned wanted, XkbSrvLedInfoPtr sli);
int SendDeviceLedInfo(XkbSrvLedInfoPtr sli, ClientPtr client);
