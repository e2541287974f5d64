#include "commandline.h"
#include "pipeline.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vrxnum"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VRXNUM_VERSION));

    const ParsedCommandLine parsed = parseCommandLine(QCoreApplication::arguments());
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
    return runJob(parsed.job);
}
