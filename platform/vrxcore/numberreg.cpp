#include "numberreg.h"
QRegExp NumberReg::getCellPhoneReg() { return QRegExp(); } // PLACEHOLDER
