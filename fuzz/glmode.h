// tarn-fuzz --gl: the GL-aware mode of the fuzzer (glmode.cpp).
#pragma once

namespace tarn::fuzz {

// Runs the GL mode with the options after "--gl"; the process's exit status
// (0: no finding, 1: a finding, 2: bad options or no GLX).
int GlModeMain(int argc, char **argv);

}  // namespace tarn::fuzz
