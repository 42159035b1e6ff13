// The software cursor across screens and generations: a pointer left on a
// screen other than the first when the server resets takes its cursor off
// that screen before the screen closes, under the sanitizers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <X11/X.h>

#include "../Xext/wire_ext.h"
#include "server.h"

namespace tarn::test {
namespace {

TEST(SoftwareCursorScreens, ResetWithThePointerOnTheSecondScreen)
{
    TarnServer server;
    ASSERT_TRUE(
        server.startWithDisplayfd({"-screen", "0", "320x200x24", "-screen", "1", "160x100x8"}));
    for (int generation = 0; generation < 2; generation++) {
        SCOPED_TRACE(generation);
        std::unique_ptr<ExtWire> w;
        // The next generation accepts clients once its reset is done.
        ASSERT_TRUE(server.waitUntil([&] {
            w = std::make_unique<ExtWire>(server.display(), generation == 1);
            return w->ok();
        })) << server.stderrText();
        RawClient probe(server.display());
        auto setup = probe.setUp('l');
        ASSERT_TRUE(setup && setup->success && setup->roots.size() == 2);
        // A client's cursor (None on the root: the default) lets cursors show.
        ASSERT_TRUE(w->send(w->writer()
                                .u8(2)
                                .u8(0)
                                .u16(4)
                                .u32(setup->roots[1].window)
                                .u32(CWCursor)
                                .u32(0)
                                .take()));
        // WarpPointer onto the second root; the last client leaving resets.
        ASSERT_TRUE(w->send(w->writer()
                                .u8(41)
                                .u8(0)
                                .u16(6)
                                .u32(0)
                                .u32(setup->roots[1].window)
                                .u32(0)
                                .u32(0)
                                .u16(10)
                                .u16(10)
                                .take()));
        ASSERT_TRUE(w->roundTrip());
    }
    ASSERT_TRUE(server.stop());
    EXPECT_EQ(server.stderrText().find("Sanitizer"), std::string::npos) << server.stderrText();
}

}  // namespace
}  // namespace tarn::test
