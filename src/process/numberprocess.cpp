#include "numberprocess.h"

#include "common/lineprogress.h"
#include "exportwriter.h"
#include "model/numbermodel.h"
#include "operations.h"

#include <memory>
#include <new>

NumberProcess::NumberProcess(QObject *parent) : QThread(parent)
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

void NumberProcess::setRoomMaker(RoomMaker maker)
{
    m_roomMaker = std::move(maker);
}

void NumberProcess::stop()
{
    m_stop = true;
}

void NumberProcess::run()
{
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
    if (m_roomMaker && m_processType != ExportFile)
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

void NumberProcess::exportFile()
{
    const QString fileName = m_params.value(QStringLiteral("filename"));
    const QStringList lines = m_model->getNumberList();
    LineProgress lineProgress = progress();
    const ExportResult result = exportLines(lines, fileName, lineProgress);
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
