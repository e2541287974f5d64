#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdio>

// Text as the user's locale writes it: its code page, which Qt itself takes for UTF-8 on every
// Unix system (a zh_CN.GB18030 locale writes GB18030). On Windows, the ANSI code page where it
// is GBK or GB18030, else UTF-8; a console is written as text whatever its own code page.
namespace LocalText {

// The code page's name for a decoder, or empty where it is UTF-8 (or plain ASCII, as in the C
// locale, where Qt reads and writes UTF-8 too). On Windows a name to show, Qt having no decoder
// for it, or empty for UTF-8.
QByteArray encodingName();

QString decode(QByteArrayView bytes);
QByteArray encode(QStringView text);

// Writes the text to the stream in the code page; false when the stream fails.
bool print(std::FILE *stream, QStringView text);
// Whether the descriptor is a terminal, on Windows a console.
bool isTerminal(int fd);
// The system's reason for errno's value.
QString errorText(int errnum);
// One line on standard error, after the tool's name.
void printError(const QString &message);

} // namespace LocalText
