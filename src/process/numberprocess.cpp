#include "numberprocess.h"
#include "numberprocess_p.h"

#include "common/lineprogress.h"
#include "common/lineset.h"
#include "common/taskstop.h"
#include "exportwriter.h"
#include "model/numbermodel.h"
#include "numberingplan.h"
#include "operations.h"

#include <QIODevice>

#include <algorithm>
#include <memory>
#include <new>

namespace {

NumberProcessPrivate::DeviceFactory &defaultExportDevice()
{
    static NumberProcessPrivate::DeviceFactory factory;
    return factory;
}

} // namespace

NumberProcessPrivate::NumberProcessPrivate(NumberProcess *q)
    : q(q), exportDevice(defaultExportDevice())
{
}

void NumberProcessPrivate::setDefaultExportDevice(DeviceFactory factory)
{
    defaultExportDevice() = std::move(factory);
}

NumberProcess::NumberProcess(QObject *parent) : QThread(parent), d(new NumberProcessPrivate(this))
{
    // The results are queued to the form's thread, which needs their types by name.
    qRegisterMetaType<NumberModel *>();
    qRegisterMetaType<TaskResult>();
}

NumberProcess::~NumberProcess() = default;

void NumberProcess::setModel(NumberModel *model)
{
    d->model = model;
}

void NumberProcess::setTask(int processType, ParamMap params)
{
    d->processType = processType;
    d->params = std::move(params);
}

int NumberProcess::task() const
{
    return d->processType;
}

qint64 NumberProcess::estimatedBytes(const QStringList &lines) const
{
    std::optional<Operation> operation = Operation::fromTask(d->processType, d->params);
    // The commands of their own keep some of the lines, as these steps do.
    if (d->processType == CheckNumbers)
        operation = Operation { Operation::ValidNum };
    else if (d->processType == ExcludeList)
        operation = Operation { Operation::Exclude };
    return operation ? Operations::estimatedBytes(*operation, lines) : 0;
}

void NumberProcess::stop()
{
    TaskStop::request(*this, d->stop);
}

void NumberProcess::run()
{
    TaskStop::begin(*this, d->stop);
    TaskResult result;
    // The one place that catches: an allocation that failed must not end the host. The new
    // list is freed on the way here; the model still holds the old one.
    try {
        result = d->runTask();
    } catch (const std::bad_alloc &) {
        result = TaskResult(TaskResult::Code::OutOfMemory);
        Q_EMIT outOfMemory();
    }
    if (result.succeeded())
        Q_EMIT numberProcessed(d->model);
    Q_EMIT finished(result);
}

TaskResult NumberProcessPrivate::runTask()
{
    if (!model)
        return TaskResult(TaskResult::Code::NothingToDo);
    if (roomMaker && processType != ExportFile && processType != CountRegions)
        roomMaker(model->getNumberList());
    switch (processType) {
    case ExtractNum:
        return extractNum();
    case ExtractEmail:
        return extractEmail();
    case ExtractUrl:
        return extractUrl();
    case AddPrefix:
        return addPrefix();
    case RemovePrefix:
        return removePrefix();
    case AddSuffix:
        return addSuffix();
    case RemoveSuffix:
        return removeSuffix();
    case RemoveBlankRow:
        return removeBlankRow();
    case FindReplace:
        return findReplace();
    case RemoveDuplicates:
        return process(RemoveDuplicates);
    case ExcludeList:
        return excludeList();
    case CheckNumbers:
        return checkNumbers();
    case CountRegions:
        return countRegions();
    case ExportFile:
        return exportFile();
    default:
        return TaskResult(TaskResult::Code::NothingToDo);
    }
}

LineProgress NumberProcessPrivate::progress()
{
    // Every hundredth line of ten million would post a hundred thousand events to the GUI thread,
    // which wakes for each of them, for a bar that shows no more than a thousand steps.
    struct Shown
    {
        int maximum = 0;
        int next = 0;
    };
    const auto shown = std::make_shared<Shown>();
    return LineProgress(
            [this, shown](int value) {
                *shown = { value, 0 };
                Q_EMIT q->progressMax(value);
            },
            [this, shown](int value) {
                if (value < shown->next && value != shown->maximum)
                    return;
                shown->next = value + shown->maximum / 1000;
                Q_EMIT q->progressCur(value);
            },
            &stop);
}

TaskResult NumberProcessPrivate::stored(QStringList lines)
{
    TaskResult result;
    result.setLineCount(lines.size());
    model->setNumberList(std::move(lines));
    return result;
}

TaskResult NumberProcessPrivate::process(int processType)
{
    LineProgress lineProgress = progress();
    const std::optional<Operation> operation = Operation::fromTask(processType, params);
    if (!operation)
        return TaskResult(TaskResult::Code::NothingToDo);
    std::optional<QStringList> result
            = Operations::run(*operation, model->getNumberList(), lineProgress);
    if (!result)
        return TaskResult(TaskResult::Code::Stopped);
    return stored(std::move(*result));
}

TaskResult NumberProcessPrivate::extractNum()
{
    return process(ExtractNum);
}

TaskResult NumberProcessPrivate::extractEmail()
{
    return process(ExtractEmail);
}

TaskResult NumberProcessPrivate::extractUrl()
{
    return process(ExtractUrl);
}

TaskResult NumberProcessPrivate::addPrefix()
{
    return process(AddPrefix);
}

TaskResult NumberProcessPrivate::removePrefix()
{
    return process(RemovePrefix);
}

TaskResult NumberProcessPrivate::addSuffix()
{
    return process(AddSuffix);
}

TaskResult NumberProcessPrivate::removeSuffix()
{
    return process(RemoveSuffix);
}

TaskResult NumberProcessPrivate::removeBlankRow()
{
    return process(RemoveBlankRow);
}

TaskResult NumberProcessPrivate::findReplace()
{
    return process(FindReplace);
}

TaskResult NumberProcessPrivate::excludeList()
{
    const QString fileName = params.value(QStringLiteral("filename"));
    LineProgress lineProgress = progress();
    auto lines = std::make_shared<LineSet>();
    TaskResult loaded = listLoader ? listLoader(fileName, *lines, lineProgress) : TaskResult();
    if (lineProgress.stopRequested())
        return TaskResult(TaskResult::Code::Stopped);
    if (!loaded.succeeded()) {
        Q_EMIT q->listFileFailed(fileName, loaded.errorString());
        return loaded;
    }
    Operation exclusion { Operation::Exclude };
    exclusion.lines = std::move(lines);
    std::optional<QStringList> result
            = Operations::run(exclusion, model->getNumberList(), lineProgress);
    if (!result)
        return TaskResult(TaskResult::Code::Stopped);
    return stored(std::move(*result));
}

TaskResult NumberProcessPrivate::checkNumbers()
{
    LineProgress lineProgress = progress();
    NumberingPlan::Tally dropped;
    std::optional<QStringList> result = NumberingPlan::keepValid(
            model->getNumberList(), NumberingPlan::VoiceOnly, lineProgress, &dropped);
    if (!result)
        return TaskResult(TaskResult::Code::Stopped);
    const qint64 kept = result->size();
    TaskResult done = stored(std::move(*result));
    Q_EMIT q->numbersChecked(kept, dropped.byKind(NumberingPlan::NotANumber, true),
                             dropped.byKind(NumberingPlan::Unassigned, true),
                             dropped.byKind(NumberingPlan::DataOnly, true),
                             dropped.byKind(NumberingPlan::Satellite, true));
    return done;
}

TaskResult NumberProcessPrivate::countRegions()
{
    const QStringList lines = model->getNumberList();
    LineProgress lineProgress = progress();
    const std::optional<NumberingPlan::Tally> counted = NumberingPlan::count(lines, lineProgress);
    if (!counted)
        return TaskResult(TaskResult::Code::Stopped);
    const NumberingPlan::Tally &tally = *counted;
    const qsizetype count = lines.size();

    const NumberingPlan::Names names = params.value(QStringLiteral("names")) == u"en"
            ? NumberingPlan::Names::English
            : NumberingPlan::Names::Chinese;
    const qint64 numbers = tally.byKind(NumberingPlan::Voice)
            + tally.byKind(NumberingPlan::DataOnly) + tally.byKind(NumberingPlan::Satellite);
    using Row = std::pair<QString, qint64>;
    const auto sorted = [](QList<Row> rows, QStringList &names, QVariantList &counts) {
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Row &a, const Row &b) { return a.second > b.second; });
        for (const Row &row : rows) {
            names.append(row.first);
            counts.append(row.second);
        }
    };
    QList<Row> carriers;
    for (int carrier = 1; carrier <= NumberingPlan::carrierCount(); ++carrier) {
        if (const qint64 n = tally.byCarrier(carrier))
            carriers.append({ NumberingPlan::carrierName(carrier, names), n });
    }
    QList<Row> provinces;
    qint64 placed = 0;
    for (int province = 1; province <= NumberingPlan::provinceCount(); ++province) {
        if (const qint64 n = tally.byProvince(province)) {
            provinces.append({ NumberingPlan::provinceName(province, names), n });
            placed += n;
        }
    }
    if (numbers > placed)
        provinces.append({ QString(), numbers - placed });
    QStringList carrierNames, provinceNames;
    QVariantList carrierCounts, provinceCounts;
    sorted(std::move(carriers), carrierNames, carrierCounts);
    sorted(std::move(provinces), provinceNames, provinceCounts);
    Q_EMIT q->regionsCounted(carrierNames, carrierCounts, provinceNames, provinceCounts,
                             count - numbers);
    TaskResult result;
    result.setLineCount(count);
    return result;
}

TaskResult NumberProcessPrivate::exportFile()
{
    const QString fileName = params.value(QStringLiteral("filename"));
    const QStringList lines = model->getNumberList();
    LineProgress lineProgress = progress();
    TaskResult failed(TaskResult::Code::WriteFailed);
    failed.setPath(fileName);
    const std::unique_ptr<QIODevice> device = exportDevice ? exportDevice(fileName) : nullptr;
    if (device && !device->open(QIODevice::WriteOnly)) {
        failed.setSystemError(device->errorString());
        Q_EMIT q->exportFailed(failed.errorString());
        return failed;
    }
    const ExportResult written
            = exportLines(lines, fileName, lineProgress, QStringConverter::System, device.get());
    switch (written.status) {
    case ExportResult::Stopped:
        return TaskResult(TaskResult::Code::Stopped);
    case ExportResult::Failed:
        Q_EMIT q->exportFailed(written.errorString);
        return written.failure;
    case ExportResult::WrittenAsUtf8:
        Q_EMIT q->exportWrittenAsUtf8();
        break;
    case ExportResult::Written:
        break;
    }
    // The same list, stored again, which tells views the task has ended.
    TaskResult result = stored(lines);
    result.setPath(fileName);
    return result;
}
