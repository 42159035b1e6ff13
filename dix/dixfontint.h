// What the font modules of the DIX core share beside the public font
// interface: the element types' table and referenced copies of the path.
#pragma once

#include "dixfont.h"

// The functions of the element's type.
const xfont2_fpe_funcs_rec &FontTypeOf(FontPathElementPtr fpe);
// A copy of the current path holding one reference on each element, and
// its count; null when memory runs out.
FontPathElementPtr *CopyFontPath(int *count);
// Drops the copy's references (freeing elements that reach zero) and the copy.
void ReleaseFontPathCopy(FontPathElementPtr *list, int count);
// Makes the outline renderers that serve the directory element's fonts take
// a listing's font information by opening the font (theirs leaks).
void ReplaceOutlineInfoFunctions(FontPathElementPtr fpe);
