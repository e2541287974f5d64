#include "numberprocess.h"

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

NumberProcess::DeviceFactory &defaultExportDevice()
{
    static NumberProcess::DeviceFactory factory;
    return factory;
}

} // namespace

NumberProcess::NumberProcess(QObject *parent)
    : QThread(parent), m_exportDevice(defaultExportDevice())
{
    // The result is queued to the form's thread, which needs the pointer type by name.
    qRegisterMetaType<NumberModel *>();
}

NumberProcess::~NumberProcess() = default;

void NumberProcess::setModel(NumberModel *model)
{
    m_model = model;
}

void NumberProcess::setTask(int processType, ParamMap params)
{
    m_processType = processType;
    m_params = std::move(params);
}

int NumberProcess::task() const
{
    return m_processType;
}

qint64 NumberProcess::estimatedBytes(const QStringList &lines) const
{
    std::optional<Operation> operation = Operation::fromTask(m_processType, m_params);
    // The commands of their own keep some of the lines, as these steps do.
    if (m_processType == CheckNumbers)
        operation = Operation { Operation::ValidNum };
    else if (m_processType == ExcludeList)
        operation = Operation { Operation::Exclude };
    return operation ? Operations::estimatedBytes(*operation, lines) : 0;
}

void NumberProcess::setRoomMaker(RoomMaker maker)
{
    m_roomMaker = std::move(maker);
}

void NumberProcess::setListLoader(ListLoader loader)
{
    m_listLoader = std::move(loader);
}

void NumberProcess::setDefaultExportDevice(DeviceFactory factory)
{
    defaultExportDevice() = std::move(factory);
}

void NumberProcess::stop()
{
    TaskStop::request(*this, m_stop);
}

void NumberProcess::run()
{
    TaskStop::begin(*this, m_stop);
    // The one place that catches: an allocation that failed must not end the host. The new
    // list is freed on the way here; the model still holds the old one.
    try {
        runTask();
    } catch (const std::bad_alloc &) {
        Q_EMIT outOfMemory();
    }
}

void NumberProcess::runTask()
{
    if (!m_model)
        return;
    if (m_roomMaker && m_processType != ExportFile && m_processType != CountRegions)
        m_roomMaker(m_model->getNumberList());
    switch (m_processType) {
    case ExtractNum:
        extractNum();
        break;
    case ExtractEmail:
        extractEmail();
        break;
    case ExtractUrl:
        extractUrl();
        break;
    case AddPrefix:
        addPrefix();
        break;
    case RemovePrefix:
        removePrefix();
        break;
    case AddSuffix:
        addSuffix();
        break;
    case RemoveSuffix:
        removeSuffix();
        break;
    case RemoveBlankRow:
        removeBlankRow();
        break;
    case FindReplace:
        findReplace();
        break;
    case RemoveDuplicates:
        process(RemoveDuplicates);
        break;
    case ExcludeList:
        excludeList();
        break;
    case CheckNumbers:
        checkNumbers();
        break;
    case CountRegions:
        countRegions();
        break;
    case ExportFile:
        exportFile();
        break;
    default:
        break;
    }
}

LineProgress NumberProcess::progress()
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
                Q_EMIT progressMax(value);
            },
            [this, shown](int value) {
                if (value < shown->next && value != shown->maximum)
                    return;
                shown->next = value + shown->maximum / 1000;
                Q_EMIT progressCur(value);
            },
            &m_stop);
}

void NumberProcess::process(int processType)
{
    LineProgress lineProgress = progress();
    const std::optional<Operation> operation = Operation::fromTask(processType, m_params);
    if (!operation)
        return;
    std::optional<QStringList> result
            = Operations::run(*operation, m_model->getNumberList(), lineProgress);
    if (!result)
        return;
    m_model->setNumberList(std::move(*result));
    Q_EMIT numberProcessed(m_model);
}

void NumberProcess::extractNum()
{
    process(ExtractNum);
}

void NumberProcess::extractEmail()
{
    process(ExtractEmail);
}

void NumberProcess::extractUrl()
{
    process(ExtractUrl);
}

void NumberProcess::addPrefix()
{
    process(AddPrefix);
}

void NumberProcess::removePrefix()
{
    process(RemovePrefix);
}

void NumberProcess::addSuffix()
{
    process(AddSuffix);
}

void NumberProcess::removeSuffix()
{
    process(RemoveSuffix);
}

void NumberProcess::removeBlankRow()
{
    process(RemoveBlankRow);
}

void NumberProcess::findReplace()
{
    process(FindReplace);
}

void NumberProcess::excludeList()
{
    const QString fileName = m_params.value(QStringLiteral("filename"));
    LineProgress lineProgress = progress();
    auto lines = std::make_shared<LineSet>();
    const QString error = m_listLoader ? m_listLoader(fileName, *lines, lineProgress) : QString();
    if (lineProgress.stopRequested())
        return;
    if (!error.isEmpty()) {
        Q_EMIT listFileFailed(fileName, error);
        return;
    }
    Operation exclusion { Operation::Exclude };
    exclusion.lines = std::move(lines);
    std::optional<QStringList> result
            = Operations::run(exclusion, m_model->getNumberList(), lineProgress);
    if (!result)
        return;
    m_model->setNumberList(std::move(*result));
    Q_EMIT numberProcessed(m_model);
}

void NumberProcess::checkNumbers()
{
    LineProgress lineProgress = progress();
    NumberingPlan::Tally dropped;
    std::optional<QStringList> result = NumberingPlan::keepValid(
            m_model->getNumberList(), NumberingPlan::VoiceOnly, lineProgress, &dropped);
    if (!result)
        return;
    const qint64 kept = result->size();
    m_model->setNumberList(std::move(*result));
    Q_EMIT numbersChecked(kept, dropped.byKind(NumberingPlan::NotANumber, true),
                          dropped.byKind(NumberingPlan::Unassigned, true),
                          dropped.byKind(NumberingPlan::DataOnly, true),
                          dropped.byKind(NumberingPlan::Satellite, true));
    Q_EMIT numberProcessed(m_model);
}

void NumberProcess::countRegions()
{
    const QStringList lines = m_model->getNumberList();
    LineProgress lineProgress = progress();
    const std::optional<NumberingPlan::Tally> counted = NumberingPlan::count(lines, lineProgress);
    if (!counted)
        return;
    const NumberingPlan::Tally &tally = *counted;
    const qsizetype count = lines.size();

    const NumberingPlan::Names names = m_params.value(QStringLiteral("names")) == u"en"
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
    Q_EMIT regionsCounted(carrierNames, carrierCounts, provinceNames, provinceCounts,
                          count - numbers);
    Q_EMIT numberProcessed(m_model);
}

void NumberProcess::exportFile()
{
    const QString fileName = m_params.value(QStringLiteral("filename"));
    const QStringList lines = m_model->getNumberList();
    LineProgress lineProgress = progress();
    const std::unique_ptr<QIODevice> device = m_exportDevice ? m_exportDevice(fileName) : nullptr;
    if (device && !device->open(QIODevice::WriteOnly)) {
        Q_EMIT exportFailed(device->errorString());
        return;
    }
    const ExportResult result
            = exportLines(lines, fileName, lineProgress, QStringConverter::System, device.get());
    switch (result.status) {
    case ExportResult::Stopped:
        return;
    case ExportResult::Failed:
        Q_EMIT exportFailed(result.errorString);
        return;
    case ExportResult::WrittenAsUtf8:
        Q_EMIT exportWrittenAsUtf8();
        break;
    case ExportResult::Written:
        break;
    }
    m_model->setNumberList(lines);
    Q_EMIT numberProcessed(m_model);
}
