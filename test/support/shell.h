// Running a shell command line from a test.
#pragma once

#include <cstdio>
#include <string>

namespace tarn::test {

// What a shell command line writes to its standard output ("" when it
// cannot be started); its wait status goes to *status when given (left as
// it was when the command cannot be started).
inline std::string CommandOutput(const std::string &cmd, int *status = nullptr)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int st = pclose(p);
    if (status)
        *status = st;
    return out;
}

}  // namespace tarn::test
