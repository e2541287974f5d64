#include "localcodepage.h"

#include <QString>
#include <QStringEncoder>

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

} // namespace LocalCodePage
