// Shared pieces of the hand-written rendering commands and their twins.
#pragma once

#include <GL/gl.h>

// SeparableFilter2D for a client of the server's byte order (swapped false)
// or for a byte-swapped client whose fields have been swapped in place.
void __glXSeparableFilter2D(GLbyte *pc, bool swapped);

// The hand-written rendering decoders (pointer to the command's parameters).
void __glXDisp_Map1f(GLbyte *pc);
void __glXDisp_Map2f(GLbyte *pc);
void __glXDisp_Map1d(GLbyte *pc);
void __glXDisp_Map2d(GLbyte *pc);
void __glXDisp_DrawArrays(GLbyte *pc);
void __glXDisp_SeparableFilter2D(GLbyte *pc);
void __glXDispSwap_Map1f(GLbyte *pc);
void __glXDispSwap_Map2f(GLbyte *pc);
void __glXDispSwap_Map1d(GLbyte *pc);
void __glXDispSwap_Map2d(GLbyte *pc);
void __glXDispSwap_DrawArrays(GLbyte *pc);
void __glXDispSwap_SeparableFilter2D(GLbyte *pc);
