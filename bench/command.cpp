#include "command.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

std::vector<char *> pointersTo(std::vector<QByteArray> &strings)
{
    std::vector<char *> pointers;
    pointers.reserve(strings.size() + 1);
    for (QByteArray &string : strings)
        pointers.push_back(string.data());
    pointers.push_back(nullptr);
    return pointers;
}

CommandRun spawn(const QStringList &arguments, bool keepOutput, const QString &outputFile)
{
    CommandRun run;
    std::vector<QByteArray> argumentBytes;
    for (const QString &argument : arguments)
        argumentBytes.push_back(QFile::encodeName(argument));
    std::vector<QByteArray> environmentBytes;
    for (char **variable = environ; *variable; ++variable) {
        if (qstrncmp(*variable, "LC_ALL=", 7) != 0)
            environmentBytes.emplace_back(*variable);
    }
    environmentBytes.emplace_back("LC_ALL=C.UTF-8");
    std::vector<char *> argv = pointersTo(argumentBytes);
    std::vector<char *> envp = pointersTo(environmentBytes);

    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return run;
    // A larger pipe lets the command write on while we count.
    fcntl(pipeEnds[1], F_SETPIPE_SZ, 1024 * 1024);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const QByteArray outputPath = QFile::encodeName(outputFile);
    if (outputFile.isEmpty()) {
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.constData(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }

    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int spawnError
            = posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawnError != 0) {
        close(pipeEnds[0]);
        return run;
    }
    run.started = true;

    std::vector<char> buffer(1024 * 1024);
    for (;;) {
        const ssize_t got = read(pipeEnds[0], buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        run.outputLines += std::count(buffer.data(), buffer.data() + got, '\n');
        if (keepOutput)
            run.output.append(buffer.data(), got);
    }
    close(pipeEnds[0]);

    int status = 0;
    struct rusage usage = {};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) { }
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKiB = usage.ru_maxrss;
    return run;
}

} // namespace

CommandRun runCommand(const QStringList &arguments, bool keepOutput)
{
    return spawn(arguments, keepOutput, QString());
}

CommandRun runCommandToFile(const QStringList &arguments, const QString &outputFile)
{
    return spawn(arguments, false, outputFile);
}

CommandRun bestOfThree(const QStringList &arguments, bool keepOutput)
{
    CommandRun best;
    for (int round = 0; round < 3; ++round) {
        CommandRun run = runCommand(arguments, keepOutput);
        if (!run.started || run.exitCode < 0)
            return run;
        if (round == 0 || run.seconds < best.seconds)
            best = std::move(run);
    }
    return best;
}

bool warmPageCache(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    QByteArray buffer(4 * 1024 * 1024, Qt::Uninitialized);
    qint64 got;
    while ((got = file.read(buffer.data(), buffer.size())) > 0) { }
    return got == 0;
}
