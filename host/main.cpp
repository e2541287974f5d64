#include "form/formnumprocess.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QSettings>
#include <QTranslator>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    // The form's texts in the user's language where a translation exists, Chinese otherwise;
    // Qt's own texts (the dialogs' buttons) likewise.
    QTranslator formTranslator;
    if (formTranslator.load(QLocale(), QStringLiteral("vrxnum"), QStringLiteral("_"),
                            QStringLiteral(":/i18n")))
        app.installTranslator(&formTranslator);
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTranslator);

    QMainWindow window;
    auto *form = new FormNumProcess(&window);
    window.setCentralWidget(form);
    // The form's own translation holds the title.
    window.setWindowTitle(QCoreApplication::translate("FormNumProcess", "号码处理"));

    QSettings settings(QStringLiteral("VRX"), QStringLiteral("VRXNumHost"));
    if (!window.restoreGeometry(settings.value(QStringLiteral("geometry")).toByteArray()))
        window.resize(form->size());
    window.show();

    const int status = app.exec();
    settings.setValue(QStringLiteral("geometry"), window.saveGeometry());
    return status;
}
