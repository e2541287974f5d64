#include "localtext.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include "windowstext.h"

#include <io.h>
#else
#include <langinfo.h>
#include <unistd.h>
#endif

namespace LocalText {

#ifdef Q_OS_WIN

QByteArray encodingName()
{
    switch (WindowsText::outputCodePage()) {
    case 936:
        return "GBK";
    case 54936:
        return "GB18030";
    default:
        return {};
    }
}

QString decode(QByteArrayView bytes)
{
    return WindowsText::decode(WindowsText::outputCodePage(), bytes);
}

QByteArray encode(QStringView text)
{
    return WindowsText::encode(WindowsText::outputCodePage(), text);
}

bool print(std::FILE *stream, QStringView text)
{
    const int fd = _fileno(stream);
    if (!WindowsText::isConsole(fd)) {
        const QByteArray bytes = encode(text);
        return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream)
                == size_t(bytes.size());
    }
    // What the stream holds goes first.
    return std::fflush(stream) == 0 && WindowsText::writeConsole(fd, text);
}

bool isTerminal(int fd)
{
    return WindowsText::isConsole(fd);
}

QString errorText(int errnum)
{
    return QString::fromLocal8Bit(std::strerror(errnum));
}

#else

QByteArray encodingName()
{
    static const QByteArray name = []() -> QByteArray {
        const QByteArray codeset(nl_langinfo(CODESET));
        const QByteArray lower = codeset.toLower();
        if (lower.isEmpty() || lower == "utf-8" || lower == "utf8" || lower == "ansi_x3.4-1968"
            || lower == "ascii" || lower == "us-ascii")
            return {};
        // Only a code page Qt can convert; else UTF-8, as Qt does.
        return QStringEncoder(codeset.constData()).isValid() ? codeset : QByteArray();
    }();
    return name;
}

QString decode(QByteArrayView bytes)
{
    if (encodingName().isEmpty())
        return QString::fromUtf8(bytes);
    QStringDecoder decoder(encodingName().constData());
    return decoder.decode(bytes);
}

QByteArray encode(QStringView text)
{
    if (encodingName().isEmpty())
        return text.toUtf8();
    QStringEncoder encoder(encodingName().constData());
    return encoder.encode(text);
}

bool print(std::FILE *stream, QStringView text)
{
    const QByteArray bytes = encode(text);
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size());
}

bool isTerminal(int fd)
{
    return ::isatty(fd);
}

QString errorText(int errnum)
{
    return qt_error_string(errnum);
}

#endif

void printError(const QString &message)
{
    print(stderr, QStringLiteral("vrxnum: %1\n").arg(message));
}

} // namespace LocalText
