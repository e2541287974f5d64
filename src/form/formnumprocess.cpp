#include "formnumprocess.h"
#include "ui_formnumprocess.h"

#include "files/importfile.h"
#include "model/numbermodel.h"
#include "process/numberprocess.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QInputDialog>
#include <QMessageBox>

#include <memory>
#include <utility>

namespace {

QString dialogTitle()
{
    return QStringLiteral("号码处理");
}

} // namespace

FormNumProcess::FormNumProcess(QWidget *parent) : QWidget(parent), ui(new Ui_FormNumProcess)
{
    ui->setupUi(this);
    initVariable();
}

FormNumProcess::~FormNumProcess()
{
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
                failTask(QStringLiteral("无法打开文件“%1”：%2")
                                 .arg(QDir::toNativeSeparators(fileName), reason));
            });
    connect(m_importFile, &ImportFile::readFailed, this,
            [this](const QString &fileName, const QString &reason) {
                // The worker's model was emptied; when it is the one shown, say so in the count.
                showCount(m_model);
                failTask(QStringLiteral("读取文件“%1”失败：%2")
                                 .arg(QDir::toNativeSeparators(fileName), reason));
            });
    connect(m_numberProcess, &NumberProcess::exportFailed, this, [this](const QString &reason) {
        failTask(QStringLiteral("导出失败，列表未改变：%1").arg(reason));
    });
    connect(m_importFile, &ImportFile::refused, this, &FormNumProcess::failTask);
    connect(m_numberProcess, &NumberProcess::outOfMemory, this,
            [this] { failTask(QStringLiteral("内存不足，列表未改变")); });
    connect(m_numberProcess, &NumberProcess::exportWrittenAsUtf8, this, [this] {
        m_successNote
                = QStringLiteral("部分字符无法用本地编码保存，文件已按UTF-8（带BOM）编码写出。");
    });

    m_threadFinished = true;
}

void FormNumProcess::resetProgressBar()
{
    ui->progressBar->setMaximum(100);
    ui->progressBar->setValue(0);
}

bool FormNumProcess::checkModel()
{
    if (m_model->getNumberCount() > 0)
        return true;
    QMessageBox::critical(this, QStringLiteral("提示"), QStringLiteral("要处理的数据为空！"));
    return false;
}

bool FormNumProcess::checkThreadFinished()
{
    if (m_threadFinished) {
        m_threadFinished = false;
        return true;
    }
    showNotice(QStringLiteral("当前任务暂未结束，请等待当前任务结束后再执行下一操作"));
    return false;
}

void FormNumProcess::onDataRead(NumberModel *model)
{
    if (model != m_model) {
        // The model replaced is ours, unless it is the import worker's, which lives on with it.
        if (m_model != m_importFile->model())
            delete m_model;
        m_model = model;
    }
    ui->listView->setModel(model);
    showCount(model);
    resetProgressBar();
    m_threadFinished = true;
}

void FormNumProcess::onNumberProcessed(NumberModel *model)
{
    showCount(model);
    resetProgressBar();
    m_threadFinished = true;

    QString message = QStringLiteral("操作成功!");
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
    ui->progressBar->setValue(value);
}

void FormNumProcess::failTask(const QString &message)
{
    resetProgressBar();
    m_threadFinished = true;
    showNotice(message);
}

void FormNumProcess::showCount(const NumberModel *model)
{
    ui->labelCount->setText(QStringLiteral("共%1行").arg(model->getNumberCount()));
}

void FormNumProcess::showNotice(const QString &text)
{
    QMessageBox::information(this, QStringLiteral("提示"), text);
}

bool FormNumProcess::claimForList()
{
    return checkModel() && checkThreadFinished();
}

void FormNumProcess::startProcess(int processType, const QMap<QString, QString> &params)
{
    m_numberProcess->setModel(m_model);
    m_numberProcess->setTask(processType, params);
    m_numberProcess->start(QThread::InheritPriority);
}

void FormNumProcess::runTextCommand(int processType, const QString &key, const QString &prompt)
{
    if (!claimForList())
        return;
    bool ok = false;
    const QString text = QInputDialog::getText(nullptr, dialogTitle(), prompt, QLineEdit::Normal,
                                               QString(), &ok);
    if (!ok) {
        m_threadFinished = true;
        return;
    }
    startProcess(processType, { { key, text } });
}

void FormNumProcess::runCountCommand(int processType, const QString &prompt)
{
    if (!claimForList())
        return;
    bool ok = false;
    const int count = QInputDialog::getInt(nullptr, dialogTitle(), prompt, 1, 1, 100, 1, &ok);
    if (!ok) {
        m_threadFinished = true;
        return;
    }
    startProcess(processType, { { QStringLiteral("len"), QString::number(count) } });
}

void FormNumProcess::on_pushButtonImportFile_clicked()
{
    if (!checkThreadFinished())
        return;
    const QString fileName = getOpenFileName();
    if (fileName.isEmpty()) {
        m_threadFinished = true;
        return;
    }
    m_importFile->setFileName(fileName);
    m_importFile->start(QThread::InheritPriority);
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
    runTextCommand(AddPrefix, QStringLiteral("prefix"), QStringLiteral("请输入要添加的前缀"));
}

void FormNumProcess::on_pushButtonAddSuffix_clicked()
{
    runTextCommand(AddSuffix, QStringLiteral("suffix"), QStringLiteral("请输入要添加的后缀"));
}

void FormNumProcess::on_pushButtonRemovePrefix_clicked()
{
    runCountCommand(RemovePrefix, QStringLiteral("去前缀的位数"));
}

void FormNumProcess::on_pushButtonRemoveSuffix_clicked()
{
    runCountCommand(RemoveSuffix, QStringLiteral("去后缀的位数"));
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
    bool ok = false;
    const QString before
            = QInputDialog::getText(nullptr, dialogTitle(), QStringLiteral("请输入要查找的字符串"),
                                    QLineEdit::Normal, QString(), &ok);
    if (!ok) {
        m_threadFinished = true;
        return;
    }
    const QString after = QInputDialog::getText(nullptr, dialogTitle(),
                                                QStringLiteral("请输入要替换后的字符串"),
                                                QLineEdit::Normal, QString(), &ok);
    if (!ok) {
        m_threadFinished = true;
        return;
    }
    startProcess(FindReplace,
                 { { QStringLiteral("before"), before }, { QStringLiteral("after"), after } });
}

void FormNumProcess::on_pushButtonExport_clicked()
{
    if (!claimForList())
        return;
    const QString fileName = getSaveFileName();
    if (fileName.isEmpty()) {
        m_threadFinished = true;
        return;
    }
    startProcess(ExportFile, { { QStringLiteral("filename"), fileName } });
}
