#include "codepagelineencoder.h"

#ifdef Q_OS_WIN
#include <climits>

int toCodePage(UINT codePage, QStringView text, char *out)
{
    if (text.isEmpty())
        return 0;
    if (text.size() > INT_MAX / 4)
        return -1;
    const auto *units = reinterpret_cast<const wchar_t *>(text.utf16());
    // GB18030 and UTF-8 have a character for everything but a lone surrogate, and take neither
    // flags nor a default character to report; not every system fails the half itself.
    const bool complete = codePage == 54936 || codePage == CP_UTF8;
    if (complete) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                ++i;
            else if (c.isSurrogate())
                return -1;
        }
    }
    BOOL usedDefault = FALSE;
    const int size = WideCharToMultiByte(codePage, complete ? 0 : WC_NO_BEST_FIT_CHARS, units,
                                         int(text.size()), out, int(4 * text.size()), nullptr,
                                         complete ? nullptr : &usedDefault);
    return size <= 0 || usedDefault ? -1 : size;
}

UINT codePageNamed(const QByteArray &name)
{
    const QByteArray lower = name.toLower();
    if (lower == "gb18030")
        return 54936;
    if (lower == "gbk" || lower == "gb2312" || lower == "cp936" || lower == "ms936"
        || lower == "windows-936")
        return 936;
    for (const char *prefix : { "cp", "windows-" }) {
        if (lower.startsWith(prefix)) {
            bool ok = false;
            const uint number = lower.mid(qsizetype(std::strlen(prefix))).toUInt(&ok);
            if (ok && IsValidCodePage(number))
                return number;
        }
    }
    return 0;
}
#endif
