#pragma once

#include "vrxcore_global.h"

#include <QRegExp>

class VRXCORE_EXPORT NumberReg
{
public:
    // An 11-digit mainland mobile number: "1", then 3 to 9, then nine digits, not followed by a
    // further digit. It never matches an empty text.
    static QRegExp getCellPhoneReg();
};
