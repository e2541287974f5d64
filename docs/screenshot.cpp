// Takes the README's pictures. Under a virtual X server (xvfb-run):
//   vrxnum-screenshot form OUT.png LIST   the form in the locale's language, with LIST imported
//   vrxnum-screenshot screen OUT.png      the whole screen, to look at a running host
#include "form/formnumprocess.h"
#include "model/numbermodel.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QPixmap>
#include <QScreen>
#include <QTranslator>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("screen"))
        return app.primaryScreen()->grabWindow(0).save(arguments.at(2)) ? 0 : 1;
    if (arguments.size() != 4 || arguments.at(1) != QLatin1String("form")) {
        std::fprintf(stderr, "usage: vrxnum-screenshot form OUT.png LIST | screen OUT.png\n");
        return 2;
    }

    QTranslator translator;
    if (translator.load(QLocale(), QStringLiteral("vrxnum"), QStringLiteral("_"),
                        QStringLiteral(":/i18n")))
        app.installTranslator(&translator);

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
    QCoreApplication::processEvents();
    return form.grab().save(arguments.at(2)) ? 0 : 1;
}
