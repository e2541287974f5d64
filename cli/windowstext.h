#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringDecoder>

// Text on Windows, where Qt converts the ANSI code page without a word about what it cannot
// convert and knows no code page by its name.
namespace WindowsText {

// The ANSI code page.
unsigned ansiCodePage();
// The code page that files and pipes are written in: the ANSI code page where it is GBK or
// GB18030, as a zh_CN.GB18030 locale has it on Linux; UTF-8 for any other, which holds no
// Chinese and would lose what the lists are made of.
unsigned outputCodePage();
// The text in the code page; where a character has no representation in it, *encodable becomes
// false (when given) and a replacement stands in its place.
QByteArray encode(unsigned codePage, QStringView text, bool *encodable = nullptr);
QString decode(unsigned codePage, QByteArrayView bytes);

// A file name as Windows takes it, from its bytes (see FileNames), and that name as the
// wide-character string of the system's calls, valid while the name is.
QString wideName(const QByteArray &fileName);
const wchar_t *wide(const QString &text);

// Whether the descriptor is a console, whose text is written as UTF-16 whatever its code page.
bool isConsole(int fd);
bool writeConsole(int fd, QStringView text);
// Reads up to maxBytes of what is typed, as UTF-8; a line that begins with Ctrl+Z ends the input.
qint64 readConsole(int fd, char *data, qint64 maxBytes);

// A console as a device written in UTF-8.
class ConsoleDevice : public QIODevice
{
public:
    explicit ConsoleDevice(int fd) : m_fd(fd) { }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    const int m_fd;
    QStringDecoder m_decoder { QStringDecoder::Utf8 };
};

} // namespace WindowsText
