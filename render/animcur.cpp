// Animated cursors: the cursor record with its frames, and the per-screen
// wraps that show an animated cursor's first frame when it is displayed and
// advance its frames from the screen's block handler. The block handler is
// wrapped only while some pointer on the screen shows an animated cursor.
#include "animcur.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include "dixaccess.h"
#include "inputstr.h"
#include "os.h"
#include "privates.h"
#include "resource.h"
#include "xace.h"

namespace {

struct AnimCurElt {
    CursorPtr pCursor;  // one reference, dropped when the animated cursor goes
    CARD32 delay;       // milliseconds the frame is shown
};

// Follows the cursor record and its privates in the animated cursor's block.
struct AnimCurRec {
    int nelt;
    AnimCurElt *elts;
};

// The screen operations the layer wraps, saved per screen.
struct AnimScrPriv {
    CloseScreenProcPtr CloseScreen;
    ScreenBlockHandlerProcPtr BlockHandler;
    CursorLimitsProcPtr CursorLimits;
    DisplayCursorProcPtr DisplayCursor;
    SetCursorPositionProcPtr SetCursorPosition;
    RealizeCursorProcPtr RealizeCursor;
    UnrealizeCursorProcPtr UnrealizeCursor;
    RecolorCursorProcPtr RecolorCursor;
    DeviceCursorCleanupProcPtr DeviceCursorCleanup;
    // The screen's own block handler may be null, so whether the layer
    // has wrapped it is kept apart from the saved function.
    Bool blockWrapped;
};

DevPrivateKeyRec AnimCurScreenPrivateKeyRec;

// Every animated cursor shares this image, which marks it as animated; it
// holds one reference of its own and one per animated cursor, so it is
// never freed.
CARD32 emptyBits = 0;
CursorBits animCursorBits = {
    reinterpret_cast<unsigned char *>(&emptyBits),
    reinterpret_cast<unsigned char *>(&emptyBits),
    2,
    1,
    1,
    0,
    0,
    1,
    nullptr,
    nullptr,
};

constexpr size_t Round8(size_t n) { return (n + 7) & ~size_t(7); }

size_t AnimCurOffset()
{
    return Round8(sizeof(CursorRec)) + Round8((size_t)dixPrivatesSize(PRIVATE_CURSOR));
}

AnimCurRec *GetAnimCur(CursorPtr pCursor)
{
    return reinterpret_cast<AnimCurRec *>(reinterpret_cast<char *>(pCursor) + AnimCurOffset());
}

AnimScrPriv *GetAnimScrPriv(ScreenPtr pScreen)
{
    if (!dixPrivateKeyRegistered(&AnimCurScreenPrivateKeyRec))
        return nullptr;
    return static_cast<AnimScrPriv *>(
        dixLookupPrivate(&pScreen->devPrivates, &AnimCurScreenPrivateKeyRec));
}

Bool AnimCurDisplayCursor(DeviceIntPtr pDev, ScreenPtr pScreen, CursorPtr pCursor);
void AnimCurScreenBlockHandler(ScreenPtr pScreen, struct timeval **timeout, fd_set *readmask);

// Each wrap puts back what the slot held on entry (itself when called
// through the slot), after saving what the layer below left there, so that
// a direct call never drops a layer wrapped over this one.
template <auto Slot, auto Saved>
class Unwrapped {
  public:
    Unwrapped(ScreenPtr pScreen, AnimScrPriv *as)
        : pScreen_(pScreen), as_(as), entry_(pScreen->*Slot)
    {
        pScreen_->*Slot = as_->*Saved;
    }
    ~Unwrapped()
    {
        as_->*Saved = pScreen_->*Slot;
        pScreen_->*Slot = entry_;
    }
    Unwrapped(const Unwrapped &) = delete;
    Unwrapped &operator=(const Unwrapped &) = delete;

  private:
    ScreenPtr pScreen_;
    AnimScrPriv *as_;
    std::remove_reference_t<decltype(std::declval<ScreenRec &>().*Slot)> entry_;
};

#define ANIM_UNWRAP(screen, as, op)                                                                \
    Unwrapped<&ScreenRec::op, &AnimScrPriv::op> unwrapped##op(screen, as)

// The device's animation shows pCursor (or nothing) on pScreen; the state
// holds a reference on the cursor it names. The old cursor is returned for
// the caller to free once the screen's slots are back in place.
CursorPtr SetAnimation(DeviceIntPtr pDev, CursorPtr pCursor, ScreenPtr pScreen)
{
    auto &anim = pDev->spriteInfo->anim;
    CursorPtr old = anim.pCursor;
    anim.pCursor = pCursor ? RefCursor(pCursor) : nullptr;
    anim.pScreen = pScreen;
    return old;
}

void WrapBlockHandler(AnimScrPriv *as, ScreenPtr pScreen)
{
    if (as->blockWrapped)
        return;
    as->BlockHandler = pScreen->BlockHandler;
    pScreen->BlockHandler = AnimCurScreenBlockHandler;
    as->blockWrapped = TRUE;
}

// Shows the frame through the DisplayCursor below the layer.
void DisplayFrame(AnimScrPriv *as, DeviceIntPtr pDev, ScreenPtr pScreen, CursorPtr frame)
{
    ANIM_UNWRAP(pScreen, as, DisplayCursor);
    pScreen->DisplayCursor(pDev, pScreen, frame);
}

// The shortest time a frame is shown. A delay of 0 would wake the server
// at once, for ever, redrawing the cursor and notifying its listeners; no
// display shows a frame for less than this anyway.
constexpr CARD32 kMinFrameMs = 10;

CARD32 FrameDelay(const AnimCurRec *ac, int elt)
{
    return std::max(ac->elts[elt].delay, kMinFrameMs);
}

void AnimCurScreenBlockHandler(ScreenPtr pScreen, struct timeval **timeout, fd_set *readmask)
{
    AnimScrPriv *as = GetAnimScrPriv(pScreen);
    pScreen->BlockHandler = as->BlockHandler;
    as->blockWrapped = FALSE;

    bool active = false;
    CARD32 now = 0, soonest = ~(CARD32)0;
    for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next) {
        if (!IsPointerDevice(dev) || !dev->spriteInfo)
            continue;
        auto &anim = dev->spriteInfo->anim;
        if (anim.pScreen != pScreen || !anim.pCursor)
            continue;
        AnimCurRec *ac = GetAnimCur(anim.pCursor);
        // One frame has nothing to step to.
        if (ac->nelt < 2)
            continue;
        if (!active) {
            now = GetTimeInMillis();
            active = true;
        }
        if ((INT32)(now - anim.time) >= 0) {
            int elt = (anim.elt + 1) % ac->nelt;
            DisplayFrame(as, dev, pScreen, ac->elts[elt].pCursor);
            anim.elt = elt;
            anim.time = now + FrameDelay(ac, elt);
        }
        if (soonest > anim.time)
            soonest = anim.time;
    }

    if (active)
        AdjustWaitForDelay(timeout, soonest - now);
    if (pScreen->BlockHandler)
        pScreen->BlockHandler(pScreen, timeout, readmask);
    if (active) {
        WrapBlockHandler(as, pScreen);
    } else {
        as->BlockHandler = nullptr;
    }
}

Bool AnimCurDisplayCursor(DeviceIntPtr pDev, ScreenPtr pScreen, CursorPtr pCursor)
{
    if (IsFloating(pDev))
        return FALSE;
    AnimScrPriv *as = GetAnimScrPriv(pScreen);
    auto &anim = pDev->spriteInfo->anim;
    Bool ret = TRUE;
    CursorPtr released = nullptr;
    {
        ANIM_UNWRAP(pScreen, as, DisplayCursor);
        if (IsAnimCursor(pCursor)) {
            if (pCursor != anim.pCursor) {
                AnimCurRec *ac = GetAnimCur(pCursor);
                ret = pScreen->DisplayCursor(pDev, pScreen, ac->elts[0].pCursor);
                if (ret) {
                    anim.elt = 0;
                    anim.time = GetTimeInMillis() + FrameDelay(ac, 0);
                    released = SetAnimation(pDev, pCursor, pScreen);
                    WrapBlockHandler(as, pScreen);
                }
            }
        } else {
            released = SetAnimation(pDev, nullptr, nullptr);
            ret = pScreen->DisplayCursor(pDev, pScreen, pCursor);
        }
    }
    if (released)
        FreeCursor(released, 0);
    return ret;
}

Bool AnimCurSetCursorPosition(DeviceIntPtr pDev, ScreenPtr pScreen, int x, int y,
                              Bool generateEvent)
{
    AnimScrPriv *as = GetAnimScrPriv(pScreen);
    ANIM_UNWRAP(pScreen, as, SetCursorPosition);
    if (pDev->spriteInfo && pDev->spriteInfo->anim.pCursor) {
        pDev->spriteInfo->anim.pScreen = pScreen;
        WrapBlockHandler(as, pScreen);
    }
    return pScreen->SetCursorPosition(pDev, pScreen, x, y, generateEvent);
}

Bool AnimCurRealizeCursor(DeviceIntPtr pDev, ScreenPtr pScreen, CursorPtr pCursor)
{
    // The frames are realized as the cursors they are.
    if (IsAnimCursor(pCursor))
        return TRUE;
    AnimScrPriv *as = GetAnimScrPriv(pScreen);
    ANIM_UNWRAP(pScreen, as, RealizeCursor);
    return pScreen->RealizeCursor ? pScreen->RealizeCursor(pDev, pScreen, pCursor) : TRUE;
}

Bool AnimCurUnrealizeCursor(DeviceIntPtr pDev, ScreenPtr pScreen, CursorPtr pCursor)
{
    if (IsAnimCursor(pCursor)) {
        // FreeCursor unrealizes on every screen; the frames go once.
        if (pScreen->myNum == 0) {
            AnimCurRec *ac = GetAnimCur(pCursor);
            for (int i = 0; i < ac->nelt; i++)
                FreeCursor(ac->elts[i].pCursor, 0);
        }
        return TRUE;
    }
    AnimScrPriv *as = GetAnimScrPriv(pScreen);
    ANIM_UNWRAP(pScreen, as, UnrealizeCursor);
    return pScreen->UnrealizeCursor ? pScreen->UnrealizeCursor(pDev, pScreen, pCursor) : TRUE;
}

void AnimCurCursorLimits(DeviceIntPtr pDev, ScreenPtr pScreen, CursorPtr pCursor, BoxPtr pHotBox,
                         BoxPtr pTopLeftBox)
{
    AnimScrPriv *as = GetAnimScrPriv(pScreen);
    ANIM_UNWRAP(pScreen, as, CursorLimits);
    if (IsAnimCursor(pCursor))
        pCursor = GetAnimCur(pCursor)->elts[0].pCursor;
    pScreen->CursorLimits(pDev, pScreen, pCursor, pHotBox, pTopLeftBox);
}

void AnimCurRecolorCursor(DeviceIntPtr pDev, ScreenPtr pScreen, CursorPtr pCursor, Bool displayed)
{
    AnimScrPriv *as = GetAnimScrPriv(pScreen);
    ANIM_UNWRAP(pScreen, as, RecolorCursor);
    if (IsAnimCursor(pCursor)) {
        AnimCurRec *ac = GetAnimCur(pCursor);
        for (int i = 0; i < ac->nelt; i++)
            pScreen->RecolorCursor(pDev, pScreen, ac->elts[i].pCursor,
                                   displayed && pDev && pDev->spriteInfo &&
                                       pDev->spriteInfo->anim.elt == i);
    } else {
        pScreen->RecolorCursor(pDev, pScreen, pCursor, displayed);
    }
}

// A device that goes lets go of the animated cursor it shows.
void AnimCurDeviceCursorCleanup(DeviceIntPtr pDev, ScreenPtr pScreen)
{
    AnimScrPriv *as = GetAnimScrPriv(pScreen);
    CursorPtr released = nullptr;
    {
        ANIM_UNWRAP(pScreen, as, DeviceCursorCleanup);
        if (pDev->spriteInfo)
            released = SetAnimation(pDev, nullptr, nullptr);
        if (pScreen->DeviceCursorCleanup)
            pScreen->DeviceCursorCleanup(pDev, pScreen);
    }
    if (released)
        FreeCursor(released, 0);
}

Bool AnimCurCloseScreen(ScreenPtr pScreen)
{
    AnimScrPriv *as = GetAnimScrPriv(pScreen);
    pScreen->CloseScreen = as->CloseScreen;
    pScreen->CursorLimits = as->CursorLimits;
    pScreen->DisplayCursor = as->DisplayCursor;
    pScreen->SetCursorPosition = as->SetCursorPosition;
    pScreen->RealizeCursor = as->RealizeCursor;
    pScreen->UnrealizeCursor = as->UnrealizeCursor;
    pScreen->RecolorCursor = as->RecolorCursor;
    pScreen->DeviceCursorCleanup = as->DeviceCursorCleanup;
    if (as->blockWrapped && pScreen->BlockHandler == AnimCurScreenBlockHandler)
        pScreen->BlockHandler = as->BlockHandler;
    dixSetPrivate(&pScreen->devPrivates, &AnimCurScreenPrivateKeyRec, nullptr);
    Bool ret = pScreen->CloseScreen(pScreen);
    free(as);
    return ret;
}

}  // namespace

Bool IsAnimCursor(CursorPtr pCursor) { return pCursor && pCursor->bits == &animCursorBits; }

Bool AnimCurInit(ScreenPtr pScreen)
{
    if (!dixRegisterPrivateKey(&AnimCurScreenPrivateKeyRec, PRIVATE_SCREEN, 0))
        return FALSE;
    auto *as = static_cast<AnimScrPriv *>(calloc(1, sizeof(AnimScrPriv)));
    if (!as)
        return FALSE;
    as->CloseScreen = pScreen->CloseScreen;
    pScreen->CloseScreen = AnimCurCloseScreen;
    as->CursorLimits = pScreen->CursorLimits;
    pScreen->CursorLimits = AnimCurCursorLimits;
    as->DisplayCursor = pScreen->DisplayCursor;
    pScreen->DisplayCursor = AnimCurDisplayCursor;
    as->SetCursorPosition = pScreen->SetCursorPosition;
    pScreen->SetCursorPosition = AnimCurSetCursorPosition;
    as->RealizeCursor = pScreen->RealizeCursor;
    pScreen->RealizeCursor = AnimCurRealizeCursor;
    as->UnrealizeCursor = pScreen->UnrealizeCursor;
    pScreen->UnrealizeCursor = AnimCurUnrealizeCursor;
    as->RecolorCursor = pScreen->RecolorCursor;
    pScreen->RecolorCursor = AnimCurRecolorCursor;
    as->DeviceCursorCleanup = pScreen->DeviceCursorCleanup;
    pScreen->DeviceCursorCleanup = AnimCurDeviceCursorCleanup;
    dixSetPrivate(&pScreen->devPrivates, &AnimCurScreenPrivateKeyRec, as);
    return TRUE;
}

int AnimCursorCreate(CursorPtr *cursors, CARD32 *deltas, int ncursor, CursorPtr *ppCursor,
                     ClientPtr client, XID cid)
{
    *ppCursor = nullptr;
    if (ncursor <= 0)
        return BadValue;
    for (int s = 0; s < screenInfo.numScreens; s++)
        if (!GetAnimScrPriv(screenInfo.screens[s]))
            return BadImplementation;
    for (int i = 0; i < ncursor; i++)
        if (IsAnimCursor(cursors[i]))
            return BadMatch;

    size_t size = AnimCurOffset() + sizeof(AnimCurRec) + (size_t)ncursor * sizeof(AnimCurElt);
    auto *pCursor = static_cast<CursorPtr>(calloc(1, size));
    if (!pCursor)
        return BadAlloc;
    dixInitPrivates(pCursor, reinterpret_cast<char *>(pCursor) + Round8(sizeof(CursorRec)),
                    PRIVATE_CURSOR);
    pCursor->bits = &animCursorBits;
    pCursor->refcnt = 1;
    pCursor->foreRed = cursors[0]->foreRed;
    pCursor->foreGreen = cursors[0]->foreGreen;
    pCursor->foreBlue = cursors[0]->foreBlue;
    pCursor->backRed = cursors[0]->backRed;
    pCursor->backGreen = cursors[0]->backGreen;
    pCursor->backBlue = cursors[0]->backBlue;
    pCursor->id = cid;

    int rc = XaceHook(XACE_HOOK_RESOURCE_ACCESS, client, cid, RESTYPE_CURSOR, pCursor, RESTYPE_NONE,
                      (void *)nullptr, ACCESS_CREATE);
    if (rc != Success) {
        dixFiniPrivates(pCursor, PRIVATE_CURSOR);
        free(pCursor);
        return rc;
    }

    animCursorBits.refcnt++;
    AnimCurRec *ac = GetAnimCur(pCursor);
    ac->nelt = ncursor;
    ac->elts = reinterpret_cast<AnimCurElt *>(ac + 1);
    for (int i = 0; i < ncursor; i++) {
        ac->elts[i].pCursor = RefCursor(cursors[i]);
        ac->elts[i].delay = deltas[i];
    }
    *ppCursor = pCursor;
    return Success;
}
