#include "textscanner.h"

#include <QChar>

#include <array>

namespace {

using TextScanner::Match;

enum CharFlag : quint8 {
    Word = 0x01, // \w
    Space = 0x02, // \s
    Scheme = 0x04, // [a-zA-z]
    LocalJoin = 0x08, // [-+.]
    DomainJoin = 0x10, // [-.]
};

// The classes as QRegExp defines them, from the Unicode data of the Qt in use.
struct CharTable
{
    CharTable()
    {
        constexpr quint32 wordCategories = (1u << QChar::Mark_NonSpacing)
                | (1u << QChar::Mark_SpacingCombining) | (1u << QChar::Mark_Enclosing)
                | (1u << QChar::Number_DecimalDigit) | (1u << QChar::Number_Letter)
                | (1u << QChar::Number_Other) | (1u << QChar::Letter_Uppercase)
                | (1u << QChar::Letter_Lowercase) | (1u << QChar::Letter_Titlecase)
                | (1u << QChar::Letter_Modifier) | (1u << QChar::Letter_Other);
        constexpr quint32 spaceCategories = (1u << QChar::Separator_Space)
                | (1u << QChar::Separator_Line) | (1u << QChar::Separator_Paragraph);

        for (int unit = 0; unit <= 0xffff; ++unit) {
            const quint32 category = 1u << QChar(char16_t(unit)).category();
            quint8 flags = 0;
            if (category & wordCategories)
                flags |= Word;
            if (category & spaceCategories)
                flags |= Space;
            unitFlags[unit] = flags;
        }
        unitFlags[u'_'] |= Word;
        for (char16_t unit = 0x09; unit <= 0x0d; ++unit)
            unitFlags[unit] |= Space;
        unitFlags[0x85] |= Space;
        for (char16_t unit = u'A'; unit <= u'z'; ++unit)
            unitFlags[unit] |= Scheme;
        for (char16_t unit = u'a'; unit <= u'z'; ++unit)
            unitFlags[unit] |= Scheme;
        unitFlags[u'-'] |= LocalJoin | DomainJoin;
        unitFlags[u'.'] |= LocalJoin | DomainJoin;
        unitFlags[u'+'] |= LocalJoin;
    }

    std::array<quint8, 0x10000> unitFlags {};
};

const CharTable &charTable()
{
    static const CharTable table;
    return table;
}

constexpr bool isAsciiDigit(char16_t unit)
{
    return char16_t(unit - u'0') < 10;
}

} // namespace

namespace TextScanner {

Match findCellPhone(QStringView text, qsizetype from)
{
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = qMax<qsizetype>(from, 0);
    // Eleven digits not followed by a digit can only end where a run of digits ends.
    while (i < size) {
        if (!isAsciiDigit(data[i])) {
            ++i;
            continue;
        }
        const qsizetype runStart = i;
        while (i < size && isAsciiDigit(data[i]))
            ++i;
        if (i - runStart >= 11) {
            const qsizetype start = i - 11;
            if (data[start] == u'1' && data[start + 1] >= u'3' && data[start + 1] <= u'9')
                return { start, 11 };
        }
    }
    return {};
}

Match findEmail(QStringView text, qsizetype from)
{
    const quint8 *flags = charTable().unitFlags.data();
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    from = qMax<qsizetype>(from, 0);
    auto is = [&](qsizetype i, quint8 flag) { return (flags[data[i]] & flag) != 0; };

    // The local part cannot hold an at sign, so a match can only use the first at sign after
    // its start; try them in turn.
    for (qsizetype at = text.indexOf(u'@', from); at >= 0; at = text.indexOf(u'@', at + 1)) {
        if (at == from || !is(at - 1, Word))
            continue;

        qsizetype end = at + 1;
        bool dotted = false;
        qsizetype domainEnd = -1;
        if (end < size && is(end, Word)) {
            for (;;) {
                while (end < size && is(end, Word))
                    ++end;
                if (dotted)
                    domainEnd = end;
                if (end + 1 < size && is(end, DomainJoin) && is(end + 1, Word)) {
                    dotted = dotted || data[end] == u'.';
                    ++end;
                    continue;
                }
                break;
            }
        }
        if (domainEnd < 0)
            continue;

        qsizetype start = at - 1;
        for (;;) {
            while (start > from && is(start - 1, Word))
                --start;
            if (start - 2 >= from && is(start - 1, LocalJoin) && is(start - 2, Word)) {
                start -= 2;
                continue;
            }
            break;
        }
        return { start, domainEnd - start };
    }
    return {};
}

Match findUrl(QStringView text, qsizetype from)
{
    const quint8 *flags = charTable().unitFlags.data();
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    from = qMax<qsizetype>(from, 0);

    // The scheme ends right before the first "://" that has a scheme character in front of it.
    for (qsizetype colon = text.indexOf(u':', from + 1); colon >= 0;
         colon = text.indexOf(u':', colon + 1)) {
        if (colon + 2 >= size)
            break;
        if (data[colon + 1] != u'/' || data[colon + 2] != u'/'
            || !(flags[data[colon - 1]] & Scheme))
            continue;
        qsizetype start = colon - 1;
        while (start > from && (flags[data[start - 1]] & Scheme))
            --start;
        qsizetype end = colon + 3;
        while (end < size && !(flags[data[end]] & Space))
            ++end;
        return { start, end - start };
    }
    return {};
}

} // namespace TextScanner
