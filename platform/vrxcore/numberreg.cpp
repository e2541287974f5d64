#include "numberreg.h"

QRegExp NumberReg::getCellPhoneReg()
{
    // Compiled once; every copy shares the compiled engine, so callers may ask for it per line.
    static const QRegExp cellPhone = [] {
        QRegExp regExp(QStringLiteral("1[3-9][0-9]{9}(?![0-9])"));
        regExp.isValid();
        return regExp;
    }();
    return cellPhone;
}
