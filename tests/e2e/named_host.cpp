// SPDX-License-Identifier: MIT
// named_host NAME COMMAND [ARG...]: runs COMMAND in a UTS namespace of its
// own whose host name is the bytes of NAME, line feeds and all, which the
// kernel takes and hostname(1) refuses.
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <unistd.h>

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fputs("usage: named_host NAME COMMAND [ARG...]\n", stderr);
        return 2;
    }
    if (unshare(CLONE_NEWUTS) != 0 || sethostname(argv[1], std::strlen(argv[1])) != 0) {
        std::perror("named_host");
        return 1;
    }
    execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    return 127;
}
