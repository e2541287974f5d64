#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// A file name is the bytes of its argument, whatever the locale makes of them. Arguments pass
// the command-line parser as text in which every byte that is no part of valid UTF-8 stands as
// the lone surrogate U+DC80 to U+DCFF, so that the bytes come back unchanged. On Windows, where
// names are UTF-16, a name's bytes are its UTF-8.
namespace FileNames {

QString fromArgument(QByteArrayView argument);
QByteArray toBytes(QStringView argument);
// The argument as text in the locale's code page, with U+FFFD for what is not valid in it: for
// option values that are no file names.
QString toText(QStringView argument);

// The name in single quotes, or in double quotes when it holds a single quote and nothing a
// shell would read in them; what cannot be shown as it is (a control character, a byte that is
// no part of valid UTF-8) stands as $'\n' or $'\351': the quoting of ls and of the messages of
// other tools.
QString quoted(QByteArrayView name);

} // namespace FileNames
