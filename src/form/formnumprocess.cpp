#include "formnumprocess.h"
#include "ui_formnumprocess.h"

#include "files/importfile.h"
#include "files/linesetfile.h"
#include "form/formdialogs.h"
#include "form/listhistory.h"
#include "form/longlinedelegate.h"
#include "model/numbermodel.h"
#include "process/numberprocess.h"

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

FormNumProcess::FormNumProcess(QWidget *parent) : QWidget(parent), ui(new Ui_FormNumProcess)
{
    ui->setupUi(this);
    ui->listView->setItemDelegate(new LongLineDelegate(ui->listView));
    // Laying out the model's rows, 500 at a time, in one go holds the window for milliseconds;
    // in batches, with events handled in between, it holds it for less at a time.
    ui->listView->setLayoutMode(QListView::Batched);
    ui->listView->setBatchSize(50);
    m_dialogs = new FormDialogs(this);
    initVariable();
}

FormNumProcess::~FormNumProcess()
{
    // A host may destroy the form from code while one of its dialogs runs modally.
    m_dialogs->closeDialogs();
    delete ui;

    m_importFile->stop();
    m_numberProcess->stop();

    // The import worker's model is ours once an import has handed it over; until then nobody
    // else frees it. A worker may still be using any of the models.
    QList<NumberModel *> models = m_retiredModels;
    for (NumberModel *model : { m_model, m_importFile->model() }) {
        if (!models.contains(model))
            models.append(model);
    }
    const QList<QThread *> workers { m_numberProcess, m_importFile };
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
        ui->retranslateUi(this);
        ui->labelCount->setText(tr("共%1行").arg(m_shownCount));
        updateHistoryActions();
    }
    QWidget::changeEvent(event);
}

void FormNumProcess::initVariable()
{
    m_model = new NumberModel(nullptr);
    m_numberProcess = new NumberProcess(nullptr);
    m_importFile = new ImportFile(nullptr);

    connect(m_importFile, &ImportFile::dataRead, this, &FormNumProcess::onDataRead);
    connect(m_numberProcess, &NumberProcess::numberProcessed, this,
            &FormNumProcess::onNumberProcessed);
    connect(m_numberProcess, &NumberProcess::progressMax, this, &FormNumProcess::onProgressMax);
    connect(m_numberProcess, &NumberProcess::progressCur, this, &FormNumProcess::onProgressCur);

    connect(m_importFile, &ImportFile::openFailed, this,
            [this](const QString &fileName, const QString &reason) {
                failTask(
                        tr("无法打开文件“%1”：%2").arg(QDir::toNativeSeparators(fileName), reason));
            });
    connect(m_importFile, &ImportFile::readFailed, this,
            [this](const QString &fileName, const QString &reason) {
                failTask(
                        tr("读取文件“%1”失败：%2").arg(QDir::toNativeSeparators(fileName), reason));
            });
    connect(m_numberProcess, &NumberProcess::exportFailed, this, [this](const QString &reason) {
        failTask(tr("导出失败，列表未改变：%1").arg(reason));
    });
    connect(m_importFile, &ImportFile::refused, this, &FormNumProcess::failTask);
    connect(m_importFile, &ImportFile::readAsFallback, this,
            [this](qint64 lineCount, const QString &encoding) {
                m_successNote = tr("已导入。其中%1行虽然也能按UTF-8读取，但已按%2读成中文，与文件中"
                                   "其他不是UTF-8的行一致。")
                                        .arg(lineCount)
                                        .arg(encoding);
            });
    connect(m_numberProcess, &NumberProcess::listFileFailed, this,
            [this](const QString &fileName, const QString &reason) {
                failTask(tr("无法读取名单文件“%1”：%2，列表未改变")
                                 .arg(QDir::toNativeSeparators(fileName), reason));
            });
    connect(m_numberProcess, &NumberProcess::numbersChecked, this,
            [this](qint64 kept, qint64 notNumbers, qint64 unassigned, qint64 dataOnly,
                   qint64 satellite) {
                m_successNote
                        = tr("保留%1个可用于通话和短信的号码。删除%2行：号段未分配的号码%3个，"
                             "上网卡号码%4个，卫星电话号码%5个，不是11位手机号码的行%6行。")
                                  .arg(kept)
                                  .arg(notNumbers + unassigned + dataOnly + satellite)
                                  .arg(unassigned)
                                  .arg(dataOnly)
                                  .arg(satellite)
                                  .arg(notNumbers);
            });
    connect(m_numberProcess, &NumberProcess::regionsCounted, this,
            [this](const QStringList &carriers, const QVariantList &carrierCounts,
                   const QStringList &provinces, const QVariantList &provinceCounts,
                   qint64 otherLines) {
                RegionStats stats;
                for (qsizetype i = 0; i < carriers.size() && i < carrierCounts.size(); ++i)
                    stats.carriers.append({ carriers.at(i), carrierCounts.at(i).toLongLong() });
                for (qsizetype i = 0; i < provinces.size() && i < provinceCounts.size(); ++i)
                    stats.provinces.append({ provinces.at(i), provinceCounts.at(i).toLongLong() });
                stats.otherLines = otherLines;
                m_dialogs->setPendingStats(std::move(stats));
            });
    connect(m_numberProcess, &NumberProcess::outOfMemory, this,
            [this] { failTask(tr("内存不足，列表未改变")); });
    connect(m_numberProcess, &NumberProcess::exportWrittenAsUtf8, this, [this] {
        m_successNote = tr("部分字符无法用本地编码保存，文件已按UTF-8（带BOM）编码写出。");
    });

    m_history = new ListHistory(this);
    m_importFile->setMemoryReleaser([allOrNothing = m_history->releaser(),
                                     asMuchAsCan = m_history->releaser(ListHistory::FreeAll)](
                                            qint64 required, qint64 wanted) {
        const qint64 freed = required > 0 ? allOrNothing(required) : 0;
        return freed < required ? freed : freed + asMuchAsCan(wanted - freed);
    });
    // The kept lists go before a command would run short or leave too little, as they do before
    // an import; a command whose new list may not fit even then is refused, the list unchanged,
    // before the kernel of a container would end the host for it. On the worker, since working
    // out their cost walks every list.
    m_numberProcess->setRoomMaker([importFile = m_importFile, process = m_numberProcess,
                                   release = m_history->releaser(ListHistory::FreeAll)](
                                          const QStringList &lines) {
        const std::optional<qint64> available = importFile->memoryAvailable();
        if (!available)
            return;
        const qint64 needed = process->estimatedBytes(lines);
        const qint64 wanted = needed + importFile->memoryHeadroom();
        qint64 room = *available;
        if (wanted > room)
            room += release(wanted - room);
        if (needed > room)
            throw std::bad_alloc();
    });
    // The lines to exclude are read as an import reads its file, any encoding and line end.
    m_numberProcess->setListLoader(
            [](const QString &fileName, LineSet &lines, LineProgress &progress) -> QString {
                const LineSetFile::Result loaded = LineSetFile::load(fileName, lines, progress);
                switch (loaded.status) {
                case LineSetFile::Result::Loaded:
                case LineSetFile::Result::Stopped:
                    return QString();
                case LineSetFile::Result::NotText:
                    return tr("不是文本文件");
                case LineSetFile::Result::OpenFailed:
                case LineSetFile::Result::ReadFailed:
                    break;
                }
                return loaded.reason;
            });
    m_undoAction = new QAction(this);
    m_undoAction->setShortcut(QKeySequence::Undo);
    m_redoAction = new QAction(this);
    m_redoAction->setShortcut(QKeySequence::Redo);
    for (QAction *action : { m_undoAction, m_redoAction }) {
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
        if (claimForList())
            startProcess(RemoveDuplicates, {});
    });
    auto *check = new QAction(this);
    check->setObjectName(QStringLiteral("actionCheckNumbers"));
    connect(check, &QAction::triggered, ui->pushButtonCheckNumbers, &QPushButton::click);
    connect(ui->pushButtonCheckNumbers, &QPushButton::clicked, this, [this] {
        if (claimForList())
            startProcess(CheckNumbers, {});
    });
    auto *stats = new QAction(this);
    stats->setObjectName(QStringLiteral("actionRegionStats"));
    connect(stats, &QAction::triggered, ui->pushButtonRegionStats, &QPushButton::click);
    connect(ui->pushButtonRegionStats, &QPushButton::clicked, this, [this] {
        if (!claimForList())
            return;
        // The names of carriers and provinces in the form's language, where the plan has it.
        const QString names = tr("zh", "language of the carriers' and provinces' names: zh or en");
        startProcess(CountRegions, { { QStringLiteral("names"), names } });
    });
    auto *exclude = new QAction(this);
    exclude->setObjectName(QStringLiteral("actionExcludeList"));
    ui->listView->addAction(exclude);
    connect(exclude, &QAction::triggered, ui->pushButtonExcludeList, &QPushButton::click);
    ui->listView->addAction(check);
    ui->listView->addAction(stats);
    connect(ui->pushButtonExcludeList, &QPushButton::clicked, this, [this] {
        if (!claimForList())
            return;
        QPointer<FormNumProcess> self(this);
        const QString fileName = chooseExclusionList(m_dialogs);
        if (!self)
            return;
        if (fileName.isEmpty()) {
            m_threadFinished = true;
            return;
        }
        startProcess(ExcludeList, { { QStringLiteral("filename"), fileName } });
    });
    ui->listView->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(m_undoAction, &QAction::triggered, this, [this] { stepHistory(false); });
    connect(m_redoAction, &QAction::triggered, this, [this] { stepHistory(true); });
    connect(m_history, &ListHistory::changed, this, &FormNumProcess::updateHistoryActions);
    updateHistoryActions();

    m_threadFinished = true;
}

void FormNumProcess::resetProgressBar()
{
    m_pendingProgress = -1;
    ui->progressBar->setMaximum(100);
    ui->progressBar->setValue(0);
}

bool FormNumProcess::checkModel()
{
    if (m_model->getNumberCount() > 0)
        return true;
    m_dialogs->showBox(newMessageBox(QMessageBox::Critical, tr("要处理的数据为空！"), this));
    return false;
}

bool FormNumProcess::checkThreadFinished()
{
    // Whatever the public slots were told, no task starts while a worker thread still runs.
    if (m_threadFinished && !m_importFile->isRunning() && !m_numberProcess->isRunning()) {
        m_threadFinished = false;
        return true;
    }
    showNotice(tr("当前任务暂未结束，请等待当前任务结束后再执行下一操作"));
    return false;
}

void FormNumProcess::onDataRead(NumberModel *model)
{
    if (!model) {
        qWarning("FormNumProcess::onDataRead: no model given; the list stays as it is");
        return;
    }
    if (sender() != m_importFile) {
        // A list from outside: the kept ones no longer lead to it, and a change under way is
        // made to a list no longer on show.
        m_history->clear();
        m_taskStep = -1;
    } else if (m_taskStep == ImportStep) {
        m_history->record(ImportStep, m_taskBefore, model->getNumberList());
    }
    ui->listView->setModel(model);
    if (model != m_model) {
        m_retiredModels.removeAll(model);
        retireModel(m_model);
        m_model = model;
    }
    showCount(model);
    resetProgressBar();
    taskEnded();
    // Last: the host may destroy the form while the box is open.
    if (sender() == m_importFile && !m_successNote.isEmpty())
        showNotice(std::exchange(m_successNote, QString()));
}

void FormNumProcess::onNumberProcessed(NumberModel *)
{
    if (sender() == m_numberProcess && m_taskStep == ExcludeList)
        m_successNote = tr("已从列表中排除%1行。")
                                .arg(m_taskBefore.size() - m_model->getNumberList().size());
    if (sender() == m_numberProcess && m_taskStep >= 0)
        m_history->record(m_taskStep, m_taskBefore, m_model->getNumberList());
    // The count of the list on show: a host may have shown another list while the task ran, and
    // the model the task delivered is then no longer ours to read.
    showCount(m_model);
    resetProgressBar();
    taskEnded();

    // A count by region shows what it found in place of the notice.
    if (std::optional<RegionStats> stats = m_dialogs->takePendingStats()) {
        m_dialogs->showRegionStats(*stats);
        return;
    }
    QString message = tr("操作成功!");
    if (!m_successNote.isEmpty()) {
        message += QLatin1Char('\n') + m_successNote;
        m_successNote.clear();
    }
    showNotice(message);
}

void FormNumProcess::onProgressMax(int value)
{
    ui->progressBar->setMaximum(value);
}

void FormNumProcess::onProgressCur(int value)
{
    // A task on millions of lines reports hundreds of thousands of values, many at once; painting
    // each would keep the window from everything else. The bar takes the latest once a frame.
    const bool scheduled = m_pendingProgress >= 0;
    m_pendingProgress = value;
    if (scheduled)
        return;
    QTimer::singleShot(16, this, [this] {
        if (m_pendingProgress >= 0)
            ui->progressBar->setValue(m_pendingProgress);
        m_pendingProgress = -1;
    });
}

void FormNumProcess::failTask(const QString &message)
{
    resetProgressBar();
    taskEnded();
    showNotice(message);
}

// The token comes back when the worker that holds it reports the end of its task. That report is
// the worker's last act, so its thread is waited for first and the gate never opens while it still
// runs. A host calling the completion slots itself gives nothing back.
void FormNumProcess::taskEnded()
{
    QObject *worker = sender();
    if (worker != m_importFile && worker != m_numberProcess)
        return;
    static_cast<QThread *>(worker)->wait();
    m_taskStep = -1;
    NumberModel::discardList(std::exchange(m_taskBefore, {}));
    // Room made for the task may have dropped kept lists, whether it ended well or not.
    updateHistoryActions();
    m_threadFinished = true;
    qDeleteAll(m_retiredModels);
    m_retiredModels.clear();
}

// A model that the form no longer shows is freed, unless it is the import worker's own, which lives
// on with the worker. While a task is under way its worker may still hold the model.
void FormNumProcess::retireModel(NumberModel *model)
{
    if (model == m_importFile->model())
        return;
    if (!m_threadFinished || m_importFile->isRunning() || m_numberProcess->isRunning())
        m_retiredModels.append(model);
    else
        delete model;
}

void FormNumProcess::showCount(const NumberModel *model)
{
    m_shownCount = model->getNumberCount();
    ui->labelCount->setText(tr("共%1行").arg(m_shownCount));
}

void FormNumProcess::showNotice(const QString &text)
{
    m_dialogs->showBox(newMessageBox(QMessageBox::Information, text, this));
}

bool FormNumProcess::claimForList()
{
    return checkModel() && checkThreadFinished();
}

void FormNumProcess::startProcess(int processType, const QMap<QString, QString> &params)
{
    // Neither the export nor a count changes the list.
    if (processType != ExportFile && processType != CountRegions)
        beginChange(processType);
    m_numberProcess->setModel(m_model);
    m_numberProcess->setTask(processType, params);
    startWorker(m_numberProcess);
}

// A system out of threads (a process limit, no address space left for a stack) refuses the
// worker's own: no task runs, and none would ever end and open the gate again.
bool FormNumProcess::startWorker(QThread *worker)
{
    worker->start(QThread::InheritPriority);
    if (worker->isRunning() || worker->isFinished())
        return true;
    resetProgressBar();
    m_taskStep = -1;
    m_taskBefore.clear();
    m_threadFinished = true;
    showNotice(tr("系统无法再创建线程，任务未能开始，列表未改变"));
    return false;
}

void FormNumProcess::runTextCommand(int processType, const QString &key, const QString &prompt)
{
    if (!claimForList())
        return;
    QPointer<FormNumProcess> self(this);
    const std::optional<QString> text = m_dialogs->askText(prompt);
    if (!self)
        return;
    if (!text) {
        m_threadFinished = true;
        return;
    }
    startProcess(processType, { { key, *text } });
}

void FormNumProcess::runCountCommand(int processType, const QString &prompt)
{
    if (!claimForList())
        return;
    QPointer<FormNumProcess> self(this);
    const std::optional<int> count = m_dialogs->askCount(prompt);
    if (!self)
        return;
    if (!count) {
        m_threadFinished = true;
        return;
    }
    startProcess(processType, { { QStringLiteral("len"), QString::number(*count) } });
}

void FormNumProcess::on_pushButtonImportFile_clicked()
{
    if (!checkThreadFinished())
        return;
    QPointer<FormNumProcess> self(this);
    const QString fileName = getOpenFileName();
    if (!self)
        return;
    if (fileName.isEmpty()) {
        m_threadFinished = true;
        return;
    }
    m_importFile->setFileName(fileName);
    beginChange(ImportStep);
    if (startWorker(m_importFile))
        ui->progressBar->setMaximum(0);
}

void FormNumProcess::on_pushButtonExtactNum_clicked()
{
    if (claimForList())
        startProcess(ExtractNum, {});
}

void FormNumProcess::on_pushButtonEmail_clicked()
{
    if (claimForList())
        startProcess(ExtractEmail, {});
}

void FormNumProcess::on_pushButtonUrl_clicked()
{
    if (claimForList())
        startProcess(ExtractUrl, {});
}

void FormNumProcess::on_pushButtonAddPrefix_clicked()
{
    runTextCommand(AddPrefix, QStringLiteral("prefix"), tr("请输入要添加的前缀"));
}

void FormNumProcess::on_pushButtonAddSuffix_clicked()
{
    runTextCommand(AddSuffix, QStringLiteral("suffix"), tr("请输入要添加的后缀"));
}

void FormNumProcess::on_pushButtonRemovePrefix_clicked()
{
    runCountCommand(RemovePrefix, tr("去前缀的位数"));
}

void FormNumProcess::on_pushButtonRemoveSuffix_clicked()
{
    runCountCommand(RemoveSuffix, tr("去后缀的位数"));
}

void FormNumProcess::on_pushButtonRemoveBlankRow_clicked()
{
    if (claimForList())
        startProcess(RemoveBlankRow, {});
}

void FormNumProcess::on_pushButtonFindReplace_clicked()
{
    if (!claimForList())
        return;
    QPointer<FormNumProcess> self(this);
    const std::optional<QString> before = m_dialogs->askText(tr("请输入要查找的字符串"));
    if (!self)
        return;
    if (!before) {
        m_threadFinished = true;
        return;
    }
    const std::optional<QString> after = m_dialogs->askText(tr("请输入要替换后的字符串"));
    if (!self)
        return;
    if (!after) {
        m_threadFinished = true;
        return;
    }
    startProcess(FindReplace,
                 { { QStringLiteral("before"), *before }, { QStringLiteral("after"), *after } });
}

void FormNumProcess::on_pushButtonExport_clicked()
{
    if (!claimForList())
        return;
    QPointer<FormNumProcess> self(this);
    const QString fileName = getSaveFileName();
    if (!self)
        return;
    if (fileName.isEmpty()) {
        m_threadFinished = true;
        return;
    }
    startProcess(ExportFile, { { QStringLiteral("filename"), fileName } });
}

// The list the change starts from is kept for the history; the worker shares it.
void FormNumProcess::beginChange(int step)
{
    m_taskStep = step;
    m_taskBefore = m_model->getNumberList();
}

void FormNumProcess::stepHistory(bool forward)
{
    // The gate first: while an import makes room, the history is busy working out its costs.
    if (!checkThreadFinished())
        return;
    if (forward ? !m_history->canRedo() : !m_history->canUndo()) {
        m_threadFinished = true;
        return;
    }
    m_model->setNumberList(forward ? m_history->redo() : m_history->undo());
    showCount(m_model);
    m_threadFinished = true;
}

void FormNumProcess::updateHistoryActions()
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
    m_undoAction->setText(undoStep >= 0 ? tr("撤销“%1”").arg(stepName(undoStep)) : tr("撤销"));
    m_undoAction->setEnabled(undoStep >= 0);
    m_redoAction->setText(redoStep >= 0 ? tr("重做“%1”").arg(stepName(redoStep)) : tr("重做"));
    m_redoAction->setEnabled(redoStep >= 0);
    if (auto *dedup = findChild<QAction *>(QStringLiteral("actionDedup")))
        dedup->setText(ui->pushButtonDedup->text());
    if (auto *exclude = findChild<QAction *>(QStringLiteral("actionExcludeList")))
        exclude->setText(ui->pushButtonExcludeList->text());
    if (auto *check = findChild<QAction *>(QStringLiteral("actionCheckNumbers")))
        check->setText(ui->pushButtonCheckNumbers->text());
    if (auto *stats = findChild<QAction *>(QStringLiteral("actionRegionStats")))
        stats->setText(ui->pushButtonRegionStats->text());
}
