#pragma once

#include <QProcessEnvironment>
#include <QString>

// A locale such as "zh_CN.GB18030" compiled into a folder of the test's own with localedef, so
// that it needs no root and changes nothing of the system. The environment to run a program in
// it; empty when the locale cannot be made (no localedef, no source for it).
QProcessEnvironment generatedLocale(const QString &folder, const QString &name);
