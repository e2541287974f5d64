#include "commandline.h"
#include "filenames.h"
#include "pipeline.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A standard stream the tool was started without gets /dev/null in its place: the next file
// opened (Qt's own event descriptor among them) would otherwise take its number and pass for it.
bool reserveIfClosed(int fd)
{
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
        return false;
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
    }
    return true;
}

int closedStream(const char *what)
{
    std::fprintf(stderr, "vrxnum: %s: %s\n", what, std::strerror(EBADF));
    return 1;
}

int run(int argc, char *argv[])
{
    const bool noInput = reserveIfClosed(STDIN_FILENO);
    const bool noOutput = reserveIfClosed(STDOUT_FILENO);
    reserveIfClosed(STDERR_FILENO);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vrxnum"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VRXNUM_VERSION));

    // Not QCoreApplication::arguments(): it makes U+FFFD of bytes that are no UTF-8, so that two
    // file names could become one.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(FileNames::fromArgument(argv[i]));
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    const bool writesStandardOutput
            = parsed.status != ParsedCommandLine::Run || parsed.job.output.isEmpty();
    if (noOutput && writesStandardOutput && parsed.status != ParsedCommandLine::UsageError)
        return closedStream("write error");
    switch (parsed.status) {
    case ParsedCommandLine::Help:
        std::fputs(helpText().toLocal8Bit().constData(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case ParsedCommandLine::Version:
        std::printf("vrxnum %s\n", VRXNUM_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case ParsedCommandLine::UsageError:
        std::fprintf(stderr, "vrxnum: %s\nTry 'vrxnum --help' for more information.\n",
                     parsed.error.toLocal8Bit().constData());
        return 2;
    case ParsedCommandLine::Run:
        break;
    }
    if (noInput && parsed.job.input.isEmpty())
        return closedStream("cannot read '(standard input)'");
    return runJob(parsed.job);
}

} // namespace

int main(int argc, char *argv[])
{
    // Where an allocation fails, whatever was built goes on the way here: a file being replaced
    // stays as it was.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fputs("vrxnum: out of memory\n", stderr);
        return 1;
    }
}
