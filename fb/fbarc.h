// Thin-arc kernels by pixel size: one arc drawn with no clipping.
#pragma once

#include <X11/Xproto.h>

#include "fb/fb.h"

void fbArc8(FbBits *dst, FbStride dstStride, int dstBpp, xArc *arc, int drawX, int drawY,
            FbBits and_, FbBits xor_);
void fbArc16(FbBits *dst, FbStride dstStride, int dstBpp, xArc *arc, int drawX, int drawY,
             FbBits and_, FbBits xor_);
void fbArc24(FbBits *dst, FbStride dstStride, int dstBpp, xArc *arc, int drawX, int drawY,
             FbBits and_, FbBits xor_);
void fbArc32(FbBits *dst, FbStride dstStride, int dstBpp, xArc *arc, int drawX, int drawY,
             FbBits and_, FbBits xor_);
