// The hand-written single and vendor-private GL commands: their decoders for
// both byte orders and the helpers they share. Each decoder takes the client's
// GLX state and the request and returns a status.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "glxserver.h"
#include "indirect_util.h"

int __glXDisp_FeedbackBuffer(__GLXclientState *cl, GLbyte *pc);
int __glXDisp_SelectBuffer(__GLXclientState *cl, GLbyte *pc);
int __glXDisp_RenderMode(__GLXclientState *cl, GLbyte *pc);
int __glXDisp_Flush(__GLXclientState *cl, GLbyte *pc);
int __glXDisp_Finish(__GLXclientState *cl, GLbyte *pc);
int __glXDisp_ReadPixels(__GLXclientState *cl, GLbyte *pc);
int __glXDisp_GetTexImage(__GLXclientState *cl, GLbyte *pc);
int __glXDisp_GetPolygonStipple(__GLXclientState *cl, GLbyte *pc);
int __glXDisp_GetSeparableFilter(__GLXclientState *cl, GLbyte *pc);
int __glXDisp_GetConvolutionFilter(__GLXclientState *cl, GLbyte *pc);
int __glXDisp_GetHistogram(__GLXclientState *cl, GLbyte *pc);
int __glXDisp_GetMinmax(__GLXclientState *cl, GLbyte *pc);
int __glXDisp_GetColorTable(__GLXclientState *cl, GLbyte *pc);
int __glXDisp_GetCompressedTexImage(__GLXclientState *cl, GLbyte *pc);
int __glXDisp_UseXFont(__GLXclientState *cl, GLbyte *pc);
int __glXDisp_GetSeparableFilterEXT(__GLXclientState *cl, GLbyte *pc);
int __glXDisp_GetConvolutionFilterEXT(__GLXclientState *cl, GLbyte *pc);
int __glXDisp_GetHistogramEXT(__GLXclientState *cl, GLbyte *pc);
int __glXDisp_GetMinmaxEXT(__GLXclientState *cl, GLbyte *pc);
int __glXDisp_GetColorTableSGI(__GLXclientState *cl, GLbyte *pc);
int __glXDisp_GetProgramStringARB(__GLXclientState *cl, GLbyte *pc);

int __glXDispSwap_FeedbackBuffer(__GLXclientState *cl, GLbyte *pc);
int __glXDispSwap_SelectBuffer(__GLXclientState *cl, GLbyte *pc);
int __glXDispSwap_RenderMode(__GLXclientState *cl, GLbyte *pc);
int __glXDispSwap_Flush(__GLXclientState *cl, GLbyte *pc);
int __glXDispSwap_Finish(__GLXclientState *cl, GLbyte *pc);
int __glXDispSwap_ReadPixels(__GLXclientState *cl, GLbyte *pc);
int __glXDispSwap_GetTexImage(__GLXclientState *cl, GLbyte *pc);
int __glXDispSwap_GetPolygonStipple(__GLXclientState *cl, GLbyte *pc);
int __glXDispSwap_GetSeparableFilter(__GLXclientState *cl, GLbyte *pc);
int __glXDispSwap_GetConvolutionFilter(__GLXclientState *cl, GLbyte *pc);
int __glXDispSwap_GetHistogram(__GLXclientState *cl, GLbyte *pc);
int __glXDispSwap_GetMinmax(__GLXclientState *cl, GLbyte *pc);
int __glXDispSwap_GetColorTable(__GLXclientState *cl, GLbyte *pc);
int __glXDispSwap_GetCompressedTexImage(__GLXclientState *cl, GLbyte *pc);
int __glXDispSwap_UseXFont(__GLXclientState *cl, GLbyte *pc);
int __glXDispSwap_GetSeparableFilterEXT(__GLXclientState *cl, GLbyte *pc);
int __glXDispSwap_GetConvolutionFilterEXT(__GLXclientState *cl, GLbyte *pc);
int __glXDispSwap_GetHistogramEXT(__GLXclientState *cl, GLbyte *pc);
int __glXDispSwap_GetMinmaxEXT(__GLXclientState *cl, GLbyte *pc);
int __glXDispSwap_GetColorTableSGI(__GLXclientState *cl, GLbyte *pc);
int __glXDispSwap_GetProgramStringARB(__GLXclientState *cl, GLbyte *pc);

// Shared bodies: swapped is set for a byte-swapped client. The twins in the
// *swap.cpp files call them.
int __glXFeedbackBuffer(__GLXclientState *cl, GLbyte *pc, bool swapped);
int __glXSelectBuffer(__GLXclientState *cl, GLbyte *pc, bool swapped);
int __glXRenderMode(__GLXclientState *cl, GLbyte *pc, bool swapped);
int __glXFlush(__GLXclientState *cl, GLbyte *pc, bool swapped);
int __glXFinish(__GLXclientState *cl, GLbyte *pc, bool swapped);
// Pixel reads: vendor is set for the vendor-private forms, whose parameters
// lie 4 bytes further on.
int __glXReadPixels(__GLXclientState *cl, GLbyte *pc, bool swapped);
int __glXGetTexImage(__GLXclientState *cl, GLbyte *pc, bool swapped);
int __glXGetPolygonStipple(__GLXclientState *cl, GLbyte *pc, bool swapped);
int __glXGetSeparableFilter(__GLXclientState *cl, GLbyte *pc, bool swapped, bool vendor);
int __glXGetConvolutionFilter(__GLXclientState *cl, GLbyte *pc, bool swapped, bool vendor);
int __glXGetHistogram(__GLXclientState *cl, GLbyte *pc, bool swapped, bool vendor);
int __glXGetMinmax(__GLXclientState *cl, GLbyte *pc, bool swapped, bool vendor);
int __glXGetColorTable(__GLXclientState *cl, GLbyte *pc, bool swapped, bool vendor);
int __glXGetCompressedTexImage(__GLXclientState *cl, GLbyte *pc, bool swapped);
int __glXGetProgramString(__GLXclientState *cl, GLbyte *pc, bool swapped);
int __glXUseXFont(__GLXclientState *cl, GLbyte *pc, bool swapped);

// The 32-bit field at pc + offset in the host's order.
uint32_t __glXHandField(const GLbyte *pc, int offset, bool swapped);

// BadLength unless the request is exactly words long.
int __glXHandExactLength(__GLXclientState *cl, uint32_t words);

// Sends a single-command reply: the six words from byte 8 on (retval, size,
// then four more) and bytes of data after it, length (bytes + 3) / 4. For a
// byte-swapped client the sequence number, length and the six words are
// swapped.
void __glXHandReply(__GLXclientState *cl, bool swapped, const uint32_t (&words)[6],
                    const void *data, int bytes);

// Sets the GL's pack state to what the answer sizes assume: no row length,
// image height or skips, rows aligned to 4 (PixelStore commands may have
// changed it, and the GL must write no byte past the answer), and swap bytes
// as given.
void __glXHandResetPack(GLboolean swapBytes);
