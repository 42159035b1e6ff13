// The virtual-screen device layer's entry points: its command-line options
// and usage lines, the pixmap formats and screens of every generation
// (InitOutput), the virtual input hooks, the release of the framebuffers at
// termination and abort, the DPMS answers and the OS hooks.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dix.h"
#include "extinit.h"
#include "input.h"
#include "os.h"
#include "scrnintstr.h"
#include "tarn.h"

#include <X11/extensions/dpmsconst.h>

tarnScreenInfo defaultScreenInfo = {
    .width = 1280,
    .paddedBytesWidth = 0,
    .paddedWidth = 0,
    .height = 1024,
    .depth = 8,
    .bitsPerPixel = 0,
    .sizeInBytes = 0,
    .ncolors = 0,
    .pfbMemory = nullptr,
    .pXWDCmap = nullptr,
    .pXWDHeader = nullptr,
    .blackPixel = 0,
    .whitePixel = 1,
    .lineBias = 0,
    .closeScreen = nullptr,
    .mmap_fd = 0,
    .mmap_file = {},
    .shmid = 0,
    .pDarkPixels = nullptr,
};

tarnScreenInfoPtr tarnScreens = nullptr;
int tarnNumScreens = 0;
Bool tarnPixmapDepths[33];
tarnFbMemType fbmemtype = NORMAL_MEMORY_FB;
const char *pfbdir = nullptr;
Bool Render = TRUE;
Bool needswap = FALSE;
int lastScreen = -1;
Bool firstTime = TRUE;

namespace {

// The device layer's own row of the extension table.
const ExtensionModule tarnExtensions = {GlxExtensionInit, "GLX", &noGlxExtension};

// Numbers on the command line read like strtol in base 10, cut to 32 bits.
int readNumber(const char *word) { return static_cast<int>(strtol(word, nullptr, 10)); }

[[noreturn]] void missingArgument(const char *option)
{
    ErrorF("Required argument to %s not specified\n", option);
    UseMsg();
    FatalError("Required argument to %s not specified\n", option);
}

// The record that -blackpixel, -whitepixel and -linebias change: the last
// screen named by -screen, or the template before any.
tarnScreenInfo &currentScreen()
{
    return lastScreen == -1 ? defaultScreenInfo : tarnScreens[lastScreen];
}

// -screen scrn WxHxD; returns the words consumed.
int screenOption(int argc, char **argv, int i)
{
    if (i + 2 >= argc || !argv[i + 2])
        missingArgument(argv[i]);

    int screen = readNumber(argv[i + 1]);
    if (static_cast<unsigned>(screen) > 254) {
        ErrorF("Invalid screen number %d\n", screen);
        UseMsg();
        FatalError("Invalid screen number %d passed to -screen\n", screen);
    }

    if (screen >= tarnNumScreens) {
        auto *grown = static_cast<tarnScreenInfoPtr>(
            realloc(tarnScreens, sizeof(tarnScreenInfo) * size_t(screen + 1)));
        if (!grown)
            FatalError("Not enough memory for screen %d\n", screen);
        for (int s = tarnNumScreens; s <= screen; s++)
            grown[s] = defaultScreenInfo;
        tarnScreens = grown;
        tarnNumScreens = screen + 1;
    }

    tarnScreenInfo &record = tarnScreens[screen];
    if (sscanf(argv[i + 2], "%dx%dx%d", &record.width, &record.height, &record.depth) != 3) {
        ErrorF("Invalid screen configuration %s\n", argv[i + 2]);
        UseMsg();
        FatalError("Invalid screen configuration %s for -screen %d\n", argv[i + 2], screen);
    }

    lastScreen = screen;
    return 3;
}

// -pixdepths d1 d2 ...; returns the words consumed.
int pixdepthsOption(int argc, char **argv, int i)
{
    if (i + 1 >= argc || !argv[i + 1])
        missingArgument(argv[i]);
    int consumed = 1;
    for (int w = i + 1; w < argc && argv[w]; w++) {
        int depth = readNumber(argv[w]);
        if (depth == 0)
            break;
        if (depth < 0 || depth > 32) {
            ErrorF("Invalid pixmap depth %d\n", depth);
            UseMsg();
            FatalError("Invalid pixmap depth %d passed to -pixdepths\n", depth);
        }
        tarnPixmapDepths[depth] = TRUE;
        consumed++;
    }
    return consumed;
}

// Options with one numeric value that go into the current screen record.
int numericOption(int argc, char **argv, int i, Pixel tarnScreenInfo::*field)
{
    if (i + 1 >= argc || !argv[i + 1])
        missingArgument(argv[i]);
    currentScreen().*field = static_cast<Pixel>(readNumber(argv[i + 1]));
    return 2;
}

}  // namespace

int ddxProcessArgument(int argc, char *argv[], int i)
{
    if (firstTime) {
        tarnPixmapDepths[0] = FALSE;
        tarnPixmapDepths[1] = TRUE;
        for (int d = 2; d <= 32; d++)
            tarnPixmapDepths[d] = FALSE;
        firstTime = FALSE;
    }

    const char *word = argv[i];
    if (strcmp(word, "-screen") == 0)
        return screenOption(argc, argv, i);
    if (strcmp(word, "-pixdepths") == 0)
        return pixdepthsOption(argc, argv, i);
    if (strcmp(word, "+render") == 0) {
        Render = TRUE;
        return 1;
    }
    if (strcmp(word, "-render") == 0) {
        Render = FALSE;
        noCompositeExtension = TRUE;
        return 1;
    }
    if (strcmp(word, "-blackpixel") == 0)
        return numericOption(argc, argv, i, &tarnScreenInfo::blackPixel);
    if (strcmp(word, "-whitepixel") == 0)
        return numericOption(argc, argv, i, &tarnScreenInfo::whitePixel);
    if (strcmp(word, "-linebias") == 0)
        return numericOption(argc, argv, i, &tarnScreenInfo::lineBias);
    if (strcmp(word, "-fbdir") == 0) {
        if (i + 1 >= argc || !argv[i + 1])
            missingArgument(word);
        pfbdir = argv[i + 1];
        fbmemtype = MMAPPED_FILE_FB;
        return 2;
    }
    if (strcmp(word, "-shmem") == 0) {
        fbmemtype = SHARED_MEMORY_FB;
        return 1;
    }
    return 0;
}

void ddxUseMsg(void)
{
    ErrorF("-screen scrn WxHxD     set screen's width, height, depth\n");
    ErrorF("-pixdepths list-of-int support given pixmap depths\n");
    ErrorF("+/-render\t\t   turn on/off RENDER extension support(default on)\n");
    ErrorF("-linebias n            adjust thin line pixelization\n");
    ErrorF("-blackpixel n          pixel value for black\n");
    ErrorF("-whitepixel n          pixel value for white\n");
    ErrorF("-fbdir directory       put framebuffers in mmap'ed files in directory\n");
    ErrorF("-shmem                 put framebuffers in shared memory\n");
}

void InitOutput(ScreenInfo *pScreenInfo, int argc, char **argv)
{
    // GLX runs after every built-in extension.
    if (serverGeneration == 1)
        LoadExtension(&tarnExtensions, TRUE);

    if (tarnNumScreens == 0) {
        tarnScreens = &defaultScreenInfo;
        tarnNumScreens = 1;
    }

    // Every screen's depth gets a pixmap format; a depth outside 1..32
    // cannot, and its screen is refused by tarnScreenInit.
    for (int s = 0; s < tarnNumScreens; s++) {
        int depth = tarnScreens[s].depth;
        if (depth >= 1 && depth <= 32)
            tarnPixmapDepths[depth] = TRUE;
    }
    if (Render)
        for (int d : {1, 4, 8, 16, 24, 32})
            tarnPixmapDepths[d] = TRUE;

    int numFormats = 0;
    for (int d = 1; d <= 32; d++) {
        if (!tarnPixmapDepths[d])
            continue;
        if (numFormats >= MAXFORMATS)
            FatalError("MAXFORMATS is too small for this server\n");
        PixmapFormatRec &f = pScreenInfo->formats[numFormats++];
        f.depth = static_cast<unsigned char>(d);
        f.bitsPerPixel = static_cast<unsigned char>(tarnBitsPerPixel(d));
        f.scanlinePad = 32;
    }

    pScreenInfo->imageByteOrder = LSBFirst;
    pScreenInfo->bitmapScanlineUnit = 32;
    pScreenInfo->bitmapScanlinePad = 32;
    pScreenInfo->bitmapBitOrder = LSBFirst;
    pScreenInfo->numPixmapFormats = numFormats;

    for (int s = 0; s < tarnNumScreens; s++)
        if (AddScreen(tarnScreenInit, argc, argv) == -1)
            FatalError("Couldn't add screen %d", s);
}

void ddxGiveUp(ExitCode) { tarnReleaseFramebuffers(); }

void AbortDDX(ExitCode) { tarnReleaseFramebuffers(); }

Bool DPMSSupported(void) { return TRUE; }

// The power level goes through the screen saver: a display whose power is
// down counts as saved (selecting clients hear of it, input wakes it), and
// its framebuffer shows black until the power comes back.
int DPMSSet(ClientPtr client, int level)
{
    if (level < DPMSModeOn || level > DPMSModeOff)
        return BadValue;
    if (level != DPMSModeOn && screenIsSaved != SAVER_ON) {
        if (int rc = dixSaveScreens(client, SAVER_FORCE, ScreenSaverActive))
            return rc;
    }
    for (int i = 0; i < screenInfo.numScreens; i++)
        tarnSetScreenPower(screenInfo.screens[i], level == DPMSModeOn);
    if (level == DPMSModeOn && DPMSPowerLevel != DPMSModeOn && screenIsSaved == SAVER_ON) {
        if (int rc = dixSaveScreens(client, SAVER_FORCE, ScreenSaverReset))
            return rc;
    }
    DPMSPowerLevel = (CARD16)level;
    return Success;
}

void OsVendorInit(void) {}

void OsVendorFatalError(const char *, va_list) {}
