#include "windowstext.h"

#include <qt_windows.h>

#include <io.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace {

HANDLE handleOf(int fd)
{
    return HANDLE(_get_osfhandle(fd));
}

} // namespace

namespace WindowsText {

QString wideName(const QByteArray &fileName)
{
    return QString::fromUtf8(fileName);
}

const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

unsigned ansiCodePage()
{
    return GetACP();
}

unsigned outputCodePage()
{
    const unsigned codePage = ansiCodePage();
    return codePage == 936 || codePage == 54936 ? codePage : CP_UTF8;
}

QByteArray encode(unsigned codePage, QStringView text, bool *encodable)
{
    if (text.isEmpty())
        return {};
    const auto *units = reinterpret_cast<const wchar_t *>(text.utf16());
    const int length = int(qMin<qsizetype>(text.size(), INT_MAX / 4));
    // GB18030 and UTF-8 hold every character: only a lone surrogate fails, and these code pages
    // take neither best-fit flags nor a default character.
    const bool complete = codePage == 54936 || codePage == CP_UTF8;
    const DWORD flags = complete ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL *defaultUse = complete || !encodable ? nullptr : &usedDefault;
    if (complete && encodable) {
        *encodable = WideCharToMultiByte(codePage, WC_ERR_INVALID_CHARS, units, length, nullptr, 0,
                                         nullptr, nullptr)
                > 0;
    }
    const int size
            = WideCharToMultiByte(codePage, flags, units, length, nullptr, 0, nullptr, defaultUse);
    QByteArray bytes(size, Qt::Uninitialized);
    WideCharToMultiByte(codePage, flags, units, length, bytes.data(), size, nullptr, defaultUse);
    if (defaultUse && usedDefault)
        *encodable = false;
    if (length < text.size())
        bytes += encode(codePage, text.sliced(length), encodable);
    return bytes;
}

QString decode(unsigned codePage, QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};
    const int length = int(qMin<qsizetype>(bytes.size(), INT_MAX / 2));
    const int size = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
    QString text(size, Qt::Uninitialized);
    MultiByteToWideChar(codePage, 0, bytes.data(), length, reinterpret_cast<wchar_t *>(text.data()),
                        size);
    return text;
}

bool isConsole(int fd)
{
    DWORD mode = 0;
    return GetConsoleMode(handleOf(fd), &mode) != 0;
}

bool writeConsole(int fd, QStringView text)
{
    const HANDLE console = handleOf(fd);
    while (!text.isEmpty()) {
        // Large writes fail on older consoles.
        const DWORD chunk = DWORD(qMin<qsizetype>(text.size(), 8192));
        DWORD written = 0;
        if (!WriteConsoleW(console, text.utf16(), chunk, &written, nullptr) || written == 0)
            return false;
        text = text.sliced(written);
    }
    return true;
}

qint64 readConsole(int fd, char *data, qint64 maxBytes)
{
    // A UTF-16 unit takes at most 3 bytes of UTF-8.
    std::vector<wchar_t> units(size_t(qBound(qint64(1), maxBytes / 3, qint64(64 * 1024))));
    DWORD got = 0;
    if (!ReadConsoleW(handleOf(fd), units.data(), DWORD(units.size()), &got, nullptr)) {
        errno = EIO;
        return -1;
    }
    if (got > 0 && units[0] == 0x1A)
        return 0;
    const QByteArray bytes = QString::fromWCharArray(units.data(), qsizetype(got)).toUtf8();
    memcpy(data, bytes.constData(), size_t(bytes.size()));
    return bytes.size();
}

qint64 ConsoleDevice::writeData(const char *data, qint64 size)
{
    const QString text = m_decoder.decode(QByteArrayView(data, size));
    if (!writeConsole(m_fd, text)) {
        setErrorString(qt_error_string(int(GetLastError())));
        return -1;
    }
    return size;
}

} // namespace WindowsText
