// Helpers for the device-layer tests: a mutable argument vector, a saved
// and restored copy of the device layer's settings, and a forked child for
// paths that end the process.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "child.h"
#include "extinit.h"
#include "hw/tarn/tarn.h"

namespace hwtest {

// argv with the program name in front and a null after the last word.
class Argv {
  public:
    explicit Argv(const std::vector<std::string> &words)
    {
        words_.push_back("Tarn");
        words_.insert(words_.end(), words.begin(), words.end());
        for (auto &w : words_)
            ptrs_.push_back(w.data());
        ptrs_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(words_.size()); }
    char **argv() { return ptrs_.data(); }

  private:
    std::vector<std::string> words_;
    std::vector<char *> ptrs_;
};

// The device layer's settings as they were, put back on destruction; the
// screen array grown meanwhile is freed.
class SavedSettings {
  public:
    SavedSettings()
        : template_(defaultScreenInfo), screens_(tarnScreens), numScreens_(tarnNumScreens),
          memtype_(fbmemtype), dir_(pfbdir), render_(Render), lastScreen_(lastScreen),
          firstTime_(firstTime), noComposite_(noCompositeExtension)
    {
        for (int d = 0; d <= 32; d++)
            depths_[d] = tarnPixmapDepths[d];
        tarnScreens = nullptr;
        tarnNumScreens = 0;
        lastScreen = -1;
        firstTime = TRUE;
    }
    ~SavedSettings()
    {
        if (ownScreens_ && tarnScreens != screens_ && tarnScreens != &defaultScreenInfo)
            free(tarnScreens);
        defaultScreenInfo = template_;
        tarnScreens = screens_;
        tarnNumScreens = numScreens_;
        fbmemtype = memtype_;
        pfbdir = dir_;
        Render = render_;
        lastScreen = lastScreen_;
        firstTime = firstTime_;
        noCompositeExtension = noComposite_;
        for (int d = 0; d <= 32; d++)
            tarnPixmapDepths[d] = depths_[d];
    }

    // Points the device layer at screen records the test owns.
    void borrowScreens(tarnScreenInfoPtr screens, int n)
    {
        tarnScreens = screens;
        tarnNumScreens = n;
        ownScreens_ = false;
    }

  private:
    bool ownScreens_ = true;
    tarnScreenInfo template_;
    tarnScreenInfoPtr screens_;
    int numScreens_;
    tarnFbMemType memtype_;
    const char *dir_;
    Bool render_;
    int lastScreen_;
    Bool firstTime_;
    Bool noComposite_;
    Bool depths_[33];
};

// Offers every word of args to ddxProcessArgument as the command-line
// parser does, skipping what it consumes; returns the words it consumed at
// each position it took.
inline std::vector<int> parseAll(Argv &args)
{
    std::vector<int> taken;
    for (int i = 1; i < args.argc(); i++) {
        int n = ddxProcessArgument(args.argc(), args.argv(), i);
        if (n > 0) {
            taken.push_back(n);
            i += n - 1;
        }
    }
    return taken;
}

using tarn::test::ChildResult;
using tarn::test::runInChild;

}  // namespace hwtest
