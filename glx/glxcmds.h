// What the context and drawable requests share between their native and
// byte-swapped handlers: the attribute-list length rule, in-place swaps,
// and the routines both forms end in.
#pragma once

#include <cstdint>

#include "glxserver.h"

namespace glxcmd {

// A request of base words followed by count attribute pairs: BadValue for
// a count no request can carry, BadLength unless the request is exactly
// that long. Checked before any pair is read or swapped.
inline int AttribListFits(ClientPtr client, uint32_t count, uint32_t base)
{
    if (count > 0x1FFFFFFF) {
        client->errorValue = count;
        return BadValue;
    }
    if ((uint64_t)client->req_len != (uint64_t)base + 2 * (uint64_t)count)
        return BadLength;
    return Success;
}

// Swaps n 32-bit words in place.
inline void SwapWords(void *p, uint64_t n)
{
    auto *w = static_cast<uint32_t *>(p);
    for (uint64_t i = 0; i < n; i++)
        w[i] = ByteSwap32(w[i]);
}

// Swaps a request's 16-bit length field in place.
inline void SwapLength(void *req)
{
    auto *l = reinterpret_cast<uint16_t *>(static_cast<uint8_t *>(req) + 2);
    *l = ByteSwap16(*l);
}

}  // namespace glxcmd

// The swap-interval request in either byte order (the header's tag and the
// interval are read swapped when do_swap is set).
int DoSwapInterval(__GLXclientState *cl, GLbyte *pc, int do_swap);

