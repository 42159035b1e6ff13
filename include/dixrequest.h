// Reading the current request and writing its reply.
//
// A handler checks the request's length before it reads any field; these
// accessors do the check and hand back the request as its wire record, or
// null when the length is wrong (the handler answers BadLength). Lengths
// are those of the client record (req_len, in 4-byte units), which already
// account for big requests.
//
// Replies go out through WriteReplyToClient: as they are for clients of the
// server's byte order, through the reply swapper of the request's major
// opcode for byte-swapped clients. Core handlers only: extensions swap
// their own replies and write them with WriteToClient.
#pragma once

#include <cstdint>
#include <span>

#include "dixstruct.h"

// The request as T when it is exactly T's size (rounded up to 4 bytes).
template <class T>
inline T *RequestSizeMatch(ClientPtr client)
{
    if (client->req_len != bytes_to_int32(sizeof(T)))
        return nullptr;
    return static_cast<T *>(client->requestBuffer);
}

// The request as T when it is at least T's size.
template <class T>
inline T *RequestAtLeastSize(ClientPtr client)
{
    if (client->req_len < (sizeof(T) >> 2))
        return nullptr;
    return static_cast<T *>(client->requestBuffer);
}

// The request as T when it is exactly T followed by n bytes of data, padded
// to 4 bytes.
template <class T>
inline T *RequestFixedSize(ClientPtr client, uint64_t n)
{
    uint64_t total = (uint64_t)client->req_len << 2;
    if (total < sizeof(T) || n > total || bytes_to_int32(sizeof(T) + n) != client->req_len)
        return nullptr;
    return static_cast<T *>(client->requestBuffer);
}

// The bytes of the request that follow its fixed part T (empty when the
// request is not longer than T).
template <class T>
inline std::span<uint8_t> RequestData(ClientPtr client)
{
    uint64_t total = (uint64_t)client->req_len << 2;
    if (total <= sizeof(T))
        return {};
    return {static_cast<uint8_t *>(client->requestBuffer) + sizeof(T), size_t(total - sizeof(T))};
}

// Writes the first size bytes of reply (a 32-byte header and its fixed
// part), swapped for byte-swapped clients through ReplySwapVector of the
// current request's major opcode. The reply may be changed in place.
void WriteReplyToClient(ClientPtr client, int size, void *reply);

// Writes reply data of 16- or 32-bit items: through the client's
// pSwapReplyFunc for byte-swapped clients (which may swap data in place,
// depending on the writer set), as it is otherwise.
void WriteSwappedDataToClient(ClientPtr client, int size, void *data);
