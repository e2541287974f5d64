#include "formnumprocess.h"
#include "formnumprocess_p.h"
#include "ui_formnumprocess.h"

#include "files/importfile.h"
#include "files/importfile_p.h"
#include "files/linesetfile.h"
#include "form/formdialogs.h"
#include "form/listhistory.h"
#include "form/longlinedelegate.h"
#include "model/listdiscarder.h"
#include "model/numbermodel.h"
#include "process/numberprocess.h"
#include "process/numberprocess_p.h"

#include <QAction>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <new>
#include <optional>
#include <utility>

namespace {

// The history's step for an import; the commands are their ProcessType, all below it.
constexpr int ImportStep = 100;

// Frees the workers and the models they may use once every worker's thread has ended. A read or
// a write can block for as long as the file wants (a stalled network drive), and the host must
// not: after a short wait, workers still inside one free everything when the last one ends.
void freeOnceEnded(const QList<QThread *> &workers, const QList<NumberModel *> &models)
{
    struct Leftovers
    {
        QList<QThread *> workers;
        QList<NumberModel *> models;
        QList<QThread *> running;
    };
    const auto left = std::make_shared<Leftovers>(Leftovers { workers, models, {} });
    // Connected before the wait, so that no end goes unseen; queued to this thread, where the
    // connections go with their worker if it is freed here and now.
    for (QThread *worker : workers) {
        QObject::connect(worker, &QThread::finished, worker, [left, worker] {
            left->running.removeOne(worker);
            if (!left->running.isEmpty())
                return;
            qDeleteAll(left->models);
            for (QThread *ended : std::as_const(left->workers)) {
                // It has emitted finished(), or ended before: this wait is over at once.
                ended->wait();
                ended->deleteLater();
            }
        });
    }
    const QDeadlineTimer deadline(500);
    for (QThread *worker : workers) {
        if (!worker->wait(deadline))
            left->running.append(worker);
    }
    if (left->running.isEmpty()) {
        qDeleteAll(workers);
        qDeleteAll(models);
    }
}

QMessageBox *newMessageBox(QMessageBox::Icon icon, const QString &text, QWidget *parent)
{
    return new QMessageBox(icon, FormNumProcess::tr("提示"), text, QMessageBox::Ok, parent);
}

} // namespace

FormNumProcessPrivate::FormNumProcessPrivate(FormNumProcess *q)
    : q(q), ui(new Ui_FormNumProcess) { }

FormNumProcess::FormNumProcess(QWidget *parent)
    : QWidget(parent), d(new FormNumProcessPrivate(this))
{
    d->ui->setupUi(this);
    d->ui->listView->setItemDelegate(new LongLineDelegate(d->ui->listView));
    // Laying out the model's rows, 500 at a time, in one go holds the window for milliseconds;
    // in batches, with events handled in between, it holds it for less at a time.
    d->ui->listView->setLayoutMode(QListView::Batched);
    d->ui->listView->setBatchSize(50);
    d->m_dialogs = new FormDialogs(this);
    initVariable();
}

FormNumProcess::~FormNumProcess()
{
    // A host may destroy the form from code while one of its dialogs runs modally.
    d->m_dialogs->closeDialogs();
    delete d->ui;
    d->ui = nullptr;

    d->m_importFile->stop();
    d->m_numberProcess->stop();

    // The import worker's model is ours once an import has handed it over; until then nobody
    // else frees it. A worker may still be using any of the models.
    QList<NumberModel *> models = d->m_retiredModels;
    for (NumberModel *model : { d->m_model, d->m_importFile->model() }) {
        if (!models.contains(model))
            models.append(model);
    }
    const QList<QThread *> workers { d->m_numberProcess, d->m_importFile };
    for (QThread *worker : workers)
        disconnect(worker, nullptr, this, nullptr);
    freeOnceEnded(workers, models);

    qDebug().nospace() << QDateTime::currentDateTime().toString(
            QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                       << " FormNumProcess Destroyed. ";
}

void FormNumProcess::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        d->ui->retranslateUi(this);
        d->ui->labelCount->setText(tr("共%1行").arg(d->m_shownCount));
        d->updateHistoryActions();
    }
    QWidget::changeEvent(event);
}

void FormNumProcess::initVariable()
{
    Ui_FormNumProcess *const ui = d->ui;
    d->m_model = new NumberModel(nullptr);
    d->m_numberProcess = new NumberProcess(nullptr);
    d->m_importFile = new ImportFile(nullptr);
    ImportFile *const importFile = d->m_importFile;
    NumberProcess *const numberProcess = d->m_numberProcess;

    connect(importFile, &ImportFile::dataRead, this, &FormNumProcess::onDataRead);
    connect(numberProcess, &NumberProcess::numberProcessed, this,
            &FormNumProcess::onNumberProcessed);
    connect(numberProcess, &NumberProcess::progressMax, this, &FormNumProcess::onProgressMax);
    connect(numberProcess, &NumberProcess::progressCur, this, &FormNumProcess::onProgressCur);
    // Every task ends here, whatever became of it; the other reports only add to what is said.
    connect(importFile, &ImportFile::finished, this,
            [this, importFile](const TaskResult &result) { d->taskFinished(importFile, result); });
    connect(numberProcess, &NumberProcess::finished, this,
            [this, numberProcess](const TaskResult &result) {
                d->taskFinished(numberProcess, result);
            });

    connect(importFile, &ImportFile::readAsFallback, this,
            [this](qint64 lineCount, const QString &encoding) {
                d->m_successNote
                        = tr("已导入。其中%1行虽然也能按UTF-8读取，但已按%2读成中文，与文件"
                             "中其他不是UTF-8的行一致。")
                                  .arg(lineCount)
                                  .arg(encoding);
            });
    connect(numberProcess, &NumberProcess::numbersChecked, this,
            [this](qint64 kept, qint64 notNumbers, qint64 unassigned, qint64 dataOnly,
                   qint64 satellite) {
                d->m_successNote
                        = tr("保留%1个可用于通话和短信的号码。删除%2行：号段未分配的号码%3个，"
                             "上网卡号码%4个，卫星电话号码%5个，不是11位手机号码的行%6行。")
                                  .arg(kept)
                                  .arg(notNumbers + unassigned + dataOnly + satellite)
                                  .arg(unassigned)
                                  .arg(dataOnly)
                                  .arg(satellite)
                                  .arg(notNumbers);
            });
    connect(numberProcess, &NumberProcess::regionsCounted, this,
            [this](const QStringList &carriers, const QVariantList &carrierCounts,
                   const QStringList &provinces, const QVariantList &provinceCounts,
                   qint64 otherLines) {
                RegionStats stats;
                for (qsizetype i = 0; i < carriers.size() && i < carrierCounts.size(); ++i)
                    stats.carriers.append({ carriers.at(i), carrierCounts.at(i).toLongLong() });
                for (qsizetype i = 0; i < provinces.size() && i < provinceCounts.size(); ++i)
                    stats.provinces.append({ provinces.at(i), provinceCounts.at(i).toLongLong() });
                stats.otherLines = otherLines;
                d->m_dialogs->setPendingStats(std::move(stats));
            });
    connect(numberProcess, &NumberProcess::exportWrittenAsUtf8, this, [this] {
        d->m_successNote = tr("部分字符无法用本地编码保存，文件已按UTF-8（带BOM）编码写出。");
    });

    d->m_history = new ListHistory(this);
    ImportFilePrivate *const importing = ImportFilePrivate::get(importFile);
    importing->memoryReleaser = [allOrNothing = d->m_history->releaser(),
                                 asMuchAsCan = d->m_history->releaser(ListHistory::FreeAll)](
                                        qint64 required, qint64 wanted) {
        const qint64 freed = required > 0 ? allOrNothing(required) : 0;
        return freed < required ? freed : freed + asMuchAsCan(wanted - freed);
    };
    // The kept lists go before a command would run short or leave too little, as they do before
    // an import; a command whose new list may not fit even then is refused, the list unchanged,
    // before the kernel of a container would end the host for it. On the worker, since working
    // out their cost walks every list.
    NumberProcessPrivate *const processing = NumberProcessPrivate::get(numberProcess);
    processing->roomMaker
            = [importing, numberProcess,
               release = d->m_history->releaser(ListHistory::FreeAll)](const QStringList &lines) {
                  const std::optional<qint64> available = importing->memoryAvailable();
                  if (!available)
                      return;
                  const qint64 needed = numberProcess->estimatedBytes(lines);
                  const qint64 wanted = needed + importing->memoryHeadroom();
                  qint64 room = *available;
                  if (wanted > room)
                      room += release(wanted - room);
                  if (needed > room)
                      throw std::bad_alloc();
              };
    // The lines to exclude are read as an import reads its file, any encoding and line end.
    processing->listLoader
            = [](const QString &fileName, LineSet &lines, LineProgress &progress) -> TaskResult {
        const LineSetFile::Result loaded = LineSetFile::load(fileName, lines, progress);
        TaskResult result;
        switch (loaded.status) {
        case LineSetFile::Result::Loaded:
        case LineSetFile::Result::Stopped:
            return result;
        case LineSetFile::Result::NotText:
            result = TaskResult(TaskResult::Code::NotText);
            result.setFileKind(loaded.kind);
            break;
        case LineSetFile::Result::NotRegularFile:
            result = TaskResult(TaskResult::Code::NotRegularFile);
            break;
        case LineSetFile::Result::OpenFailed:
            result = TaskResult(TaskResult::Code::OpenFailed);
            break;
        case LineSetFile::Result::ReadFailed:
            result = TaskResult(TaskResult::Code::ReadFailed);
            break;
        }
        result.setPath(fileName);
        result.setSystemError(loaded.reason);
        return result;
    };
    d->m_undoAction = new QAction(this);
    d->m_undoAction->setShortcut(QKeySequence::Undo);
    d->m_redoAction = new QAction(this);
    d->m_redoAction->setShortcut(QKeySequence::Redo);
    for (QAction *action : { d->m_undoAction, d->m_redoAction }) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
        ui->listView->addAction(action);
    }
    // The commands beyond the first rows' are connected here, and offered in the list's menu.
    auto *separator = new QAction(this);
    separator->setSeparator(true);
    ui->listView->addAction(separator);
    auto *dedup = new QAction(this);
    dedup->setObjectName(QStringLiteral("actionDedup"));
    ui->listView->addAction(dedup);
    connect(dedup, &QAction::triggered, ui->pushButtonDedup, &QPushButton::click);
    connect(ui->pushButtonDedup, &QPushButton::clicked, this, [this] {
        if (TaskGate::Token token = d->claimForList())
            d->startProcess(std::move(token), RemoveDuplicates, {});
    });
    auto *check = new QAction(this);
    check->setObjectName(QStringLiteral("actionCheckNumbers"));
    connect(check, &QAction::triggered, ui->pushButtonCheckNumbers, &QPushButton::click);
    connect(ui->pushButtonCheckNumbers, &QPushButton::clicked, this, [this] {
        if (TaskGate::Token token = d->claimForList())
            d->startProcess(std::move(token), CheckNumbers, {});
    });
    auto *stats = new QAction(this);
    stats->setObjectName(QStringLiteral("actionRegionStats"));
    connect(stats, &QAction::triggered, ui->pushButtonRegionStats, &QPushButton::click);
    connect(ui->pushButtonRegionStats, &QPushButton::clicked, this, [this] {
        TaskGate::Token token = d->claimForList();
        if (!token)
            return;
        // The names of carriers and provinces in the form's language, where the plan has it.
        const QString names = tr("zh", "language of the carriers' and provinces' names: zh or en");
        d->startProcess(std::move(token), CountRegions, { { QStringLiteral("names"), names } });
    });
    auto *exclude = new QAction(this);
    exclude->setObjectName(QStringLiteral("actionExcludeList"));
    ui->listView->addAction(exclude);
    connect(exclude, &QAction::triggered, ui->pushButtonExcludeList, &QPushButton::click);
    ui->listView->addAction(check);
    ui->listView->addAction(stats);
    connect(ui->pushButtonExcludeList, &QPushButton::clicked, this, [this] {
        TaskGate::Token token = d->claimForList();
        if (!token)
            return;
        QPointer<FormNumProcess> self(this);
        const QString fileName = chooseExclusionList(d->m_dialogs);
        if (!self || fileName.isEmpty())
            return;
        d->startProcess(std::move(token), ExcludeList,
                        { { QStringLiteral("filename"), fileName } });
    });
    ui->listView->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(d->m_undoAction, &QAction::triggered, this, [this] { d->stepHistory(false); });
    connect(d->m_redoAction, &QAction::triggered, this, [this] { d->stepHistory(true); });
    connect(d->m_history, &ListHistory::changed, this, [this] { d->updateHistoryActions(); });
    d->updateHistoryActions();
}

void FormNumProcess::resetProgressBar()
{
    d->m_pendingProgress = -1;
    d->ui->progressBar->setMaximum(100);
    d->ui->progressBar->setValue(0);
}

bool FormNumProcess::checkModel()
{
    if (d->m_model->getNumberCount() > 0)
        return true;
    d->m_dialogs->showBox(newMessageBox(QMessageBox::Critical, tr("要处理的数据为空！"), this));
    return false;
}

bool FormNumProcess::checkThreadFinished()
{
    // Whatever the public slots were told, no task starts while a worker thread still runs.
    if (d->m_gate.isOpen() && !d->taskRunning())
        return true;
    d->showNotice(tr("当前任务暂未结束，请等待当前任务结束后再执行下一操作"));
    return false;
}

bool FormNumProcessPrivate::taskRunning() const
{
    return m_importFile->isRunning() || m_numberProcess->isRunning();
}

TaskGate::Token FormNumProcessPrivate::claimTask()
{
    return q->checkThreadFinished() ? m_gate.claim() : TaskGate::Token();
}

TaskGate::Token FormNumProcessPrivate::claimForList()
{
    return q->checkModel() ? claimTask() : TaskGate::Token();
}

void FormNumProcess::onDataRead(NumberModel *model)
{
    if (!model) {
        qWarning("FormNumProcess::onDataRead: no model given; the list stays as it is");
        return;
    }
    if (sender() != d->m_importFile) {
        // A list from outside: the kept ones no longer lead to it, and a change under way is
        // made to a list no longer on show.
        d->m_history->clear();
        d->m_taskStep = -1;
    } else if (d->m_taskStep == ImportStep) {
        d->m_history->record(ImportStep, d->m_taskBefore, model->getNumberList());
    }
    d->ui->listView->setModel(model);
    if (model != d->m_model) {
        d->m_retiredModels.removeAll(model);
        d->retireModel(d->m_model);
        d->m_model = model;
    }
    d->showCount(model);
    resetProgressBar();
}

void FormNumProcess::onNumberProcessed(NumberModel *)
{
    const bool ours = sender() == d->m_numberProcess;
    if (ours && d->m_taskStep == ExcludeList)
        d->m_successNote
                = tr("已从列表中排除%1行。")
                          .arg(d->m_taskBefore.size() - d->m_model->getNumberList().size());
    if (ours && d->m_taskStep >= 0)
        d->m_history->record(d->m_taskStep, d->m_taskBefore, d->m_model->getNumberList());
    // The count of the list on show: a host may have shown another list while the task ran, and
    // the model the task delivered is then no longer ours to read.
    d->showCount(d->m_model);
    resetProgressBar();
    // The worker's own task says how it went once it has ended.
    if (!ours)
        d->showNotice(tr("操作成功!"));
}

void FormNumProcess::onProgressMax(int value)
{
    d->ui->progressBar->setMaximum(value);
}

void FormNumProcess::onProgressCur(int value)
{
    // A task on millions of lines reports hundreds of thousands of values, many at once; painting
    // each would keep the window from everything else. The bar takes the latest once a frame.
    const bool scheduled = d->m_pendingProgress >= 0;
    d->m_pendingProgress = value;
    if (scheduled)
        return;
    QTimer::singleShot(16, this, [this] {
        if (d->m_pendingProgress >= 0)
            d->ui->progressBar->setValue(d->m_pendingProgress);
        d->m_pendingProgress = -1;
    });
}

// The report is the worker's last act, so its thread is waited for first and the gate never
// opens while it still runs.
void FormNumProcessPrivate::taskFinished(QThread *worker, const TaskResult &result)
{
    worker->wait();
    const int step = std::exchange(m_taskStep, -1);
    ListDiscarder::discard(std::exchange(m_taskBefore, {}));
    const QString note = std::exchange(m_successNote, QString());
    std::optional<RegionStats> stats = m_dialogs->takePendingStats();
    m_runningTask.release();
    // Room made for the task may have dropped kept lists, whether it ended well or not.
    updateHistoryActions();
    qDeleteAll(m_retiredModels);
    m_retiredModels.clear();
    q->resetProgressBar();

    switch (result.code()) {
    case TaskResult::Code::Stopped:
    case TaskResult::Code::NothingToDo:
        return;
    case TaskResult::Code::Done:
        break;
    default:
        // Last: the host may destroy the form while the box is open.
        showNotice(failureText(worker, step, result));
        return;
    }
    if (worker == m_importFile) {
        if (!note.isEmpty())
            showNotice(note);
        return;
    }
    // A count by region shows what it found in place of the notice.
    if (stats) {
        m_dialogs->showRegionStats(*stats);
        return;
    }
    QString message = FormNumProcess::tr("操作成功!");
    if (!note.isEmpty())
        message += QLatin1Char('\n') + note;
    showNotice(message);
}

QString FormNumProcessPrivate::failureText(const QThread *worker, int step,
                                           const TaskResult &result) const
{
    const QString path = QDir::toNativeSeparators(result.path());
    using Code = TaskResult::Code;
    if (worker == m_importFile) {
        switch (result.code()) {
        case Code::OpenFailed:
            return FormNumProcess::tr("无法打开文件“%1”：%2").arg(path, result.systemError());
        case Code::NotRegularFile:
            return FormNumProcess::tr("无法打开文件“%1”：%2")
                    .arg(path, FormNumProcess::tr("不是普通文件"));
        case Code::ReadFailed:
            return FormNumProcess::tr("读取文件“%1”失败：%2").arg(path, result.systemError());
        case Code::OutOfMemory:
            return FormNumProcess::tr("读取文件“%1”失败：%2")
                    .arg(path, FormNumProcess::tr("内存不足"));
        default:
            return result.errorString();
        }
    }
    if (result.code() == Code::OutOfMemory)
        return FormNumProcess::tr("内存不足，列表未改变");
    if (step == ExcludeList) {
        QString reason = result.systemError();
        if (result.code() == Code::NotText)
            reason = FormNumProcess::tr("不是文本文件");
        else if (result.code() == Code::NotRegularFile)
            reason = FormNumProcess::tr("不是普通文件");
        return FormNumProcess::tr("无法读取名单文件“%1”：%2，列表未改变").arg(path, reason);
    }
    QString reason = result.systemError();
    if (result.code() == Code::NotRegularFile)
        reason = FormNumProcess::tr("“%1”不是普通文件").arg(path);
    else if (result.code() == Code::CannotCreateFile)
        reason = FormNumProcess::tr("无法在文件夹“%1”中创建文件：%2").arg(path, reason);
    return FormNumProcess::tr("导出失败，列表未改变：%1").arg(reason);
}

// A model that the form no longer shows is freed, unless it is the import worker's own, which lives
// on with the worker. While a task is under way its worker may still hold the model.
void FormNumProcessPrivate::retireModel(NumberModel *model)
{
    if (model == m_importFile->model())
        return;
    if (m_runningTask || taskRunning())
        m_retiredModels.append(model);
    else
        delete model;
}

void FormNumProcessPrivate::showCount(const NumberModel *model)
{
    m_shownCount = model->getNumberCount();
    ui->labelCount->setText(FormNumProcess::tr("共%1行").arg(m_shownCount));
}

void FormNumProcessPrivate::showNotice(const QString &text)
{
    m_dialogs->showBox(newMessageBox(QMessageBox::Information, text, q));
}

void FormNumProcessPrivate::startProcess(TaskGate::Token token, int processType,
                                         const QMap<QString, QString> &params)
{
    // Neither the export nor a count changes the list.
    if (processType != ExportFile && processType != CountRegions)
        beginChange(processType);
    m_numberProcess->setModel(m_model);
    m_numberProcess->setTask(processType, params);
    startWorker(std::move(token), m_numberProcess);
}

// A system out of threads (a process limit, no address space left for a stack) refuses the
// worker's own: no task runs, and its token goes back at once.
bool FormNumProcessPrivate::startWorker(TaskGate::Token token, QThread *worker)
{
    m_runningTask = std::move(token);
    worker->start(QThread::InheritPriority);
    if (worker->isRunning() || worker->isFinished())
        return true;
    m_runningTask.release();
    q->resetProgressBar();
    m_taskStep = -1;
    m_taskBefore.clear();
    showNotice(FormNumProcess::tr("系统无法再创建线程，任务未能开始，列表未改变"));
    return false;
}

void FormNumProcessPrivate::runTextCommand(int processType, const QString &key,
                                           const QString &prompt)
{
    TaskGate::Token token = claimForList();
    if (!token)
        return;
    QPointer<FormNumProcess> self(q);
    const std::optional<QString> text = m_dialogs->askText(prompt);
    if (!self || !text)
        return;
    startProcess(std::move(token), processType, { { key, *text } });
}

void FormNumProcessPrivate::runCountCommand(int processType, const QString &prompt)
{
    TaskGate::Token token = claimForList();
    if (!token)
        return;
    QPointer<FormNumProcess> self(q);
    const std::optional<int> count = m_dialogs->askCount(prompt);
    if (!self || !count)
        return;
    startProcess(std::move(token), processType,
                 { { QStringLiteral("len"), QString::number(*count) } });
}

void FormNumProcess::on_pushButtonImportFile_clicked()
{
    TaskGate::Token token = d->claimTask();
    if (!token)
        return;
    QPointer<FormNumProcess> self(this);
    const QString fileName = getOpenFileName();
    if (!self || fileName.isEmpty())
        return;
    d->m_importFile->setFileName(fileName);
    d->beginChange(ImportStep);
    if (d->startWorker(std::move(token), d->m_importFile))
        d->ui->progressBar->setMaximum(0);
}

void FormNumProcess::on_pushButtonExtactNum_clicked()
{
    if (TaskGate::Token token = d->claimForList())
        d->startProcess(std::move(token), ExtractNum, {});
}

void FormNumProcess::on_pushButtonEmail_clicked()
{
    if (TaskGate::Token token = d->claimForList())
        d->startProcess(std::move(token), ExtractEmail, {});
}

void FormNumProcess::on_pushButtonUrl_clicked()
{
    if (TaskGate::Token token = d->claimForList())
        d->startProcess(std::move(token), ExtractUrl, {});
}

void FormNumProcess::on_pushButtonAddPrefix_clicked()
{
    d->runTextCommand(AddPrefix, QStringLiteral("prefix"), tr("请输入要添加的前缀"));
}

void FormNumProcess::on_pushButtonAddSuffix_clicked()
{
    d->runTextCommand(AddSuffix, QStringLiteral("suffix"), tr("请输入要添加的后缀"));
}

void FormNumProcess::on_pushButtonRemovePrefix_clicked()
{
    d->runCountCommand(RemovePrefix, tr("去前缀的位数"));
}

void FormNumProcess::on_pushButtonRemoveSuffix_clicked()
{
    d->runCountCommand(RemoveSuffix, tr("去后缀的位数"));
}

void FormNumProcess::on_pushButtonRemoveBlankRow_clicked()
{
    if (TaskGate::Token token = d->claimForList())
        d->startProcess(std::move(token), RemoveBlankRow, {});
}

void FormNumProcess::on_pushButtonFindReplace_clicked()
{
    TaskGate::Token token = d->claimForList();
    if (!token)
        return;
    QPointer<FormNumProcess> self(this);
    const std::optional<QString> before = d->m_dialogs->askText(tr("请输入要查找的字符串"));
    if (!self || !before)
        return;
    const std::optional<QString> after = d->m_dialogs->askText(tr("请输入要替换后的字符串"));
    if (!self || !after)
        return;
    d->startProcess(std::move(token), FindReplace,
                    { { QStringLiteral("before"), *before }, { QStringLiteral("after"), *after } });
}

void FormNumProcess::on_pushButtonExport_clicked()
{
    TaskGate::Token token = d->claimForList();
    if (!token)
        return;
    QPointer<FormNumProcess> self(this);
    const QString fileName = getSaveFileName();
    if (!self || fileName.isEmpty())
        return;
    d->startProcess(std::move(token), ExportFile, { { QStringLiteral("filename"), fileName } });
}

// The list the change starts from is kept for the history; the worker shares it.
void FormNumProcessPrivate::beginChange(int step)
{
    m_taskStep = step;
    m_taskBefore = m_model->getNumberList();
}

void FormNumProcessPrivate::stepHistory(bool forward)
{
    // Not while a task runs: what it delivers would replace the list the step brings back.
    const TaskGate::Token token = claimTask();
    if (!token || (forward ? !m_history->canRedo() : !m_history->canUndo()))
        return;
    m_model->setNumberList(forward ? m_history->redo() : m_history->undo());
    showCount(m_model);
}

void FormNumProcessPrivate::updateHistoryActions()

{
    const auto stepName = [this](int step) {
        // By ProcessType.
        const QPushButton *const buttons[] = {
            ui->pushButtonExtactNum,    ui->pushButtonEmail,          ui->pushButtonUrl,
            ui->pushButtonAddPrefix,    ui->pushButtonRemovePrefix,   ui->pushButtonAddSuffix,
            ui->pushButtonRemoveSuffix, ui->pushButtonRemoveBlankRow, ui->pushButtonFindReplace,
            ui->pushButtonExport,       ui->pushButtonDedup,          ui->pushButtonExcludeList,
            ui->pushButtonCheckNumbers, ui->pushButtonRegionStats,
        };
        if (step == ImportStep)
            return ui->pushButtonImportFile->text();
        return step >= 0 && step < int(std::size(buttons)) ? buttons[step]->text() : QString();
    };
    const int undoStep = m_history->undoStep();
    const int redoStep = m_history->redoStep();
    m_undoAction->setText(undoStep >= 0 ? FormNumProcess::tr("撤销“%1”").arg(stepName(undoStep))
                                        : FormNumProcess::tr("撤销"));
    m_undoAction->setEnabled(undoStep >= 0);
    m_redoAction->setText(redoStep >= 0 ? FormNumProcess::tr("重做“%1”").arg(stepName(redoStep))
                                        : FormNumProcess::tr("重做"));
    m_redoAction->setEnabled(redoStep >= 0);
    if (auto *dedup = q->findChild<QAction *>(QStringLiteral("actionDedup")))
        dedup->setText(ui->pushButtonDedup->text());
    if (auto *exclude = q->findChild<QAction *>(QStringLiteral("actionExcludeList")))
        exclude->setText(ui->pushButtonExcludeList->text());
    if (auto *check = q->findChild<QAction *>(QStringLiteral("actionCheckNumbers")))
        check->setText(ui->pushButtonCheckNumbers->text());
    if (auto *stats = q->findChild<QAction *>(QStringLiteral("actionRegionStats")))
        stats->setText(ui->pushButtonRegionStats->text());
}
