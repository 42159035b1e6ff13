// The registry of screens: adding screens and GPU screens, removing GPU
// screens, the links between GPU screens and the screens they serve, and
// the per-depth scanline padding table built from the pixmap formats.
#include <cstdlib>
#include <cstring>

#include "input.h"
#include "os.h"
#include "privates.h"
#include "resource.h"
#include "scrnintstr.h"

ScreenInfo screenInfo;
PaddingInfo PixmapWidthPaddingInfo[33];
DevScreenPrivateKeyRec cursorScreenDevPriv;

namespace {

// GPU screens are numbered from here so that their numbers never meet
// those of ordinary screens.
constexpr int GPU_SCREEN_OFFSET = 256;

// log2 of the pixels per pad unit, by bits per pixel and scanline pad;
// 24 bits per pixel takes the row of 32.
struct PadRow {
    int bpp;
    int log2[4];  // pad 8, 16, 32, 64
};
constexpr PadRow padTable[] = {
    {1, {3, 4, 5, 6}},  {4, {1, 2, 3, 4}},  {8, {0, 1, 2, 3}},
    {16, {0, 0, 1, 2}}, {24, {0, 0, 0, 1}}, {32, {0, 0, 0, 1}},
};

int PadIndex(int pad)
{
    switch (pad) {
    case 8:
        return 0;
    case 16:
        return 1;
    case 32:
        return 2;
    case 64:
        return 3;
    default:
        return -1;
    }
}

void FillPaddingInfo()
{
    memset(PixmapWidthPaddingInfo, 0, sizeof(PixmapWidthPaddingInfo));
    for (int f = 0; f < screenInfo.numPixmapFormats && f < MAXFORMATS; f++) {
        const PixmapFormatRec &format = screenInfo.formats[f];
        int depth = format.depth, bpp = format.bitsPerPixel, pad = format.scanlinePad;
        int padIndex = PadIndex(pad);
        const PadRow *row = nullptr;
        for (const PadRow &r : padTable)
            if (r.bpp == bpp)
                row = &r;
        if (depth > 32 || !row || padIndex < 0) {
            BUG_WARN_MSG(true, "pixmap format depth %d bpp %d pad %d has no padding\n", depth, bpp,
                         pad);
            continue;
        }
        PaddingInfo &info = PixmapWidthPaddingInfo[depth];
        // A pad narrower than a pixel rounds nothing up.
        info.padRoundUp = pad >= bpp ? pad / bpp - 1 : 0;
        info.padPixelsLog2 = row->log2[padIndex];
        info.padBytesLog2 = padIndex;  // log2(pad / 8)
        info.notPower2 = bpp == 24;
        info.bytesPerPixel = bpp == 24 ? 3 : 0;
        info.bitsPerPixel = bpp;
    }
}

// Gives a fresh record its private storage, number and empty lists. FALSE
// when the private area cannot be allocated.
bool init_screen(ScreenPtr pScreen, int index, bool gpu)
{
    dixInitScreenSpecificPrivates(pScreen);
    if (!dixAllocatePrivates(&pScreen->devPrivates, PRIVATE_SCREEN))
        return false;
    pScreen->myNum = gpu ? GPU_SCREEN_OFFSET + index : index;
    pScreen->isGPU = gpu;
    pScreen->totalPixmapSize = 0;
    pScreen->ClipNotify = nullptr;
    pScreen->CreateScreenResources = nullptr;
    corvid_list_init(&pScreen->unattached_list);
    corvid_list_init(&pScreen->output_slave_list);
    corvid_list_init(&pScreen->pixmap_dirty_list);
    corvid_list_init(&pScreen->offload_slave_list);
    corvid_list_init(&pScreen->unattached_head);
    corvid_list_init(&pScreen->output_head);
    corvid_list_init(&pScreen->offload_head);
    FillPaddingInfo();
    return true;
}

void free_screen(ScreenPtr pScreen)
{
    dixFreeScreenSpecificPrivates(pScreen);
    dixFreePrivates(pScreen->devPrivates, PRIVATE_SCREEN);
    free(pScreen);
}

int add_screen(ScreenInitProcPtr pfnInit, int argc, char **argv, bool gpu)
{
    int &count = gpu ? screenInfo.numGPUScreens : screenInfo.numScreens;
    ScreenPtr *list = gpu ? screenInfo.gpuscreens : screenInfo.screens;
    int limit = gpu ? MAXGPUSCREENS : MAXSCREENS;

    int i = count;
    if (i >= limit)
        return -1;
    auto *pScreen = static_cast<ScreenPtr>(calloc(1, sizeof(ScreenRec)));
    if (!pScreen)
        return -1;
    if (!init_screen(pScreen, i, gpu)) {
        free(pScreen);
        return -1;
    }
    // The cursor key is registered before the initialiser runs, so that its
    // failure can still leave the screen list as it was.
    if (!gpu && !dixRegisterScreenPrivateKey(&cursorScreenDevPriv, pScreen, PRIVATE_CURSOR, 0)) {
        free_screen(pScreen);
        return -1;
    }

    list[i] = pScreen;
    count++;
    if (!pfnInit(pScreen, argc, argv)) {
        free_screen(pScreen);
        list[i] = nullptr;
        count--;
        return -1;
    }
    if (!gpu)
        update_desktop_dimensions();
    return i;
}

}  // namespace

int AddScreen(ScreenInitProcPtr pfnInit, int argc, char **argv)
{
    return add_screen(pfnInit, argc, argv, false);
}

int AddGPUScreen(ScreenInitProcPtr pfnInit, int argc, char **argv)
{
    return add_screen(pfnInit, argc, argv, true);
}

void RemoveGPUScreen(ScreenPtr pScreen)
{
    if (!pScreen->isGPU)
        return;
    int index = pScreen->myNum - GPU_SCREEN_OFFSET;
    BUG_RETURN(index < 0 || index >= screenInfo.numGPUScreens ||
               screenInfo.gpuscreens[index] != pScreen);
    for (int j = index; j < screenInfo.numGPUScreens - 1; j++) {
        screenInfo.gpuscreens[j] = screenInfo.gpuscreens[j + 1];
        screenInfo.gpuscreens[j]->myNum = GPU_SCREEN_OFFSET + j;
    }
    screenInfo.numGPUScreens--;
    screenInfo.gpuscreens[screenInfo.numGPUScreens] = nullptr;

    if (pScreen->defColormap)
        FreeResource(pScreen->defColormap, RESTYPE_NONE);
    free_screen(pScreen);
}

// ---- GPU screen links ------------------------------------------------------------

void AttachUnboundGPU(ScreenPtr pScreen, ScreenPtr gpu)
{
    BUG_RETURN(!gpu->isGPU);
    BUG_RETURN(gpu->current_master != nullptr);
    corvid_list_add(&gpu->unattached_head, &pScreen->unattached_list);
    gpu->current_master = pScreen;
    corvid_list_init(&gpu->output_head);
    corvid_list_init(&gpu->offload_head);
}

void DetachUnboundGPU(ScreenPtr gpu)
{
    BUG_RETURN(!gpu->isGPU);
    corvid_list_del(&gpu->unattached_head);
    gpu->current_master = nullptr;
}

void AttachOutputGPU(ScreenPtr pScreen, ScreenPtr gpu)
{
    BUG_RETURN(!gpu->isGPU);
    corvid_list_add(&gpu->output_head, &pScreen->output_slave_list);
    gpu->current_master = pScreen;
}

void DetachOutputGPU(ScreenPtr gpu)
{
    BUG_RETURN(!gpu->isGPU);
    corvid_list_del(&gpu->output_head);
    if (corvid_list_is_empty(&gpu->offload_head))
        gpu->current_master = nullptr;
}

void AttachOffloadGPU(ScreenPtr pScreen, ScreenPtr gpu)
{
    BUG_RETURN(!gpu->isGPU);
    corvid_list_add(&gpu->offload_head, &pScreen->offload_slave_list);
    gpu->current_master = pScreen;
}

void DetachOffloadGPU(ScreenPtr gpu)
{
    BUG_RETURN(!gpu->isGPU);
    corvid_list_del(&gpu->offload_head);
    if (corvid_list_is_empty(&gpu->output_head))
        gpu->current_master = nullptr;
}
