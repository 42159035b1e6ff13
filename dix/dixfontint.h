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
// The scale a whole XLFD name or pattern asks the font library for: the
// square root of the em's width times its height, in pixels (from its pixel
// size, point size and resolutions, matrices or average width); 0 when it
// asks none. The library scales a bitmap font by building every glyph, so
// names asking more than kMaxFontScale match no font, and a listing with
// information at scale s lists at most kFontScaleBudget / s^2 fonts.
double RequestedFontScale(const char *name, size_t length);
constexpr double kMaxFontScale = 128;
constexpr double kFontScaleBudget = 65536;
