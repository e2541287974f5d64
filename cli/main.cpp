#include "commandline.h"
#include "filenames.h"
#include "input.h"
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

#ifdef Q_OS_WIN
#include <qt_windows.h>

#include <io.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN

// The same on Windows, where a process may start without a handle for a stream. Every stream is
// binary: the C runtime would end the input at a byte 0x1A, drop CR and write LF as CR LF.
bool reserveIfClosed(int fd)
{
    const intptr_t handle = _get_osfhandle(fd);
    const bool closed = handle == -1 || handle == -2;
    if (closed) {
        const int opened = _wopen(L"NUL", fd == StandardInput ? _O_RDONLY : _O_WRONLY);
        if (opened >= 0 && opened != fd) {
            _dup2(opened, fd);
            _close(opened);
        }
    }
    _setmode(fd, _O_BINARY);
    return closed;
}

// The arguments as Windows has them, in UTF-16: the argv of main() is in the ANSI code page,
// which lacks most characters of most names.
QStringList commandLineArguments()
{
    QStringList arguments;
    int count = 0;
    wchar_t **const wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; wide && i < count; ++i)
        arguments.append(QString::fromWCharArray(wide[i]));
    LocalFree(wide);
    return arguments;
}

// The progress line rewrites itself with a VT escape.
void enableEscapes(int fd)
{
    const auto console = HANDLE(_get_osfhandle(fd));
    DWORD mode = 0;
    if (GetConsoleMode(console, &mode))
        SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

#else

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

#endif

// Ready before it is needed: where memory has run out, the translators are gone.
QByteArray outOfMemoryMessage = "vrxnum: out of memory\n";

int closedStream(const QString &message)
{
    LocalText::printError(message);
    return 1;
}

// The tool's texts are English, with a Chinese translation, which a Chinese locale gets along with
// Qt's own.
void installTranslators(QTranslator &tool, QTranslator &qt)
{
    if (QLocale().language() != QLocale::Chinese)
        return;
    if (tool.load(QStringLiteral(":/i18n/vrxnum-cli_zh_CN.qm")))
        QCoreApplication::installTranslator(&tool);
    if (qt.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qt);
}

int run(int argc, char *argv[])
{
    const bool noInput = reserveIfClosed(StandardInput);
    const bool noOutput = reserveIfClosed(StandardOutput);
    reserveIfClosed(StandardError);
#ifdef Q_OS_WIN
    enableEscapes(StandardError);
#endif

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vrxnum"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VRXNUM_VERSION));
    QTranslator toolTranslator;
    QTranslator qtTranslator;
    installTranslators(toolTranslator, qtTranslator);
    outOfMemoryMessage = LocalText::encode(
            QStringLiteral("vrxnum: %1\n")
                    .arg(QCoreApplication::translate("vrxnum", "out of memory")));

#ifdef Q_OS_WIN
    const QStringList arguments = commandLineArguments();
#else
    // Not QCoreApplication::arguments(): it makes U+FFFD of bytes that are no UTF-8, so that two
    // file names could become one.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(FileNames::fromArgument(argv[i]));
#endif
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    const bool writesStandardOutput
            = parsed.status != ParsedCommandLine::Run || parsed.job.output.isEmpty();
    if (noOutput && writesStandardOutput && parsed.status != ParsedCommandLine::UsageError)
        return closedStream(QCoreApplication::translate("vrxnum", "write error: %1")
                                    .arg(LocalText::errorText(EBADF)));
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
                             LocalText::errorText(EBADF)));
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
