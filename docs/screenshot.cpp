// Takes the README's pictures. Under a virtual X server (xvfb-run):
//   vrxnum-screenshot form OUT.png LIST   the form in the locale's language, with LIST imported
//   vrxnum-screenshot replace OUT.png LIST  the export's question before it replaces a file, with
//                                          Qt's own texts in the locale's language
//   vrxnum-screenshot regions OUT.png LIST  the counts by carrier and province of LIST
//   vrxnum-screenshot screen OUT.png      the whole screen, to look at a running host
//   vrxnum-screenshot host OUT.png FILE   the host's window with its frame, after the form's
//                                         import has read FILE through its dialog (the Windows
//                                         picture, under Wine, by scripts/windows.sh screenshot)
#include "form/formnumprocess.h"
#include "model/numbermodel.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMainWindow>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>

#include <cstdio>

namespace {

// Answers the export's save dialog with the name it offers, in a folder where that file exists,
// and takes the dialog with the question it then asks.
int grabReplaceQuestion(FormNumProcess &form, const QString &out)
{
    int status = 1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &form, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *files = qobject_cast<QFileDialog *>(modal)) {
            QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            auto *files = qobject_cast<QFileDialog *>(box->parentWidget());
            if (!files)
                return;
            QPixmap shot = files->grab();
            QPainter painter(&shot);
            painter.drawPixmap(box->mapTo(files, QPoint(0, 0)), box->grab());
            painter.end();
            status = shot.save(out) ? 0 : 1;
            poll.stop();
            box->button(QMessageBox::No)->click();
            files->reject();
        }
    });
    poll.start(200);
    QTimer::singleShot(0, &form, [&form] {
        form.findChild<QPushButton *>(QStringLiteral("pushButtonExport"))->click();
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    return status;
}

// Runs the count by region and takes the dialog that shows it.
int grabRegionStats(FormNumProcess &form, const QString &out)
{
    int status = 1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &form, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || qstrcmp(modal->metaObject()->className(), "RegionStatsDialog") != 0)
            return;
        poll.stop();
        // Its chart paints once shown.
        QTimer::singleShot(300, modal, [&status, modal, out] {
            status = modal->grab().save(out) ? 0 : 1;
            modal->close();
            // Once the dialog's own loop has returned.
            QTimer::singleShot(100, qApp, &QCoreApplication::quit);
        });
    });
    poll.start(200);
    // The count runs on the worker: the click returns before the dialog shows.
    QTimer::singleShot(0, &form, [&form] {
        form.findChild<QPushButton *>(QStringLiteral("pushButtonRegionStats"))->click();
    });
    QCoreApplication::exec();
    return status;
}

// The window vrxnum-host shows, with FILE imported as a user would: the button, then the name in
// the dialog. The picture is taken from the screen, so that it has the system's own frame.
int grabHost(const QString &out, const QString &file)
{
    QMainWindow window;
    auto *form = new FormNumProcess(&window);
    window.setCentralWidget(form);
    window.setWindowTitle(QCoreApplication::translate("FormNumProcess", "号码处理"));
    window.resize(form->size());
    window.move(40, 40);
    window.show();

    int status = 1;
    bool answered = false;
    auto *list = form->findChild<QListView *>(QStringLiteral("listView"));
    auto *import = form->findChild<QPushButton *>(QStringLiteral("pushButtonImportFile"));
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        if (auto *files = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            if (!answered) {
                answered = true;
                // Typed into the name box: selectFile() leaves the box alone while it has focus.
                files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(file);
                QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
            }
            return;
        }
        if (!answered || !import->isEnabled() || !list->model() || list->model()->rowCount() == 0)
            return;
        poll.stop();
        // The list lays its rows out in batches, between events.
        QTimer::singleShot(1000, &window, [&] {
            const QRect frame = window.frameGeometry();
            status = window.screen()
                             ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                             .save(out)
                    ? 0
                    : 1;
            QCoreApplication::quit();
        });
    });
    poll.start(200);
    QTimer::singleShot(500, import, &QPushButton::click);
    // A stuck import would otherwise hold the script for ever.
    QTimer::singleShot(120000, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    // The remembered folders and the dialog's start folder of a home of our own.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("HOMEDRIVE", QByteArray());
    qputenv("HOMEPATH", home.path().toLocal8Bit());

#ifdef Q_OS_WIN
    // The system's own file dialog is no QFileDialog that a timer could answer.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
#endif
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("screen"))
        return app.primaryScreen()->grabWindow(0).save(arguments.at(2)) ? 0 : 1;
    const QString mode = arguments.value(1);
    if (arguments.size() != 4
        || (mode != QLatin1String("form") && mode != QLatin1String("replace")
            && mode != QLatin1String("regions") && mode != QLatin1String("host"))) {
        std::fprintf(stderr,
                     "usage: vrxnum-screenshot form|replace|regions|host OUT.png LIST | "
                     "screen OUT.png\n");
        return 2;
    }

    QTranslator translator;
    if (translator.load(QLocale(), QStringLiteral("vrxnum"), QStringLiteral("_"),
                        QStringLiteral(":/i18n")))
        app.installTranslator(&translator);
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTranslator);
    if (mode == QLatin1String("host"))
        return grabHost(arguments.at(2), arguments.at(3));

    QFile list(arguments.at(3));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return 1;
    auto *model = new NumberModel(nullptr);
    QString text = QString::fromUtf8(list.readAll());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    model->setNumberList(text.split(QLatin1Char('\n')));
    FormNumProcess form;
    form.onDataRead(model);
    form.show();
    // The list lays its rows out in batches, between events: a moment for all of them.
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();
    if (mode == QLatin1String("form"))
        return form.grab().save(arguments.at(2)) ? 0 : 1;
    if (mode == QLatin1String("regions"))
        return grabRegionStats(form, arguments.at(2));

    const QDir desktop(home.path() + QStringLiteral("/DESKTOP"));
    if (!desktop.mkpath(QStringLiteral(".")))
        return 1;
    QFile existing(
            desktop.filePath(FormNumProcess::tr("号码处理_%1.txt").arg(model->getNumberCount())));
    if (!existing.open(QIODevice::WriteOnly) || existing.write("13812345678\r\n") < 0)
        return 1;
    existing.close();
    return grabReplaceQuestion(form, arguments.at(2));
}
