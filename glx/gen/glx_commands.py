"""The GL commands of the indirect protocol and the encoding facts gl.xml lacks.

gl.xml names each command's GLX opcode and kind and its C parameters; it does
not say which decoders are written by hand, which functions the GL library
only offers through its procedure lookup, the fixed size of each rendering
command, nor the order and padding of the pixel commands' parameters. Those
are kept here; where gl.xml disagrees with these lists, these lists hold.
"""

# Rendering commands: "opcode Name size", "+" after the size marks a variable
# part with a size function, "*" a decoder written by hand.
RENDER = """
1 CallList 8; 2 CallLists 12+; 3 ListBase 8; 4 Begin 8; 5 Bitmap 48+; 6 Color3bv 8; 7 Color3dv
28; 8 Color3fv 16; 9 Color3iv 16; 10 Color3sv 12; 11 Color3ubv 8; 12 Color3uiv 16; 13 Color3usv
12; 14 Color4bv 8; 15 Color4dv 36; 16 Color4fv 20; 17 Color4iv 20; 18 Color4sv 12; 19 Color4ubv
8; 20 Color4uiv 20; 21 Color4usv 12; 22 EdgeFlagv 8; 23 End 4; 24 Indexdv 12; 25 Indexfv 8; 26
Indexiv 8; 27 Indexsv 8; 28 Normal3bv 8; 29 Normal3dv 28; 30 Normal3fv 16; 31 Normal3iv 16; 32
Normal3sv 12; 33 RasterPos2dv 20; 34 RasterPos2fv 12; 35 RasterPos2iv 12; 36 RasterPos2sv 8; 37
RasterPos3dv 28; 38 RasterPos3fv 16; 39 RasterPos3iv 16; 40 RasterPos3sv 12; 41 RasterPos4dv 36;
42 RasterPos4fv 20; 43 RasterPos4iv 20; 44 RasterPos4sv 12; 45 Rectdv 36; 46 Rectfv 20; 47
Rectiv 20; 48 Rectsv 12; 49 TexCoord1dv 12; 50 TexCoord1fv 8; 51 TexCoord1iv 8; 52 TexCoord1sv
8; 53 TexCoord2dv 20; 54 TexCoord2fv 12; 55 TexCoord2iv 12; 56 TexCoord2sv 8; 57 TexCoord3dv 28;
58 TexCoord3fv 16; 59 TexCoord3iv 16; 60 TexCoord3sv 12; 61 TexCoord4dv 36; 62 TexCoord4fv 20;
63 TexCoord4iv 20; 64 TexCoord4sv 12; 65 Vertex2dv 20; 66 Vertex2fv 12; 67 Vertex2iv 12; 68
Vertex2sv 8; 69 Vertex3dv 28; 70 Vertex3fv 16; 71 Vertex3iv 16; 72 Vertex3sv 12; 73 Vertex4dv
36; 74 Vertex4fv 20; 75 Vertex4iv 20; 76 Vertex4sv 12; 77 ClipPlane 40; 78 ColorMaterial 12; 79
CullFace 8; 80 Fogf 12; 81 Fogfv 8+; 82 Fogi 12; 83 Fogiv 8+; 84 FrontFace 8; 85 Hint 12; 86
Lightf 16; 87 Lightfv 12+; 88 Lighti 16; 89 Lightiv 12+; 90 LightModelf 12; 91 LightModelfv 8+;
92 LightModeli 12; 93 LightModeliv 8+; 94 LineStipple 12; 95 LineWidth 8; 96 Materialf 16; 97
Materialfv 12+; 98 Materiali 16; 99 Materialiv 12+; 100 PointSize 8; 101 PolygonMode 12; 102
PolygonStipple 24+; 103 Scissor 20; 104 ShadeModel 8; 105 TexParameterf 16; 106 TexParameterfv
12+; 107 TexParameteri 16; 108 TexParameteriv 12+; 109 TexImage1D 56+; 110 TexImage2D 56+; 111
TexEnvf 16; 112 TexEnvfv 12+; 113 TexEnvi 16; 114 TexEnviv 12+; 115 TexGend 20; 116 TexGendv
12+; 117 TexGenf 16; 118 TexGenfv 12+; 119 TexGeni 16; 120 TexGeniv 12+; 121 InitNames 4; 122
LoadName 8; 123 PassThrough 8; 124 PopName 4; 125 PushName 8; 126 DrawBuffer 8; 127 Clear 8; 128
ClearAccum 20; 129 ClearIndex 8; 130 ClearColor 20; 131 ClearStencil 8; 132 ClearDepth 12; 133
StencilMask 8; 134 ColorMask 8; 135 DepthMask 8; 136 IndexMask 8; 137 Accum 12; 138 Disable 8;
139 Enable 8; 141 PopAttrib 4; 142 PushAttrib 8; 143 Map1d 28+*; 144 Map1f 20+*; 145 Map2d 48+*;
146 Map2f 32+*; 147 MapGrid1d 24; 148 MapGrid1f 16; 149 MapGrid2d 44; 150 MapGrid2f 28; 151
EvalCoord1dv 12; 152 EvalCoord1fv 8; 153 EvalCoord2dv 20; 154 EvalCoord2fv 12; 155 EvalMesh1 16;
156 EvalPoint1 8; 157 EvalMesh2 24; 158 EvalPoint2 12; 159 AlphaFunc 12; 160 BlendFunc 12; 161
LogicOp 8; 162 StencilFunc 16; 163 StencilOp 16; 164 DepthFunc 8; 165 PixelZoom 12; 166
PixelTransferf 12; 167 PixelTransferi 12; 168 PixelMapfv 12+; 169 PixelMapuiv 12+; 170
PixelMapusv 12+; 171 ReadBuffer 8; 172 CopyPixels 24; 173 DrawPixels 40+; 174 DepthRange 20; 175
Frustum 52; 176 LoadIdentity 4; 177 LoadMatrixf 68; 178 LoadMatrixd 132; 179 MatrixMode 8; 180
MultMatrixf 68; 181 MultMatrixd 132; 182 Ortho 52; 183 PopMatrix 4; 184 PushMatrix 4; 185
Rotated 36; 186 Rotatef 20; 187 Scaled 28; 188 Scalef 16; 189 Translated 28; 190 Translatef 16;
191 Viewport 20; 192 PolygonOffset 12; 193 DrawArrays 16+*; 194 Indexubv 8; 195 ColorSubTable
44+; 196 CopyColorSubTable 24; 197 ActiveTexture 8; 198 MultiTexCoord1dv 16; 199
MultiTexCoord1fvARB 12; 200 MultiTexCoord1iv 12; 201 MultiTexCoord1sv 12; 202 MultiTexCoord2dv
24; 203 MultiTexCoord2fvARB 16; 204 MultiTexCoord2iv 16; 205 MultiTexCoord2sv 12; 206
MultiTexCoord3dv 32; 207 MultiTexCoord3fvARB 20; 208 MultiTexCoord3iv 20; 209 MultiTexCoord3sv
16; 210 MultiTexCoord4dv 40; 211 MultiTexCoord4fvARB 24; 212 MultiTexCoord4iv 24; 213
MultiTexCoord4sv 16; 214 CompressedTexImage1D 28+; 215 CompressedTexImage2D 32+; 216
CompressedTexImage3D 36+; 217 CompressedTexSubImage1D 28+; 218 CompressedTexSubImage2D 36+; 219
CompressedTexSubImage3D 44+; 229 SampleCoverage 12; 230 WindowPos3fv 16; 231 BeginQuery 12; 232
EndQuery 8; 233 DrawBuffers 8+; 234 ClampColor 12; 237 FramebufferTextureLayer 24; 2053
ColorTable 44+; 2054 ColorTableParameterfv 12+; 2055 ColorTableParameteriv 12+; 2056
CopyColorTable 24; 2065 PointParameterf 12; 2066 PointParameterfv 8+; 4096 BlendColor 20; 4097
BlendEquation 8; 4099 TexSubImage1D 60+; 4100 TexSubImage2D 60+; 4101 ConvolutionFilter1D 48+;
4102 ConvolutionFilter2D 48+; 4103 ConvolutionParameterf 16; 4104 ConvolutionParameterfv 12+;
4105 ConvolutionParameteri 16; 4106 ConvolutionParameteriv 12+; 4107 CopyConvolutionFilter1D 24;
4108 CopyConvolutionFilter2D 28; 4109 SeparableFilter2D 48+*; 4110 Histogram 20; 4111 Minmax 16;
4112 ResetHistogram 8; 4113 ResetMinmax 8; 4114 TexImage3D 84+; 4115 TexSubImage3D 92+; 4117
BindTexture 12; 4118 PrioritizeTextures 8+; 4119 CopyTexImage1D 32; 4120 CopyTexImage2D 36; 4121
CopyTexSubImage1D 28; 4122 CopyTexSubImage2D 36; 4123 CopyTexSubImage3D 40; 4124 FogCoordfvEXT
8; 4125 FogCoorddv 12; 4126 SecondaryColor3bv 8; 4127 SecondaryColor3sv 12; 4128
SecondaryColor3iv 16; 4129 SecondaryColor3fvEXT 16; 4130 SecondaryColor3dv 28; 4131
SecondaryColor3ubv 8; 4132 SecondaryColor3usv 12; 4133 SecondaryColor3uiv 16; 4134
BlendFuncSeparate 20; 4180 BindProgramARB 12; 4184 ProgramEnvParameter4fvARB 28; 4185
ProgramEnvParameter4dvARB 44; 4189 VertexAttrib1sv 12; 4190 VertexAttrib2sv 12; 4191
VertexAttrib3sv 16; 4192 VertexAttrib4sv 16; 4193 VertexAttrib1fvARB 12; 4194 VertexAttrib2fvARB
16; 4195 VertexAttrib3fvARB 20; 4196 VertexAttrib4fvARB 24; 4197 VertexAttrib1dv 16; 4198
VertexAttrib2dv 24; 4199 VertexAttrib3dv 32; 4200 VertexAttrib4dv 40; 4201 VertexAttrib4Nubv 12;
4202 VertexAttribs1svNV 12+; 4203 VertexAttribs2svNV 12+; 4204 VertexAttribs3svNV 12+; 4205
VertexAttribs4svNV 12+; 4206 VertexAttribs1fvNV 12+; 4207 VertexAttribs2fvNV 12+; 4208
VertexAttribs3fvNV 12+; 4209 VertexAttribs4fvNV 12+; 4210 VertexAttribs1dvNV 12+; 4211
VertexAttribs2dvNV 12+; 4212 VertexAttribs3dvNV 12+; 4213 VertexAttribs4dvNV 12+; 4214
VertexAttribs4ubvNV 12+; 4215 ProgramLocalParameter4fvARB 28; 4216 ProgramLocalParameter4dvARB
44; 4217 ProgramStringARB 16+; 4220 ActiveStencilFaceEXT 8; 4221 PointParameteri 12; 4222
PointParameteriv 8+; 4228 BlendEquationSeparate 12; 4230 VertexAttrib4bv 12; 4231
VertexAttrib4iv 24; 4232 VertexAttrib4ubv 12; 4233 VertexAttrib4usv 16; 4234 VertexAttrib4uiv
24; 4235 VertexAttrib4Nbv 12; 4236 VertexAttrib4Nsv 16; 4237 VertexAttrib4Niv 24; 4238
VertexAttrib4Nusv 16; 4239 VertexAttrib4Nuiv 24; 4265 VertexAttrib1svNV 12; 4266
VertexAttrib2svNV 12; 4267 VertexAttrib3svNV 16; 4268 VertexAttrib4svNV 16; 4269
VertexAttrib1fvNV 12; 4270 VertexAttrib2fvNV 16; 4271 VertexAttrib3fvNV 20; 4272
VertexAttrib4fvNV 24; 4273 VertexAttrib1dvNV 16; 4274 VertexAttrib2dvNV 24; 4275
VertexAttrib3dvNV 32; 4276 VertexAttrib4dvNV 40; 4277 VertexAttrib4ubvNV 12; 4316
BindRenderbuffer 12; 4317 DeleteRenderbuffers 8+; 4318 RenderbufferStorage 20; 4319
BindFramebuffer 12; 4320 DeleteFramebuffers 8+; 4321 FramebufferTexture1D 24; 4322
FramebufferTexture2D 24; 4323 FramebufferTexture3D 28; 4324 FramebufferRenderbuffer 20; 4325
GenerateMipmap 8; 4330 BlitFramebuffer 44; 4331 RenderbufferStorageMultisample 24
"""

# Single commands (opcode Name), "*" marks a decoder written by hand.
SINGLE = """
101 NewList; 102 EndList; 103 DeleteLists; 104 GenLists; 105 FeedbackBuffer*; 106 SelectBuffer*;
107 RenderMode*; 108 Finish*; 109 PixelStoref; 110 PixelStorei; 111 ReadPixels*; 112
GetBooleanv; 113 GetClipPlane; 114 GetDoublev; 115 GetError; 116 GetFloatv; 117 GetIntegerv; 118
GetLightfv; 119 GetLightiv; 120 GetMapdv; 121 GetMapfv; 122 GetMapiv; 123 GetMaterialfv; 124
GetMaterialiv; 125 GetPixelMapfv; 126 GetPixelMapuiv; 127 GetPixelMapusv; 128
GetPolygonStipple*; 129 GetString*; 130 GetTexEnvfv; 131 GetTexEnviv; 132 GetTexGendv; 133
GetTexGenfv; 134 GetTexGeniv; 135 GetTexImage*; 136 GetTexParameterfv; 137 GetTexParameteriv;
138 GetTexLevelParameterfv; 139 GetTexLevelParameteriv; 140 IsEnabled; 141 IsList; 142 Flush*;
143 AreTexturesResident; 144 DeleteTextures; 145 GenTextures; 146 IsTexture; 147 GetColorTable*;
148 GetColorTableParameterfv; 149 GetColorTableParameteriv; 150 GetConvolutionFilter*; 151
GetConvolutionParameterfv; 152 GetConvolutionParameteriv; 153 GetSeparableFilter*; 154
GetHistogram*; 155 GetHistogramParameterfv; 156 GetHistogramParameteriv; 157 GetMinmax*; 158
GetMinmaxParameterfv; 159 GetMinmaxParameteriv; 160 GetCompressedTexImage*; 161 DeleteQueries;
162 GenQueries; 163 IsQuery; 164 GetQueryiv; 165 GetQueryObjectiv; 166 GetQueryObjectuiv
"""

# GL vendor-private commands (vendor code Name); the GLX-level vendor codes
# have their own handlers and are not listed.
VENDOR = """
1 GetConvolutionFilterEXT*; 2 GetConvolutionParameterfvEXT; 3 GetConvolutionParameterivEXT;
4 GetSeparableFilterEXT*; 5 GetHistogramEXT*; 6 GetHistogramParameterfvEXT;
7 GetHistogramParameterivEXT; 8 GetMinmaxEXT*; 9 GetMinmaxParameterfvEXT;
10 GetMinmaxParameterivEXT; 11 AreTexturesResidentEXT; 12 DeleteTexturesEXT; 13 GenTexturesEXT;
14 IsTextureEXT; 1294 DeleteProgramsARB; 1295 GenProgramsARB; 1296 GetProgramEnvParameterfvARB;
1297 GetProgramEnvParameterdvARB; 1304 IsProgramARB; 1305 GetProgramLocalParameterfvARB;
1306 GetProgramLocalParameterdvARB; 1307 GetProgramivARB; 1308 GetProgramStringARB*;
1422 IsRenderbuffer; 1423 GenRenderbuffers; 1424 GetRenderbufferParameteriv; 1425 IsFramebuffer;
1426 GenFramebuffers; 1427 CheckFramebufferStatus; 1428 GetFramebufferAttachmentParameteriv;
4098 GetColorTableSGI*; 4099 GetColorTableParameterfvSGI; 4100 GetColorTableParameterivSGI
"""

# GL functions fetched by name ("gl" + the name) at each call.
PROC_LOOKUP = """
CompressedTexImage1D, CompressedTexImage2D, CompressedTexImage3D, CompressedTexSubImage1D,
CompressedTexSubImage2D, CompressedTexSubImage3D, SampleCoverage, BlendFuncSeparate, FogCoorddv,
PointParameterf, PointParameterfv, PointParameteri, PointParameteriv, SecondaryColor3bv,
SecondaryColor3dv, SecondaryColor3iv, SecondaryColor3sv, SecondaryColor3ubv, SecondaryColor3uiv,
SecondaryColor3usv, WindowPos3fv, BeginQuery, DeleteQueries, EndQuery, GenQueries,
GetQueryObjectiv, GetQueryObjectuiv, GetQueryiv, IsQuery, BlendEquationSeparate, DrawBuffers,
VertexAttrib1dv, VertexAttrib1sv, VertexAttrib2dv, VertexAttrib2sv, VertexAttrib3dv,
VertexAttrib3sv, VertexAttrib4Nbv, VertexAttrib4Niv, VertexAttrib4Nsv, VertexAttrib4Nubv,
VertexAttrib4Nuiv, VertexAttrib4Nusv, VertexAttrib4bv, VertexAttrib4dv, VertexAttrib4iv,
VertexAttrib4sv, VertexAttrib4ubv, VertexAttrib4uiv, VertexAttrib4usv, ClampColor,
BindProgramARB, DeleteProgramsARB, GenProgramsARB, GetProgramEnvParameterdvARB,
GetProgramEnvParameterfvARB, GetProgramLocalParameterdvARB, GetProgramLocalParameterfvARB,
GetProgramivARB, IsProgramARB, ProgramEnvParameter4dvARB, ProgramEnvParameter4fvARB,
ProgramLocalParameter4dvARB, ProgramLocalParameter4fvARB, ProgramStringARB, VertexAttrib1fvARB,
VertexAttrib2fvARB, VertexAttrib3fvARB, VertexAttrib4fvARB, BindFramebuffer, BindRenderbuffer,
BlitFramebuffer, CheckFramebufferStatus, DeleteFramebuffers, DeleteRenderbuffers,
FramebufferRenderbuffer, FramebufferTexture1D, FramebufferTexture2D, FramebufferTexture3D,
FramebufferTextureLayer, GenFramebuffers, GenRenderbuffers, GenerateMipmap,
GetFramebufferAttachmentParameteriv, GetRenderbufferParameteriv, IsFramebuffer, IsRenderbuffer,
RenderbufferStorage, RenderbufferStorageMultisample, SecondaryColor3fvEXT, FogCoordfvEXT,
VertexAttrib1dvNV, VertexAttrib1fvNV, VertexAttrib1svNV, VertexAttrib2dvNV, VertexAttrib2fvNV,
VertexAttrib2svNV, VertexAttrib3dvNV, VertexAttrib3fvNV, VertexAttrib3svNV, VertexAttrib4dvNV,
VertexAttrib4fvNV, VertexAttrib4svNV, VertexAttrib4ubvNV, VertexAttribs1dvNV,
VertexAttribs1fvNV, VertexAttribs1svNV, VertexAttribs2dvNV, VertexAttribs2fvNV,
VertexAttribs2svNV, VertexAttribs3dvNV, VertexAttribs3fvNV, VertexAttribs3svNV,
VertexAttribs4dvNV, VertexAttribs4fvNV, VertexAttribs4svNV, VertexAttribs4ubvNV,
ActiveStencilFaceEXT
"""

# Pixel commands: the pixel-store block ("2d": 20 bytes, "3d": 36 bytes), then
# the 32-bit parameters in wire order (None is an unused word), then the image.
PIXEL = {
    "Bitmap": ("2d", ["width", "height", "xorig", "yorig", "xmove", "ymove"]),
    "PolygonStipple": ("2d", []),
    "DrawPixels": ("2d", ["width", "height", "format", "type"]),
    "TexImage1D": ("2d", ["target", "level", "internalformat", "width", None, "border",
                          "format", "type"]),
    "TexImage2D": ("2d", ["target", "level", "internalformat", "width", "height", "border",
                          "format", "type"]),
    "TexSubImage1D": ("2d", ["target", "level", "xoffset", None, "width", None, "format",
                             "type", None]),
    "TexSubImage2D": ("2d", ["target", "level", "xoffset", "yoffset", "width", "height",
                             "format", "type", None]),
    "ColorTable": ("2d", ["target", "internalformat", "width", "format", "type"]),
    "ColorSubTable": ("2d", ["target", "start", "count", "format", "type"]),
    "ConvolutionFilter1D": ("2d", ["target", "internalformat", "width", None, "format",
                                   "type"]),
    "ConvolutionFilter2D": ("2d", ["target", "internalformat", "width", "height", "format",
                                   "type"]),
    # "nullimage": set when the client sent no image.
    "TexImage3D": ("3d", ["target", "level", "internalformat", "width", "height", "depth",
                          None, "border", "format", "type", "nullimage"]),
    "TexSubImage3D": ("3d", ["target", "level", "xoffset", "yoffset", "zoffset", None,
                             "width", "height", "depth", None, "format", "type", None]),
}

# Image size arguments of each pixel command: (format, type, target, width,
# height, depth); strings name parameters, numbers and GL_ names are constants.
IMAGE_ARGS = {
    "Bitmap": ("GL_COLOR_INDEX", "GL_BITMAP", 0, "width", "height", 1),
    "PolygonStipple": ("GL_COLOR_INDEX", "GL_BITMAP", 0, 32, 32, 1),
    "DrawPixels": ("format", "type", 0, "width", "height", 1),
    "TexImage1D": ("format", "type", "target", "width", 1, 1),
    "TexImage2D": ("format", "type", "target", "width", "height", 1),
    "TexSubImage1D": ("format", "type", "target", "width", 1, 1),
    "TexSubImage2D": ("format", "type", "target", "width", "height", 1),
    "ColorTable": ("format", "type", "target", "width", 1, 1),
    "ColorSubTable": ("format", "type", "target", "count", 1, 1),
    "ConvolutionFilter1D": ("format", "type", "target", "width", 1, 1),
    "ConvolutionFilter2D": ("format", "type", "target", "width", "height", 1),
    "TexImage3D": ("format", "type", "target", "width", "height", "depth"),
    "TexSubImage3D": ("format", "type", "target", "width", "height", "depth"),
}

# Rendering commands below this opcode carry their 64-bit parameters first (so
# that they keep their 8-byte alignment); the later ones keep the C order.
DOUBLES_FIRST_BELOW = 4180

# Rendering commands whose variable part counts parameter-name values, and the
# command whose value counts theirs follow (the iv forms count as the fv ones).
PNAME_ARRAYS = {
    "Fogfv": "Fogfv", "Fogiv": "Fogfv", "Lightfv": "Lightfv", "Lightiv": "Lightfv",
    "LightModelfv": "LightModelfv", "LightModeliv": "LightModelfv",
    "Materialfv": "Materialfv", "Materialiv": "Materialfv",
    "TexParameterfv": "TexParameterfv", "TexParameteriv": "TexParameterfv",
    "TexEnvfv": "TexEnvfv", "TexEnviv": "TexEnvfv",
    "TexGendv": "TexGendv", "TexGenfv": "TexGenfv", "TexGeniv": "TexGenfv",
    "ColorTableParameterfv": "ColorTableParameterfv",
    "ColorTableParameteriv": "ColorTableParameterfv",
    "ConvolutionParameterfv": "ConvolutionParameterfv",
    "ConvolutionParameteriv": "ConvolutionParameterfv",
    "PointParameterfv": "PointParameterfv", "PointParameteriv": "PointParameterfv",
}

# Single and vendor-private queries whose answer counts parameter-name values,
# and the command whose value counts theirs follow. GetDoublev, GetFloatv and
# GetIntegerv use that command's function itself.
QUERY_COUNTS = {
    "GetBooleanv": "GetBooleanv", "GetDoublev": "GetBooleanv", "GetFloatv": "GetBooleanv",
    "GetIntegerv": "GetBooleanv",
    "GetLightfv": "GetLightfv", "GetLightiv": "GetLightfv",
    "GetMaterialfv": "GetMaterialfv", "GetMaterialiv": "GetMaterialfv",
    "GetTexEnvfv": "GetTexEnvfv", "GetTexEnviv": "GetTexEnvfv",
    "GetTexGendv": "GetTexGendv", "GetTexGenfv": "GetTexGendv", "GetTexGeniv": "GetTexGendv",
    "GetTexParameterfv": "GetTexParameterfv", "GetTexParameteriv": "GetTexParameterfv",
    "GetTexLevelParameterfv": "GetTexLevelParameterfv",
    "GetTexLevelParameteriv": "GetTexLevelParameterfv",
    "GetColorTableParameterfv": "GetColorTableParameterfv",
    "GetColorTableParameteriv": "GetColorTableParameterfv",
    "GetColorTableParameterfvSGI": "GetColorTableParameterfv",
    "GetColorTableParameterivSGI": "GetColorTableParameterfv",
    "GetConvolutionParameterfv": "GetConvolutionParameterfv",
    "GetConvolutionParameteriv": "GetConvolutionParameterfv",
    "GetConvolutionParameterfvEXT": "GetConvolutionParameterfv",
    "GetConvolutionParameterivEXT": "GetConvolutionParameterfv",
    "GetHistogramParameterfv": "GetHistogramParameterfv",
    "GetHistogramParameteriv": "GetHistogramParameterfv",
    "GetHistogramParameterfvEXT": "GetHistogramParameterfv",
    "GetHistogramParameterivEXT": "GetHistogramParameterfv",
    "GetMinmaxParameterfv": "GetMinmaxParameterfv",
    "GetMinmaxParameteriv": "GetMinmaxParameterfv",
    "GetMinmaxParameterfvEXT": "GetMinmaxParameterfv",
    "GetMinmaxParameterivEXT": "GetMinmaxParameterfv",
    "GetQueryiv": "GetQueryiv", "GetQueryObjectiv": "GetQueryObjectiv",
    "GetQueryObjectuiv": "GetQueryObjectiv",
    "GetRenderbufferParameteriv": "GetRenderbufferParameteriv",
    "GetFramebufferAttachmentParameteriv": "GetFramebufferAttachmentParameteriv",
    # Written by hand beside the pixel commands.
    "GetMapdv": "GetMapdv", "GetMapfv": "GetMapfv", "GetMapiv": "GetMapiv",
    "GetPixelMapfv": "GetPixelMapfv", "GetPixelMapuiv": "GetPixelMapuiv",
    "GetPixelMapusv": "GetPixelMapusv",
}
HAND_COUNTS = {"GetMapdv", "GetMapfv", "GetMapiv", "GetPixelMapfv", "GetPixelMapuiv",
               "GetPixelMapusv"}

# Parameter-count functions: the gl.xml enum groups whose names they know
# (each carries one value unless listed in MULTI), and the names with more.
COUNT_GROUPS = {
    "Fogfv": ["FogParameter", "FogPName"],
    "Lightfv": ["LightParameter"],
    "LightModelfv": ["LightModelParameter"],
    "Materialfv": ["MaterialParameter"],
    "TexParameterfv": ["TextureParameterName"],
    "TexEnvfv": ["TextureEnvParameter"],
    "TexGendv": ["TextureGenParameter"],
    "TexGenfv": ["TextureGenParameter"],
    "ColorTableParameterfv": ["ColorTableParameterPNameSGI", "ColorTableParameterPName"],
    "ConvolutionParameterfv": ["ConvolutionParameterEXT", "ConvolutionParameter"],
    "PointParameterfv": ["PointParameterNameARB", "PointParameterNameSGIS"],
    "GetBooleanv": ["GetPName"],
    "GetLightfv": ["LightParameter"],
    "GetMaterialfv": ["MaterialParameter"],
    "GetTexEnvfv": ["TextureEnvParameter"],
    "GetTexGendv": ["TextureGenParameter"],
    "GetTexParameterfv": ["GetTextureParameter", "TextureParameterName"],
    "GetTexLevelParameterfv": ["GetTextureParameter"],
    "GetColorTableParameterfv": ["GetColorTableParameterPNameSGI",
                                 "GetColorTableParameterPName", "ColorTableParameterPNameSGI"],
    "GetConvolutionParameterfv": ["ConvolutionParameterEXT", "ConvolutionParameter",
                                  "GetConvolutionParameterPName",
                                  "GetConvolutionParameter"],
    "GetHistogramParameterfv": ["GetHistogramParameterPNameEXT"],
    "GetMinmaxParameterfv": ["GetMinmaxParameterPNameEXT"],
    "GetQueryiv": ["QueryParameterName"],
    "GetQueryObjectiv": ["QueryObjectParameterName"],
    "GetRenderbufferParameteriv": ["RenderbufferParameterName"],
    "GetFramebufferAttachmentParameteriv": ["FramebufferAttachmentParameterName"],
}

_LIGHT = {"GL_AMBIENT": 4, "GL_DIFFUSE": 4, "GL_SPECULAR": 4, "GL_POSITION": 4,
          "GL_SPOT_DIRECTION": 3, "GL_SPOT_EXPONENT": 1, "GL_SPOT_CUTOFF": 1,
          "GL_CONSTANT_ATTENUATION": 1, "GL_LINEAR_ATTENUATION": 1,
          "GL_QUADRATIC_ATTENUATION": 1}
_MATERIAL = {"GL_AMBIENT": 4, "GL_DIFFUSE": 4, "GL_SPECULAR": 4, "GL_EMISSION": 4,
             "GL_AMBIENT_AND_DIFFUSE": 4, "GL_SHININESS": 1, "GL_COLOR_INDEXES": 3}
_TEXPARAM = {"GL_TEXTURE_BORDER_COLOR": 4, "GL_TEXTURE_SWIZZLE_RGBA": 4,
             "GL_TEXTURE_MIN_FILTER": 1, "GL_TEXTURE_MAG_FILTER": 1, "GL_TEXTURE_WRAP_S": 1,
             "GL_TEXTURE_WRAP_T": 1, "GL_TEXTURE_WRAP_R": 1, "GL_TEXTURE_PRIORITY": 1,
             "GL_TEXTURE_RESIDENT": 1, "GL_TEXTURE_MIN_LOD": 1, "GL_TEXTURE_MAX_LOD": 1,
             "GL_TEXTURE_BASE_LEVEL": 1, "GL_TEXTURE_MAX_LEVEL": 1, "GL_TEXTURE_LOD_BIAS": 1,
             "GL_GENERATE_MIPMAP": 1, "GL_DEPTH_TEXTURE_MODE": 1,
             "GL_TEXTURE_COMPARE_MODE": 1, "GL_TEXTURE_COMPARE_FUNC": 1,
             "GL_TEXTURE_MAX_ANISOTROPY_EXT": 1, "GL_TEXTURE_SRGB_DECODE_EXT": 1,
             "GL_TEXTURE_CROP_RECT_OES": 4, "GL_TEXTURE_SWIZZLE_R": 1,
             "GL_TEXTURE_SWIZZLE_G": 1, "GL_TEXTURE_SWIZZLE_B": 1, "GL_TEXTURE_SWIZZLE_A": 1,
             "GL_DEPTH_STENCIL_TEXTURE_MODE": 1, "GL_TEXTURE_CUBE_MAP_SEAMLESS": 1,
             "GL_TEXTURE_REDUCTION_MODE_EXT": 1, "GL_TEXTURE_SPARSE_ARB": 1,
             "GL_VIRTUAL_PAGE_SIZE_INDEX_ARB": 1, "GL_TEXTURE_TILING_EXT": 1}
_TEXGEN = {"GL_TEXTURE_GEN_MODE": 1, "GL_OBJECT_PLANE": 4, "GL_EYE_PLANE": 4}
_COLORTABLE = {"GL_COLOR_TABLE_SCALE": 4, "GL_COLOR_TABLE_BIAS": 4}
_GETCOLORTABLE = dict(_COLORTABLE, **{n: 1 for n in (
    "GL_COLOR_TABLE_FORMAT", "GL_COLOR_TABLE_WIDTH", "GL_COLOR_TABLE_RED_SIZE",
    "GL_COLOR_TABLE_GREEN_SIZE", "GL_COLOR_TABLE_BLUE_SIZE", "GL_COLOR_TABLE_ALPHA_SIZE",
    "GL_COLOR_TABLE_LUMINANCE_SIZE", "GL_COLOR_TABLE_INTENSITY_SIZE")})
_CONVOLUTION = {"GL_CONVOLUTION_BORDER_COLOR": 4, "GL_CONVOLUTION_FILTER_SCALE": 4,
                "GL_CONVOLUTION_FILTER_BIAS": 4, "GL_CONVOLUTION_BORDER_MODE": 1}
_GETCONVOLUTION = dict(_CONVOLUTION, **{n: 1 for n in (
    "GL_CONVOLUTION_FORMAT", "GL_CONVOLUTION_WIDTH", "GL_CONVOLUTION_HEIGHT",
    "GL_MAX_CONVOLUTION_WIDTH", "GL_MAX_CONVOLUTION_HEIGHT")})

# What TexEnv reads for each name, over the three targets it serves
# (texture environment, filter control, point sprite).
_TEXENV = {"GL_TEXTURE_ENV_COLOR": 4, "GL_TEXTURE_ENV_MODE": 1, "GL_COMBINE_RGB": 1,
           "GL_COMBINE_ALPHA": 1, "GL_RGB_SCALE": 1, "GL_ALPHA_SCALE": 1,
           "GL_SOURCE0_RGB": 1, "GL_SOURCE1_RGB": 1, "GL_SOURCE2_RGB": 1,
           "GL_SOURCE3_RGB_NV": 1, "GL_SOURCE0_ALPHA": 1, "GL_SOURCE1_ALPHA": 1,
           "GL_SOURCE2_ALPHA": 1, "GL_SOURCE3_ALPHA_NV": 1, "GL_OPERAND0_RGB": 1,
           "GL_OPERAND1_RGB": 1, "GL_OPERAND2_RGB": 1, "GL_OPERAND3_RGB_NV": 1,
           "GL_OPERAND0_ALPHA": 1, "GL_OPERAND1_ALPHA": 1, "GL_OPERAND2_ALPHA": 1,
           "GL_OPERAND3_ALPHA_NV": 1, "GL_COORD_REPLACE": 1, "GL_TEXTURE_LOD_BIAS": 1}

MULTI = {
    "Fogfv": {"GL_FOG_COLOR": 4, "GL_FOG_INDEX": 1, "GL_FOG_DENSITY": 1, "GL_FOG_START": 1,
              "GL_FOG_END": 1, "GL_FOG_MODE": 1, "GL_FOG_COORD_SRC": 1,
              "GL_FOG_OFFSET_VALUE_SGIX": 4, "GL_FOG_DISTANCE_MODE_NV": 1},
    "Lightfv": _LIGHT, "GetLightfv": _LIGHT,
    "LightModelfv": {"GL_LIGHT_MODEL_AMBIENT": 4, "GL_LIGHT_MODEL_LOCAL_VIEWER": 1,
                     "GL_LIGHT_MODEL_TWO_SIDE": 1, "GL_LIGHT_MODEL_COLOR_CONTROL": 1},
    "Materialfv": _MATERIAL, "GetMaterialfv": _MATERIAL,
    "TexParameterfv": _TEXPARAM, "GetTexParameterfv": _TEXPARAM,
    "TexEnvfv": _TEXENV, "GetTexEnvfv": _TEXENV,
    "TexGendv": _TEXGEN, "TexGenfv": _TEXGEN, "GetTexGendv": _TEXGEN,
    "ColorTableParameterfv": _COLORTABLE, "GetColorTableParameterfv": _GETCOLORTABLE,
    "ConvolutionParameterfv": _CONVOLUTION, "GetConvolutionParameterfv": _GETCONVOLUTION,
    "PointParameterfv": {"GL_POINT_DISTANCE_ATTENUATION": 3, "GL_POINT_SIZE_MIN": 1,
                         "GL_POINT_SIZE_MAX": 1, "GL_POINT_FADE_THRESHOLD_SIZE": 1,
                         "GL_POINT_SPRITE_COORD_ORIGIN": 1},
    "GetBooleanv": {
        "GL_CURRENT_COLOR": 4, "GL_CURRENT_NORMAL": 3, "GL_CURRENT_TEXTURE_COORDS": 4,
        "GL_CURRENT_RASTER_COLOR": 4, "GL_CURRENT_RASTER_TEXTURE_COORDS": 4,
        "GL_CURRENT_RASTER_POSITION": 4, "GL_CURRENT_SECONDARY_COLOR": 4,
        "GL_POINT_SIZE_RANGE": 2, "GL_LINE_WIDTH_RANGE": 2, "GL_ALIASED_POINT_SIZE_RANGE": 2,
        "GL_ALIASED_LINE_WIDTH_RANGE": 2, "GL_POLYGON_MODE": 2, "GL_DEPTH_RANGE": 2,
        "GL_MAX_VIEWPORT_DIMS": 2, "GL_VIEWPORT_BOUNDS_RANGE": 2, "GL_MAP1_GRID_DOMAIN": 2, "GL_MAP2_GRID_SEGMENTS": 2,
        "GL_MAP2_GRID_DOMAIN": 4, "GL_DEPTH_BOUNDS_EXT": 2, "GL_POINT_DISTANCE_ATTENUATION": 3,
        "GL_VIEWPORT": 4, "GL_SCISSOR_BOX": 4, "GL_COLOR_CLEAR_VALUE": 4,
        "GL_ACCUM_CLEAR_VALUE": 4, "GL_COLOR_WRITEMASK": 4, "GL_FOG_COLOR": 4,
        "GL_LIGHT_MODEL_AMBIENT": 4, "GL_BLEND_COLOR": 4,
        "GL_MODELVIEW_MATRIX": 16, "GL_PROJECTION_MATRIX": 16, "GL_TEXTURE_MATRIX": 16,
        "GL_COLOR_MATRIX": 16, "GL_TRANSPOSE_MODELVIEW_MATRIX": 16,
        "GL_TRANSPOSE_PROJECTION_MATRIX": 16, "GL_TRANSPOSE_TEXTURE_MATRIX": 16,
        "GL_TRANSPOSE_COLOR_MATRIX": 16, "GL_CURRENT_MATRIX_ARB": 16,
        "GL_TRANSPOSE_CURRENT_MATRIX_ARB": 16,
        # Counted by the GL itself.
        "GL_COMPRESSED_TEXTURE_FORMATS": "GL_NUM_COMPRESSED_TEXTURE_FORMATS",
    },
}

# GL functions the hand-written commands call, given entries in the generated
# table of driver entry points too (the GL library's own never reach the
# driver's contexts).
HAND_GL = """
glBitmap glColorPointer glDisableClientState glDrawArrays glEdgeFlagPointer glEnableClientState
glEndList glFeedbackBuffer glFinish glFlush glGetColorTable glGetColorTableParameteriv
glGetConvolutionFilter glGetConvolutionParameteriv glGetHistogram glGetHistogramParameteriv
glGetIntegerv glGetMapiv glGetMinmax glGetPointerv glGetPolygonStipple glGetSeparableFilter
glGetTexImage glGetTexLevelParameteriv glIndexPointer glMap1d glMap1f glMap2d glMap2f glNewList
glNormalPointer glPixelStorei glReadPixels glRenderMode glSelectBuffer glSeparableFilter2D
glTexCoordPointer glVertexPointer glGetString glFogCoordPointerEXT glSecondaryColorPointerEXT
glGetProgramivARB glGetProgramStringARB glGetCompressedTexImageARB
"""

# Checks that run on a command's parameters (in the host's order, after any
# alignment move) before the GL sees them, for parameters the GL would use to
# address its own arrays or to start work without bound; written by hand in
# glx/glxguard.cpp. A rendering check returns false to skip the command; a
# single-command check returns false to answer without calling the GL (with
# the value it stores for commands that return one).
RENDER_GUARDS = dict(
    # "@" stands for the decoder and the bytes of its fixed parameters.
    [("VertexAttribs%d%svNV" % (n, t), "glxVertexAttribsNvCmd<%d, %d, __glXDisp_VertexAttribs%d%svNV>"
      % (n, w, n, t)) for n in (1, 2, 3, 4) for t, w in (("s", 2), ("f", 4), ("d", 8))]
    + [("VertexAttribs4ubvNV", "glxVertexAttribsNvCmd<4, 1, __glXDisp_VertexAttribs4ubvNV>")]
    + [("VertexAttrib%d%svNV" % (n, t), "glxVertexAttribNvCmd<%d, @>" % n)
       for n in (1, 2, 3, 4) for t in ("s", "f", "d")]
    + [("VertexAttrib4ubvNV", "glxVertexAttribNvCmd<4, @>")]
    + [("EvalMesh1", "glxGuardEvalMesh1"), ("EvalMesh2", "glxGuardEvalMesh2"),
       ("CallList", "glxVertexCallList"), ("CallLists", "glxVertexCallLists"),
       ("ListBase", "glxGuardListBase"), ("DrawPixels", "glxGuardDrawPixels"),
       ("Begin", "glxVertexBegin"), ("End", "glxVertexEnd"),
       ("ProgramStringARB", "glxGuardProgramString"), ("Bitmap", "glxGuardBitmap"),
       ("PolygonStipple", "glxGuardPolygonStipple"), ("PixelMapfv", "glxGuardPixelMap"),
       ("PixelMapuiv", "glxGuardPixelMap"), ("PixelMapusv", "glxGuardPixelMap")]
    # Vertices and vertex attributes, for the display-list compiler's vertex
    # layout (glxvertex.h): family and number of values.
    + [("Vertex%d%sv" % (n, t), "glxVertexPositionCmd<%d, @>" % n)
       for n in (2, 3, 4) for t in ("d", "f", "i", "s")]
    + [("Color%d%sv" % (n, t), "glxVertexAttr<kGlxAttrColor, %d>" % n)
       for n in (3, 4) for t in ("b", "d", "f", "i", "s", "ub", "ui", "us")]
    + [("SecondaryColor3%s" % t, "glxVertexAttr<kGlxAttrSecondaryColor, 3>")
       for t in ("bv", "dv", "fvEXT", "iv", "sv", "ubv", "uiv", "usv")]
    + [("Normal3%sv" % t, "glxVertexAttr<kGlxAttrNormal, 3>") for t in ("b", "d", "f", "i", "s")]
    + [("Index%sv" % t, "glxVertexAttr<kGlxAttrIndex, 1>") for t in ("d", "f", "i", "s", "ub")]
    + [("EdgeFlagv", "glxVertexAttr<kGlxAttrEdgeFlag, 1>"),
       ("FogCoordfvEXT", "glxVertexAttr<kGlxAttrFogCoord, 1>"),
       ("FogCoorddv", "glxVertexAttr<kGlxAttrFogCoord, 1>")]
    + [("TexCoord%d%sv" % (n, t), "glxVertexAttr<kGlxAttrTexCoord, %d>" % n)
       for n in (1, 2, 3, 4) for t in ("d", "f", "i", "s")]
    # MultiTexCoord: the unit follows the values in the double forms.
    + [("MultiTexCoord%d%s" % (n, t), "glxVertexMultiTexCoord<%d, %d>"
        % (n, 8 * n if t == "dv" else 0))
       for n in (1, 2, 3, 4) for t in ("dv", "fvARB", "iv", "sv")]
    + [("VertexAttrib%d%s" % (n, t), "glxVertexAttribArbCmd<%d, @>" % n)
       for n in (1, 2, 3, 4) for t in ("sv", "fvARB", "dv")]
    + [("VertexAttrib4%s" % t, "glxVertexAttribArbCmd<4, @>")
       for t in ("bv", "iv", "ubv", "usv", "uiv", "Nbv", "Nsv", "Niv", "Nubv", "Nusv", "Nuiv")]
    + [(m, "glxVertexMaterial") for m in ("Materialf", "Materialfv", "Materiali", "Materialiv")]
    + [(e, "glxVertexEval") for e in ("EvalCoord1dv", "EvalCoord1fv", "EvalCoord2dv",
                                       "EvalCoord2fv", "EvalPoint1", "EvalPoint2")])
SINGLE_GUARDS = {
    "PixelStoref": "glxGuardPixelStore", "PixelStorei": "glxGuardPixelStore",
    "GenLists": "glxGuardGenLists", "DeleteLists": "glxGuardDeleteLists",
    "NewList": "glxGuardNewList", "GetError": "glxGuardGetError",
    "EndList": "glxVertexEndList",
}
# Run after the GL call, on the same parameters.
SINGLE_AFTER = {"NewList": "glxVertexAfterNewList", "EndList": "glxAfterEndList"}

# Rendering commands that move pixels with no pixel-store block of their own:
# the unpack state is reset to what their size rule counts first.
UNPACK_RESET = {"CompressedTexImage1D", "CompressedTexImage2D", "CompressedTexImage3D",
                "CompressedTexSubImage1D", "CompressedTexSubImage2D",
                "CompressedTexSubImage3D"}
