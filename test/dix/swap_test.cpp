// Byte-swapping tests: the array swappers; every core request through the
// swapped request table (length rules checked before anything else is
// touched, swapping twice restoring the request, hand-built requests
// arriving at the handler in the server's order); reply swappers and data
// writers against hand-built byte sequences; event swappers; and the
// connection set-up prefix and block.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <X11/Xproto.h>

#include "dixrequest.h"
#include "swaprep.h"
#include "swapreq.h"
#include "wireclient.h"

namespace {

using tarn::test::Bytes;
using tarn::test::OtherOrderIsMsb;
using tarn::test::WireClient;

// Clients that get swapped use this byte order.
const bool kMsb = OtherOrderIsMsb();

// ---- array swappers ------------------------------------------------------------------

TEST(SwapArrays, EveryCountAroundTheUnrolling)
{
    for (unsigned long count = 0; count <= 40; count++) {
        std::vector<uint8_t> longs(count * 4 + 4), shorts(count * 2 + 2);
        for (size_t i = 0; i < longs.size(); i++)
            longs[i] = (uint8_t)(i * 7 + 1);
        for (size_t i = 0; i < shorts.size(); i++)
            shorts[i] = (uint8_t)(i * 5 + 3);
        auto l0 = longs, s0 = shorts;
        SwapLongs(reinterpret_cast<CARD32 *>(longs.data()), count);
        SwapShorts(reinterpret_cast<short *>(shorts.data()), count);
        for (size_t i = 0; i < count * 4; i++)
            ASSERT_EQ(longs[i], l0[(i & ~size_t(3)) + 3 - (i & 3)]) << count << " " << i;
        for (size_t i = 0; i < count * 2; i++)
            ASSERT_EQ(shorts[i], s0[i ^ 1]) << count << " " << i;
        // Nothing past the count is touched.
        EXPECT_TRUE(std::equal(longs.end() - 4, longs.end(), l0.end() - 4));
        EXPECT_TRUE(std::equal(shorts.end() - 2, shorts.end(), s0.end() - 2));
    }
}

// ---- request swapping ------------------------------------------------------------------

// What the handler saw of the last request it was given.
struct Seen {
    int calls = 0;
    CARD32 req_len = 0;
    std::vector<uint8_t> bytes;
};
Seen seen;
constexpr int kHandled = 4242;

int Capture(ClientPtr client)
{
    seen.calls++;
    seen.req_len = client->req_len;
    auto *p = static_cast<uint8_t *>(client->requestBuffer);
    seen.bytes.assign(p, p + (size_t)client->req_len * 4);
    return kHandled;
}

// Puts Capture in ProcVector for the test's length.
class RequestSwapTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::copy(std::begin(ProcVector), std::end(ProcVector), saved_);
        for (int op = 1; op < 128; op++)
            ProcVector[op] = Capture;
        seen = Seen{};
    }
    void TearDown() override { std::copy(saved_, saved_ + 256, ProcVector); }

    // Runs the swapped table on the bytes as a byte-swapped client's request.
    int Run(std::vector<uint8_t> &bytes)
    {
        wc_.SetRequest(bytes);
        return SwappedProcVector[bytes[0]](wc_.client());
    }

    WireClient wc_{true};
    ProcFunctionPtr saved_[256];
};

// The length rule of every core request: at least (>=) or exactly (=) so
// many words, or none (the handler checks).
struct LengthRule {
    int op;
    char rule;  // '>', '=', '-'
    int words;
};

std::vector<LengthRule> CoreLengthRules()
{
    std::vector<LengthRule> rules = {
        {X_CreateWindow, '>', 8},
        {X_ChangeWindowAttributes, '>', 3},
        {X_ReparentWindow, '=', 4},
        {X_ConfigureWindow, '>', 3},
        {X_InternAtom, '>', 2},
        {X_ChangeProperty, '>', 6},
        {X_DeleteProperty, '=', 3},
        {X_GetProperty, '=', 6},
        {X_SetSelectionOwner, '=', 4},
        {X_ConvertSelection, '=', 6},
        {X_SendEvent, '=', 11},
        {X_GrabPointer, '=', 6},
        {X_GrabButton, '=', 6},
        {X_UngrabButton, '=', 3},
        {X_ChangeActivePointerGrab, '=', 4},
        {X_GrabKeyboard, '=', 4},
        {X_GrabKey, '=', 4},
        {X_UngrabKey, '=', 3},
        {X_GetMotionEvents, '=', 4},
        {X_TranslateCoords, '=', 4},
        {X_WarpPointer, '=', 6},
        {X_SetInputFocus, '=', 3},
        {X_OpenFont, '>', 3},
        {X_ListFonts, '>', 2},
        {X_ListFontsWithInfo, '>', 2},
        {X_SetFontPath, '>', 2},
        {X_CreatePixmap, '=', 4},
        {X_CreateGC, '>', 4},
        {X_ChangeGC, '>', 3},
        {X_CopyGC, '=', 4},
        {X_SetDashes, '>', 3},
        {X_SetClipRectangles, '>', 3},
        {X_ClearArea, '=', 4},
        {X_CopyArea, '=', 7},
        {X_CopyPlane, '=', 8},
        {X_PolyPoint, '>', 3},
        {X_PolyLine, '>', 3},
        {X_PolySegment, '>', 3},
        {X_PolyRectangle, '>', 3},
        {X_PolyArc, '>', 3},
        {X_FillPoly, '>', 4},
        {X_PolyFillRectangle, '>', 3},
        {X_PolyFillArc, '>', 3},
        {X_PutImage, '>', 6},
        {X_GetImage, '=', 5},
        {X_PolyText8, '>', 4},
        {X_PolyText16, '>', 4},
        {X_ImageText8, '>', 4},
        {X_ImageText16, '>', 4},
        {X_CreateColormap, '=', 4},
        {X_CopyColormapAndFree, '=', 3},
        {X_AllocColor, '=', 4},
        {X_AllocNamedColor, '>', 3},
        {X_AllocColorCells, '=', 3},
        {X_AllocColorPlanes, '=', 4},
        {X_FreeColors, '>', 3},
        {X_StoreColors, '>', 2},
        {X_StoreNamedColor, '>', 4},
        {X_QueryColors, '>', 2},
        {X_LookupColor, '>', 3},
        {X_CreateCursor, '=', 8},
        {X_CreateGlyphCursor, '=', 8},
        {X_RecolorCursor, '=', 5},
        {X_QueryBestSize, '=', 3},
        {X_QueryExtension, '>', 2},
        {X_ChangeKeyboardMapping, '>', 2},
        {X_ChangeKeyboardControl, '>', 2},
        {X_ChangePointerControl, '=', 3},
        {X_SetScreenSaver, '=', 3},
        {X_ChangeHosts, '>', 2},
        {X_RotateProperties, '>', 3},
    };
    for (int op : {3,  4,  5,  6,  8,  9,  10, 11, 13, 14, 15, 17, 21, 23, 27,
                   32, 35, 38, 46, 47, 48, 54, 60, 79, 81, 82, 83, 95, 113})
        rules.push_back({op, '>', 2});
    for (int op : {36,  37,  43,  44,  52,  99,  101, 103, 104, 106,
                   108, 110, 111, 112, 115, 116, 117, 118, 119, 127})
        rules.push_back({op, '-', 1});
    return rules;
}

// A request of `words` words with non-palindromic filler and its length in
// the swapped client's order; a valid event for SendEvent and a valid format
// for ChangeProperty.
std::vector<uint8_t> Filled(int op, unsigned words)
{
    std::vector<uint8_t> b(words * 4);
    for (size_t i = 0; i < b.size(); i++)
        b[i] = (uint8_t)(i * 11 + 5);
    b[0] = (uint8_t)op;
    b[2] = (uint8_t)(kMsb ? words >> 8 : words);
    b[3] = (uint8_t)(kMsb ? words : words >> 8);
    if (op == X_ChangeProperty && b.size() > 16)
        b[16] = 32;
    if (op == X_SendEvent && b.size() >= 44) {
        b[12] = ClientMessage;  // every byte of it is named
        b[13] = 32;
    }
    return b;
}

TEST(RequestTables, UnusedOpcodesAnswerBadRequest)
{
    for (int op : {0, 120, 121, 122, 123, 124, 125, 126}) {
        EXPECT_EQ(ProcVector[op], ProcBadRequest) << op;
        EXPECT_EQ(SwappedProcVector[op], ProcBadRequest) << op;
    }
    for (int op = 128; op < 256; op++) {
        EXPECT_EQ(ProcVector[op], ProcBadRequest) << op;
        EXPECT_EQ(SwappedProcVector[op], ProcBadRequest) << op;
    }
    EXPECT_EQ(ProcVector[X_NoOperation], ProcNoOperation);
    EXPECT_EQ(InitialVector[0], nullptr);
    EXPECT_EQ(InitialVector[1], ProcInitialConnection);
    EXPECT_EQ(InitialVector[2], ProcEstablishConnection);
    for (int op = 3; op < 256; op++)
        EXPECT_EQ(InitialVector[op], nullptr) << op;
}

TEST_F(RequestSwapTest, SwappingTwiceRestoresEveryCoreRequest)
{
    auto rules = CoreLengthRules();
    ASSERT_EQ(rules.size(), 120u);  // opcodes 1 to 119 and 127
    for (const LengthRule &r : rules) {
        // The shortest allowed request, and one with trailing data.
        std::vector<unsigned> lengths = {(unsigned)r.words};
        if (r.rule != '=')
            lengths.push_back((unsigned)r.words + 5);
        for (unsigned words : lengths) {
            auto original = Filled(r.op, words);
            auto bytes = original;
            seen = Seen{};
            ASSERT_EQ(Run(bytes), kHandled) << r.op << " " << words;
            EXPECT_EQ(seen.calls, 1);
            EXPECT_EQ(seen.req_len, words);
            // The handler sees the length in the server's order.
            CARD16 len;
            memcpy(&len, &seen.bytes[2], 2);
            EXPECT_EQ(len, words) << r.op;
            EXPECT_EQ(seen.bytes, bytes);  // swapped in place
            ASSERT_EQ(Run(bytes), kHandled);
            EXPECT_EQ(bytes, original) << "opcode " << r.op << ", " << words << " words";
        }
    }
}

TEST_F(RequestSwapTest, LengthViolationsAnswerBeforeAnythingElseIsSwapped)
{
    for (const LengthRule &r : CoreLengthRules()) {
        if (r.rule == '-')
            continue;
        std::vector<unsigned> bad = {(unsigned)r.words - 1};
        if (r.rule == '=')
            bad.push_back((unsigned)r.words + 1);
        for (unsigned words : bad) {
            auto original = Filled(r.op, std::max(words, 1u));
            auto bytes = original;
            seen = Seen{};
            EXPECT_EQ(Run(bytes), BadLength) << "opcode " << r.op << ", " << words << " words";
            EXPECT_EQ(seen.calls, 0);
            // Only the length field was swapped.
            std::swap(original[2], original[3]);
            EXPECT_EQ(bytes, original) << r.op;
        }
    }
}

TEST_F(RequestSwapTest, PolyLineArrivesInServerOrder)
{
    Bytes b(kMsb);
    b.u8(X_PolyLine).u8(CoordModeOrigin).u16(6).u32(0x01020304).u32(0x05060708);
    const INT16 pts[6] = {10, -20, 300, 4000, -5, 32767};
    for (INT16 v : pts)
        b.u16((uint16_t)v);
    ASSERT_EQ(Run(b.get()), kHandled);
    xPolyLineReq req;
    memcpy(&req, seen.bytes.data(), sizeof(req));
    EXPECT_EQ(req.drawable, 0x01020304u);
    EXPECT_EQ(req.gc, 0x05060708u);
    EXPECT_EQ(req.coordMode, CoordModeOrigin);
    INT16 got[6];
    memcpy(got, seen.bytes.data() + sizeof(req), sizeof(got));
    EXPECT_TRUE(std::equal(got, got + 6, pts));
}

TEST_F(RequestSwapTest, FixedFieldsOfSeveralRequests)
{
    {
        Bytes b(kMsb);
        b.u8(X_CreateWindow).u8(24).u16(0).u32(0x00200001).u32(0x11223344);
        b.u16((uint16_t)-7).u16(9).u16(640).u16(480).u16(2).u16(InputOutput).u32(0x21);
        b.u32(CWBackPixel | CWEventMask).u32(0xAABBCCDD).u32(0x00FF00FF).setLength();
        ASSERT_EQ(Run(b.get()), kHandled);
        xCreateWindowReq r;
        memcpy(&r, seen.bytes.data(), sizeof(r));
        EXPECT_EQ(r.depth, 24);
        EXPECT_EQ(r.length, 10);
        EXPECT_EQ(r.wid, 0x00200001u);
        EXPECT_EQ(r.parent, 0x11223344u);
        EXPECT_EQ(r.x, -7);
        EXPECT_EQ(r.y, 9);
        EXPECT_EQ(r.width, 640);
        EXPECT_EQ(r.height, 480);
        EXPECT_EQ(r.borderWidth, 2);
        EXPECT_EQ(r.c_class, InputOutput);
        EXPECT_EQ(r.visual, 0x21u);
        EXPECT_EQ(r.mask, (CARD32)(CWBackPixel | CWEventMask));
        CARD32 values[2];
        memcpy(values, seen.bytes.data() + sizeof(r), 8);
        EXPECT_EQ(values[0], 0xAABBCCDDu);
        EXPECT_EQ(values[1], 0x00FF00FFu);
    }
    {
        Bytes b(kMsb);
        b.u8(X_ConfigureWindow).u8(0).u16(0).u32(0x00400002).u16(CWX | CWStackMode).u16(0);
        b.u32(0xFFFFFFF6).u32(Above).setLength();
        ASSERT_EQ(Run(b.get()), kHandled);
        xConfigureWindowReq r;
        memcpy(&r, seen.bytes.data(), sizeof(r));
        EXPECT_EQ(r.window, 0x00400002u);
        EXPECT_EQ(r.mask, CWX | CWStackMode);
        CARD32 values[2];
        memcpy(values, seen.bytes.data() + sizeof(r), 8);
        EXPECT_EQ(values[0], 0xFFFFFFF6u);
        EXPECT_EQ(values[1], (CARD32)Above);
    }
    {
        Bytes b(kMsb);
        b.u8(X_GrabButton).u8(xTrue).u16(6).u32(0x100).u16(ButtonPressMask).u8(1).u8(0);
        b.u32(0x200).u32(0x300).u8(Button3).u8(0xEE).u16(ShiftMask | Mod1Mask);
        ASSERT_EQ(Run(b.get()), kHandled);
        xGrabButtonReq r;
        memcpy(&r, seen.bytes.data(), sizeof(r));
        EXPECT_EQ(r.ownerEvents, xTrue);
        EXPECT_EQ(r.grabWindow, 0x100u);
        EXPECT_EQ(r.eventMask, ButtonPressMask);
        EXPECT_EQ(r.pointerMode, 1);
        EXPECT_EQ(r.confineTo, 0x200u);
        EXPECT_EQ(r.cursor, 0x300u);
        EXPECT_EQ(r.button, Button3);
        EXPECT_EQ(seen.bytes[21], 0xEE);  // the pad byte is left alone
        EXPECT_EQ(r.modifiers, ShiftMask | Mod1Mask);
    }
    {
        Bytes b(kMsb);
        b.u8(X_CreateCursor).u8(0).u16(8).u32(1).u32(2).u32(3);
        for (unsigned v : {0x1111u, 0x2222u, 0x3333u, 0x4444u, 0x5555u, 0x6666u, 7u, 8u})
            b.u16(v);
        ASSERT_EQ(Run(b.get()), kHandled);
        xCreateCursorReq r;
        memcpy(&r, seen.bytes.data(), sizeof(r));
        EXPECT_EQ(r.cid, 1u);
        EXPECT_EQ(r.mask, 3u);
        EXPECT_EQ(r.foreRed, 0x1111);
        EXPECT_EQ(r.backBlue, 0x6666);
        EXPECT_EQ(r.x, 7);
        EXPECT_EQ(r.y, 8);
    }
    {
        Bytes b(kMsb);
        b.u8(X_FillPoly).u8(0).u16(0).u32(5).u32(6).u8(Convex).u8(CoordModePrevious).u16(0);
        b.u16(1).u16(2).u16(3).u16(4).setLength();
        ASSERT_EQ(Run(b.get()), kHandled);
        xFillPolyReq r;
        memcpy(&r, seen.bytes.data(), sizeof(r));
        EXPECT_EQ(r.drawable, 5u);
        EXPECT_EQ(r.gc, 6u);
        EXPECT_EQ(r.shape, Convex);
        EXPECT_EQ(r.coordMode, CoordModePrevious);
        CARD16 pts[4];
        memcpy(pts, seen.bytes.data() + sizeof(r), 8);
        EXPECT_EQ(pts[0], 1);
        EXPECT_EQ(pts[3], 4);
    }
    {
        // Colour items: pixel and the three components, the flags byte kept.
        Bytes b(kMsb);
        b.u8(X_StoreColors).u8(0).u16(0).u32(0x20);
        b.u32(0x01020304).u16(0x1000).u16(0x2000).u16(0x3000).u8(DoRed | DoBlue).u8(0);
        b.u32(0x05060708).u16(0x4000).u16(0x5000).u16(0x6000).u8(DoGreen).u8(0).setLength();
        ASSERT_EQ(Run(b.get()), kHandled);
        xColorItem items[2];
        memcpy(items, seen.bytes.data() + sizeof(xStoreColorsReq), sizeof(items));
        EXPECT_EQ(items[0].pixel, 0x01020304u);
        EXPECT_EQ(items[0].red, 0x1000);
        EXPECT_EQ(items[0].blue, 0x3000);
        EXPECT_EQ(items[0].flags, DoRed | DoBlue);
        EXPECT_EQ(items[1].pixel, 0x05060708u);
        EXPECT_EQ(items[1].green, 0x5000);
        EXPECT_EQ(items[1].flags, DoGreen);
    }
    {
        // Image data and text items are never swapped.
        Bytes b(kMsb);
        b.u8(X_PutImage).u8(ZPixmap).u16(0).u32(1).u32(2).u16(2).u16(1).u16(3).u16(4);
        b.u8(0).u8(24).u16(0).u32(0x11223344).u32(0x55667788).setLength();
        ASSERT_EQ(Run(b.get()), kHandled);
        xPutImageReq r;
        memcpy(&r, seen.bytes.data(), sizeof(r));
        EXPECT_EQ(r.width, 2);
        EXPECT_EQ(r.dstY, 4);
        const uint8_t pixels[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
        const uint8_t reversed[8] = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55};
        EXPECT_EQ(memcmp(seen.bytes.data() + sizeof(r), kMsb ? pixels : reversed, 8), 0);
    }
}

TEST_F(RequestSwapTest, ChangePropertyDataFollowsItsFormat)
{
    auto request = [](unsigned format, unsigned nUnits, std::vector<uint32_t> data16or32) {
        Bytes b(kMsb);
        b.u8(X_ChangeProperty).u8(PropModeReplace).u16(0).u32(0x400001).u32(39).u32(31);
        b.u8(format).pad(3).u32(nUnits);
        for (uint32_t v : data16or32) {
            if (format == 16)
                b.u16(v);
            else if (format == 32)
                b.u32(v);
            else
                b.u8(v);
        }
        return b.align().setLength().get();
    };

    // Three 16-bit items: the padding short is swapped as well.
    auto bytes = request(16, 3, {0x0102, 0x0304, 0x0506, 0xA0B0});
    ASSERT_EQ(Run(bytes), kHandled);
    xChangePropertyReq r;
    memcpy(&r, seen.bytes.data(), sizeof(r));
    EXPECT_EQ(r.window, 0x400001u);
    EXPECT_EQ(r.property, 39u);
    EXPECT_EQ(r.type, 31u);
    EXPECT_EQ(r.format, 16);
    EXPECT_EQ(r.nUnits, 3u);
    CARD16 shorts[4];
    memcpy(shorts, seen.bytes.data() + sizeof(r), 8);
    EXPECT_EQ(shorts[0], 0x0102);
    EXPECT_EQ(shorts[2], 0x0506);
    EXPECT_EQ(shorts[3], 0xA0B0);

    // The whole rest is swapped whatever nUnits says.
    bytes = request(32, 1, {0x01020304, 0x05060708});
    ASSERT_EQ(Run(bytes), kHandled);
    CARD32 longs[2];
    memcpy(longs, seen.bytes.data() + sizeof(r), 8);
    EXPECT_EQ(longs[0], 0x01020304u);
    EXPECT_EQ(longs[1], 0x05060708u);

    for (unsigned format : {8u, 7u}) {
        bytes = request(format, 4, {1, 2, 3, 4});
        ASSERT_EQ(Run(bytes), kHandled);
        const uint8_t data[4] = {1, 2, 3, 4};
        EXPECT_EQ(memcmp(seen.bytes.data() + sizeof(r), data, 4), 0) << format;
    }
}

TEST_F(RequestSwapTest, GetPropertyOfFiveWordsIsALengthError)
{
    Bytes b(kMsb);
    b.u8(X_GetProperty).u8(0).u16(5).u32(0x400001).u32(39).u32(31).u32(0);
    auto original = b.get();
    auto bytes = original;
    EXPECT_EQ(Run(bytes), BadLength);
    EXPECT_EQ(seen.calls, 0);
    EXPECT_TRUE(std::equal(bytes.begin() + 4, bytes.end(), original.begin() + 4));
}

std::vector<uint8_t> SendEventRequest(const uint8_t event[32])
{
    Bytes b(kMsb);
    b.u8(X_SendEvent).u8(xFalse).u16(11).u32(0x400001).u32(ExposureMask).raw(event, 32);
    return b.get();
}

TEST_F(RequestSwapTest, SendEventSwapsItsEvent)
{
    // A ClientMessage of format 16: ten values swapped.
    Bytes ev(kMsb);
    ev.u8(ClientMessage).u8(16).u16(0x0102).u32(0x400002).u32(0x45);
    for (unsigned i = 0; i < 10; i++)
        ev.u16(0x0100 * i + i + 1);
    auto bytes = SendEventRequest(ev.get().data());
    ASSERT_EQ(Run(bytes), kHandled);
    xSendEventReq r;
    memcpy(&r, seen.bytes.data(), sizeof(r));
    EXPECT_EQ(r.destination, 0x400001u);
    EXPECT_EQ(r.eventMask, (CARD32)ExposureMask);
    EXPECT_EQ(r.event.u.u.type, ClientMessage);
    EXPECT_EQ(r.event.u.u.detail, 16);
    EXPECT_EQ(r.event.u.u.sequenceNumber, 0x0102);
    EXPECT_EQ(r.event.u.clientMessage.window, 0x400002u);
    EXPECT_EQ(r.event.u.clientMessage.u.s.type, 0x45u);
    EXPECT_EQ((CARD16)r.event.u.clientMessage.u.s.shorts9, 0x090A);

    // Bytes the event swapper does not copy (an Expose's padding) become 0;
    // the send-event bit stays.
    Bytes ex(kMsb);
    ex.u8(Expose | 0x80).u8(0xAB).u16(1).u32(0x400003).u16(1).u16(2).u16(3).u16(4).u16(5);
    ex.u16(0xCDEF).pad(12);
    auto exposed = ex.get();
    std::fill(exposed.begin() + 20, exposed.end(), 0x77);
    bytes = SendEventRequest(exposed.data());
    ASSERT_EQ(Run(bytes), kHandled);
    memcpy(&r, seen.bytes.data(), sizeof(r));
    EXPECT_EQ(r.event.u.u.type, Expose | 0x80);
    EXPECT_EQ(r.event.u.u.detail, 0);
    EXPECT_EQ(r.event.u.expose.window, 0x400003u);
    EXPECT_EQ(r.event.u.expose.count, 5);
    for (size_t i = 18; i < 32; i++)
        EXPECT_EQ(seen.bytes[12 + i], 0) << i;
}

TEST_F(RequestSwapTest, SendEventOfAnUnswappableCodeIsAValueError)
{
    for (unsigned code : {40u, 40u | 0x80u, 1u, 35u, 127u}) {
        uint8_t event[32] = {};
        event[0] = (uint8_t)code;
        auto bytes = SendEventRequest(event);
        EXPECT_EQ(Run(bytes), BadValue) << code;
        EXPECT_EQ(wc_.client()->errorValue, code);
    }
    EXPECT_EQ(seen.calls, 0);

    // An extension's swapper at its code is used.
    EventSwapVector[70] = SExposeEvent;
    uint8_t event[32] = {70};
    auto bytes = SendEventRequest(event);
    EXPECT_EQ(Run(bytes), kHandled);
    EventSwapVector[70] = NotImplemented;
}

TEST(NoOperation, LengthZeroIsTheOnlyError)
{
    WireClient wc;
    std::vector<uint8_t> req = {X_NoOperation, 0, 0, 0};
    wc.SetRequest(req);
    wc.client()->req_len = 0;
    EXPECT_EQ(ProcNoOperation(wc.client()), BadLength);
    wc.client()->req_len = 1;
    EXPECT_EQ(ProcNoOperation(wc.client()), Success);
    std::vector<uint8_t> longer(400, 0);
    longer[0] = X_NoOperation;
    wc.SetRequest(longer);
    EXPECT_EQ(ProcNoOperation(wc.client()), Success);
    EXPECT_EQ(ProcBadRequest(wc.client()), BadRequest);
}

// ---- the checked request reader ---------------------------------------------------------

TEST(RequestReader, LengthChecks)
{
    WireClient wc;
    std::vector<uint8_t> req(12, 0);
    wc.SetRequest(req);  // 3 words
    EXPECT_NE(RequestSizeMatch<xDeletePropertyReq>(wc.client()), nullptr);
    EXPECT_EQ(RequestSizeMatch<xResourceReq>(wc.client()), nullptr);
    EXPECT_NE(RequestAtLeastSize<xResourceReq>(wc.client()), nullptr);
    EXPECT_EQ(RequestAtLeastSize<xCreateGCReq>(wc.client()), nullptr);
    EXPECT_NE(RequestFixedSize<xInternAtomReq>(wc.client(), 1), nullptr);
    EXPECT_NE(RequestFixedSize<xInternAtomReq>(wc.client(), 4), nullptr);
    EXPECT_EQ(RequestFixedSize<xInternAtomReq>(wc.client(), 5), nullptr);
    EXPECT_EQ(RequestFixedSize<xInternAtomReq>(wc.client(), 0), nullptr);
    EXPECT_EQ(RequestFixedSize<xCreateGCReq>(wc.client(), 0), nullptr);
    EXPECT_EQ(RequestFixedSize<xInternAtomReq>(wc.client(), ~0ull - 2), nullptr);
    EXPECT_EQ(RequestData<xInternAtomReq>(wc.client()).size(), 4u);
    EXPECT_EQ(RequestData<xInternAtomReq>(wc.client()).data(), req.data() + 8);
    EXPECT_TRUE(RequestData<xCreateGCReq>(wc.client()).empty());
}

// ---- reply swappers and writers ----------------------------------------------------------

TEST(ReplyTables, EveryCoreReplyHasItsSwapper)
{
    const std::vector<int> withReply = {
        3,  14, 15, 16, 17, 20, 21, 23, 26, 31, 38, 39,  40,  43,  44,  47,  48,  49,  50,  52,
        73, 83, 84, 85, 86, 87, 91, 92, 97, 98, 99, 101, 103, 106, 108, 110, 116, 117, 118, 119};
    for (int op = 0; op < 256; op++) {
        bool has = std::find(withReply.begin(), withReply.end(), op) != withReply.end();
        EXPECT_EQ(ReplySwapVector[op] != ReplyNotSwappd, has) << op;
    }
    for (int op : {X_GrabPointer, X_GrabKeyboard, X_QueryExtension, X_SetPointerMapping,
                   X_SetModifierMapping})
        EXPECT_EQ(ReplySwapVector[op], SGenericReply) << op;
}

template <class R>
std::vector<uint8_t> SwapAndSend(ReplySwapPtr swapper, R reply, int size = sizeof(R))
{
    WireClient wc(true);
    swapper(wc.client(), size, &reply);
    return wc.Received();
}

TEST(ReplySwappers, AgainstHandBuiltBytes)
{
    {
        xGetWindowAttributesReply r{};
        r.type = X_Reply;
        r.backingStore = WhenMapped;
        r.sequenceNumber = 0x0102;
        r.length = 3;
        r.visualID = 0x21;
        r.c_class = InputOutput;
        r.bitGravity = 7;
        r.winGravity = 8;
        r.backingBitPlanes = 0xFFFFFFFE;
        r.backingPixel = 0x11223344;
        r.saveUnder = 1;
        r.mapInstalled = 1;
        r.mapState = IsViewable;
        r.override = 0;
        r.colormap = 0x20;
        r.allEventMasks = 0x00ABCDEF;
        r.yourEventMask = 0x8000;
        r.doNotPropagateMask = 0x0F0F;
        Bytes want(kMsb);
        want.u8(X_Reply).u8(WhenMapped).u16(0x0102).u32(3).u32(0x21).u16(InputOutput);
        want.u8(7).u8(8).u32(0xFFFFFFFE).u32(0x11223344).u8(1).u8(1).u8(IsViewable).u8(0);
        want.u32(0x20).u32(0x00ABCDEF).u32(0x8000).u16(0x0F0F).u16(0);
        EXPECT_EQ(SwapAndSend(ReplySwapVector[X_GetWindowAttributes], r), want.get());
    }
    {
        xQueryPointerReply r{};
        r.type = X_Reply;
        r.sameScreen = xTrue;
        r.sequenceNumber = 7;
        r.root = 0x100;
        r.child = 0x200;
        r.rootX = -1;
        r.rootY = 2;
        r.winX = 300;
        r.winY = -400;
        r.mask = Button1Mask | ShiftMask;
        Bytes want(kMsb);
        want.u8(X_Reply).u8(xTrue).u16(7).u32(0).u32(0x100).u32(0x200);
        want.u16(0xFFFF).u16(2).u16(300).u16((uint16_t)-400).u16(Button1Mask | ShiftMask).pad(6);
        EXPECT_EQ(SwapAndSend(ReplySwapVector[X_QueryPointer], r), want.get());
    }
    {
        // The key map after the fixed part is bytes, never swapped.
        xGetKeyboardControlReply r{};
        r.type = X_Reply;
        r.globalAutoRepeat = 1;
        r.sequenceNumber = 9;
        r.length = 5;
        r.ledMask = 0x80000001;
        r.keyClickPercent = 50;
        r.bellPercent = 60;
        r.bellPitch = 400;
        r.bellDuration = 100;
        for (int i = 0; i < 32; i++)
            r.map[i] = (BYTE)(i + 1);
        Bytes want(kMsb);
        want.u8(X_Reply).u8(1).u16(9).u32(5).u32(0x80000001).u8(50).u8(60).u16(400).u16(100);
        want.u16(0).raw(r.map, 32);
        EXPECT_EQ(SwapAndSend(ReplySwapVector[X_GetKeyboardControl], r), want.get());
    }
    {
        xAllocNamedColorReply r{};
        r.type = X_Reply;
        r.sequenceNumber = 0xFFFF;
        r.pixel = 0x00C0FFEE;
        r.exactRed = 1;
        r.exactGreen = 2;
        r.exactBlue = 3;
        r.screenRed = 0x1000;
        r.screenGreen = 0x2000;
        r.screenBlue = 0x3000;
        Bytes want(kMsb);
        want.u8(X_Reply).u8(0).u16(0xFFFF).u32(0).u32(0x00C0FFEE).u16(1).u16(2).u16(3);
        want.u16(0x1000).u16(0x2000).u16(0x3000).pad(8);
        EXPECT_EQ(SwapAndSend(ReplySwapVector[X_AllocNamedColor], r), want.get());
    }
    {
        xGrabPointerReply r{};
        r.type = X_Reply;
        r.status = AlreadyGrabbed;
        r.sequenceNumber = 0x0A0B;
        Bytes want(kMsb);
        want.u8(X_Reply).u8(AlreadyGrabbed).u16(0x0A0B).pad(28);
        EXPECT_EQ(SwapAndSend(ReplySwapVector[X_GrabPointer], r), want.get());
    }
}

struct FontReply {
    xQueryFontReply header;
    xFontProp props[2];
    xCharInfo infos[2];
};

xCharInfo Info(int base)
{
    xCharInfo ci;
    ci.leftSideBearing = (INT16)-base;
    ci.rightSideBearing = (INT16)(base + 1);
    ci.characterWidth = (INT16)(base + 2);
    ci.ascent = (INT16)(base + 3);
    ci.descent = (INT16)(base + 4);
    ci.attributes = (CARD16)(base + 5);
    return ci;
}

void PutInfo(Bytes &b, int base)
{
    b.u16((uint16_t)-base).u16(base + 1).u16(base + 2).u16(base + 3).u16(base + 4).u16(base + 5);
}

TEST(ReplySwappers, FontRepliesWithPropertiesAndCharacterInfos)
{
    FontReply f{};
    f.header.type = X_Reply;
    f.header.sequenceNumber = 0x0304;
    f.header.length = (sizeof(FontReply) - 32) / 4;
    f.header.minBounds = Info(10);
    f.header.maxBounds = Info(20);
    f.header.minCharOrByte2 = 32;
    f.header.maxCharOrByte2 = 0x0100;
    f.header.defaultChar = 0x20;
    f.header.nFontProps = 2;
    f.header.drawDirection = FontRightToLeft;
    f.header.minByte1 = 1;
    f.header.maxByte1 = 2;
    f.header.allCharsExist = xTrue;
    f.header.fontAscent = 12;
    f.header.fontDescent = -3;
    f.header.nCharInfos = 2;
    f.props[0] = {0x41, 0x01020304};
    f.props[1] = {0x42, 0xA0B0C0D0};
    f.infos[0] = Info(30);
    f.infos[1] = Info(40);

    auto header = [&](Bytes &b, unsigned length) {
        b.u8(X_Reply).u8(0).u16(0x0304).u32(length);
        PutInfo(b, 10);
        b.u32(0);
        PutInfo(b, 20);
        b.u32(0).u16(32).u16(0x0100).u16(0x20).u16(2).u8(FontRightToLeft).u8(1).u8(2).u8(xTrue);
        b.u16(12).u16((uint16_t)-3).u32(2);
    };
    Bytes want(kMsb);
    header(want, f.header.length);
    want.u32(0x41).u32(0x01020304).u32(0x42).u32(0xA0B0C0D0);
    PutInfo(want, 30);
    PutInfo(want, 40);
    EXPECT_EQ(SwapAndSend(ReplySwapVector[X_QueryFont], f), want.get());

    // ListFontsWithInfo: properties, then the name bytes untouched.
    struct {
        xListFontsWithInfoReply header;
        xFontProp props[2];
        char name[8];
    } l{};
    memcpy(&l.header, &f.header, sizeof(l.header));
    l.header.length = (sizeof(l) - 32) / 4;
    memcpy(l.props, f.props, sizeof(l.props));
    memcpy(l.name, "fixed\0\0\0", 8);
    Bytes want2(kMsb);
    header(want2, l.header.length);
    want2.u32(0x41).u32(0x01020304).u32(0x42).u32(0xA0B0C0D0).raw("fixed\0\0\0", 8);
    EXPECT_EQ(SwapAndSend(ReplySwapVector[X_ListFontsWithInfo], l), want2.get());

    // Counts that claim more than the reply holds stop at its end.
    FontReply g = f;
    g.header.nFontProps = 1000;
    g.header.nCharInfos = 1000000;
    EXPECT_EQ(SwapAndSend(ReplySwapVector[X_QueryFont], g).size(), sizeof(FontReply));
}

TEST(ReplyWriters, WriteReplyToClientSwapsOnlyForSwappedClients)
{
    xInternAtomReply r{};
    r.type = X_Reply;
    r.sequenceNumber = 0x0102;
    r.atom = 0x01020304;
    {
        WireClient wc(false);
        wc.client()->majorOp = X_InternAtom;
        xInternAtomReply copy = r;
        WriteReplyToClient(wc.client(), sizeof(copy), &copy);
        auto got = wc.Received();
        ASSERT_EQ(got.size(), 32u);
        EXPECT_EQ(memcmp(got.data(), &r, 32), 0);
    }
    {
        WireClient wc(true);
        wc.client()->majorOp = X_InternAtom;
        xInternAtomReply copy = r;
        WriteReplyToClient(wc.client(), sizeof(copy), &copy);
        Bytes want(kMsb);
        want.u8(X_Reply).u8(0).u16(0x0102).u32(0).u32(0x01020304).pad(20);
        EXPECT_EQ(wc.Received(), want.get());
    }
    {
        CARD32 ids[3] = {1, 0x01020304, 0xFFFFFF00};
        WireClient wc(true);
        wc.client()->pSwapReplyFunc = Swap32Write;
        WriteSwappedDataToClient(wc.client(), sizeof(ids), ids);
        EXPECT_EQ(wc.Received(), Bytes(kMsb).u32(1).u32(0x01020304).u32(0xFFFFFF00).get());
        WireClient plain(false);
        CARD32 again[3] = {1, 0x01020304, 0xFFFFFF00};
        WriteSwappedDataToClient(plain.client(), sizeof(again), again);
        auto got = plain.Received();
        ASSERT_EQ(got.size(), 12u);
        EXPECT_EQ(memcmp(got.data(), again, 12), 0);
    }
}

TEST(ReplyWriters, Swap32WriteSwapsInPlaceAndRoundsDown)
{
    WireClient wc(true);
    uint8_t buf[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Swap32Write(wc.client(), 10, buf);
    const std::vector<uint8_t> want = {4, 3, 2, 1, 8, 7, 6, 5};
    EXPECT_EQ(wc.Received(), want);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), buf));  // changed in place
    EXPECT_EQ(buf[8], 9);
}

int allocCalls = 0;
std::vector<size_t> allocSizes;
void *FailingAlloc(size_t size)
{
    allocCalls++;
    allocSizes.push_back(size);
    return nullptr;
}
void *SmallOnlyAlloc(size_t size)
{
    allocSizes.push_back(size);
    return size <= 16 ? malloc(size) : nullptr;
}

TEST(ReplyWriters, CopyingWritersLeaveTheBufferAndSurviveAllocationFailure)
{
    std::vector<uint8_t> data(4 * 37);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (uint8_t)(i * 3 + 1);
    std::vector<uint8_t> swapped32(data.size()), swapped16(data.size());
    for (size_t i = 0; i < data.size(); i++) {
        swapped32[i] = data[(i & ~size_t(3)) + 3 - (i & 3)];
        swapped16[i] = data[i ^ 1];
    }
    const auto original = data;

    for (auto alloc : {(void *(*)(size_t))malloc, FailingAlloc, SmallOnlyAlloc}) {
        allocSizes.clear();
        swapCopyAlloc = alloc;
        {
            WireClient wc(true);
            CopySwap32Write(wc.client(), (int)data.size(), data.data());
            EXPECT_EQ(wc.Received(), swapped32);
            EXPECT_EQ(data, original);
        }
        {
            WireClient wc(true);
            CopySwap16Write(wc.client(), (int)data.size(), data.data());
            EXPECT_EQ(wc.Received(), swapped16);
            EXPECT_EQ(data, original);
        }
        {
            // A size that halves past 4 without reaching it exactly.
            WireClient wc(true);
            CopySwap16Write(wc.client(), 22, data.data());
            std::vector<uint8_t> want(swapped16.begin(), swapped16.begin() + 22);
            want.insert(want.end(), 2, 0);  // padding of the write
            EXPECT_EQ(wc.Received(), want);
        }
        for (size_t s : allocSizes)
            EXPECT_GT(s, 4u);
    }
    swapCopyAlloc = malloc;
    // The failing allocator was asked for halving sizes.
    EXPECT_GT(allocCalls, 0);
}

TEST(ReplyWriters, StructuredListWriters)
{
    {
        xTimecoord tc[2] = {{0x01020304, -2, 3}, {0xA0B0C0D0, 400, -500}};
        WireClient wc(true);
        SwapTimeCoordWrite(wc.client(), sizeof(tc), tc);
        Bytes want(kMsb);
        want.u32(0x01020304).u16((uint16_t)-2).u16(3).u32(0xA0B0C0D0).u16(400).u16((uint16_t)-500);
        EXPECT_EQ(wc.Received(), want.get());
    }
    {
        xrgb colours[2] = {{0x0102, 0x0304, 0x0506, 0xEEFF}, {0xFFFF, 0, 0x1234, 0}};
        WireClient wc(true);
        SQColorsExtend(wc.client(), sizeof(colours), colours);
        Bytes want(kMsb);
        want.u16(0x0102).u16(0x0304).u16(0x0506);
        want.u8(0xFF).u8(0xEE);  // the pad short as it lay in memory
        want.u16(0xFFFF).u16(0).u16(0x1234).u16(0);
        std::vector<uint8_t> w = want.get();
        if (!kMsb)
            std::swap(w[6], w[7]);
        EXPECT_EQ(wc.Received(), w);
    }
    {
        // Host entries: each length is read before it is swapped.
        Bytes hosts(!kMsb);  // server order
        hosts.u8(FamilyInternet).u8(0).u16(4).raw("\x7f\0\0\x01", 4);
        hosts.u8(FamilyInternet6).u8(0).u16(6).raw("abcdef", 6).align();
        hosts.u8(5).u8(0).u16(0);
        auto bytes = hosts.get();
        WireClient wc(true);
        SLHostsExtend(wc.client(), (int)bytes.size(), bytes.data());
        Bytes want(kMsb);
        want.u8(FamilyInternet).u8(0).u16(4).raw("\x7f\0\0\x01", 4);
        want.u8(FamilyInternet6).u8(0).u16(6).raw("abcdef", 6).align();
        want.u8(5).u8(0).u16(0);
        EXPECT_EQ(wc.Received(), want.get());
    }
}

// ---- event swappers --------------------------------------------------------------------

TEST(EventSwappers, TableHoldsTheCoreEvents)
{
    for (int code = 0; code < 128; code++) {
        bool core = code == 0 || (code >= KeyPress && code <= MappingNotify);
        EXPECT_EQ(EventSwapVector[code] != NotImplemented, core) << code;
    }
}

std::vector<uint8_t> SwapEvent(int code, const xEvent &from, uint8_t fill = 0)
{
    xEvent in = from, out;
    memset(&out, fill, sizeof(out));
    EventSwapVector[code](&in, &out);
    EXPECT_EQ(memcmp(&in, &from, sizeof(in)), 0);  // the source is left alone
    std::vector<uint8_t> b(32);
    memcpy(b.data(), &out, 32);
    return b;
}

TEST(EventSwappers, AgainstHandBuiltBytes)
{
    {
        xEvent e{};
        e.u.u.type = ButtonPress;
        e.u.u.detail = 3;
        e.u.u.sequenceNumber = 0x0102;
        e.u.keyButtonPointer.time = 0x01020304;
        e.u.keyButtonPointer.root = 0x100;
        e.u.keyButtonPointer.event = 0x200;
        e.u.keyButtonPointer.child = 0x300;
        e.u.keyButtonPointer.rootX = -1;
        e.u.keyButtonPointer.rootY = 2;
        e.u.keyButtonPointer.eventX = 3;
        e.u.keyButtonPointer.eventY = -4;
        e.u.keyButtonPointer.state = Button1Mask;
        e.u.keyButtonPointer.sameScreen = xTrue;
        e.u.keyButtonPointer.pad1 = 0x55;
        Bytes want(kMsb);
        want.u8(ButtonPress).u8(3).u16(0x0102).u32(0x01020304).u32(0x100).u32(0x200);
        want.u32(0x300).u16(0xFFFF).u16(2).u16(3).u16((uint16_t)-4).u16(Button1Mask);
        want.u8(xTrue).u8(0);  // the pad byte is not copied
        EXPECT_EQ(SwapEvent(ButtonPress, e), want.get());
    }
    {
        xEvent e{};
        e.u.u.type = LeaveNotify;
        e.u.u.detail = NotifyInferior;
        e.u.u.sequenceNumber = 5;
        e.u.enterLeave.time = 6;
        e.u.enterLeave.state = 0x0102;
        e.u.enterLeave.mode = NotifyGrab;
        e.u.enterLeave.flags = ELFlagFocus | ELFlagSameScreen;
        Bytes want(kMsb);
        want.u8(LeaveNotify).u8(NotifyInferior).u16(5).u32(6).pad(20).u16(0x0102);
        want.u8(NotifyGrab).u8(ELFlagFocus | ELFlagSameScreen);
        EXPECT_EQ(SwapEvent(LeaveNotify, e), want.get());
    }
    {
        // Unnamed bytes keep what the destination held.
        xEvent e{};
        e.u.u.type = Expose;
        e.u.u.sequenceNumber = 1;
        e.u.expose.window = 0x400001;
        e.u.expose.x = 1;
        e.u.expose.y = 2;
        e.u.expose.width = 3;
        e.u.expose.height = 4;
        e.u.expose.count = 5;
        Bytes want(kMsb);
        want.u8(Expose).u8(0xEE).u16(1).u32(0x400001).u16(1).u16(2).u16(3).u16(4).u16(5);
        auto w = want.get();
        w.resize(32, 0xEE);
        EXPECT_EQ(SwapEvent(Expose, e, 0xEE), w);
    }
    {
        xEvent e{};
        e.u.u.type = ConfigureRequest;
        e.u.u.detail = Below;  // the stack mode
        e.u.configureRequest.parent = 1;
        e.u.configureRequest.window = 2;
        e.u.configureRequest.sibling = 3;
        e.u.configureRequest.x = -4;
        e.u.configureRequest.y = 5;
        e.u.configureRequest.width = 6;
        e.u.configureRequest.height = 7;
        e.u.configureRequest.borderWidth = 8;
        e.u.configureRequest.valueMask = 0x7F;
        Bytes want(kMsb);
        want.u8(ConfigureRequest).u8(Below).u16(0).u32(1).u32(2).u32(3).u16((uint16_t)-4);
        want.u16(5).u16(6).u16(7).u16(8).u16(0x7F).pad(4);
        EXPECT_EQ(SwapEvent(ConfigureRequest, e), want.get());
    }
    {
        xEvent e{};
        e.u.u.type = SelectionRequest;
        e.u.u.sequenceNumber = 2;
        e.u.selectionRequest.time = 10;
        e.u.selectionRequest.owner = 11;
        e.u.selectionRequest.requestor = 12;
        e.u.selectionRequest.selection = 13;
        e.u.selectionRequest.target = 14;
        e.u.selectionRequest.property = 15;
        Bytes want(kMsb);
        want.u8(SelectionRequest).u8(0).u16(2);
        for (uint32_t v = 10; v <= 15; v++)
            want.u32(v);
        want.pad(4);
        EXPECT_EQ(SwapEvent(SelectionRequest, e), want.get());
    }
    {
        xError e{};
        e.type = X_Error;
        e.errorCode = BadWindow;
        e.sequenceNumber = 0x0A0B;
        e.resourceID = 0x00400001;
        e.minorCode = 0x0102;
        e.majorCode = X_MapWindow;
        Bytes want(kMsb);
        want.u8(X_Error).u8(BadWindow).u16(0x0A0B).u32(0x00400001).u16(0x0102).u8(X_MapWindow);
        want.pad(21);
        xEvent ev;
        memcpy(&ev, &e, sizeof(ev));
        EXPECT_EQ(SwapEvent(X_Error, ev), want.get());
    }
    {
        // KeymapNotify has no sequence number: all 32 bytes as they are.
        xEvent e;
        auto *p = reinterpret_cast<uint8_t *>(&e);
        for (int i = 0; i < 32; i++)
            p[i] = (uint8_t)(i * 9 + 1);
        p[0] = KeymapNotify;
        std::vector<uint8_t> want(p, p + 32);
        EXPECT_EQ(SwapEvent(KeymapNotify, e), want);
    }
}

TEST(EventSwappers, ClientMessageDataFollowsTheFormat)
{
    xEvent e{};
    e.u.u.type = ClientMessage;
    e.u.u.sequenceNumber = 3;
    e.u.clientMessage.window = 0x400001;
    e.u.clientMessage.u.b.type = 0x45;
    for (int i = 0; i < 20; i++)
        e.u.clientMessage.u.b.bytes[i] = (INT8)(i + 1);
    for (unsigned format : {8u, 16u, 32u, 0u, 24u}) {
        e.u.u.detail = (BYTE)format;
        Bytes want(kMsb);
        want.u8(ClientMessage).u8(format).u16(3).u32(0x400001).u32(0x45);
        std::vector<uint8_t> data(20);
        for (int i = 0; i < 20; i++) {
            int src = format == 16 ? i ^ 1 : format == 32 ? (i & ~3) + 3 - (i & 3) : i;
            data[i] = (format == 8 || format == 16 || format == 32) ? (uint8_t)(src + 1) : 0xEE;
        }
        want.raw(data.data(), 20);
        EXPECT_EQ(SwapEvent(ClientMessage, e, 0xEE), want.get()) << format;
    }
}

// ---- connection set-up --------------------------------------------------------------------

TEST(ConnectionSwap, ClientPrefixAndSetupPrefix)
{
    Bytes in(kMsb);
    in.u8('B').u8(0).u16(11).u16(0).u16(18).u16(16).u16(0);
    xConnClientPrefix prefix;
    memcpy(&prefix, in.get().data(), sizeof(prefix));
    SwapConnClientPrefix(&prefix);
    EXPECT_EQ(prefix.byteOrder, 'B');
    EXPECT_EQ(prefix.majorVersion, 11);
    EXPECT_EQ(prefix.minorVersion, 0);
    EXPECT_EQ(prefix.nbytesAuthProto, 18);
    EXPECT_EQ(prefix.nbytesAuthString, 16);

    xConnSetupPrefix refusal = {xFalse, 25, 11, 0, 7};
    WireClient wc(true);
    WriteSConnSetupPrefix(wc.client(), &refusal);
    EXPECT_EQ(wc.Received(), Bytes(kMsb).u8(xFalse).u8(25).u16(11).u16(0).u16(7).get());
    EXPECT_EQ(refusal.length, 7);  // the caller's copy is unchanged
}

TEST(ConnectionSwap, SetupBlockWithScreensDepthsAndVisuals)
{
    // A block in the server's order; padding filled with 0xAA that the
    // swapped copy must not carry.
    const char vendor[] = "Tarn";
    Bytes b(!kMsb);
    b.u32(11501000).u32(0x00200000).u32(0x001FFFFF).u32(256).u16(4).u16(65535);
    b.u8(1).u8(2).u8(LSBFirst).u8(MSBFirst).u8(32).u8(32).u8(8).u8(255).u32(0xAAAAAAAA);
    b.raw(vendor, 4);
    b.u8(1).u8(1).u8(32).pad(5).u8(24).u8(32).u8(32).pad(5);
    // One root with two depths: depth 24 with two visuals, depth 1 with none.
    b.u32(0x3A).u32(0x20).u32(0xFFFFFF).u32(0).u32(0x00FA8000);
    b.u16(1280).u16(1024).u16(338).u16(270).u16(1).u16(1).u32(0x21);
    b.u8(NotUseful).u8(xFalse).u8(24).u8(2);
    b.u8(24).u8(0xAA).u16(2).u32(0xAAAAAAAA);
    b.u32(0x21).u8(TrueColor).u8(8).u16(256).u32(0xFF0000).u32(0xFF00).u32(0xFF).u32(0xAAAAAAAA);
    b.u32(0x22).u8(DirectColor).u8(8).u16(256).u32(0xFF0000).u32(0xFF00).u32(0xFF).u32(0xAAAAAAAA);
    b.u8(1).u8(0xAA).u16(0).u32(0xAAAAAAAA);
    auto block = b.get();
    ASSERT_EQ(block.size(), 32u + 4 + 16 + 40 + 8 + 48 + 8);

    Bytes want(kMsb);
    want.u32(11501000).u32(0x00200000).u32(0x001FFFFF).u32(256).u16(4).u16(65535);
    want.u8(1).u8(2).u8(LSBFirst).u8(MSBFirst).u8(32).u8(32).u8(8).u8(255).u32(0);
    want.raw(vendor, 4);
    want.u8(1).u8(1).u8(32).pad(5).u8(24).u8(32).u8(32).pad(5);
    want.u32(0x3A).u32(0x20).u32(0xFFFFFF).u32(0).u32(0x00FA8000);
    want.u16(1280).u16(1024).u16(338).u16(270).u16(1).u16(1).u32(0x21);
    want.u8(NotUseful).u8(xFalse).u8(24).u8(2);
    want.u8(24).u8(0).u16(2).u32(0);
    want.u32(0x21).u8(TrueColor).u8(8).u16(256).u32(0xFF0000).u32(0xFF00).u32(0xFF).u32(0);
    want.u32(0x22).u8(DirectColor).u8(8).u16(256).u32(0xFF0000).u32(0xFF00).u32(0xFF).u32(0);
    want.u8(1).u8(0).u16(0).u32(0);

    WireClient wc(true);
    WriteSConnectionInfo(wc.client(), block.size(), reinterpret_cast<const char *>(block.data()));
    EXPECT_EQ(wc.Received(), want.get());
    EXPECT_EQ(wc.client()->noClientException, 0);

    // A block whose counts claim more than its size: the copy stops there.
    auto truncated = block;
    truncated[offsetof(xConnSetup, numRoots)] = 200;
    std::vector<char> out(truncated.size());
    SwapConnSetupInfo(reinterpret_cast<const char *>(truncated.data()), out.data(), out.size());
    EXPECT_EQ(memcmp(out.data() + 32, want.get().data() + 32, out.size() - 32), 0);
}

}  // namespace
