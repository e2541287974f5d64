#pragma once

#include <QByteArray>
#include <QStringList>

struct CommandRun
{
    bool started = false;
    int exitCode = -1; // -1 when the command did not exit normally
    double seconds = 0;
    qint64 outputLines = 0;
    qint64 peakKiB = 0; // the command's peak resident memory
    QByteArray output; // only when asked to keep it
};

// Runs a command with LC_ALL=C.UTF-8 and its input from /dev/null, reading all it writes to
// standard output through a pipe. The time runs from the start of the command to its exit.
CommandRun runCommand(const QStringList &arguments, bool keepOutput = false);

// The same with standard output written to outputFile, as a shell's '>' does; outputLines is
// then not counted.
CommandRun runCommandToFile(const QStringList &arguments, const QString &outputFile);

// The fastest of three runs; the first one that fails ends the series.
CommandRun bestOfThree(const QStringList &arguments, bool keepOutput = false);

// Reads the whole file once, so that every timed pass finds it in the page cache.
bool warmPageCache(const QString &fileName);
