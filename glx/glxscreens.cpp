// GLX screens: the record each screen with a GL provider gets, its
// configurations tied to X visuals (new visuals are added for configurations
// that no existing visual fits), its teardown with the screen, the lookups of
// screens and configurations, and the requests that describe the
// configurations to clients (GetVisualConfigs, GetFBConfigs and its
// vendor-private twin).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <X11/X.h>
#include <GL/glxproto.h>
#include <GL/glxtokens.h>

#include "byteorder.h"
#include "colormap.h"
#include "dixstruct.h"
#include "glxserver.h"
#include "os.h"
#include "privates.h"
#include "resource.h"
#include "scrnintstr.h"

namespace {

DevPrivateKeyRec glxScreenPrivateKeyRec;

const char kGLXExtensions[] =
    "GLX_ARB_multisample GLX_EXT_visual_info GLX_EXT_visual_rating GLX_EXT_import_context "
    "GLX_EXT_texture_from_pixmap GLX_OML_swap_method GLX_SGI_make_current_read "
    "GLX_SGIS_multisample GLX_SGIX_fbconfig GLX_SGIX_pbuffer GLX_MESA_copy_sub_buffer ";

// The GL extensions the server can carry for indirect contexts.
const char kGLExtensions[] =
    "GL_ARB_depth_texture GL_ARB_draw_buffers GL_ARB_fragment_program "
    "GL_ARB_fragment_program_shadow GL_ARB_imaging GL_ARB_multisample GL_ARB_multitexture "
    "GL_ARB_occlusion_query GL_ARB_point_parameters GL_ARB_point_sprite GL_ARB_shadow "
    "GL_ARB_shadow_ambient GL_ARB_texture_border_clamp GL_ARB_texture_compression "
    "GL_ARB_texture_cube_map GL_ARB_texture_env_add GL_ARB_texture_env_combine "
    "GL_ARB_texture_env_crossbar GL_ARB_texture_env_dot3 GL_ARB_texture_mirrored_repeat "
    "GL_ARB_texture_non_power_of_two GL_ARB_transpose_matrix GL_ARB_vertex_program "
    "GL_ARB_window_pos GL_EXT_abgr GL_EXT_bgra GL_EXT_blend_color "
    "GL_EXT_blend_equation_separate GL_EXT_blend_func_separate GL_EXT_blend_logic_op "
    "GL_EXT_blend_minmax GL_EXT_blend_subtract GL_EXT_clip_volume_hint GL_EXT_copy_texture "
    "GL_EXT_draw_range_elements GL_EXT_fog_coord GL_EXT_framebuffer_object "
    "GL_EXT_multi_draw_arrays GL_EXT_packed_pixels GL_EXT_paletted_texture "
    "GL_EXT_point_parameters GL_EXT_polygon_offset GL_EXT_rescale_normal "
    "GL_EXT_secondary_color GL_EXT_separate_specular_color GL_EXT_shadow_funcs "
    "GL_EXT_shared_texture_palette GL_EXT_stencil_two_side GL_EXT_stencil_wrap "
    "GL_EXT_subtexture GL_EXT_texture GL_EXT_texture3D GL_EXT_texture_compression_dxt1 "
    "GL_EXT_texture_compression_s3tc GL_EXT_texture_edge_clamp GL_EXT_texture_env_add "
    "GL_EXT_texture_env_combine GL_EXT_texture_env_dot3 GL_EXT_texture_filter_anisotropic "
    "GL_EXT_texture_lod GL_EXT_texture_lod_bias GL_EXT_texture_mirror_clamp "
    "GL_EXT_texture_object GL_EXT_texture_rectangle GL_EXT_vertex_array "
    "GL_3DFX_texture_compression_FXT1 GL_APPLE_packed_pixels GL_ATI_draw_buffers "
    "GL_ATI_texture_env_combine3 GL_ATI_texture_mirror_once GL_HP_occlusion_test "
    "GL_IBM_texture_mirrored_repeat GL_INGR_blend_func_separate GL_MESA_pack_invert "
    "GL_MESA_ycbcr_texture GL_NV_blend_square GL_NV_depth_clamp GL_NV_fog_distance "
    "GL_NV_fragment_program_option GL_NV_fragment_program2 GL_NV_light_max_exponent "
    "GL_NV_multisample_filter_hint GL_NV_point_sprite GL_NV_texgen_reflection "
    "GL_NV_texture_compression_vtc GL_NV_texture_env_combine4 GL_NV_texture_expand_normal "
    "GL_NV_texture_rectangle GL_NV_vertex_program2_option GL_NV_vertex_program3 "
    "GL_OES_compressed_paletted_texture GL_SGI_color_matrix GL_SGI_color_table "
    "GL_SGIS_generate_mipmap GL_SGIS_multisample GL_SGIS_point_parameters "
    "GL_SGIS_texture_border_clamp GL_SGIS_texture_edge_clamp GL_SGIS_texture_lod "
    "GL_SGIX_depth_texture GL_SGIX_shadow GL_SGIX_shadow_ambient GL_SUN_slice_accum ";

Bool glxCloseScreen(ScreenPtr pScreen)
{
    __GLXscreen *screen = glxGetScreen(pScreen);
    pScreen->CloseScreen = screen->CloseScreen;
    dixSetPrivate(&pScreen->devPrivates, &glxScreenPrivateKeyRec, nullptr);
    screen->destroy(screen);
    return pScreen->CloseScreen(pScreen);
}

// ---- tying configurations to visuals ------------------------------------------------------

int LowestBit(unsigned long mask) { return mask ? std::countr_zero(mask) : -1; }

// The configuration an existing visual takes: one of exactly its masks and
// class, rated GLX_NONE, single-sampled, with 32 colour bits for a 32-plane
// visual and no visual yet; the first of the best score wins, a score of 0
// never does.
__GLXconfig *PickFBConfig(__GLXscreen *screen, const VisualRec &visual)
{
    __GLXconfig *best = nullptr;
    int bestScore = 0;
    for (__GLXconfig *c = screen->fbconfigs; c; c = c->next) {
        if (c->redMask != visual.redMask || c->greenMask != visual.greenMask ||
            c->blueMask != visual.blueMask)
            continue;
        if (c->visualRating != GLX_NONE || c->sampleBuffers != 0)
            continue;
        if (glxConvertToXVisualType(c->visualType) != visual.c_class)
            continue;
        if (visual.nplanes == 32 && c->rgbBits != 32)
            continue;
        if (c->visualID != 0)
            continue;
        int score = (c->doubleBufferMode ? 8 : 0) + (c->depthBits ? 4 : 0) +
                    (c->stencilBits ? 2 : 0) + (c->alphaBits ? 1 : 0);
        if (score > bestScore) {
            best = c;
            bestScore = score;
        }
    }
    return best;
}

bool ScreenHasVisualOfPlanes(ScreenPtr pScreen, int planes)
{
    for (int i = 0; i < pScreen->numVisuals; i++)
        if (pScreen->visuals[i].nplanes == planes)
            return true;
    return false;
}

// Gives the configuration a new visual of its own: false when the screen
// has no such depth or the visual array cannot grow.
bool AddVisualForConfig(__GLXscreen *screen, __GLXconfig *config, int depth)
{
    ScreenPtr pScreen = screen->pScreen;
    DepthPtr pDepth = nullptr;
    for (int i = 0; i < pScreen->numDepths; i++)
        if (pScreen->allowedDepths[i].depth == depth)
            pDepth = &pScreen->allowedDepths[i];
    if (!pDepth || !ResizeVisualArray(pScreen, 1, pDepth))
        return false;

    VisualRec &visual = pScreen->visuals[pScreen->numVisuals - 1];
    screen->visuals[screen->numVisuals++] = config;
    config->visualID = (int)visual.vid;

    visual.c_class = (short)glxConvertToXVisualType(config->visualType);
    visual.bitsPerRGBValue =
        (short)std::max({config->redBits, config->greenBits, config->blueBits});
    visual.ColormapEntries = (short)(1 << visual.bitsPerRGBValue);
    visual.nplanes = (short)depth;
    visual.redMask = config->redMask;
    visual.greenMask = config->greenMask;
    visual.blueMask = config->blueMask;
    visual.offsetRed = LowestBit(config->redMask);
    visual.offsetGreen = LowestBit(config->greenMask);
    visual.offsetBlue = LowestBit(config->blueMask);
    return true;
}

}  // namespace

int glxConvertToXVisualType(int visualType)
{
    switch (visualType) {
    case GLX_TRUE_COLOR:
        return TrueColor;
    case GLX_DIRECT_COLOR:
        return DirectColor;
    case GLX_PSEUDO_COLOR:
        return PseudoColor;
    case GLX_STATIC_COLOR:
        return StaticColor;
    case GLX_GRAY_SCALE:
        return GrayScale;
    case GLX_STATIC_GRAY:
        return StaticGray;
    default:
        return -1;
    }
}

void GlxSetVisualConfigs(void) {}

__GLXscreen *glxGetScreen(ScreenPtr pScreen)
{
    if (!dixPrivateKeyRegistered(&glxScreenPrivateKeyRec))
        return nullptr;
    return static_cast<__GLXscreen *>(
        dixLookupPrivate(&pScreen->devPrivates, &glxScreenPrivateKeyRec));
}

void __glXScreenInit(__GLXscreen *screen, ScreenPtr pScreen)
{
    if (!dixRegisterPrivateKey(&glxScreenPrivateKeyRec, PRIVATE_SCREEN, 0))
        return;

    screen->pScreen = pScreen;
    screen->GLextensions = strdup(kGLExtensions);
    screen->GLXextensions = strdup(kGLXExtensions);
    screen->GLXmajor = 1;
    screen->GLXminor = 2;
    screen->CloseScreen = pScreen->CloseScreen;
    pScreen->CloseScreen = glxCloseScreen;

    int n = 0;
    for (__GLXconfig *c = screen->fbconfigs; c; c = c->next) {
        c->fbconfigID = (int)FakeClientID(0);
        c->visualID = 0;
        n++;
    }
    screen->numFBConfigs = n;
    screen->visuals = static_cast<__GLXconfig **>(calloc((size_t)std::max(n, 1), sizeof(void *)));
    screen->numVisuals = 0;

    if (screen->visuals) {
        for (int i = 0; i < pScreen->numVisuals; i++) {
            VisualRec &visual = pScreen->visuals[i];
            if (__GLXconfig *c = PickFBConfig(screen, visual)) {
                screen->visuals[screen->numVisuals++] = c;
                c->visualID = (int)visual.vid;
            }
        }
        for (__GLXconfig *c = screen->fbconfigs; c; c = c->next) {
            if (c->visualID != 0)
                continue;
            int depth = c->redBits + c->greenBits + c->blueBits;
            if (!ScreenHasVisualOfPlanes(pScreen, depth)) {
                c->drawableType &= ~GLX_WINDOW_BIT;
                continue;
            }
            if (!(c->drawableType & GLX_WINDOW_BIT))
                continue;
            AddVisualForConfig(screen, c, depth);
        }
    }

    dixSetPrivate(&pScreen->devPrivates, &glxScreenPrivateKeyRec, screen);
}

void __glXScreenDestroy(__GLXscreen *screen)
{
    free(screen->GLextensions);
    free(screen->GLXextensions);
    free(screen->visuals);
    screen->GLextensions = screen->GLXextensions = nullptr;
    screen->visuals = nullptr;
    screen->numVisuals = 0;
}

Bool validGlxScreen(ClientPtr client, int screen, __GLXscreen **pGlxScreen, int *err)
{
    __GLXscreen *s = screen >= 0 && screen < screenInfo.numScreens
                         ? glxGetScreen(screenInfo.screens[screen])
                         : nullptr;
    if (!s) {
        client->errorValue = (CARD32)screen;
        *err = BadValue;
        return FALSE;
    }
    *pGlxScreen = s;
    return TRUE;
}

Bool validGlxFBConfig(ClientPtr client, __GLXscreen *pGlxScreen, XID id, __GLXconfig **config,
                      int *err)
{
    for (__GLXconfig *c = pGlxScreen->fbconfigs; c; c = c->next) {
        if ((XID)c->fbconfigID == id) {
            *config = c;
            return TRUE;
        }
    }
    client->errorValue = id;
    *err = __glXError(GLXBadFBConfig);
    return FALSE;
}

// ---- GetVisualConfigs, GetFBConfigs ---------------------------------------------------------

namespace {

constexpr int kVisualConfigProps = 40;
constexpr int kFBConfigAttribs = 44;

// Writes a reply of a 32-byte header and 32-bit words, every field and word
// swapped for a byte-swapped client.
void SendWordReply(ClientPtr client, xGenericReply &header, std::vector<CARD32> &words)
{
    const bool swap = client->swapped;
    header.type = X_Reply;
    header.sequenceNumber = SwapIf16(swap, (CARD16)client->sequence);
    header.length = SwapIf32(swap, (CARD32)words.size());
    header.data00 = SwapIf32(swap, header.data00);
    header.data01 = SwapIf32(swap, header.data01);
    for (CARD32 &w : words)
        w = SwapIf32(swap, w);
    WriteToClient(client, sizeof header, &header);
    if (!words.empty())
        WriteToClient(client, (int)(words.size() * 4), words.data());
}

int DoGetVisualConfigs(ClientPtr client, int screenNum)
{
    __GLXscreen *screen;
    int err;
    if (!validGlxScreen(client, screenNum, &screen, &err))
        return err;

    std::vector<CARD32> words;
    words.reserve((size_t)screen->numVisuals * kVisualConfigProps);
    for (int i = 0; i < screen->numVisuals; i++) {
        const __GLXconfig *c = screen->visuals[i];
        const size_t start = words.size();
        for (int v : {c->visualID, glxConvertToXVisualType(c->visualType),
                      (c->renderType & GLX_RGBA_BIT) ? 1 : 0, c->redBits, c->greenBits,
                      c->blueBits, c->alphaBits, c->accumRedBits, c->accumGreenBits,
                      c->accumBlueBits, c->accumAlphaBits, (int)c->doubleBufferMode,
                      (int)c->stereoMode, c->rgbBits, c->depthBits, c->stencilBits,
                      c->numAuxBuffers, c->level})
            words.push_back((CARD32)v);
        const std::pair<int, int> pairs[] = {
            {GLX_VISUAL_CAVEAT_EXT, c->visualRating},
            {GLX_TRANSPARENT_TYPE, c->transparentPixel},
            {GLX_TRANSPARENT_RED_VALUE, c->transparentRed},
            {GLX_TRANSPARENT_GREEN_VALUE, c->transparentGreen},
            {GLX_TRANSPARENT_BLUE_VALUE, c->transparentBlue},
            {GLX_TRANSPARENT_ALPHA_VALUE, c->transparentAlpha},
            {GLX_TRANSPARENT_INDEX_VALUE, c->transparentIndex},
            {GLX_SAMPLES_SGIS, c->samples},
            {GLX_SAMPLE_BUFFERS_SGIS, c->sampleBuffers},
        };
        for (auto [tag, value] : pairs) {
            words.push_back((CARD32)tag);
            words.push_back((CARD32)value);
        }
        if (c->sRGBCapable) {
            words.push_back(GLX_FRAMEBUFFER_SRGB_CAPABLE_EXT);
            words.push_back((CARD32)c->sRGBCapable);
        }
        words.resize(start + kVisualConfigProps, 0);
    }

    xGenericReply header{};
    header.data00 = (CARD32)screen->numVisuals;
    header.data01 = kVisualConfigProps;
    SendWordReply(client, header, words);
    return Success;
}

int DoGetFBConfigs(ClientPtr client, int screenNum)
{
    __GLXscreen *screen;
    int err;
    if (!validGlxScreen(client, screenNum, &screen, &err))
        return err;

    std::vector<CARD32> words;
    words.reserve((size_t)screen->numFBConfigs * kFBConfigAttribs * 2);
    for (const __GLXconfig *c = screen->fbconfigs; c; c = c->next) {
        const size_t start = words.size();
        auto add = [&words](int tag, int value) {
            words.push_back((CARD32)tag);
            words.push_back((CARD32)value);
        };
        add(GLX_VISUAL_ID, c->visualID);
        add(GLX_FBCONFIG_ID, c->fbconfigID);
        add(GLX_X_RENDERABLE, 1);
        add(GLX_RGBA, (c->renderType & GLX_RGBA_BIT) ? 1 : 0);
        add(GLX_RENDER_TYPE, c->renderType);
        add(GLX_DOUBLEBUFFER, (int)c->doubleBufferMode);
        add(GLX_STEREO, (int)c->stereoMode);
        add(GLX_BUFFER_SIZE, c->rgbBits);
        add(GLX_LEVEL, c->level);
        add(GLX_AUX_BUFFERS, c->numAuxBuffers);
        add(GLX_RED_SIZE, c->redBits);
        add(GLX_GREEN_SIZE, c->greenBits);
        add(GLX_BLUE_SIZE, c->blueBits);
        add(GLX_ALPHA_SIZE, c->alphaBits);
        add(GLX_ACCUM_RED_SIZE, c->accumRedBits);
        add(GLX_ACCUM_GREEN_SIZE, c->accumGreenBits);
        add(GLX_ACCUM_BLUE_SIZE, c->accumBlueBits);
        add(GLX_ACCUM_ALPHA_SIZE, c->accumAlphaBits);
        add(GLX_DEPTH_SIZE, c->depthBits);
        add(GLX_STENCIL_SIZE, c->stencilBits);
        add(GLX_X_VISUAL_TYPE, c->visualType);
        add(GLX_CONFIG_CAVEAT, c->visualRating);
        add(GLX_TRANSPARENT_TYPE, c->transparentPixel);
        add(GLX_TRANSPARENT_RED_VALUE, c->transparentRed);
        add(GLX_TRANSPARENT_GREEN_VALUE, c->transparentGreen);
        add(GLX_TRANSPARENT_BLUE_VALUE, c->transparentBlue);
        add(GLX_TRANSPARENT_ALPHA_VALUE, c->transparentAlpha);
        add(GLX_TRANSPARENT_INDEX_VALUE, c->transparentIndex);
        add(GLX_SWAP_METHOD_OML, c->swapMethod);
        add(GLX_SAMPLES_SGIS, c->samples);
        add(GLX_SAMPLE_BUFFERS_SGIS, c->sampleBuffers);
        add(GLX_VISUAL_SELECT_GROUP_SGIX, c->visualSelectGroup);
        add(GLX_DRAWABLE_TYPE, c->drawableType);
        add(GLX_BIND_TO_TEXTURE_RGB_EXT, c->bindToTextureRgb);
        add(GLX_BIND_TO_TEXTURE_RGBA_EXT, c->bindToTextureRgba);
        add(GLX_BIND_TO_MIPMAP_TEXTURE_EXT, c->bindToMipmapTexture);
        add(GLX_BIND_TO_TEXTURE_TARGETS_EXT, c->bindToTextureTargets);
        add(GLX_Y_INVERTED_EXT, GLX_DONT_CARE);
        if (c->drawableType & GLX_PBUFFER_BIT) {
            add(GLX_MAX_PBUFFER_WIDTH, c->maxPbufferWidth);
            add(GLX_MAX_PBUFFER_HEIGHT, c->maxPbufferHeight);
            add(GLX_MAX_PBUFFER_PIXELS, c->maxPbufferPixels);
            add(GLX_OPTIMAL_PBUFFER_WIDTH_SGIX, c->optimalPbufferWidth);
            add(GLX_OPTIMAL_PBUFFER_HEIGHT_SGIX, c->optimalPbufferHeight);
        }
        if (c->sRGBCapable)
            add(GLX_FRAMEBUFFER_SRGB_CAPABLE_EXT, c->sRGBCapable);
        words.resize(start + kFBConfigAttribs * 2, 0);
    }

    xGenericReply header{};
    header.data00 = (CARD32)screen->numFBConfigs;
    header.data01 = kFBConfigAttribs;
    SendWordReply(client, header, words);
    return Success;
}

}  // namespace

int __glXDisp_GetVisualConfigs(__GLXclientState *cl, GLbyte *pc)
{
    ClientPtr client = cl->client;
    if (client->req_len != 2)
        return BadLength;
    return DoGetVisualConfigs(client, (int)reinterpret_cast<xGLXGetVisualConfigsReq *>(pc)->screen);
}

int __glXDispSwap_GetVisualConfigs(__GLXclientState *cl, GLbyte *pc)
{
    ClientPtr client = cl->client;
    if (client->req_len != 2)
        return BadLength;
    auto *req = reinterpret_cast<xGLXGetVisualConfigsReq *>(pc);
    return DoGetVisualConfigs(client, (int)ByteSwap32(req->screen));
}

int __glXDisp_GetFBConfigs(__GLXclientState *cl, GLbyte *pc)
{
    ClientPtr client = cl->client;
    if (client->req_len != 2)
        return BadLength;
    return DoGetFBConfigs(client, (int)reinterpret_cast<xGLXGetFBConfigsReq *>(pc)->screen);
}

int __glXDispSwap_GetFBConfigs(__GLXclientState *cl, GLbyte *pc)
{
    ClientPtr client = cl->client;
    if (client->req_len != 2)
        return BadLength;
    auto *req = reinterpret_cast<xGLXGetFBConfigsReq *>(pc);
    return DoGetFBConfigs(client, (int)ByteSwap32(req->screen));
}

int __glXDisp_GetFBConfigsSGIX(__GLXclientState *cl, GLbyte *pc)
{
    ClientPtr client = cl->client;
    if (client->req_len < 4)
        return BadLength;
    return DoGetFBConfigs(client, (int)reinterpret_cast<xGLXGetFBConfigsSGIXReq *>(pc)->screen);
}

int __glXDispSwap_GetFBConfigsSGIX(__GLXclientState *cl, GLbyte *pc)
{
    ClientPtr client = cl->client;
    if (client->req_len < 4)
        return BadLength;
    auto *req = reinterpret_cast<xGLXGetFBConfigsSGIXReq *>(pc);
    return DoGetFBConfigs(client, (int)ByteSwap32(req->screen));
}
