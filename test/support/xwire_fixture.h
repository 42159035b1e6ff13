// Raw-socket fixture for extension tests: a server, one XWire connection
// in the byte order of the test parameter ('l' or 'B'), the extension's
// codes from QueryExtension, and a teardown that fails on any sanitizer
// report in the server's output.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "server.h"
#include "xwire.h"

namespace tarn::test {

// An extension's codes from QueryExtension; major 0 when it is absent.
struct XWireExt {
    uint8_t major = 0, firstError = 0, firstEvent = 0;
};

inline XWireExt QueryExtension(XWire &w, const std::string &name)
{
    uint16_t seq = w.request(98).u16((uint16_t)name.size()).u16(0).text(name).send();
    auto p = w.answer(seq);
    if (!p || !p->isReply() || !p->u8(8))
        return {};
    return {p->u8(9), p->u8(11), p->u8(10)};
}

// The subclass starts server_ and opens w_ in its SetUp.
class XWireFixture : public ::testing::TestWithParam<char> {
  protected:
    void TearDown() override
    {
        w_.close();
        ASSERT_TRUE(server_.stop());
        EXPECT_EQ(server_.stderrText().find("Sanitizer"), std::string::npos)
            << server_.stderrText();
        EXPECT_EQ(server_.stderrText().find("runtime error"), std::string::npos)
            << server_.stderrText();
    }

    // Still served: a round trip gets its reply.
    bool Alive()
    {
        uint16_t seq = w_.request(43).send();
        auto p = w_.answer(seq);
        return p && p->isReply();
    }

    TarnServer server_;
    XWire w_;
};

}  // namespace tarn::test
