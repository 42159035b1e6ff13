// Byte-swapped twins of the pixel reads: the shared bodies read the fields
// swapped, invert the pack swap-bytes flag and swap the reply's words.
#include "glxhand.h"

int __glXDispSwap_ReadPixels(__GLXclientState *cl, GLbyte *pc) { return __glXReadPixels(cl, pc, true); }
int __glXDispSwap_GetTexImage(__GLXclientState *cl, GLbyte *pc) { return __glXGetTexImage(cl, pc, true); }
int __glXDispSwap_GetPolygonStipple(__GLXclientState *cl, GLbyte *pc) { return __glXGetPolygonStipple(cl, pc, true); }
int __glXDispSwap_GetSeparableFilter(__GLXclientState *cl, GLbyte *pc) { return __glXGetSeparableFilter(cl, pc, true, false); }
int __glXDispSwap_GetConvolutionFilter(__GLXclientState *cl, GLbyte *pc) { return __glXGetConvolutionFilter(cl, pc, true, false); }
int __glXDispSwap_GetHistogram(__GLXclientState *cl, GLbyte *pc) { return __glXGetHistogram(cl, pc, true, false); }
int __glXDispSwap_GetMinmax(__GLXclientState *cl, GLbyte *pc) { return __glXGetMinmax(cl, pc, true, false); }
int __glXDispSwap_GetColorTable(__GLXclientState *cl, GLbyte *pc) { return __glXGetColorTable(cl, pc, true, false); }
int __glXDispSwap_GetSeparableFilterEXT(__GLXclientState *cl, GLbyte *pc) { return __glXGetSeparableFilter(cl, pc, true, true); }
int __glXDispSwap_GetConvolutionFilterEXT(__GLXclientState *cl, GLbyte *pc) { return __glXGetConvolutionFilter(cl, pc, true, true); }
int __glXDispSwap_GetHistogramEXT(__GLXclientState *cl, GLbyte *pc) { return __glXGetHistogram(cl, pc, true, true); }
int __glXDispSwap_GetMinmaxEXT(__GLXclientState *cl, GLbyte *pc) { return __glXGetMinmax(cl, pc, true, true); }
int __glXDispSwap_GetColorTableSGI(__GLXclientState *cl, GLbyte *pc) { return __glXGetColorTable(cl, pc, true, true); }
