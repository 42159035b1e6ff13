// Raw GLX requests for the context and drawable tests: the extension's
// codes, the screen's tied visuals and configurations, and the requests the
// tests build on, in the byte order of the connection.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "xwire.h"
#include "xwire_fixture.h"

namespace tarn::test::glx {

// Minor opcodes.
enum : uint8_t {
    kCreateContext = 3,
    kDestroyContext = 4,
    kMakeCurrent = 5,
    kIsDirect = 6,
    kWaitGL = 8,
    kWaitX = 9,
    kCopyContext = 10,
    kSwapBuffers = 11,
    kCreateGLXPixmap = 13,
    kGetVisualConfigs = 14,
    kDestroyGLXPixmap = 15,
    kVendorPrivate = 16,
    kVendorPrivateWithReply = 17,
    kGetFBConfigs = 21,
    kCreatePixmap = 22,
    kDestroyPixmap = 23,
    kCreateNewContext = 24,
    kQueryContext = 25,
    kMakeContextCurrent = 26,
    kCreatePbuffer = 27,
    kDestroyPbuffer = 28,
    kGetDrawableAttributes = 29,
    kChangeDrawableAttributes = 30,
    kCreateWindow = 31,
    kDestroyWindow = 32,
    kCreateContextAttribsARB = 34,
};

// GLX errors, offsets from the error base.
enum : uint8_t {
    kBadContext = 0,
    kBadContextState = 1,
    kBadDrawable = 2,
    kBadPixmap = 3,
    kBadContextTag = 4,
    kBadCurrentWindow = 5,
    kUnsupportedPrivateRequest = 8,
    kBadFBConfig = 9,
    kBadPbuffer = 10,
    kBadWindow = 12,
    kBadProfileARB = 13,
};

// One configuration as GetFBConfigs describes it.
struct FBConfig {
    uint32_t id = 0, visual = 0, drawableType = 0, doubleBuffer = 0, bufferSize = 0;
};

// The root window's visual of the connection's first screen.
inline uint32_t RootVisual(const XWire &w)
{
    XPacket s = w.setupAsPacket();
    size_t vendorLen = s.u16(16), nFormats = s.u8(21);
    size_t rootOff = 32 + ((vendorLen + 3) & ~size_t(3)) + 8 * nFormats;
    return s.u32(rootOff + 32);
}

inline std::vector<FBConfig> FBConfigs(XWire &w, uint8_t op, uint32_t screen)
{
    auto p = w.answer(w.request(op, kGetFBConfigs).u32(screen).send());
    std::vector<FBConfig> out;
    if (!p || !p->isReply())
        return out;
    uint32_t n = p->u32(8), attribs = p->u32(12);
    for (uint32_t i = 0; i < n; i++) {
        FBConfig c;
        for (uint32_t a = 0; a < attribs; a++) {
            size_t off = 32 + 8 * (size_t(i) * attribs + a);
            uint32_t key = p->u32(off), value = p->u32(off + 4);
            if (key == 0x8013)
                c.id = value;
            else if (key == 0x800B)
                c.visual = value;
            else if (key == 0x8010)
                c.drawableType = value;
            else if (key == 5)
                c.doubleBuffer = value;
            else if (key == 2)
                c.bufferSize = value;
        }
        out.push_back(c);
    }
    return out;
}

// A window-capable configuration tied to visual (any tied one when visual
// is 0); empty when the screen has none.
inline std::optional<FBConfig> ConfigForVisual(XWire &w, uint8_t op, uint32_t screen,
                                               uint32_t visual)
{
    for (const FBConfig &c : FBConfigs(w, op, screen))
        if (c.visual && (c.drawableType & 1) && (!visual || c.visual == visual))
            return c;
    return std::nullopt;
}

// A configuration that renders to pixmaps and pbuffers of 32-bit pixels.
inline std::optional<FBConfig> OffscreenConfig(XWire &w, uint8_t op, uint32_t screen)
{
    for (const FBConfig &c : FBConfigs(w, op, screen))
        if ((c.drawableType & 6) == 6 && c.bufferSize == 32)
            return c;
    for (const FBConfig &c : FBConfigs(w, op, screen))
        if ((c.drawableType & 6) == 6 && c.bufferSize == 24)
            return c;
    return std::nullopt;
}

inline uint16_t CreateContext(XWire &w, uint8_t op, uint32_t ctx, uint32_t visual,
                              uint32_t screen, uint32_t share = 0, bool direct = false)
{
    return w.request(op, kCreateContext)
        .u32(ctx)
        .u32(visual)
        .u32(screen)
        .u32(share)
        .u8(direct ? 1 : 0)
        .pad(3)
        .send();
}

// MakeCurrent's answer: the tag, or the error packet.
inline std::optional<XPacket> MakeCurrent(XWire &w, uint8_t op, uint32_t drawable, uint32_t ctx,
                                          uint32_t oldTag)
{
    return w.answer(w.request(op, kMakeCurrent).u32(drawable).u32(ctx).u32(oldTag).send());
}

// A plain InputOutput window of the parent's visual.
inline uint32_t CreateXWindow(XWire &w, uint32_t parent, uint16_t width = 40,
                              uint16_t height = 30)
{
    uint32_t win = w.newId();
    w.request(1, 0)
        .u32(win)
        .u32(parent)
        .u16(0)
        .u16(0)
        .u16(width)
        .u16(height)
        .u16(0)
        .u16(1)
        .u32(0)
        .u32(0)
        .send();
    return win;
}

inline uint32_t CreateXPixmap(XWire &w, uint8_t depth, uint16_t width, uint16_t height)
{
    uint32_t pix = w.newId();
    w.request(53, depth).u32(pix).u32(w.root()).u16(width).u16(height).send();
    return pix;
}

}  // namespace tarn::test::glx
