#include "addresslimit.h"

#ifdef Q_OS_UNIX
#include <cstdio>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int exitCodeUnderAddressLimit(qint64 headroom, const std::function<int()> &work)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        long pages = 0;
        if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        const rlim_t bytes = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + rlim_t(headroom);
        const rlimit limit { bytes, bytes };
        if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(4);
        // _exit: the parent's buffers and handlers are not the child's to flush or run.
        _exit(work());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
#endif
