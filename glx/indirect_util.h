// What the single-command decoders share: the reply record, the growing
// answer buffer and the two reply writers.
#pragma once

#include <cstddef>

#include "glxserver.h"

// The reply every single-command decoder fills and sends.
extern xGLXSingleReply __glXReply;
// Zero-filled data for replies that answer only through retval.
extern const GLbyte __glXDummyAnswer[8];

// local_buffer when it holds required_size bytes; otherwise the client's
// returnBuf grown to required_size + alignment and aligned to alignment
// (a power of two); null when that cannot be had.
void *__glXGetAnswerBuffer(__GLXclientState *cl, size_t required_size, void *local_buffer,
                           size_t local_size, unsigned alignment);

// Sends the single-command reply for elements values of element_size bytes
// each: inline (bytes 16-23) for 0 or 1 value unless always_array, else as
// data after the reply. The Swap form swaps the reply's header fields; the
// caller has already swapped the data.
void __glXSendReply(ClientPtr client, const void *data, size_t elements, size_t element_size,
                    GLboolean always_array, CARD32 retval);
void __glXSendReplySwap(ClientPtr client, const void *data, size_t elements,
                        size_t element_size, GLboolean always_array, CARD32 retval);
