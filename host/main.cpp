#include "form/formnumprocess.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QSettings>
#include <QTranslator>

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char *argv[])
{
#ifdef __GLIBC__
    // Freed lines go straight back to the heap instead of piling up in fast bins: freeing a list
    // of millions costs the discard thread a little more, and the next import much less, which
    // would otherwise sort them all out on its first large allocation.
    mallopt(M_MXFAST, 0);
#endif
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
