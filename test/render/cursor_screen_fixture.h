// The cursor tests' screen: 64 x 32 at depth 24 over memory, its layers set
// up in the device layer's order (pictures, damage, then the software
// cursor), a root cursor and input started. The server generation is moved
// on for the test and put back after it.
#pragma once

#include "../input/input_fixture.h"
#include "fb/fbpict.h"
#include "miext/damage/damage.h"

namespace tarn::test {

class CursorScreenFixture : public InputFixture {
  protected:
    static bool CursorLayers(ScreenPtr s)
    {
        return fbPictureInit(s, nullptr, 0) && DamageSetup(s) && SetUpPointerLayer(s);
    }

    // afterInit sets up the screen's layers (CursorLayers and any more).
    void StartScreen(unsigned long generationBump, bool (*afterInit)(ScreenPtr) = CursorLayers)
    {
        ScreenFixture::SetUp();
        savedGeneration_ = serverGeneration;
        serverGeneration += generationBump;
        InitAtoms();
        FbScreenConfig c;
        c.width = 64;
        c.height = 32;
        c.depth = 24;
        c.whitePixel = 0xffffff;
        c.blackPixel = 0;
        c.afterInit = afterInit;
        ASSERT_GE(AddFbScreen(c), 0);
        rootCursor = MakeTestCursor();
        CreateResources();
        StartInput();
    }

    void TearDown() override
    {
        InputFixture::TearDown();
        serverGeneration = savedGeneration_;
    }

    unsigned long savedGeneration_ = 0;
};

}  // namespace tarn::test
