// Helpers shared by the XInput 1 request files: class lists turned into
// per-device masks and back, reply byte writers, and the swapping of a
// request's length and class list.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <X11/extensions/XI.h>
#include <X11/extensions/XIproto.h>

#include "byteorder.h"
#include "dixrequest.h"
#include "inputstr.h"
#include "xiext.h"

// The value a modifier-device id takes for the client's own keyboard.
constexpr int XI_UseXKeyboard = 255;

// One device slot of a class list: the mask its classes select and the
// device they name.
struct XIClassMask {
    Mask mask;
    DeviceIntPtr dev;
};

// Fills masks (EMASKSIZE slots, zeroed first) from count class words.
// BadClass for a device above 255, an unknown device or (dev given) a
// class of another device; other lookup failures as they are.
int CreateMaskFromList(ClientPtr client, const uint32_t *list, int count, XIClassMask *masks,
                       DeviceIntPtr dev, int req);
// Appends the class words that select mask on device slot to out.
void ClassFromMask(std::vector<uint32_t> &out, Mask mask, int slot);

// The class list that follows a request's fixed part T (its length
// checked by the caller).
template <class T>
inline const uint32_t *RequestClassList(ClientPtr client)
{
    return reinterpret_cast<const uint32_t *>(static_cast<uint8_t *>(client->requestBuffer) +
                                              sizeof(T));
}

// The request's length swapped; false when it is not exactly T.
template <class T>
inline bool XISwapExact(ClientPtr client)
{
    auto *req = static_cast<xReq *>(client->requestBuffer);
    req->length = ByteSwap16(req->length);
    return RequestSizeMatch<T>(client) != nullptr;
}
// The request's length swapped; false when it is shorter than T.
template <class T>
inline bool XISwapAtLeast(ClientPtr client)
{
    auto *req = static_cast<xReq *>(client->requestBuffer);
    req->length = ByteSwap16(req->length);
    return RequestAtLeastSize<T>(client) != nullptr;
}
// Swaps n 32-bit words at p (the caller checked that they are in the
// request).
inline void XISwapWords(void *p, size_t n)
{
    auto *w = static_cast<uint8_t *>(p);
    for (size_t i = 0; i < n; i++) {
        uint32_t v;
        memcpy(&v, w + 4 * i, 4);
        v = ByteSwap32(v);
        memcpy(w + 4 * i, &v, 4);
    }
}

inline void XIPut16(std::vector<uint8_t> &b, size_t at, uint16_t v, bool swap)
{
    v = SwapIf16(swap, v);
    memcpy(&b[at], &v, 2);
}
inline void XIPut32(std::vector<uint8_t> &b, size_t at, uint32_t v, bool swap)
{
    v = SwapIf32(swap, v);
    memcpy(&b[at], &v, 4);
}
