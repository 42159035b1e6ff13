// Temporary: the hand-written GL commands replace this file.
#include "glxserver.h"
#include "indirect_dispatch.h"
#include "indirect_reqsize.h"
#include "indirect_size.h"

void __glXDisp_Map1d(GLbyte *) {}
void __glXDispSwap_Map1d(GLbyte *) {}
int __glXMap1dReqSize(const GLbyte *, Bool, int) { return -1; }
void __glXDisp_Map1f(GLbyte *) {}
void __glXDispSwap_Map1f(GLbyte *) {}
int __glXMap1fReqSize(const GLbyte *, Bool, int) { return -1; }
void __glXDisp_Map2d(GLbyte *) {}
void __glXDispSwap_Map2d(GLbyte *) {}
int __glXMap2dReqSize(const GLbyte *, Bool, int) { return -1; }
void __glXDisp_Map2f(GLbyte *) {}
void __glXDispSwap_Map2f(GLbyte *) {}
int __glXMap2fReqSize(const GLbyte *, Bool, int) { return -1; }
void __glXDisp_DrawArrays(GLbyte *) {}
void __glXDispSwap_DrawArrays(GLbyte *) {}
int __glXDrawArraysReqSize(const GLbyte *, Bool, int) { return -1; }
void __glXDisp_SeparableFilter2D(GLbyte *) {}
void __glXDispSwap_SeparableFilter2D(GLbyte *) {}
int __glXSeparableFilter2DReqSize(const GLbyte *, Bool, int) { return -1; }
int __glXDisp_FeedbackBuffer(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDispSwap_FeedbackBuffer(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDisp_SelectBuffer(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDispSwap_SelectBuffer(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDisp_RenderMode(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDispSwap_RenderMode(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDisp_Finish(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDispSwap_Finish(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDisp_ReadPixels(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDispSwap_ReadPixels(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDisp_GetPolygonStipple(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDispSwap_GetPolygonStipple(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDisp_GetTexImage(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDispSwap_GetTexImage(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDisp_Flush(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDispSwap_Flush(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDisp_GetColorTable(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDispSwap_GetColorTable(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDisp_GetConvolutionFilter(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDispSwap_GetConvolutionFilter(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDisp_GetSeparableFilter(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDispSwap_GetSeparableFilter(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDisp_GetHistogram(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDispSwap_GetHistogram(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDisp_GetMinmax(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDispSwap_GetMinmax(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDisp_GetCompressedTexImage(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDispSwap_GetCompressedTexImage(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDisp_GetConvolutionFilterEXT(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDispSwap_GetConvolutionFilterEXT(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDisp_GetSeparableFilterEXT(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDispSwap_GetSeparableFilterEXT(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDisp_GetHistogramEXT(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDispSwap_GetHistogramEXT(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDisp_GetMinmaxEXT(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDispSwap_GetMinmaxEXT(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDisp_GetColorTableSGI(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDispSwap_GetColorTableSGI(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDisp_GetProgramStringARB(__GLXclientState *, GLbyte *) { return BadImplementation; }
int __glXDispSwap_GetProgramStringARB(__GLXclientState *, GLbyte *) { return BadImplementation; }
GLint __glGetMapdv_size(GLenum, GLenum) { return 0; }
GLint __glGetMapfv_size(GLenum, GLenum) { return 0; }
GLint __glGetMapiv_size(GLenum, GLenum) { return 0; }
GLint __glGetPixelMapfv_size(GLenum) { return 0; }
GLint __glGetPixelMapuiv_size(GLenum) { return 0; }
GLint __glGetPixelMapusv_size(GLenum) { return 0; }
int __glXImageSize(GLenum, GLenum, GLenum, GLsizei, GLsizei, GLsizei, GLint, GLint, GLint, GLint, GLint)
{
    return -1;
}
