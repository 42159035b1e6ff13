// Request handlers of the keyboard extension and what they share: the
// initialisation check, device lookups with the extension's error values,
// a checked reader of request data and a reply writer that swaps.
//
// The swapped dispatcher (SProcXkbDispatch) checks the length and swaps the
// fixed fields of every request before it calls the native handler below;
// handlers swap their own variable-length data (client->swapped).
#pragma once

#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <span>

#include "dixstruct.h"
#include "exglobals.h"
#include "xkbsrv.h"

int ProcXkbDispatch(ClientPtr client);
int SProcXkbDispatch(ClientPtr client);

// Minor opcodes 0 to 25 and 101.
int ProcXkbUseExtension(ClientPtr client);
int ProcXkbSelectEvents(ClientPtr client);
int ProcXkbBell(ClientPtr client);
int ProcXkbGetState(ClientPtr client);
int ProcXkbLatchLockState(ClientPtr client);
int ProcXkbGetControls(ClientPtr client);
int ProcXkbSetControls(ClientPtr client);
int ProcXkbGetMap(ClientPtr client);
int ProcXkbSetMap(ClientPtr client);
int ProcXkbGetCompatMap(ClientPtr client);
int ProcXkbSetCompatMap(ClientPtr client);
int ProcXkbGetIndicatorState(ClientPtr client);
int ProcXkbGetIndicatorMap(ClientPtr client);
int ProcXkbSetIndicatorMap(ClientPtr client);
int ProcXkbGetNamedIndicator(ClientPtr client);
int ProcXkbSetNamedIndicator(ClientPtr client);
int ProcXkbGetNames(ClientPtr client);
int ProcXkbSetNames(ClientPtr client);
int ProcXkbGetGeometry(ClientPtr client);
int ProcXkbSetGeometry(ClientPtr client);
int ProcXkbPerClientFlags(ClientPtr client);
int ProcXkbListComponents(ClientPtr client);
int ProcXkbGetKbdByName(ClientPtr client);
int ProcXkbGetDeviceInfo(ClientPtr client);
int ProcXkbSetDeviceInfo(ClientPtr client);
int ProcXkbSetDebuggingFlags(ClientPtr client);

// The swapped forms: length checked, fixed fields swapped, then the native
// handler (SelectEvents also swaps its mask pairs).
int SProcXkbUseExtension(ClientPtr client);
int SProcXkbSelectEvents(ClientPtr client);
int SProcXkbBell(ClientPtr client);
int SProcXkbGetState(ClientPtr client);
int SProcXkbLatchLockState(ClientPtr client);
int SProcXkbGetControls(ClientPtr client);
int SProcXkbSetControls(ClientPtr client);
int SProcXkbGetMap(ClientPtr client);
int SProcXkbSetMap(ClientPtr client);
int SProcXkbGetCompatMap(ClientPtr client);
int SProcXkbSetCompatMap(ClientPtr client);
int SProcXkbGetIndicatorState(ClientPtr client);
int SProcXkbGetIndicatorMap(ClientPtr client);
int SProcXkbSetIndicatorMap(ClientPtr client);
int SProcXkbGetNamedIndicator(ClientPtr client);
int SProcXkbSetNamedIndicator(ClientPtr client);
int SProcXkbGetNames(ClientPtr client);
int SProcXkbSetNames(ClientPtr client);
int SProcXkbGetGeometry(ClientPtr client);
int SProcXkbSetGeometry(ClientPtr client);
int SProcXkbPerClientFlags(ClientPtr client);
int SProcXkbListComponents(ClientPtr client);
int SProcXkbGetKbdByName(ClientPtr client);
int SProcXkbGetDeviceInfo(ClientPtr client);
int SProcXkbSetDeviceInfo(ClientPtr client);
int SProcXkbSetDebuggingFlags(ClientPtr client);

// ---- shared by the handlers ------------------------------------------------------

// TRUE once the client's UseExtension succeeded; the other requests answer
// BadAccess before that.
inline bool XkbClientIsInitialised(ClientPtr client)
{
    return (client->xkbClientFlags & XkbClientInitialized) != 0;
}

using XkbDeviceLookup = int (*)(DeviceIntPtr *, int, ClientPtr, Mask, int *);

// Looks up the device of a request's deviceSpec; on failure the client's
// errorValue is (detail << 24) | spec and the lookup's status is returned.
inline int XkbLookupRequestDevice(DeviceIntPtr *dev, XkbDeviceLookup lookup, ClientPtr client,
                                  CARD16 spec, Mask access)
{
    int detail = 0;
    *dev = nullptr;
    int rc = lookup(dev, spec, client, access, &detail);
    if (rc != Success || !*dev) {
        // A lookup may give the detail alone or already in the top byte.
        CARD32 d = ((CARD32)detail >> 24) ? ((CARD32)detail >> 24) : ((CARD32)detail & 0xff);
        client->errorValue = (d << 24) | spec;
        *dev = nullptr;
        // A device that does not exist is the extension's Keyboard error,
        // not the input extension's device error.
        if (rc == Success || rc == BadDevice)
            rc = XkbKeyboardErrorCode;
    }
    return rc;
}

// The extension's packed error values: a detail code in bits 24-31.
inline CARD32 XkbError2(unsigned detail, unsigned value)
{
    return ((CARD32)(detail & 0xff) << 24) | (value & 0xffffff);
}
inline CARD32 XkbError3(unsigned detail, unsigned first, unsigned second)
{
    return ((CARD32)(detail & 0xff) << 24) | ((first & 0xff) << 16) | (second & 0xffff);
}
inline CARD32 XkbError4(unsigned detail, unsigned a, unsigned b, unsigned c)
{
    return ((CARD32)(detail & 0xff) << 24) | ((a & 0xff) << 16) | ((b & 0xff) << 8) | (c & 0xff);
}

// Sequential, bounds-checked reads of request data. Every read fails once
// the data is short; 16- and 32-bit values are swapped for swapped clients
// when asked to (the swapped dispatcher never touches variable data).
class XkbRequestReader {
  public:
    XkbRequestReader(std::span<const uint8_t> data, bool swapped) : data_(data), swapped_(swapped)
    {}

    size_t Offset() const { return pos_; }
    size_t Remaining() const { return data_.size() - pos_; }
    bool Has(size_t n) const { return n <= Remaining(); }
    // A pointer to the next n bytes (then skipped), or null when short.
    const uint8_t *Take(size_t n)
    {
        if (!Has(n))
            return nullptr;
        const uint8_t *p = data_.data() + pos_;
        pos_ += n;
        return p;
    }
    bool Skip(size_t n) { return Take(n) != nullptr || n == 0; }
    bool Read8(CARD8 *v)
    {
        const uint8_t *p = Take(1);
        if (!p)
            return false;
        *v = *p;
        return true;
    }
    bool Read16(CARD16 *v)
    {
        const uint8_t *p = Take(2);
        if (!p)
            return false;
        memcpy(v, p, 2);
        if (swapped_)
            *v = (CARD16)((*v >> 8) | (*v << 8));
        return true;
    }
    bool Read32(CARD32 *v)
    {
        const uint8_t *p = Take(4);
        if (!p)
            return false;
        memcpy(v, p, 4);
        if (swapped_)
            *v = __builtin_bswap32(*v);
        return true;
    }

  private:
    std::span<const uint8_t> data_;
    bool swapped_;
    size_t pos_ = 0;
};

// Builds reply data in the client's byte order in a growing malloc'd
// buffer; once an allocation fails every later put is dropped and Failed()
// says so (the handler answers BadAlloc).
class XkbReplyWriter {
  public:
    explicit XkbReplyWriter(bool swapped) : swapped_(swapped) {}
    ~XkbReplyWriter() { free(buf_); }
    XkbReplyWriter(const XkbReplyWriter &) = delete;
    XkbReplyWriter &operator=(const XkbReplyWriter &) = delete;

    void Put8(CARD8 v) { Append(&v, 1); }
    void Put16(CARD16 v)
    {
        if (swapped_)
            v = (CARD16)((v >> 8) | (v << 8));
        Append(&v, 2);
    }
    void Put32(CARD32 v)
    {
        if (swapped_)
            v = __builtin_bswap32(v);
        Append(&v, 4);
    }
    void PutBytes(const void *p, size_t n) { Append(p, n); }
    void Pad(size_t n)
    {
        // Nothing to pad may find no buffer yet.
        if (n && Grow(n)) {
            memset(buf_ + size_, 0, n);
            size_ += n;
        }
    }
    // Pads to a multiple of 4 bytes.
    void Align4() { Pad((4 - size_ % 4) % 4); }
    size_t Size() const { return size_; }
    uint8_t *Data() { return buf_; }
    bool Swapped() const { return swapped_; }
    bool Failed() const { return failed_; }

  private:
    bool Grow(size_t n)
    {
        if (failed_)
            return false;
        if (size_ + n > cap_) {
            size_t cap = cap_ ? cap_ : 256;
            while (cap < size_ + n)
                cap *= 2;
            auto *grown = static_cast<uint8_t *>(realloc(buf_, cap));
            if (!grown) {
                failed_ = true;
                return false;
            }
            buf_ = grown;
            cap_ = cap;
        }
        return true;
    }
    void Append(const void *p, size_t n)
    {
        if (n && Grow(n)) {
            memcpy(buf_ + size_, p, n);
            size_ += n;
        }
    }
    uint8_t *buf_ = nullptr;
    size_t size_ = 0;
    size_t cap_ = 0;
    bool swapped_;
    bool failed_ = false;
};

// Writes a reply header (32 bytes or more, already in the client's byte
// order) and its data.
void XkbWriteReply(ClientPtr client, const void *header, size_t headerSize, XkbReplyWriter *data);

// The cause record of a change made by the current request.
void XkbSetCauseRequest(XkbEventCausePtr cause, ClientPtr client);

// Rings one bell of a device for a Bell request; Success or BadValue.
int _XkbBell(ClientPtr client, DeviceIntPtr dev, WindowPtr pWin, int bellClass, int bellID,
             int pitch, int duration, int percent, int forceSound, int eventOnly, Atom name);

// The map reply writer: sizes a GetMap reply whose present mask and ranges
// are filled (dropping empty components), then writes it with its data.
int XkbComputeGetMapReplySize(XkbDescPtr xkb, xkbGetMapReply *rep);
int XkbSendMap(ClientPtr client, XkbDescPtr xkb, xkbGetMapReply *rep);

// SetMap's two passes over one device: the checks (converting a swapped
// client's data in place when convert is set) and the change.
int _XkbSetMapChecks(ClientPtr client, DeviceIntPtr dev, xkbSetMapReq *req, std::span<uint8_t> data,
                     bool convert);
int _XkbSetMap(ClientPtr client, DeviceIntPtr dev, xkbSetMapReq *req, std::span<uint8_t> data);
