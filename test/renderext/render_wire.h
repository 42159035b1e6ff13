// Raw-socket fixture for RENDER: a server, a connection in the byte order
// of the test parameter, RENDER's opcode and error base, and helpers that
// build its requests.
#pragma once

#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/extensions/render.h>

#include <bit>
#include <string>
#include <utility>

#include "server.h"
#include "xwire.h"

namespace tarn::test {

class RenderWireFixture : public ::testing::TestWithParam<char> {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd(ServerArgs()));
        ASSERT_TRUE(w_.open(server_.display(), GetParam()));
        const std::string name = "RENDER";
        uint16_t seq = w_.request(98).u16((uint16_t)name.size()).u16(0).text(name).send();
        auto p = w_.answer(seq);
        ASSERT_TRUE(p && p->isReply() && p->u8(8));
        op_ = p->u8(9);
        errBase_ = p->u8(11);
    }
    void TearDown() override
    {
        w_.close();
        ASSERT_TRUE(server_.stop());
        EXPECT_EQ(server_.stderrText().find("Sanitizer"), std::string::npos)
            << server_.stderrText();
        EXPECT_EQ(server_.stderrText().find("runtime error"), std::string::npos)
            << server_.stderrText();
    }
    virtual std::vector<std::string> ServerArgs() { return {}; }

    bool Swapped() const { return w_.msb() != (std::endian::native == std::endian::big); }

    // Still served: a round trip gets its reply.
    bool Alive()
    {
        uint16_t seq = w_.request(43).send();
        auto p = w_.answer(seq);
        return p && p->isReply();
    }

    // QueryVersion's reply as (major, minor), or (-1, error code).
    std::pair<int64_t, int64_t> QueryVersion(uint32_t major, uint32_t minor)
    {
        uint16_t seq = w_.request(op_, 0).u32(major).u32(minor).send();
        auto p = w_.answer(seq);
        if (!p)
            return {-2, -2};
        if (p->isError())
            return {-1, p->errorCode()};
        return {p->u32(8), p->u32(12)};
    }

    TarnServer server_;
    XWire w_;
    uint8_t op_ = 0;
    uint8_t errBase_ = 0;
};

}  // namespace tarn::test
