#include "formnumprocess.h"
#include "ui_formnumprocess.h"

#include "files/importfile.h"
#include "form/longlinedelegate.h"
#include "model/numbermodel.h"
#include "process/numberprocess.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>

#include <memory>
#include <utility>

namespace {

QInputDialog *newInputDialog(const QString &prompt)
{
    // A window of its own, as the static input dialogs make it.
    auto *dialog = new QInputDialog(nullptr);
    dialog->setWindowTitle(FormNumProcess::tr("号码处理"));
    dialog->setLabelText(prompt);
    return dialog;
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
    initVariable();
}

FormNumProcess::~FormNumProcess()
{
    closeDialogs();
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
    showBox(newMessageBox(QMessageBox::Critical, tr("要处理的数据为空！"), this));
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

// A host may destroy the form from code while one of its dialogs runs modally. The code that opened
// the dialog is still on the stack below, and so may be Qt's own code inside the dialog (the file
// dialog asking whether to replace a file): the dialogs are closed and left to their openers,
// which delete them once their exec() has returned.
void FormNumProcess::closeDialogs()
{
    for (const QPointer<QDialog> &dialog : std::as_const(m_openDialogs)) {
        if (!dialog)
            continue;
        const QList<QDialog *> inner = dialog->findChildren<QDialog *>();
        for (QDialog *child : inner)
            child->reject();
        dialog->reject();
        dialog->setParent(nullptr, dialog->windowFlags());
    }
}

// Runs one of the form's dialogs modally. The form may be gone when this returns: callers hold a
// QPointer to it and return at once when it is null, touching nothing of the form.
int FormNumProcess::execDialog(QDialog *dialog)
{
    QPointer<FormNumProcess> self(this);
    m_openDialogs.append(dialog);
    const int result = dialog->exec();
    if (self)
        m_openDialogs.removeAll(dialog);
    return result;
}

void FormNumProcess::showBox(QDialog *box)
{
    QPointer<QDialog> guard(box);
    execDialog(box);
    delete guard;
}

std::optional<QString> FormNumProcess::askText(const QString &prompt)
{
    QPointer<QInputDialog> dialog = newInputDialog(prompt);
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setTextEchoMode(QLineEdit::Normal);
    const bool accepted = execDialog(dialog) == QDialog::Accepted && dialog;
    std::optional<QString> text;
    if (accepted)
        text = dialog->textValue();
    delete dialog;
    return text;
}

std::optional<int> FormNumProcess::askCount(const QString &prompt)
{
    QPointer<QInputDialog> dialog = newInputDialog(prompt);
    dialog->setInputMode(QInputDialog::IntInput);
    dialog->setIntRange(1, 100);
    dialog->setIntValue(1);
    dialog->setIntStep(1);
    const bool accepted = execDialog(dialog) == QDialog::Accepted && dialog;
    std::optional<int> count;
    if (accepted)
        count = dialog->intValue();
    delete dialog;
    return count;
}

void FormNumProcess::showCount(const NumberModel *model)
{
    m_shownCount = model->getNumberCount();
    ui->labelCount->setText(tr("共%1行").arg(m_shownCount));
}

void FormNumProcess::showNotice(const QString &text)
{
    showBox(newMessageBox(QMessageBox::Information, text, this));
}

bool FormNumProcess::claimForList()
{
    return checkModel() && checkThreadFinished();
}

void FormNumProcess::startProcess(int processType, const QMap<QString, QString> &params)
{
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
    m_threadFinished = true;
    showNotice(tr("系统无法再创建线程，任务未能开始，列表未改变"));
    return false;
}

void FormNumProcess::runTextCommand(int processType, const QString &key, const QString &prompt)
{
    if (!claimForList())
        return;
    QPointer<FormNumProcess> self(this);
    const std::optional<QString> text = askText(prompt);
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
    const std::optional<int> count = askCount(prompt);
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
    const std::optional<QString> before = askText(tr("请输入要查找的字符串"));
    if (!self)
        return;
    if (!before) {
        m_threadFinished = true;
        return;
    }
    const std::optional<QString> after = askText(tr("请输入要替换后的字符串"));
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
