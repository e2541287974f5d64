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

// The value of an ASCII or full-width digit, or -1.
constexpr int digitValue(char16_t unit)
{
    if (isAsciiDigit(unit))
        return unit - u'0';
    if (char16_t(unit - u'\uff10') < 10)
        return unit - u'\uff10';
    return -1;
}

constexpr bool isGroupSeparator(char16_t unit)
{
    return unit == u' ' || unit == u'\u3000' || unit == u'-' || unit == u'\uff0d' || unit == u'.';
}

constexpr bool isOpening(char16_t unit)
{
    return unit == u'(' || unit == u'\uff08';
}

constexpr bool isClosing(char16_t unit)
{
    return unit == u')' || unit == u'\uff09';
}

constexpr bool isPlus(char16_t unit)
{
    return unit == u'+' || unit == u'\uff0b';
}

// Reads groups of a written number from a position; see findWrittenCellPhone.
class WrittenNumberReader
{
public:
    explicit WrittenNumberReader(QStringView text) : m_data(text.utf16()), m_size(text.size()) { }

    // Where the country code that starts at i ends, with the separator after it, or -1.
    qsizetype afterCountryCode(qsizetype i) const
    {
        qsizetype end = -1;
        if (isZero(i) && isZero(i + 1) && isCode(i + 2))
            end = i + 4;
        else if (isCode(i))
            end = i + 2;
        else if (isPlus(at(i)) && isCode(i + 1))
            end = i + 3;
        else if (isOpening(at(i)) && isPlus(at(i + 1)) && isCode(i + 2) && isClosing(at(i + 4)))
            end = i + 5;
        if (end >= 0 && isGroupSeparator(at(end)) && startsGroup(end + 1))
            ++end;
        return end;
    }

    // The number whose groups start at i, ending at the returned position, or -1.
    qsizetype readNumber(qsizetype i, char16_t *digits) const
    {
        int count = 0;
        const bool inParentheses = isOpening(at(i));
        i = readGroup(inParentheses ? i + 1 : i, digits, count);
        if (i < 0)
            return -1;
        // After a closing parenthesis, the next group may follow without a separator.
        bool joined = false;
        if (inParentheses) {
            if (!isClosing(at(i)))
                return -1;
            ++i;
            joined = true;
        }
        // Four short groups between full stops are an IPv4 address, whatever their sum.
        int groups = 1;
        bool shortGroups = count <= 3;
        bool fullStops = !inParentheses;
        while (count < 11) {
            if (isGroupSeparator(at(i)) && digitValue(at(i + 1)) >= 0) {
                fullStops = fullStops && at(i) == u'.';
                ++i;
            } else if (!joined || digitValue(at(i)) < 0) {
                return -1;
            }
            joined = false;
            const int before = count;
            i = readGroup(i, digits, count);
            if (i < 0)
                return -1;
            ++groups;
            shortGroups = shortGroups && count - before <= 3;
        }
        if (digits[0] != u'1' || digits[1] < u'3' || digitValue(at(i)) >= 0)
            return -1;
        if (groups == 4 && fullStops && shortGroups)
            return -1;
        return i;
    }

    bool startsGroup(qsizetype i) const { return digitValue(at(i)) >= 0 || isOpening(at(i)); }

private:
    // 0 past the end, so that looking ahead needs no bounds check.
    char16_t at(qsizetype i) const { return i < m_size ? m_data[i] : u'\0'; }
    bool isCode(qsizetype i) const { return digitValue(at(i)) == 8 && digitValue(at(i + 1)) == 6; }
    bool isZero(qsizetype i) const { return digitValue(at(i)) == 0; }

    // Adds the digits of the group at i; the position after it, or -1 past eleven digits.
    qsizetype readGroup(qsizetype i, char16_t *digits, int &count) const
    {
        if (digitValue(at(i)) < 0)
            return -1;
        for (int value; (value = digitValue(at(i))) >= 0; ++i) {
            if (count == 11)
                return -1;
            digits[count++] = char16_t(u'0' + value);
        }
        return i;
    }

    const char16_t *const m_data;
    const qsizetype m_size;
};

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

WrittenNumber findWrittenCellPhone(QStringView text, qsizetype from)
{
    const WrittenNumberReader reader(text);
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    WrittenNumber found;
    for (qsizetype i = qMax<qsizetype>(from, 0); i < size; ++i) {
        // A number starts where no digit touches it, at a digit, a parenthesis or a plus sign.
        if (i > 0 && digitValue(data[i - 1]) >= 0)
            continue;
        if (!reader.startsGroup(i) && !isPlus(data[i]))
            continue;
        qsizetype end = -1;
        const qsizetype afterCode = reader.afterCountryCode(i);
        if (afterCode >= 0 && reader.startsGroup(afterCode))
            end = reader.readNumber(afterCode, found.digits);
        if (end < 0 && reader.startsGroup(i))
            end = reader.readNumber(i, found.digits);
        if (end >= 0) {
            found.position = i;
            found.length = end - i;
            return found;
        }
    }
    return {};
}

bool separatesCellPhones(char16_t unit)
{
    return !isAsciiDigit(unit);
}

bool separatesEmails(char16_t unit)
{
    return !(charTable().unitFlags[unit] & (Word | LocalJoin | DomainJoin)) && unit != u'@';
}

bool separatesUrls(char16_t unit)
{
    return charTable().unitFlags[unit] & Space;
}

} // namespace TextScanner
