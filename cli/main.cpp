#include "commandline.h"
#include "filenames.h"
#include "localtext.h"
#include "pipeline.h"

#include "process/numberingplan.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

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

// Ready before it is needed: where memory has run out, the translators are gone.
QByteArray outOfMemoryMessage = "vrxnum: out of memory\n";


int closedStream(const QString &message)
{
    LocalText::printError(message);
    return 1;
}

// The tool's own texts are English, with a Chinese translation; the engine's reasons are Chinese,
// with an English translation. A Chinese locale gets Chinese only, any other English only.
void installTranslators(QTranslator &tool, QTranslator &engine, QTranslator &qt)
{
    if (QLocale().language() == QLocale::Chinese) {
        if (tool.load(QStringLiteral(":/i18n/vrxnum-cli_zh_CN.qm")))
            QCoreApplication::installTranslator(&tool);
        if (qt.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(&qt);
    } else if (engine.load(QStringLiteral(":/i18n/vrxnum_en.qm"))) {
        QCoreApplication::installTranslator(&engine);
    }
}

int run(int argc, char *argv[])
{
    const bool noInput = reserveIfClosed(STDIN_FILENO);
    const bool noOutput = reserveIfClosed(STDOUT_FILENO);
    reserveIfClosed(STDERR_FILENO);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vrxnum"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VRXNUM_VERSION));
    QTranslator toolTranslator;
    QTranslator engineTranslator;
    QTranslator qtTranslator;
    installTranslators(toolTranslator, engineTranslator, qtTranslator);
    outOfMemoryMessage = LocalText::encode(
            QStringLiteral("vrxnum: %1\n")
                    .arg(QCoreApplication::translate("vrxnum", "out of memory")));

    // Not QCoreApplication::arguments(): it makes U+FFFD of bytes that are no UTF-8, so that two
    // file names could become one.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(FileNames::fromArgument(argv[i]));
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    const bool writesStandardOutput
            = parsed.status != ParsedCommandLine::Run || parsed.job.output.isEmpty();
    if (noOutput && writesStandardOutput && parsed.status != ParsedCommandLine::UsageError)
        return closedStream(QCoreApplication::translate("vrxnum", "write error: %1")
                                    .arg(qt_error_string(EBADF)));
    switch (parsed.status) {
    case ParsedCommandLine::Help:
        LocalText::print(stdout, helpText());
        return std::fflush(stdout) == 0 ? 0 : 1;
    case ParsedCommandLine::Version:
        std::printf("vrxnum %s\n", VRXNUM_VERSION);
        LocalText::print(stdout,
                         QCoreApplication::translate("vrxnum", "numbering plan: %1")
                                         .arg(NumberingPlan::dataVersion())
                                 + u'\n');
        return std::fflush(stdout) == 0 ? 0 : 1;
    case ParsedCommandLine::UsageError:
        LocalText::printError(parsed.error);
        LocalText::print(
                stderr,
                QCoreApplication::translate("vrxnum", "Try 'vrxnum --help' for more information.")
                        + u'\n');
        return 2;
    case ParsedCommandLine::Run:
        break;
    }
    if (noInput && parsed.job.inputs.contains(QByteArray()))
        return closedStream(
                QCoreApplication::translate("vrxnum", "cannot read %1: %2")
                        .arg(QCoreApplication::translate("vrxnum", "'(standard input)'"),
                             qt_error_string(EBADF)));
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
        std::fwrite(outOfMemoryMessage.constData(), 1, size_t(outOfMemoryMessage.size()), stderr);
        return 1;
    }
}
