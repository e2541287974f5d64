#include "formnumprocess.h"
#include "ui_formnumprocess.h"

#include "files/importfile.h"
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
#include <optional>
#include <utility>

namespace {

// The history's step for an import; the commands are their ProcessType.
constexpr int ImportStep = ExportFile + 1;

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
    m_numberProcess->wait();

    // The import worker's model is ours once an import has handed it over; until then nobody
    // else frees it.
    NumberModel *importModel = m_importFile->model();
    delete m_numberProcess;
    if (m_model != importModel)
        delete m_model;
    qDeleteAll(m_retiredModels);
    // A read can block for as long as the file wants (a stalled network drive); the host must
    // not. A worker still inside one frees itself and its model once its thread ends.
    if (m_importFile->wait(QDeadlineTimer(500))) {
        delete importModel;
        delete m_importFile;
    } else {
        ImportFile *worker = m_importFile;
        disconnect(worker, nullptr, this, nullptr);
        const auto cleanUp = [worker, importModel, done = std::make_shared<bool>(false)] {
            if (std::exchange(*done, true))
                return;
            delete importModel;
            worker->deleteLater();
        };
        connect(worker, &QThread::finished, worker, cleanUp);
        // It may have ended just before the connection was made.
        if (worker->isFinished())
            QMetaObject::invokeMethod(worker, cleanUp, Qt::QueuedConnection);
    }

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
    // No command is refused for memory, but the kept lists go before one would run short or
    // leave too little, as they do before an import; on the worker, since working out their
    // cost walks every list.
    m_numberProcess->setRoomMaker([importFile = m_importFile,
                                   release = m_history->releaser(ListHistory::FreeAll)](
                                          const QStringList &lines) {
        const std::optional<qint64> available = importFile->memoryAvailable();
        const qint64 wanted = ListHistory::estimatedBytesOf(lines) + importFile->memoryHeadroom();
        if (available && wanted > *available)
            release(wanted - *available);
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
}

void FormNumProcess::onNumberProcessed(NumberModel *)
{
    if (sender() == m_numberProcess && m_taskStep >= 0)
        m_history->record(m_taskStep, m_taskBefore, m_model->getNumberList());
    // The count of the list on show: a host may have shown another list while the task ran, and
    // the model the task delivered is then no longer ours to read.
    showCount(m_model);
    resetProgressBar();
    taskEnded();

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
    if (processType != ExportFile)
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
        const QPushButton *const buttons[] = {
            ui->pushButtonExtactNum,    ui->pushButtonEmail,          ui->pushButtonUrl,
            ui->pushButtonAddPrefix,    ui->pushButtonRemovePrefix,   ui->pushButtonAddSuffix,
            ui->pushButtonRemoveSuffix, ui->pushButtonRemoveBlankRow, ui->pushButtonFindReplace,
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
}
