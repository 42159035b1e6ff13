// Raw-client fixture for an extension's wire tests: a server of its own
// per test and one ExtWire client in the byte order of the parameter (true:
// MSB first) that has found the extension; the teardown fails on any
// sanitizer report in the server's output.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "server.h"
#include "wire_ext.h"

namespace tarn::test {

class ExtWireFixture : public ::testing::TestWithParam<bool> {
  protected:
    // Starts the server, connects and finds the extension: its major
    // opcode, first event and first error in major_, event_ and error_.
    void Start(const std::string &name)
    {
        ASSERT_TRUE(server_.startWithDisplayfd());
        w_ = std::make_unique<ExtWire>(server_.display(), GetParam());
        ASSERT_TRUE(w_->ok());
        major_ = w_->queryExtension(name, &event_, &error_);
        ASSERT_NE(major_, 0);
    }
    void TearDown() override
    {
        w_.reset();
        server_.stop();
        std::string err = server_.stderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }
    WireWriter W() { return w_->writer(); }

    TarnServer server_;
    std::unique_ptr<ExtWire> w_;
    uint8_t major_ = 0, event_ = 0, error_ = 0;
};

}  // namespace tarn::test
