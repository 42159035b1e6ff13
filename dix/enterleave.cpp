// Enter/Leave and FocusIn/FocusOut sequences along the window tree between
// an old and a new window. Core clients see one pointer and one focus:
// windows that another master's pointer (or focus) is in or below get no
// core events that would tell them it left. XInput 2 clients see every
// device's moves unfiltered.
#include <X11/extensions/XI2.h>

#include "dixevents.h"
#include "dixstruct.h"
#include "inpututils.h"
#include "opaque.h"
#include "dix/neighbours.h"
#include "windowstr.h"

namespace {

WindowPtr PointerWindows[MAXDEVICES];
WindowPtr FocusWindows[MAXDEVICES];

bool RealWin(WindowPtr w)
{
    return w && w != NoneWin && w != PointerRootWin && w != FollowKeyboardWin;
}

bool HasPointer(DeviceIntPtr dev, WindowPtr win)
{
    if (dev->deviceGrab.grab)
        return false;
    for (WindowPtr w : PointerWindows)
        if (w == win)
            return true;
    return false;
}

bool HasOtherPointer(WindowPtr win, DeviceIntPtr exclude)
{
    for (int i = 0; i < MAXDEVICES; i++)
        if (PointerWindows[i] == win && (!exclude || i != exclude->id))
            return true;
    return false;
}

WindowPtr FirstPointerChild(WindowPtr win)
{
    for (WindowPtr w : PointerWindows)
        if (w && IsParent(win, w))
            return w;
    return nullptr;
}

bool HasFocus(WindowPtr win)
{
    for (WindowPtr w : FocusWindows)
        if (w == win)
            return true;
    return false;
}

WindowPtr FirstFocusChild(WindowPtr win)
{
    for (WindowPtr w : FocusWindows)
        if (RealWin(w) && IsParent(win, w))
            return w;
    return nullptr;
}

WindowPtr CommonAncestor(WindowPtr a, WindowPtr b)
{
    for (b = b->parent; b; b = b->parent)
        if (IsParent(b, a))
            return b;
    return nullptr;
}

WindowPtr RootOf(WindowPtr w)
{
    while (w->parent)
        w = w->parent;
    return w;
}

int NumRoots() { return noPanoramiXExtension ? screenInfo.numScreens : 1; }

// ---- core enter/leave ----

void CoreEnterNotifies(DeviceIntPtr dev, WindowPtr ancestor, WindowPtr child, int mode, int detail)
{
    WindowPtr parent = child->parent;
    if (ancestor == parent)
        return;
    CoreEnterNotifies(dev, ancestor, parent, mode, detail);
    if (!HasPointer(dev, parent) && !FirstPointerChild(parent))
        CoreEnterLeaveEvent(dev, EnterNotify, mode, detail, parent, child->drawable.id);
}

void CoreLeaveNotifies(DeviceIntPtr dev, WindowPtr child, WindowPtr ancestor, int mode, int detail)
{
    if (ancestor == child)
        return;
    for (WindowPtr win = child->parent; win && win != ancestor; win = win->parent) {
        if (HasPointer(dev, win) || FirstPointerChild(win))
            return;
        CoreEnterLeaveEvent(dev, LeaveNotify, mode, detail, win, child->drawable.id);
        child = win;
    }
}

void CoreEnterLeaveEvents(DeviceIntPtr dev, WindowPtr A, WindowPtr B, int mode)
{
    if (!IsMaster(dev))
        return;
    LeaveWindow(dev);
    if (IsParent(A, B)) {
        if (!HasPointer(dev, A))
            CoreEnterLeaveEvent(dev, LeaveNotify, mode, NotifyInferior, A, None);
        CoreEnterNotifies(dev, A, B, mode, NotifyVirtual);
        if (!HasPointer(dev, B))
            CoreEnterLeaveEvent(dev, EnterNotify, mode,
                                FirstPointerChild(B) ? NotifyInferior : NotifyAncestor, B, None);
    } else if (IsParent(B, A)) {
        if (!HasPointer(dev, A))
            CoreEnterLeaveEvent(dev, LeaveNotify, mode,
                                FirstPointerChild(A) ? NotifyInferior : NotifyAncestor, A, None);
        CoreLeaveNotifies(dev, A, B, mode, NotifyVirtual);
        if (!HasPointer(dev, B))
            CoreEnterLeaveEvent(dev, EnterNotify, mode, NotifyInferior, B, None);
    } else {
        WindowPtr X = CommonAncestor(A, B);
        if (!HasPointer(dev, A))
            CoreEnterLeaveEvent(dev, LeaveNotify, mode,
                                FirstPointerChild(A) ? NotifyInferior : NotifyNonlinear, A, None);
        CoreLeaveNotifies(dev, A, X, mode, NotifyNonlinearVirtual);
        CoreEnterNotifies(dev, X, B, mode, NotifyNonlinearVirtual);
        if (!HasPointer(dev, B))
            CoreEnterLeaveEvent(dev, EnterNotify, mode,
                                FirstPointerChild(B) ? NotifyInferior : NotifyNonlinear, B, None);
    }
    EnterWindow(dev, B, mode);
}

// ---- XI2 enter/leave ----

void DeviceEnterNotifies(DeviceIntPtr dev, int sourceid, WindowPtr ancestor, WindowPtr child,
                         int mode, int detail)
{
    WindowPtr parent = child->parent;
    if (ancestor == parent || !parent)
        return;
    DeviceEnterNotifies(dev, sourceid, ancestor, parent, mode, detail);
    DeviceEnterLeaveEvent(dev, sourceid, XI_Enter, mode, detail, parent, child->drawable.id);
}

void DeviceLeaveNotifies(DeviceIntPtr dev, int sourceid, WindowPtr child, WindowPtr ancestor,
                         int mode, int detail)
{
    if (ancestor == child)
        return;
    for (WindowPtr win = child->parent; win && win != ancestor; win = win->parent) {
        DeviceEnterLeaveEvent(dev, sourceid, XI_Leave, mode, detail, win, child->drawable.id);
        child = win;
    }
}

void DeviceEnterLeaveEvents(DeviceIntPtr dev, int sourceid, WindowPtr A, WindowPtr B, int mode)
{
    if (IsParent(A, B)) {
        DeviceEnterLeaveEvent(dev, sourceid, XI_Leave, mode, NotifyInferior, A, None);
        DeviceEnterNotifies(dev, sourceid, A, B, mode, NotifyVirtual);
        DeviceEnterLeaveEvent(dev, sourceid, XI_Enter, mode, NotifyAncestor, B, None);
    } else if (IsParent(B, A)) {
        DeviceEnterLeaveEvent(dev, sourceid, XI_Leave, mode, NotifyAncestor, A, None);
        DeviceLeaveNotifies(dev, sourceid, A, B, mode, NotifyVirtual);
        DeviceEnterLeaveEvent(dev, sourceid, XI_Enter, mode, NotifyInferior, B, None);
    } else {
        WindowPtr X = CommonAncestor(B, A);
        DeviceEnterLeaveEvent(dev, sourceid, XI_Leave, mode, NotifyNonlinear, A, None);
        DeviceLeaveNotifies(dev, sourceid, A, X, mode, NotifyNonlinearVirtual);
        DeviceEnterNotifies(dev, sourceid, X, B, mode, NotifyNonlinearVirtual);
        DeviceEnterLeaveEvent(dev, sourceid, XI_Enter, mode, NotifyNonlinear, B, None);
    }
}

// ---- core focus ----

WindowPtr PointerWinOf(DeviceIntPtr dev)
{
    DeviceIntPtr ptr = GetMaster(dev, PICK_PTR_OR_FLOATING);
    return ptr ? PointerWindows[ptr->id] : nullptr;
}

void CoreFocusOutNotifyPointerEvents(DeviceIntPtr dev, WindowPtr W, WindowPtr exclude, int mode,
                                     bool inclusive)
{
    WindowPtr P = PointerWinOf(dev);
    if (!P)
        return;
    if (!IsParent(W, P) && !(inclusive && P == W))
        return;
    if (RealWin(exclude) && (IsParent(exclude, P) || IsParent(P, exclude)))
        return;
    WindowPtr stop = inclusive ? W->parent : W;
    for (WindowPtr w = P; w && w != stop; w = w->parent)
        CoreFocusEvent(dev, FocusOut, mode, NotifyPointer, w);
}

void CoreFocusInRecurse(DeviceIntPtr dev, WindowPtr stopAt, WindowPtr win, int mode, bool inclusive)
{
    if (!inclusive && stopAt == win)
        return;
    if (win->parent && win != stopAt)
        CoreFocusInRecurse(dev, stopAt, win->parent, mode, inclusive);
    if (inclusive || win != stopAt)
        CoreFocusEvent(dev, FocusIn, mode, NotifyPointer, win);
}

void CoreFocusInNotifyPointerEvents(DeviceIntPtr dev, WindowPtr W, WindowPtr exclude, int mode,
                                    bool inclusive)
{
    WindowPtr P = PointerWinOf(dev);
    if (!P || P == exclude || !(P == W || IsParent(W, P)))
        return;
    if (RealWin(exclude) && (IsParent(exclude, P) || IsParent(P, exclude)))
        return;
    if (inclusive) {
        WindowPtr root = RootOf(P);
        CoreFocusInRecurse(dev, root, P, mode, true);
    } else {
        if (P == W)
            return;
        CoreFocusInRecurse(dev, W, P, mode, false);
    }
}

void CoreFocusOutEvents(DeviceIntPtr dev, WindowPtr child, WindowPtr ancestor, int mode, int detail)
{
    for (WindowPtr win = child->parent; win && win != ancestor; win = win->parent) {
        if (HasFocus(win) || FirstFocusChild(win))
            return;
        CoreFocusEvent(dev, FocusOut, mode, detail, win);
    }
}

void CoreFocusInEvents(DeviceIntPtr dev, WindowPtr ancestor, WindowPtr child, int mode, int detail)
{
    WindowPtr parent = child->parent;
    if (!parent || parent == ancestor)
        return;
    CoreFocusInEvents(dev, ancestor, parent, mode, detail);
    if (!HasFocus(parent) && !FirstFocusChild(parent))
        CoreFocusEvent(dev, FocusIn, mode, detail, parent);
}

bool FocusRecordsPointerRoot(DeviceIntPtr dev)
{
    return dev->focus && dev->focus->win == PointerRootWin;
}

void CoreFocusEvents(DeviceIntPtr dev, WindowPtr A, WindowPtr B, int mode)
{
    if (!IsMaster(dev))
        return;
    SetFocusOut(dev);
    DeviceIntPtr ptr = GetMaster(dev, PICK_PTR_OR_FLOATING);
    WindowPtr P = PointerWinOf(dev);
    bool aReal = RealWin(A), bReal = RealWin(B);
    if (!aReal && !bReal) {
        for (int i = 0; i < NumRoots(); i++) {
            WindowPtr R = screenInfo.screens[i]->root;
            if (HasOtherPointer(R, ptr) || FirstFocusChild(R))
                continue;
            if (FocusRecordsPointerRoot(dev) && B != PointerRootWin && P && IsParent(R, P))
                CoreFocusOutNotifyPointerEvents(dev, R, NoneWin, mode, true);
            CoreFocusEvent(dev, FocusOut, mode,
                           A == PointerRootWin ? NotifyPointerRoot : NotifyDetailNone, R);
            CoreFocusEvent(dev, FocusIn, mode,
                           B == PointerRootWin ? NotifyPointerRoot : NotifyDetailNone, R);
            if (B == PointerRootWin)
                CoreFocusInNotifyPointerEvents(dev, R, NoneWin, mode, true);
        }
    } else if (!bReal) {
        if (!HasFocus(A)) {
            WindowPtr c = FirstFocusChild(A);
            if (c) {
                CoreFocusOutNotifyPointerEvents(dev, A, B, mode, false);
                CoreFocusEvent(dev, FocusOut, mode, NotifyInferior, A);
            } else {
                CoreFocusOutNotifyPointerEvents(dev, A, NoneWin, mode, false);
                CoreFocusEvent(dev, FocusOut, mode, NotifyNonlinear, A);
            }
        }
        CoreFocusOutEvents(dev, A, nullptr, mode, NotifyNonlinearVirtual);
        for (int i = 0; i < NumRoots(); i++) {
            WindowPtr R = screenInfo.screens[i]->root;
            if (HasFocus(R) || FirstFocusChild(R))
                continue;
            CoreFocusEvent(dev, FocusIn, mode,
                           B == PointerRootWin ? NotifyPointerRoot : NotifyDetailNone, R);
            if (B == PointerRootWin)
                CoreFocusInNotifyPointerEvents(dev, R, NoneWin, mode, true);
        }
    } else if (!aReal) {
        for (int i = 0; i < NumRoots(); i++) {
            WindowPtr R = screenInfo.screens[i]->root;
            if (HasFocus(R) || FirstFocusChild(R))
                continue;
            if (FocusRecordsPointerRoot(dev) && P)
                CoreFocusOutNotifyPointerEvents(dev, R, NoneWin, mode, true);
            CoreFocusEvent(dev, FocusOut, mode,
                           A == PointerRootWin ? NotifyPointerRoot : NotifyDetailNone, R);
        }
        WindowPtr R = RootOf(B);
        if (B != R) {
            CoreFocusEvent(dev, FocusIn, mode, NotifyNonlinearVirtual, R);
            CoreFocusInEvents(dev, R, B, mode, NotifyNonlinearVirtual);
        }
        if (!HasFocus(B)) {
            WindowPtr c = FirstFocusChild(B);
            CoreFocusEvent(dev, FocusIn, mode, c ? NotifyInferior : NotifyNonlinear, B);
            CoreFocusInNotifyPointerEvents(dev, B, c ? c : NoneWin, mode, false);
        }
    } else if (IsParent(A, B)) {
        if (!HasFocus(A)) {
            CoreFocusOutNotifyPointerEvents(dev, A, B, mode, false);
            CoreFocusEvent(dev, FocusOut, mode, NotifyInferior, A);
        }
        CoreFocusInEvents(dev, A, B, mode, NotifyVirtual);
        if (!HasFocus(B)) {
            WindowPtr c = FirstFocusChild(B);
            if (c) {
                CoreFocusEvent(dev, FocusIn, mode, NotifyInferior, B);
                CoreFocusInNotifyPointerEvents(dev, B, c, mode, false);
            } else {
                CoreFocusEvent(dev, FocusIn, mode, NotifyAncestor, B);
            }
        }
    } else if (IsParent(B, A)) {
        if (!HasFocus(A)) {
            WindowPtr c = FirstFocusChild(A);
            if (c) {
                CoreFocusOutNotifyPointerEvents(dev, A, c, mode, false);
                CoreFocusEvent(dev, FocusOut, mode, NotifyInferior, A);
            } else {
                CoreFocusEvent(dev, FocusOut, mode, NotifyAncestor, A);
            }
        }
        CoreFocusOutEvents(dev, A, B, mode, NotifyVirtual);
        if (!HasFocus(B)) {
            CoreFocusEvent(dev, FocusIn, mode, NotifyInferior, B);
            CoreFocusInNotifyPointerEvents(dev, B, A, mode, false);
        }
    } else {
        WindowPtr X = CommonAncestor(A, B);
        if (!HasFocus(A)) {
            WindowPtr c = FirstFocusChild(A);
            CoreFocusOutNotifyPointerEvents(dev, A, c ? c : NoneWin, mode, false);
            CoreFocusEvent(dev, FocusOut, mode, c ? NotifyInferior : NotifyNonlinear, A);
        }
        CoreFocusOutEvents(dev, A, X, mode, NotifyNonlinearVirtual);
        CoreFocusInEvents(dev, X, B, mode, NotifyNonlinearVirtual);
        if (!HasFocus(B)) {
            WindowPtr c = FirstFocusChild(B);
            CoreFocusEvent(dev, FocusIn, mode, c ? NotifyInferior : NotifyNonlinear, B);
            CoreFocusInNotifyPointerEvents(dev, B, c ? c : NoneWin, mode, false);
        }
    }
    SetFocusIn(dev, B);
}

// ---- device focus ----

void DeviceFocusOutEvents(DeviceIntPtr dev, WindowPtr child, WindowPtr ancestor, int mode,
                          int detail)
{
    for (WindowPtr win = child->parent; win && win != ancestor; win = win->parent)
        DeviceFocusEvent(dev, XI_FocusOut, mode, detail, win);
}

void DeviceFocusInEvents(DeviceIntPtr dev, WindowPtr ancestor, WindowPtr child, int mode,
                         int detail)
{
    WindowPtr parent = child->parent;
    if (!parent || parent == ancestor)
        return;
    DeviceFocusInEvents(dev, ancestor, parent, mode, detail);
    DeviceFocusEvent(dev, XI_FocusIn, mode, detail, parent);
}

void DeviceFocusEvents(DeviceIntPtr dev, WindowPtr A, WindowPtr B, int mode)
{
    WindowPtr S = GetSpriteWindow(dev);
    WindowPtr curRoot = GetCurrentRootWindow(dev);
    if (!S || !curRoot)
        return;
    int out = A == NoneWin ? NotifyDetailNone : NotifyPointerRoot;
    int in = B == NoneWin ? NotifyDetailNone : NotifyPointerRoot;
    if (!RealWin(B)) {
        if (!RealWin(A)) {
            if (A == PointerRootWin)
                DeviceFocusOutEvents(dev, S, curRoot, mode, NotifyPointer);
            for (int i = 0; i < NumRoots(); i++)
                DeviceFocusEvent(dev, XI_FocusOut, mode, out, screenInfo.screens[i]->root);
        } else {
            if (IsParent(A, S))
                DeviceFocusOutEvents(dev, S, A, mode, NotifyPointer);
            DeviceFocusEvent(dev, XI_FocusOut, mode, NotifyNonlinear, A);
            DeviceFocusOutEvents(dev, A, nullptr, mode, NotifyNonlinearVirtual);
        }
        for (int i = 0; i < NumRoots(); i++)
            DeviceFocusEvent(dev, XI_FocusIn, mode, in, screenInfo.screens[i]->root);
        if (B == PointerRootWin) {
            DeviceFocusInEvents(dev, curRoot, S, mode, NotifyPointer);
            DeviceFocusEvent(dev, XI_FocusIn, mode, NotifyPointer, S);
        }
        return;
    }
    if (!RealWin(A)) {
        if (A == PointerRootWin)
            DeviceFocusOutEvents(dev, S, curRoot, mode, NotifyPointer);
        for (int i = 0; i < NumRoots(); i++)
            DeviceFocusEvent(dev, XI_FocusOut, mode, out, screenInfo.screens[i]->root);
        if (B->parent)
            DeviceFocusInEvents(dev, curRoot, B, mode, NotifyNonlinearVirtual);
        DeviceFocusEvent(dev, XI_FocusIn, mode, NotifyNonlinear, B);
        if (IsParent(B, S))
            DeviceFocusInEvents(dev, B, S, mode, NotifyPointer);
    } else if (IsParent(B, A)) {
        DeviceFocusEvent(dev, XI_FocusOut, mode, NotifyAncestor, A);
        DeviceFocusOutEvents(dev, A, B, mode, NotifyVirtual);
        DeviceFocusEvent(dev, XI_FocusIn, mode, NotifyInferior, B);
        if (IsParent(B, S) && S != A && !IsParent(A, S) && !IsParent(S, A))
            DeviceFocusInEvents(dev, B, S, mode, NotifyPointer);
    } else if (IsParent(A, B)) {
        if (IsParent(A, S) && S != A && !IsParent(B, S) && !IsParent(S, B))
            DeviceFocusOutEvents(dev, S, A, mode, NotifyPointer);
        DeviceFocusEvent(dev, XI_FocusOut, mode, NotifyInferior, A);
        DeviceFocusInEvents(dev, A, B, mode, NotifyVirtual);
        DeviceFocusEvent(dev, XI_FocusIn, mode, NotifyAncestor, B);
    } else {
        WindowPtr X = CommonAncestor(B, A);
        if (IsParent(A, S))
            DeviceFocusOutEvents(dev, S, A, mode, NotifyPointer);
        DeviceFocusEvent(dev, XI_FocusOut, mode, NotifyNonlinear, A);
        if (A->parent)
            DeviceFocusOutEvents(dev, A, X, mode, NotifyNonlinearVirtual);
        if (B->parent)
            DeviceFocusInEvents(dev, X, B, mode, NotifyNonlinearVirtual);
        DeviceFocusEvent(dev, XI_FocusIn, mode, NotifyNonlinear, B);
        if (IsParent(B, S))
            DeviceFocusInEvents(dev, B, S, mode, NotifyPointer);
    }
}

}  // namespace

void EnterWindow(DeviceIntPtr dev, WindowPtr win, int) { PointerWindows[dev->id] = win; }
void LeaveWindow(DeviceIntPtr dev) { PointerWindows[dev->id] = nullptr; }
void SetFocusIn(DeviceIntPtr dev, WindowPtr win) { FocusWindows[dev->id] = win; }
void SetFocusOut(DeviceIntPtr dev) { FocusWindows[dev->id] = nullptr; }
WindowPtr PointerWin(DeviceIntPtr dev) { return PointerWindows[dev->id]; }

void ForgetCrossingWindow(WindowPtr win)
{
    for (WindowPtr &w : PointerWindows)
        if (w == win)
            w = nullptr;
    for (WindowPtr &w : FocusWindows)
        if (w == win)
            w = nullptr;
}

void DoEnterLeaveEvents(DeviceIntPtr pDev, int sourceid, WindowPtr fromWin, WindowPtr toWin,
                        int mode)
{
    if (!IsPointerDevice(pDev) || fromWin == toWin || !fromWin || !toWin)
        return;
    if (mode != XINotifyPassiveGrab && mode != XINotifyPassiveUngrab)
        CoreEnterLeaveEvents(pDev, fromWin, toWin, mode);
    DeviceEnterLeaveEvents(pDev, sourceid, fromWin, toWin, mode);
}

void DoFocusEvents(DeviceIntPtr pDev, WindowPtr from, WindowPtr to, int mode)
{
    if (!IsKeyboardDevice(pDev) || from == to)
        return;
    CoreFocusEvents(pDev, from, to, mode);
    DeviceFocusEvents(pDev, from, to, mode);
}
