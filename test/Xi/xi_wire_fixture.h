// What the raw-client tests of the input extension share: a server of
// their own per test, checked for sanitizer reports when it stops, the
// extension's opcode and bases, and the next reply or error of a raw client.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../Xext/wire_ext.h"
#include "server.h"

namespace tarn::test {

// Parameterised by the raw client's byte order (true: MSB first).
class XIWireFixture : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { ASSERT_TRUE(server_.startWithDisplayfd()); }
    void TearDown() override
    {
        ASSERT_TRUE(server_.stop());
        EXPECT_EQ(server_.stderrText().find("Sanitizer"), std::string::npos)
            << server_.stderrText();
        EXPECT_EQ(server_.stderrText().find("runtime error"), std::string::npos);
    }

    // QueryExtension's answer for the input extension: opcode, first event
    // and first error (all 0 when it is not there).
    struct Ext {
        uint8_t op = 0, event = 0, error = 0;
    };
    static Ext Query(ExtWire &w)
    {
        Ext e;
        e.op = w.queryExtension("XInputExtension", &e.event, &e.error);
        return e;
    }

    // The next reply or error, events skipped.
    static std::optional<Packet> NextAnswer(ExtWire &w)
    {
        for (;;) {
            auto p = w.read();
            if (!p || p->type == 0 || p->type == 1)
                return p;
        }
    }

    TarnServer server_;
};

}  // namespace tarn::test
