// The GLX decode tables: every GLX request and GLX-level vendor code finds
// its decoders in both columns, and nothing else does.
#include <gtest/gtest.h>

#include <set>

#include "glxserver.h"
#include "indirect_table.h"

namespace {

__GLXdispatchAnyProcPtr Fn(int (*f)(__GLXclientState *, GLbyte *))
{
    return reinterpret_cast<__GLXdispatchAnyProcPtr>(f);
}

TEST(GlxDecodeTableTest, GlxRequestsFindTheirDecoders)
{
    const struct {
        int opcode;
        int (*native)(__GLXclientState *, GLbyte *);
        int (*swapped)(__GLXclientState *, GLbyte *);
    } cases[] = {
        {1, __glXDisp_Render, __glXDispSwap_Render},
        {2, __glXDisp_RenderLarge, __glXDispSwap_RenderLarge},
        {7, __glXDisp_QueryVersion, __glXDispSwap_QueryVersion},
        {12, __glXDisp_UseXFont, __glXDispSwap_UseXFont},
        {16, __glXDisp_VendorPrivate, __glXDispSwap_VendorPrivate},
        {17, __glXDisp_VendorPrivateWithReply, __glXDispSwap_VendorPrivateWithReply},
        {19, __glXDisp_QueryServerString, __glXDispSwap_QueryServerString},
        {32, __glXDisp_DestroyWindow, __glXDispSwap_DestroyWindow},
        {33, __glXDisp_SetClientInfoARB, __glXDispSwap_SetClientInfoARB},
        // No byte-swapped form.
        {34, __glXDisp_CreateContextAttribsARB, nullptr},
        {35, __glXDisp_SetClientInfo2ARB, __glXDispSwap_SetClientInfo2ARB},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.opcode);
        EXPECT_EQ(__glXGetProtocolDecodeFunction(&Single_dispatch_info, c.opcode, 0), Fn(c.native));
        EXPECT_EQ(__glXGetProtocolDecodeFunction(&Single_dispatch_info, c.opcode, 1),
                  c.swapped ? Fn(c.swapped) : nullptr);
    }
    std::set<__GLXdispatchAnyProcPtr> seen;
    for (int op = 1; op <= 35; op++) {
        auto f = __glXGetProtocolDecodeFunction(&Single_dispatch_info, op, 0);
        ASSERT_NE(f, nullptr) << op;
        EXPECT_TRUE(seen.insert(f).second) << op;
    }
    // Outside the GLX requests and single commands, and past the 8 bits.
    for (int op : {0, 36, 100, 167, 255, 256, 0x10000, -1})
        for (int col : {0, 1})
            EXPECT_EQ(__glXGetProtocolDecodeFunction(&Single_dispatch_info, op, col), nullptr) << op;
    __GLXrenderSizeData data;
    EXPECT_EQ(__glXGetProtocolSizeData(&Single_dispatch_info, 1, &data), -1);
}

TEST(GlxDecodeTableTest, VendorCodesFindTheirDecoders)
{
    const struct {
        int code;
        int (*native)(__GLXclientState *, GLbyte *);
        int (*swapped)(__GLXclientState *, GLbyte *);
    } cases[] = {
        {1024, __glXDisp_QueryContextInfoEXT, __glXDispSwap_QueryContextInfoEXT},
        {1330, __glXDisp_BindTexImageEXT, __glXDispSwap_BindTexImageEXT},
        {1331, __glXDisp_ReleaseTexImageEXT, __glXDispSwap_ReleaseTexImageEXT},
        {5154, __glXDisp_CopySubBufferMESA, __glXDispSwap_CopySubBufferMESA},
        {65536, __glXDisp_SwapIntervalSGI, __glXDispSwap_SwapIntervalSGI},
        {65537, __glXDisp_MakeCurrentReadSGI, __glXDispSwap_MakeCurrentReadSGI},
        {65540, __glXDisp_GetFBConfigsSGIX, __glXDispSwap_GetFBConfigsSGIX},
        {65546, __glXDisp_GetDrawableAttributesSGIX, __glXDispSwap_GetDrawableAttributesSGIX},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(__glXGetProtocolDecodeFunction(&VendorPriv_dispatch_info, c.code, 0), Fn(c.native));
        EXPECT_EQ(__glXGetProtocolDecodeFunction(&VendorPriv_dispatch_info, c.code, 1), Fn(c.swapped));
    }
    // Neighbours of the codes, the gaps in the SGIX run, and past 17 bits.
    for (int code : {0, 1023, 1025, 1329, 1332, 5153, 5155, 65535, 65538, 65539, 65547, 131071,
                     131072, 1 << 30})
        EXPECT_EQ(__glXGetProtocolDecodeFunction(&VendorPriv_dispatch_info, code, 0), nullptr)
            << code;
}

// Every rendering command has both decoders and its size data; nothing
// past the 13 bits has either.
TEST(GlxDecodeTableTest, RenderingCommandsHaveBothDecodersAndASize)
{
    int commands = 0;
    for (int op = 0; op < (1 << 13) + 2; op++) {
        auto native = __glXGetProtocolDecodeFunction(&Render_dispatch_info, op, 0);
        auto swapped = __glXGetProtocolDecodeFunction(&Render_dispatch_info, op, 1);
        __GLXrenderSizeData data{};
        bool sized = __glXGetProtocolSizeData(&Render_dispatch_info, op, &data) == 0;
        EXPECT_EQ(native != nullptr, swapped != nullptr) << op;
        EXPECT_EQ(native != nullptr, sized) << op;
        if (sized) {
            EXPECT_GE(data.bytes, 4) << op;
            commands++;
        }
    }
    EXPECT_GT(commands, 0);
    EXPECT_EQ(__glXGetProtocolSizeData(&Render_dispatch_info, 1 << 13, nullptr), -1);
    // Begin: 8 bytes, nothing variable; Lightfv: 12 bytes and a size rule.
    __GLXrenderSizeData begin{}, lightfv{};
    ASSERT_EQ(__glXGetProtocolSizeData(&Render_dispatch_info, 4, &begin), 0);
    EXPECT_EQ(begin.bytes, 8);
    EXPECT_EQ(begin.varsize, nullptr);
    ASSERT_EQ(__glXGetProtocolSizeData(&Render_dispatch_info, 87, &lightfv), 0);
    EXPECT_EQ(lightfv.bytes, 12);
    EXPECT_NE(lightfv.varsize, nullptr);
}

}  // namespace
