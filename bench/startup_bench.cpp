// Whole-process start-up: `Tarn -pogo` (initialise once, then exit) on the
// default depth-8 screen and on a depth-24 screen, with and without GLX (which
// loads the software rasterizer). Run on the optimised build; the default
// screen without GLX is meant to take no longer than the depth-24 one.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char **environ;

namespace {

void RunPogo(benchmark::State &state, std::vector<std::string> extra)
{
    // A display number no test or user is likely to hold; -pogo never
    // listens long.
    std::vector<std::string> args = {TARN_BINARY, ":187", "-pogo", "-nolisten", "tcp"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawn(&pid, TARN_BINARY, &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start the server");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the server did not start cleanly");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

void BM_DefaultScreenWithoutGLX(benchmark::State &state) { RunPogo(state, {"-extension", "GLX"}); }
void BM_Depth24ScreenWithoutGLX(benchmark::State &state)
{
    RunPogo(state, {"-screen", "0", "1280x1024x24", "-extension", "GLX"});
}
void BM_DefaultScreen(benchmark::State &state) { RunPogo(state, {}); }

}  // namespace

BENCHMARK(BM_DefaultScreenWithoutGLX)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Depth24ScreenWithoutGLX)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DefaultScreen)->Unit(benchmark::kMillisecond)->UseRealTime();
