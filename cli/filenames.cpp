#include "filenames.h"
#include "localtext.h"

#include <QStringDecoder>

#include <algorithm>

namespace {

constexpr char16_t EscapeBase = 0xDC00;

// The length of the valid UTF-8 sequence at the start of bytes, 0 where there is none.
qsizetype validSequence(QByteArrayView bytes, char32_t &character)
{
    const auto lead = uchar(bytes.front());
    if (lead < 0x80) {
        character = lead;
        return 1;
    }
    qsizetype length = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        least = 0x80;
        character = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        least = 0x800;
        character = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        least = 0x10000;
        character = lead & 0x07;
    } else {
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        const auto next = uchar(bytes.at(i));
        if ((next & 0xC0) != 0x80)
            return 0;
        character = (character << 6) | (next & 0x3F);
    }
    if (character < least || character > 0x10FFFF || (character >= 0xD800 && character < 0xE000))
        return 0;
    return length;
}

bool isEscape(char16_t unit)
{
    return unit >= EscapeBase + 0x80 && unit <= EscapeBase + 0xFF;
}

// Characters that need no quoting, in C as in a shell, so that double quotes may hold them.
bool isPlainInQuotes(char32_t c)
{
    if (c >= 0x80)
        return true;
    if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
        return true;
    return QStringView(u" %+,-./:]_'").contains(QChar(char16_t(c)));
}

void appendEscape(QString &out, uchar byte)
{
    switch (byte) {
    case '\a':
        out += u"\\a";
        return;
    case '\b':
        out += u"\\b";
        return;
    case '\t':
        out += u"\\t";
        return;
    case '\n':
        out += u"\\n";
        return;
    case '\v':
        out += u"\\v";
        return;
    case '\f':
        out += u"\\f";
        return;
    case '\r':
        out += u"\\r";
        return;
    default:
        out += u'\\';
        out += QString::number(byte, 8).rightJustified(3, u'0');
    }
}

} // namespace

namespace FileNames {

QString fromArgument(QByteArrayView argument)
{
    QString text;
    text.reserve(argument.size());
    while (!argument.isEmpty()) {
        char32_t character = 0;
        const qsizetype length = validSequence(argument, character);
        if (length == 0) {
            text += QChar(char16_t(EscapeBase + uchar(argument.front())));
            argument = argument.sliced(1);
            continue;
        }
        text += QStringView(QChar::fromUcs4(character));
        argument = argument.sliced(length);
    }
    return text;
}

QByteArray toBytes(QStringView argument)
{
    QByteArray bytes;
    bytes.reserve(argument.size());
    qsizetype runStart = 0;
    for (qsizetype i = 0; i <= argument.size(); ++i) {
        if (i < argument.size() && !isEscape(argument.at(i).unicode()))
            continue;
        bytes += argument.sliced(runStart, i - runStart).toUtf8();
        if (i < argument.size())
            bytes += char(argument.at(i).unicode() - EscapeBase);
        runStart = i + 1;
    }
    return bytes;
}

QString toText(QStringView argument)
{
#ifdef Q_OS_WIN
    // Windows hands the arguments over as text.
    return argument.toString();
#else
    return LocalText::decode(toBytes(argument));
#endif
}

QString quoted(QByteArrayView name)
{
#ifndef Q_OS_WIN
    // In a locale whose code page is not UTF-8, a name in that code page shows as its text. On
    // Windows, names are UTF-16 and their bytes here UTF-8.
    if (const QByteArray local = LocalText::encodingName(); !local.isEmpty()) {
        QStringDecoder decoder(local.constData());
        const QString text = decoder.decode(name);
        const bool plain = std::all_of(text.begin(), text.end(), [](QChar c) {
            return c.isPrint() && c != u'\'' && c != u'\\';
        });
        if (!decoder.hasError() && plain && LocalText::encode(text) == name)
            return u'\'' + text + u'\'';
    }
#endif
    QString out = QStringLiteral("'");
    bool inEscape = false;
    bool hasSingleQuote = false;
    bool plainInQuotes = true;
    for (QByteArrayView rest = name; !rest.isEmpty();) {
        char32_t character = 0;
        qsizetype length = validSequence(rest, character);
        const bool shown = length > 0 && character != 0x7F
                && (character >= 0x80 ? QChar::isPrint(character) : character >= 0x20);
        if (!shown) {
            if (!inEscape)
                out += u"'$'";
            inEscape = true;
            plainInQuotes = false;
            for (qsizetype i = 0; i < qMax<qsizetype>(length, 1); ++i)
                appendEscape(out, uchar(rest.at(i)));
            rest = rest.sliced(qMax<qsizetype>(length, 1));
            continue;
        }
        if (inEscape)
            out += u"''";
        inEscape = false;
        plainInQuotes = plainInQuotes && isPlainInQuotes(character);
        if (character == u'\'') {
            hasSingleQuote = true;
            out += u"'\\''";
        } else {
            out += QStringView(QChar::fromUcs4(character));
        }
        rest = rest.sliced(length);
    }
    if (hasSingleQuote && plainInQuotes)
        return u'"' + QString::fromUtf8(name) + u'"';
    // Closes the escape or the quoted text, whichever ends the name.
    out += u'\'';
    return out;
}

} // namespace FileNames
