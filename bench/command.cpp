#include "command.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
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

} // namespace

CommandRun runCommand(const QStringList &arguments, bool keepOutput)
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
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);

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
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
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
