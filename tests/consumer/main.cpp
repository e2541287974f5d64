// Every installed header, each of which must compile on its own terms.
#include "common/taskresult.h"
#include "files/importfile.h"
#include "form/formnumprocess.h"
#include "model/numbermodel.h"
#include "process/numberprocess.h"
#include "process/processtype.h"
#include "vrxnum.h"
#include "vrxnum_export.h"
#include "vrxnum_global.h"

#include <numberreg.h>
#include <vrxcore_global.h>
#include <vrxdatabase.h>
#include <vrxdatabase_global.h>

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Runs one task of the worker to its end, as a host would, and says how it ended.
template <typename Worker>
TaskResult runToEnd(Worker &worker)
{
    TaskResult ended(TaskResult::Code::NothingToDo);
    QEventLoop loop;
    QObject::connect(&worker, &Worker::finished, &loop, [&](const TaskResult &result) {
        ended = result;
        loop.quit();
    });
    worker.start();
    loop.exec();
    worker.wait();
    return ended;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    VRXNum marker;
    NumberModel model(nullptr);
    model.setNumberList({ QStringLiteral("13812345678") });

    QWidget host;
    auto *form = new FormNumProcess(&host);
    bool ok = form->objectName() == QLatin1String("FormNumProcess") && model.getNumberCount() == 1
            && NumberProcess::staticMetaObject.className() == QByteArray("NumberProcess")
            && NumberReg::getCellPhoneReg().indexIn(QStringLiteral("13812345678")) == 0;

    // The workers as a host drives them: an import, then an extraction from its list.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("list.txt")));
    ok = ok && file.open(QIODevice::WriteOnly)
            && file.write("Zhang 13812345678\r\nLi 13912345678\r\n") > 0;
    file.close();
    ImportFile import;
    import.setFileName(file.fileName());
    const TaskResult imported = runToEnd(import);
    NumberModel *const list = import.model();
    NumberProcess process;
    process.setModel(list);
    process.setTask(ExtractNum, {});
    const TaskResult extracted = runToEnd(process);
    QCoreApplication::sendPostedEvents();
    ok = ok && imported.succeeded() && imported.lineCount() == 2 && extracted.succeeded()
            && list->getNumberList()
                    == QStringList(
                            { QStringLiteral("13812345678"), QStringLiteral("13912345678") });
    import.setFileName(dir.filePath(QStringLiteral("missing.txt")));
    const TaskResult missing = runToEnd(import);
    ok = ok && missing.code() == TaskResult::Code::OpenFailed && !missing.errorString().isEmpty();
    delete list;
    return ok ? 0 : 1;
}
