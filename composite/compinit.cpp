// Composite's start-up: whether it runs at all, its resource types and
// client record, each screen's record with the depth-32 alternate visual,
// and the screen-operation wrappers that are not part of the window tree
// (close, colormap installation, backing store).
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include <X11/X.h>
#include <X11/extensions/composite.h>

#include "callback.h"
#include "colormapst.h"
#include "compint.h"
#include "dixstruct.h"
#include "extension.h"
#include "extinit.h"
#include "extnsionst.h"
#include "mi/mi.h"
#include "opaque.h"
#include "render/picturestr.h"

DevPrivateKeyRec CompScreenPrivateKeyRec;
DevPrivateKeyRec CompWindowPrivateKeyRec;
DevPrivateKeyRec CompSubwindowsPrivateKeyRec;

RESTYPE CompositeClientWindowType;
RESTYPE CompositeClientSubwindowsType;
RESTYPE CompositeClientOverlayType;
CARD8 CompositeReqCode;

namespace {

// The version a client last asked for; nothing reads it back.
struct CompositeClientRec {
    CARD32 major_version;
    CARD32 minor_version;
};

DevPrivateKeyRec CompositeClientPrivateKeyRec;

constexpr CompAlternateVisual altVisuals[] = {
    {32, PICT_a8r8g8b8},
};

void CompositeClientCallback(CallbackListPtr *, void *, void *callData)
{
    ClientPtr client = static_cast<NewClientInfoRec *>(callData)->client;
    auto *rec = static_cast<CompositeClientRec *>(
        dixLookupPrivate(&client->devPrivates, &CompositeClientPrivateKeyRec));
    rec->major_version = 0;
    rec->minor_version = 0;
}

VisualPtr FindVisual(ScreenPtr pScreen, VisualID vid)
{
    for (int i = 0; i < pScreen->numVisuals; i++)
        if (pScreen->visuals[i].vid == vid)
            return &pScreen->visuals[i];
    return nullptr;
}

Bool AppendAlternateVisuals(CompScreenPtr cs, const VisualID *vids, int n)
{
    auto *grown = static_cast<VisualID *>(
        realloc(cs->alternateVisuals, sizeof(VisualID) * (size_t)(cs->numAlternateVisuals + n)));
    if (!grown)
        return FALSE;
    cs->alternateVisuals = grown;
    memcpy(grown + cs->numAlternateVisuals, vids, sizeof(VisualID) * (size_t)n);
    cs->numAlternateVisuals += n;
    return TRUE;
}

// Adds the visual of one alternate depth to the screen: FALSE only when
// something failed; a screen without that depth, or whose depth already has
// visuals, simply gets none.
Bool AddAlternateVisual(ScreenPtr pScreen, CompScreenPtr cs, const CompAlternateVisual &alt)
{
    DepthPtr depth = nullptr;
    for (int d = 0; d < pScreen->numDepths; d++)
        if (pScreen->allowedDepths[d].depth == alt.depth)
            depth = &pScreen->allowedDepths[d];
    if (!depth || depth->numVids > 0)
        return TRUE;

    PictFormatPtr format = PictureMatchFormat(pScreen, alt.depth, alt.format);
    if (!format || !ResizeVisualArray(pScreen, 1, depth))
        return FALSE;

    VisualPtr visual = &pScreen->visuals[pScreen->numVisuals - 1];
    visual->bitsPerRGBValue = 8;
    if (format->type == PictTypeDirect) {
        const DirectFormatRec &d = format->direct;
        visual->c_class = TrueColor;
        visual->redMask = (unsigned long)d.redMask << d.red;
        visual->greenMask = (unsigned long)d.greenMask << d.green;
        visual->blueMask = (unsigned long)d.blueMask << d.blue;
        visual->offsetRed = d.red;
        visual->offsetGreen = d.green;
        visual->offsetBlue = d.blue;
        const unsigned long alphaMask = (unsigned long)d.alphaMask << d.alpha;
        visual->nplanes = (short)std::popcount(visual->redMask | visual->greenMask |
                                               visual->blueMask | alphaMask);
        const int widest = std::max({std::popcount((unsigned)d.redMask),
                                     std::popcount((unsigned)d.greenMask),
                                     std::popcount((unsigned)d.blueMask)});
        visual->ColormapEntries = (short)(1 << widest);
    } else {
        const int bpp = PIXMAN_FORMAT_BPP(alt.format);
        visual->c_class = PseudoColor;
        visual->nplanes = (short)bpp;
        visual->ColormapEntries = (short)(1 << bpp);
    }
    return AppendAlternateVisuals(cs, &visual->vid, 1);
}

}  // namespace

Bool CompositeRegisterAlternateVisuals(ScreenPtr pScreen, VisualID *vids, int nVisuals)
{
    CompScreenPtr cs = GetCompScreen(pScreen);
    if (!cs || nVisuals < 0)
        return FALSE;
    return AppendAlternateVisuals(cs, vids, nVisuals);
}

Bool compIsAlternateVisual(ScreenPtr pScreen, XID visual)
{
    CompScreenPtr cs = GetCompScreen(pScreen);
    if (!cs)
        return FALSE;
    for (int i = 0; i < cs->numAlternateVisuals; i++)
        if (cs->alternateVisuals[i] == visual)
            return TRUE;
    return FALSE;
}

Bool compImplicitRedirect(WindowPtr pWin, WindowPtr pParent)
{
    if (!pParent)
        return FALSE;
    ScreenPtr pScreen = pWin->drawable.pScreen;
    const VisualID winVisual = wVisual(pWin);
    const VisualID parentVisual = wVisual(pParent);
    return winVisual != parentVisual && (compIsAlternateVisual(pScreen, winVisual) ||
                                         compIsAlternateVisual(pScreen, parentVisual));
}

// ---- screen wrappers --------------------------------------------------------------

void compInstallColormap(ColormapPtr pColormap)
{
    ScreenPtr pScreen = pColormap->pScreen;
    // A colormap of an alternate visual is never installed: such windows
    // are composited, not shown through a hardware colormap.
    if (compIsAlternateVisual(pScreen, pColormap->pVisual->vid))
        return;
    CompScreenPtr cs = GetCompScreen(pScreen);
    pScreen->InstallColormap = cs->InstallColormap;
    pScreen->InstallColormap(pColormap);
    cs->InstallColormap = pScreen->InstallColormap;
    pScreen->InstallColormap = compInstallColormap;
}

Bool compChangeWindowAttributes(WindowPtr pWin, unsigned long mask)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    CompScreenPtr cs = GetCompScreen(pScreen);
    pScreen->ChangeWindowAttributes = cs->ChangeWindowAttributes;
    const Bool ret = pScreen->ChangeWindowAttributes(pWin, mask);
    cs->ChangeWindowAttributes = pScreen->ChangeWindowAttributes;
    pScreen->ChangeWindowAttributes = compChangeWindowAttributes;

    // Backing store is automatic redirection by the server; the window's
    // otherwise unused backStorage field marks the windows it redirected.
    if (ret && (mask & CWBackingStore) && pScreen->backingStoreSupport != NotUseful) {
        if (pWin->backingStore != NotUseful && !pWin->backStorage) {
            // Marked only when it worked (a root window cannot be
            // redirected), so that the mark always has its record.
            if (compRedirectWindow(serverClient, pWin, CompositeRedirectAutomatic) == Success)
                pWin->backStorage = pWin;
        } else if (pWin->backingStore == NotUseful && pWin->backStorage) {
            compUnredirectWindow(serverClient, pWin, CompositeRedirectAutomatic);
            pWin->backStorage = nullptr;
        }
    }
    return ret;
}

Bool compCloseScreen(ScreenPtr pScreen)
{
    CompScreenPtr cs = GetCompScreen(pScreen);
    free(cs->alternateVisuals);
    pScreen->CloseScreen = cs->CloseScreen;
    pScreen->InstallColormap = cs->InstallColormap;
    pScreen->ChangeWindowAttributes = cs->ChangeWindowAttributes;
    pScreen->ReparentWindow = cs->ReparentWindow;
    pScreen->ConfigNotify = cs->ConfigNotify;
    pScreen->MoveWindow = cs->MoveWindow;
    pScreen->ResizeWindow = cs->ResizeWindow;
    pScreen->ChangeBorderWidth = cs->ChangeBorderWidth;
    pScreen->ClipNotify = cs->ClipNotify;
    pScreen->UnrealizeWindow = cs->UnrealizeWindow;
    pScreen->RealizeWindow = cs->RealizeWindow;
    pScreen->DestroyWindow = cs->DestroyWindow;
    pScreen->CreateWindow = cs->CreateWindow;
    pScreen->CopyWindow = cs->CopyWindow;
    pScreen->PositionWindow = cs->PositionWindow;
    pScreen->GetImage = cs->GetImage;
    pScreen->SourceValidate = cs->SourceValidate;
    free(cs);
    dixSetPrivate(&pScreen->devPrivates, &CompScreenPrivateKeyRec, nullptr);
    return pScreen->CloseScreen(pScreen);
}

Bool compScreenInit(ScreenPtr pScreen)
{
    if (!dixRegisterPrivateKey(&CompScreenPrivateKeyRec, PRIVATE_SCREEN, 0) ||
        !dixRegisterPrivateKey(&CompWindowPrivateKeyRec, PRIVATE_WINDOW, 0) ||
        !dixRegisterPrivateKey(&CompSubwindowsPrivateKeyRec, PRIVATE_WINDOW, 0))
        return FALSE;
    if (GetCompScreen(pScreen))
        return TRUE;

    auto *cs = static_cast<CompScreenPtr>(calloc(1, sizeof(CompScreenRec)));
    if (!cs)
        return FALSE;
    cs->overlayWid = FakeClientID(0);

    for (const CompAlternateVisual &alt : altVisuals) {
        if (alt.depth >= pScreen->rootDepth && alt.depth != 32) {
            free(cs->alternateVisuals);
            free(cs);
            return FALSE;
        }
        if (!AddAlternateVisual(pScreen, cs, alt)) {
            free(cs->alternateVisuals);
            free(cs);
            return FALSE;
        }
    }

    if (!disableBackingStore)
        pScreen->backingStoreSupport = WhenMapped;

    cs->PositionWindow = pScreen->PositionWindow;
    pScreen->PositionWindow = compPositionWindow;
    cs->CopyWindow = pScreen->CopyWindow;
    pScreen->CopyWindow = compCopyWindow;
    cs->CreateWindow = pScreen->CreateWindow;
    pScreen->CreateWindow = compCreateWindow;
    cs->DestroyWindow = pScreen->DestroyWindow;
    pScreen->DestroyWindow = compDestroyWindow;
    cs->RealizeWindow = pScreen->RealizeWindow;
    pScreen->RealizeWindow = compRealizeWindow;
    cs->UnrealizeWindow = pScreen->UnrealizeWindow;
    pScreen->UnrealizeWindow = compUnrealizeWindow;
    cs->ClipNotify = pScreen->ClipNotify;
    pScreen->ClipNotify = compClipNotify;
    cs->ConfigNotify = pScreen->ConfigNotify;
    pScreen->ConfigNotify = compConfigNotify;
    cs->MoveWindow = pScreen->MoveWindow;
    pScreen->MoveWindow = compMoveWindow;
    cs->ResizeWindow = pScreen->ResizeWindow;
    pScreen->ResizeWindow = compResizeWindow;
    cs->ChangeBorderWidth = pScreen->ChangeBorderWidth;
    pScreen->ChangeBorderWidth = compChangeBorderWidth;
    cs->ReparentWindow = pScreen->ReparentWindow;
    pScreen->ReparentWindow = compReparentWindow;
    cs->InstallColormap = pScreen->InstallColormap;
    pScreen->InstallColormap = compInstallColormap;
    cs->ChangeWindowAttributes = pScreen->ChangeWindowAttributes;
    pScreen->ChangeWindowAttributes = compChangeWindowAttributes;
    cs->BlockHandler = nullptr;
    cs->CloseScreen = pScreen->CloseScreen;
    pScreen->CloseScreen = compCloseScreen;
    cs->GetImage = pScreen->GetImage;
    pScreen->GetImage = compGetImage;
    cs->SourceValidate = pScreen->SourceValidate;
    pScreen->SourceValidate = compSourceValidate;

    dixSetPrivate(&pScreen->devPrivates, &CompScreenPrivateKeyRec, cs);
    RegisterRealChildHeadProc(CompositeRealChildHead);
    return TRUE;
}

void CompositeExtensionInit(void)
{
    noCompositeExtension = TRUE;

    // Composite needs a direct-colour root visual and RENDER on every screen.
    for (int s = 0; s < screenInfo.numScreens; s++) {
        ScreenPtr pScreen = screenInfo.screens[s];
        VisualPtr root = FindVisual(pScreen, pScreen->rootVisual);
        if (root && (root->c_class == StaticColor || root->c_class == PseudoColor))
            return;
        if (!GetPictureScreenIfSet(pScreen))
            return;
    }

    CompositeClientWindowType =
        CreateNewResourceType(FreeCompositeClientWindow, "CompositeClientWindow");
    if (!CompositeClientWindowType)
        return;
    SetResourceTypeSizeFunc(CompositeClientWindowType, GetCompositeClientWindowBytes);
    CompositeClientSubwindowsType =
        CreateNewResourceType(FreeCompositeClientSubwindows, "CompositeClientSubwindows");
    if (!CompositeClientSubwindowsType)
        return;
    CompositeClientOverlayType =
        CreateNewResourceType(FreeCompositeClientOverlay, "CompositeClientOverlay");
    if (!CompositeClientOverlayType)
        return;

    if (!dixRegisterPrivateKey(&CompositeClientPrivateKeyRec, PRIVATE_CLIENT,
                               sizeof(CompositeClientRec)))
        return;
    if (!AddCallback(&ClientStateCallback, CompositeClientCallback, nullptr))
        return;

    for (int s = 0; s < screenInfo.numScreens; s++)
        if (!compScreenInit(screenInfo.screens[s]))
            return;

    ExtensionEntry *extEntry =
        AddExtension(COMPOSITE_NAME, 0, 0, ProcCompositeDispatch, SProcCompositeDispatch, nullptr,
                     StandardMinorOpcode);
    if (!extEntry)
        return;
    CompositeReqCode = (CARD8)extEntry->base;

    miRegisterRedirectBorderClipProc(compSetRedirectBorderClip, compGetRedirectBorderClip);
    noCompositeExtension = FALSE;
}

// The client's version record, for QueryVersion.
void CompositeSetClientVersion(ClientPtr client, CARD32 major, CARD32 minor)
{
    auto *rec = static_cast<CompositeClientRec *>(
        dixLookupPrivate(&client->devPrivates, &CompositeClientPrivateKeyRec));
    rec->major_version = major;
    rec->minor_version = minor;
}
