// Measures how long the GUI thread goes without handling events while the form works: the worst
// gap between two ticks of a 1 ms timer, for every task on a long list and on one huge line.
// The form is shown with its list view, and the buttons are clicked and the dialogs answered as
// a user would, one task right after the other: every command follows a fresh import, and every
// import follows the command before it, whose old list may still be being freed. Each step of
// that sequence is a row of its own; the whole sequence is run several times, and a row gives
// the lowest and the highest worst gap of its step over those rounds. An idle form of the same
// run gives the timer's own jitter on this machine as the reference.
//
// The process's allocator is left as it is: the targets hold for any host. With --host-mallopt,
// glibc's fast bins are turned off first, as hosts used to be advised to, for comparison.
//
// Usage: bench_guistall [--host-mallopt] LIST [ROUNDS]
// Run with QT_QPA_PLATFORM=offscreen on a machine without a display.

#include "form/formnumprocess.h"
#include "support/modaldriver.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#ifdef __GLIBC__
#include <csignal>
#include <execinfo.h>
#include <malloc.h>
#include <pthread.h>
#endif

namespace {

// The worst gap of a step in every round: half a frame at 60 Hz.
constexpr double TargetMs = 8;
// How long the meter keeps running after a task has ended, for the view's delayed layout and
// the freeing of the old list.
constexpr int TailMs = 300;

qint64 monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
}

#ifdef __GLIBC__
// With VRXNUM_BENCH_TRACE=stacks: the GUI thread's stack, taken from another thread every
// millisecond while the GUI thread has not ticked for half the target, so that a stall shows
// what the GUI thread was doing, or waiting for, then. Frames in libraries without symbols are
// printed as offsets, for addr2line.
class StackSampler
{
public:
    StackSampler() : m_gui(pthread_self())
    {
        struct sigaction action = {};
        action.sa_handler = &StackSampler::take;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR2, &action, nullptr);
        // Loads the unwinder now: its first use allocates.
        void *frame = nullptr;
        backtrace(&frame, 1);
        m_thread = std::thread(&StackSampler::watch, this);
    }
    ~StackSampler()
    {
        m_quit = true;
        m_thread.join();
    }

    void ticked(qint64 now) { m_lastTick.store(now, std::memory_order_relaxed); }
    void clear()
    {
        const std::lock_guard lock(m_mutex);
        m_samples.clear();
    }
    // The samples of the gap that began at the tick at gapStart.
    void print(qint64 gapStart)
    {
        std::vector<Sample> samples;
        {
            const std::lock_guard lock(m_mutex);
            for (const Sample &sample : m_samples) {
                if (sample.gapStart == gapStart)
                    samples.push_back(sample);
            }
        }
        const size_t step = std::max<size_t>(1, samples.size() / 8);
        for (size_t i = 0; i < samples.size(); i += step) {
            const Sample &sample = samples[i];
            std::fprintf(stderr, "    at +%.1f ms of the gap:\n", (sample.at - gapStart) / 1e6);
            // The first two are the handler and the signal's return.
            const int skip = std::min<int>(2, int(sample.frames.size()));
            char **names = backtrace_symbols(sample.frames.data() + skip,
                                             int(sample.frames.size()) - skip);
            for (int f = 0; names && f < int(sample.frames.size()) - skip && f < 28; ++f)
                std::fprintf(stderr, "      %s\n", names[f]);
            std::free(names);
        }
    }

private:
    struct Sample
    {
        qint64 gapStart;
        qint64 at;
        std::vector<void *> frames;
    };

    static void take(int)
    {
        s_depth = backtrace(s_frames, MaxFrames);
        s_taken.store(true, std::memory_order_release);
    }

    void watch()
    {
        const qint64 threshold = qint64(TargetMs / 2 * 1e6);
        while (!m_quit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const qint64 last = m_lastTick.load(std::memory_order_relaxed);
            if (last == 0 || monotonicNs() - last < threshold)
                continue;
            s_taken.store(false);
            pthread_kill(m_gui, SIGUSR2);
            const qint64 asked = monotonicNs();
            while (!s_taken.load(std::memory_order_acquire) && monotonicNs() - asked < 50000000)
                std::this_thread::yield();
            if (!s_taken.load(std::memory_order_acquire))
                continue;
            // The tick may have come meanwhile: the sample is of the gap that was open when asked.
            if (m_lastTick.load(std::memory_order_relaxed) != last)
                continue;
            const std::lock_guard lock(m_mutex);
            m_samples.push_back({ last, asked, std::vector<void *>(s_frames, s_frames + s_depth) });
        }
    }

    static constexpr int MaxFrames = 64;
    static inline void *s_frames[MaxFrames];
    static inline int s_depth = 0;
    static inline std::atomic_bool s_taken = false;

    const pthread_t m_gui;
    std::atomic<qint64> m_lastTick = 0;
    std::atomic_bool m_quit = false;
    std::mutex m_mutex;
    std::vector<Sample> m_samples;
    std::thread m_thread;
};
#else
class StackSampler
{
public:
    void ticked(qint64) { }
    void clear() { }
    void print(qint64) { }
};
#endif

// The worst gap between two ticks while it runs.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, &StallMeter::tick);
        m_timer.start();
    }

    void start()
    {
        m_running = true;
        m_worst = 0;
        m_last = monotonicNs();
        m_start = m_last;
        m_worstAt = m_last;
        if (m_sampler)
            m_sampler->clear();
    }
    double stop()
    {
        tick();
        m_running = false;
        return m_worst / 1e6;
    }
    // When the worst gap began and when the meter stands now, in ms since start().
    double worstAt() const { return (m_worstAt - m_start) / 1e6; }
    double now() const { return (monotonicNs() - m_start) / 1e6; }
    // The tick that began the worst gap, in monotonicNs().
    qint64 worstStart() const { return m_worstAt; }
    void setSampler(StackSampler *sampler) { m_sampler = sampler; }

private:
    void tick()
    {
        const qint64 now = monotonicNs();
        if (m_running && now - m_last > m_worst) {
            m_worst = now - m_last;
            m_worstAt = m_last;
        }
        m_last = now;
        if (m_sampler)
            m_sampler->ticked(now);
    }

    QTimer m_timer;
    StackSampler *m_sampler = nullptr;
    qint64 m_last = 0;
    qint64 m_worst = 0;
    qint64 m_start = 0;
    qint64 m_worstAt = 0;
    bool m_running = false;
};

class Bench
{
public:
    explicit Bench(const QString &folder) : m_folder(folder)
    {
        if (qEnvironmentVariable("VRXNUM_BENCH_TRACE") == QLatin1String("stacks")) {
            m_sampler = std::make_unique<StackSampler>();
            m_meter.setSampler(m_sampler.get());
        }
        m_host.resize(900, 600);
        m_form = new FormNumProcess(&m_host);
        m_host.show();
        QObject::connect(&m_driver, &ModalDriver::dialogSeen, &m_driver,
                         [this](const SeenDialog &dialog) {
                             if (dialog.kind != QLatin1String("message"))
                                 return;
                             m_message = dialog.text;
                             if (m_endsWithMessage)
                                 m_ended = true;
                         });
    }

    // Runs one task: clicks the button, gives the dialogs their answers and measures from the
    // moment the worker has its task until the task's end has been shown.
    double run(const char *button, const QStringList &answers, bool endsWithMessage)
    {
        m_driver.clearAnswers();
        for (int i = 0; i < answers.size(); ++i) {
            // Measured from the answer to the last dialog on.
            ModalDriver::Step startMeter;
            if (i == answers.size() - 1)
                startMeter = [this](QWidget *) { m_meter.start(); };
            m_driver.answer(true, answers.at(i), startMeter);
        }
        m_message.clear();
        m_ended = false;
        m_endsWithMessage = endsWithMessage;
        m_sawBusyBar = false;
        if (answers.isEmpty())
            m_meter.start();
        QTimer::singleShot(0, m_form->findChild<QPushButton *>(QLatin1String(button)),
                           &QPushButton::click);
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (!endsWithMessage && !m_ended) {
                // An import has ended when the busy indicator has gone again.
                auto *bar = m_form->findChild<QProgressBar *>(QStringLiteral("progressBar"));
                m_sawBusyBar = m_sawBusyBar || bar->maximum() == 0;
                if (m_sawBusyBar && bar->maximum() != 0)
                    m_ended = true;
            }
            if (m_ended && !m_tail.isValid()) {
                m_tail.start();
                m_endedAt = m_meter.now();
            }
            if (m_tail.isValid() && m_tail.elapsed() >= TailMs)
                loop.quit();
        });
        check.start(1);
        loop.exec();
        m_tail.invalidate();
        const double worst = m_meter.stop();
        if (qEnvironmentVariableIsSet("VRXNUM_BENCH_TRACE"))
            std::fprintf(stderr, "  %s: worst %.1f ms from %.0f ms, ended at %.0f ms\n", button,
                         worst, m_meter.worstAt(), m_endedAt);
        if (m_sampler && worst > TargetMs)
            m_sampler->print(m_meter.worstStart());
        return worst;
    }

    double idle(int milliseconds)
    {
        m_meter.start();
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec();
        return m_meter.stop();
    }

    QString count() const
    {
        return m_form->findChild<QLabel *>(QStringLiteral("labelCount"))->text();
    }
    QString message() const { return m_message; }

private:
    QString m_folder;
    QWidget m_host;
    FormNumProcess *m_form = nullptr;
    std::unique_ptr<StackSampler> m_sampler;
    StallMeter m_meter;
    ModalDriver m_driver;
    QString m_message;
    QElapsedTimer m_tail;
    double m_endedAt = 0;
    bool m_ended = false;
    bool m_endsWithMessage = false;
    bool m_sawBusyBar = false;
};

struct Task
{
    const char *name;
    const char *button;
    QStringList answers;
};

bool writeHugeLine(const QString &fileName, int characters)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray piece("13812345678 tel 号码 ");
    QByteArray line;
    line.reserve(characters * 2);
    int written = 0;
    const int pieceCharacters = int(QString::fromUtf8(piece).size());
    while (written + pieceCharacters <= characters) {
        line += piece;
        written += pieceCharacters;
    }
    line += QByteArray(characters - written, 'x');
    line += "\r\nafter\r\n";
    return file.write(line) == line.size();
}

} // namespace

int main(int argc, char *argv[])
{
    // Before anything allocates, so before QApplication parses the arguments.
    const bool hostMallopt = argc > 1 && std::strcmp(argv[1], "--host-mallopt") == 0;
    if (hostMallopt) {
#ifdef __GLIBC__
        mallopt(M_MXFAST, 0);
#endif
        --argc;
        std::memmove(argv + 1, argv + 2, sizeof(char *) * size_t(argc));
    }
    QTemporaryDir work;
    // The remembered folders of this run stay in its own configuration.
    qputenv("XDG_CONFIG_HOME", work.filePath(QStringLiteral("config")).toLocal8Bit());
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2 || arguments.size() > 3) {
        std::fprintf(stderr, "usage: bench_guistall [--host-mallopt] LIST [ROUNDS]\n");
        return 2;
    }
    const QString list = QFileInfo(arguments.at(1)).absoluteFilePath();
    const int rounds = arguments.size() == 3 ? qMax(1, arguments.at(2).toInt()) : 3;
    const QString huge = work.filePath(QStringLiteral("huge-line.txt"));
    if (!QFileInfo(list).isReadable() || !writeHugeLine(huge, 10000000)) {
        std::fprintf(stderr, "cannot read %s or write %s\n", qPrintable(list), qPrintable(huge));
        return 1;
    }
    const QString exported = work.filePath(QStringLiteral("exported.txt"));

    const QList<Task> commands {
        { "ExtractNum", "pushButtonExtactNum", {} },
        { "ExtractEmail", "pushButtonEmail", {} },
        { "ExtractUrl", "pushButtonUrl", {} },
        { "AddPrefix", "pushButtonAddPrefix", { QStringLiteral("86") } },
        { "RemovePrefix", "pushButtonRemovePrefix", { QStringLiteral("3") } },
        { "AddSuffix", "pushButtonAddSuffix", { QStringLiteral(",ok") } },
        { "RemoveSuffix", "pushButtonRemoveSuffix", { QStringLiteral("3") } },
        { "RemoveBlankRow", "pushButtonRemoveBlankRow", {} },
        { "FindReplace",
          "pushButtonFindReplace",
          { QStringLiteral("138"), QStringLiteral("139") } },
        { "ExportFile", "pushButtonExport", { exported } },
    };

    Bench bench(work.path());
    struct Row
    {
        QString name;
        double best;
        double worst;
    };
    QList<Row> results;
    const auto record = [&](const QString &name, double worst) {
        for (Row &row : results) {
            if (row.name == name) {
                row.best = qMin(row.best, worst);
                row.worst = qMax(row.worst, worst);
                return;
            }
        }
        results.append({ name, worst, worst });
    };

    for (int round = 0; round < rounds; ++round) {
        record(QStringLiteral("idle form, 2 s"), bench.idle(2000));
        const QString only = qEnvironmentVariable("VRXNUM_BENCH_ONLY");
        QString previous = QStringLiteral("idle form");
        for (const Task &task : commands) {
            if (!only.isEmpty() && only != QLatin1String(task.name))
                continue;
            // Every command works on the whole list.
            record(QStringLiteral("import after %1").arg(previous),
                   bench.run("pushButtonImportFile", { list }, false));
            const QString lines = bench.count();
            QFile::remove(exported);
            record(QString::fromLatin1(task.name), bench.run(task.button, task.answers, true));
            std::fprintf(stderr, "round %d %-16s on %s: %s\n", round + 1, task.name,
                         qPrintable(lines), qPrintable(bench.message()));
            previous = QString::fromLatin1(task.name);
        }
        record(QStringLiteral("huge line: import after %1").arg(previous),
               bench.run("pushButtonImportFile", { huge }, false));
        record(QStringLiteral("huge line: AddPrefix"),
               bench.run("pushButtonAddPrefix", { QStringLiteral("86") }, true));
        QFile::remove(exported);
        record(QStringLiteral("huge line: ExportFile"),
               bench.run("pushButtonExport", { exported }, true));
        std::fprintf(stderr, "round %d huge line: %s\n", round + 1, qPrintable(bench.message()));
    }

    std::printf("\n## GUI stall: worst gap between 1 ms timer ticks on the GUI thread, %s, %s\n"
                "Each row is one step of the sequence below, from the answer to its last dialog\n"
                "(or its click) until %d ms after its end was shown. The sequence ran %d times;\n"
                "best and worst are the lowest and highest of those rounds; the target is\n"
                "%.0f ms in every round.\n",
                qPrintable(QFileInfo(list).fileName()),
                hostMallopt ? "fast bins off (--host-mallopt)" : "allocator as it is", TailMs,
                rounds, TargetMs);
    std::printf("%-40s %10s %10s %8s\n", "step", "best (ms)", "worst (ms)", "target");
    bool met = true;
    for (const Row &row : std::as_const(results)) {
        const bool reference = row.name.startsWith(QLatin1String("idle"));
        const bool ok = row.worst <= TargetMs;
        if (!reference)
            met = met && ok;
        std::printf("%-40s %10.1f %10.1f %8s\n", qPrintable(row.name), row.best, row.worst,
                    reference ? "-" : (ok ? "met" : "NOT met"));
    }
    return met ? 0 : 1;
}
