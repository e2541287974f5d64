#include "localcodepage.h"

#include <QString>
#include <QStringEncoder>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace LocalCodePage {

bool isUtf8()
{
    static const bool utf8 = [] {
        const QString probe = QStringLiteral(u"\u00e9\u4e2d");
        QStringEncoder local(QStringConverter::System);
        return QByteArray(local.encode(probe)) == probe.toUtf8();
    }();
    return utf8;
}

bool isGbk()
{
#ifdef Q_OS_WIN
    const UINT codePage = GetACP();
    return codePage == 936 || codePage == 54936;
#else
    return false;
#endif
}

} // namespace LocalCodePage
