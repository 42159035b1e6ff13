// Byte-swapped twins of the feedback, selection, render-mode, flush and
// finish commands: the shared bodies read the fields swapped and swap the
// returned items and the reply.
#include "glxhand.h"

int __glXDispSwap_FeedbackBuffer(__GLXclientState *cl, GLbyte *pc) { return __glXFeedbackBuffer(cl, pc, true); }
int __glXDispSwap_SelectBuffer(__GLXclientState *cl, GLbyte *pc) { return __glXSelectBuffer(cl, pc, true); }
int __glXDispSwap_RenderMode(__GLXclientState *cl, GLbyte *pc) { return __glXRenderMode(cl, pc, true); }
int __glXDispSwap_Flush(__GLXclientState *cl, GLbyte *pc) { return __glXFlush(cl, pc, true); }
int __glXDispSwap_Finish(__GLXclientState *cl, GLbyte *pc) { return __glXFinish(cl, pc, true); }
