// The answer buffer and reply writers that the single-command decoders
// share.
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "indirect_util.h"

#include "os.h"

xGLXSingleReply __glXReply;
const GLbyte __glXDummyAnswer[8] = {};

void *__glXGetAnswerBuffer(__GLXclientState *cl, size_t required_size, void *local_buffer,
                           size_t local_size, unsigned alignment)
{
    if (local_size >= required_size)
        return local_buffer;
    if (required_size > SIZE_MAX - alignment)
        return nullptr;
    size_t worst_case_size = required_size + alignment;
    if ((size_t)cl->returnBufSize < worst_case_size) {
        // The size is kept in a signed 32-bit field.
        if (worst_case_size > INT_MAX)
            return nullptr;
        void *temp = realloc(cl->returnBuf, worst_case_size);
        if (!temp)
            return nullptr;
        cl->returnBuf = static_cast<GLbyte *>(temp);
        cl->returnBufSize = (GLint)worst_case_size;
    }
    uintptr_t mask = alignment ? alignment - 1 : 0;
    return reinterpret_cast<void *>((reinterpret_cast<uintptr_t>(cl->returnBuf) + mask) & ~mask);
}

namespace {

void SendReply(ClientPtr client, const void *data, size_t elements, size_t element_size,
               GLboolean always_array, CARD32 retval, bool swap)
{
    size_t bytes = elements * element_size;
    size_t reply_ints = (elements > 1 || always_array) ? bytes_to_int32(bytes) : 0;

    xGLXSingleReply &r = __glXReply;
    r = xGLXSingleReply{};
    r.type = X_Reply;
    r.sequenceNumber = client->sequence;
    r.length = (CARD32)reply_ints;
    r.retval = retval;
    r.size = (CARD32)elements;
    // The first value (or the first 8 bytes of an array) also travels
    // inside the reply; never read past the data.
    memcpy(&r.pad3, data, bytes < 8 ? bytes : 8);

    if (swap) {
        r.sequenceNumber = ByteSwap16(r.sequenceNumber);
        r.length = ByteSwap32(r.length);
        r.retval = ByteSwap32(r.retval);
        r.size = ByteSwap32(r.size);
    }
    WriteToClient(client, sz_xGLXSingleReply, &r);
    if (reply_ints)
        WriteToClient(client, (int)bytes, data);
}

}  // namespace

void __glXSendReply(ClientPtr client, const void *data, size_t elements, size_t element_size,
                    GLboolean always_array, CARD32 retval)
{
    SendReply(client, data, elements, element_size, always_array, retval, false);
}

void __glXSendReplySwap(ClientPtr client, const void *data, size_t elements,
                        size_t element_size, GLboolean always_array, CARD32 retval)
{
    SendReply(client, data, elements, element_size, always_array, retval, true);
}
