#include "textscanner.h"

#include <QChar>

#include <algorithm>
#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

constexpr bool isDigit(char16_t unit)
{
    return digitValue(unit) >= 0;
}

// A letter of a code such as "A1" or "5678kg": ASCII or full-width Latin.
constexpr bool isLatinLetter(char16_t unit)
{
    return char16_t((unit | 0x20) - u'a') < 26 || char16_t(unit - u'\uff21') < 26
            || char16_t(unit - u'\uff41') < 26;
}

// A run of digit groups joined by separators, read whole before it is judged.
struct Run
{
    static constexpr int MaxGroups = 5;
    static constexpr int MaxDigits = 15;

    qsizetype start = 0;
    qsizetype end = 0;
    bool plus = false; // starts with a plus sign, (+86) included
    bool codeHead = false; // (+86), whose digits are not among the groups'
    int parenthesized = -1; // the group in parentheses, if any
    int groups = 0;
    int digitCount = 0;
    quint8 sizes[MaxGroups] = {};
    // What joins group i to group i + 1: a separator, or 0 right after a closing parenthesis.
    char16_t joints[MaxGroups] = {};
    char16_t digits[MaxDigits] = {};
};

class RunReader
{
public:
    explicit RunReader(QStringView text) : m_data(text.utf16()), m_size(text.size()) { }

    // The run that starts at i, or false where no run starts there.
    bool read(qsizetype i, Run &run) const
    {
        run = Run();
        run.start = i;
        if (isOpening(at(i)) && isPlus(at(i + 1)) && isCode(i + 2) && isClosing(at(i + 4))) {
            run.plus = run.codeHead = true;
            i += 5;
            if (isGroupSeparator(at(i)) && startsFirstGroup(i + 1))
                ++i;
        } else if (isPlus(at(i))) {
            if (!isDigit(at(i + 1)))
                return false;
            run.plus = true;
            ++i;
        }
        bool afterParenthesis = false;
        if (isOpening(at(i)) && !(run.plus && !run.codeHead)) {
            i = readParenthesized(i, run);
            if (i < 0)
                return false;
            afterParenthesis = true;
        } else if (isDigit(at(i))) {
            i = readGroup(i, run);
        } else {
            return false;
        }

        for (;;) {
            const char16_t unit = at(i);
            if (isGroupSeparator(unit) && isDigit(at(i + 1))) {
                join(run, unit);
                i = readGroup(i + 1, run);
            } else if (afterParenthesis && isDigit(unit)) {
                join(run, 0);
                i = readGroup(i, run);
            } else if (run.groups == 1 && !run.codeHead && run.parenthesized < 0 && isCodeGroup(run)
                       && opensGroup(isGroupSeparator(unit) ? i + 1 : i)) {
                // A country code, then the first group of the number in parentheses.
                const qsizetype after = readParenthesized(isGroupSeparator(unit) ? i + 1 : i, run,
                                                          isGroupSeparator(unit) ? unit : 0);
                if (after < 0)
                    break;
                i = after;
                afterParenthesis = true;
                continue;
            } else {
                break;
            }
            afterParenthesis = false;
        }
        run.end = i;
        return true;
    }

    // Whether the run is a mobile number, written whole; its 11 digits go to digits.
    bool judge(const Run &run, char16_t *digits) const
    {
        if (!standsApart(run))
            return false;

        int codeLength = 0;
        if (run.codeHead) {
            if (run.digitCount != 11)
                return false;
        } else if (run.digitCount == 13 && startsWith(run, u"86")) {
            codeLength = 2;
        } else if (run.digitCount == 15 && !run.plus && startsWith(run, u"0086")) {
            codeLength = 4;
        } else if (run.digitCount != 11 || run.plus) {
            return false;
        }
        if (run.groups > Run::MaxGroups)
            return false;
        if (codeLength > 0 && (run.sizes[0] < codeLength || run.parenthesized == 0))
            return false;
        const char16_t *number = run.digits + codeLength;
        if (number[0] != u'1' || number[1] < u'3')
            return false;

        // The groups after the country code and what joins them.
        const bool codeGroup = codeLength > 0 && run.sizes[0] == codeLength;
        const int first = codeGroup ? 1 : 0;
        int sizes[Run::MaxGroups];
        const int groups = run.groups - first;
        for (int g = 0; g < groups; ++g)
            sizes[g] = run.sizes[first + g];
        sizes[0] -= codeGroup ? 0 : codeLength;
        if (!isWrittenShape(sizes, groups))
            return false;
        // One kind of separator; the one after a closing parenthesis is free.
        char16_t separator = 0;
        for (int g = first; g + 1 < run.groups; ++g) {
            const char16_t joint = run.joints[g];
            if (joint == 0 || g == run.parenthesized)
                continue;
            if (separator != 0 && joint != separator)
                return false;
            separator = joint;
        }
        std::copy(number, number + 11, digits);
        return true;
    }

private:
    // 0 outside the text, so that looking around needs no bounds check.
    char16_t at(qsizetype i) const { return i >= 0 && i < m_size ? m_data[i] : u'\0'; }
    bool isCode(qsizetype i) const { return digitValue(at(i)) == 8 && digitValue(at(i + 1)) == 6; }
    bool opensGroup(qsizetype i) const { return isOpening(at(i)) && isDigit(at(i + 1)); }
    bool startsFirstGroup(qsizetype i) const { return isDigit(at(i)) || opensGroup(i); }

    static bool startsWith(const Run &run, QStringView code)
    {
        return QStringView(run.digits, code.size()) == code;
    }

    static bool isCodeGroup(const Run &run)
    {
        return (run.digitCount == 2 && startsWith(run, u"86"))
                || (run.digitCount == 4 && !run.plus && startsWith(run, u"0086"));
    }

    // 3-4-4 and 3-8, as the number's parts are read out, 4-4-3 as it is read in fours, or whole.
    static bool isWrittenShape(const int *sizes, int groups)
    {
        switch (groups) {
        case 1:
            return sizes[0] == 11;
        case 2:
            return sizes[0] == 3 && sizes[1] == 8;
        case 3:
            return (sizes[0] == 3 && sizes[1] == 4 && sizes[2] == 4)
                    || (sizes[0] == 4 && sizes[1] == 4 && sizes[2] == 3);
        default:
            return false;
        }
    }

    static void join(Run &run, char16_t joint)
    {
        if (run.groups - 1 < Run::MaxGroups)
            run.joints[run.groups - 1] = joint;
    }

    // Nothing joins the run to more: no digit or plus sign touches it, no further group of
    // digits stands one separator away, and no code of letters and digits touches it or is
    // joined to it by a hyphen or full stop. A word touching it, "Tel" or "kg", is no such code,
    // nor is one a blank away. A plus sign starts a number of its own even one separator after
    // another.
    bool standsApart(const Run &run) const
    {
        const qsizetype start = run.start;
        const char16_t before = at(start - 1);
        if (isDigit(before) || isPlus(before))
            return false;
        if (!run.plus) {
            if (isLatinLetter(before) && isDigit(lettersBack(start - 1)))
                return false;
            if (isGroupSeparator(before)) {
                const char16_t group = at(start - 2);
                if (isDigit(group) || (isClosing(group) && isDigit(at(start - 3))))
                    return false;
                if (!isBlank(before) && isLatinLetter(group) && isDigit(lettersBack(start - 2)))
                    return false;
            }
        }
        const qsizetype end = run.end;
        const char16_t after = at(end);
        if (isLatinLetter(after) && isDigit(at(end - 1)) && isDigit(lettersOn(end)))
            return false;
        if (isGroupSeparator(after)) {
            if (opensGroup(end + 1))
                return false;
            if (!isBlank(after) && isLatinLetter(at(end + 1)) && isDigit(lettersOn(end + 1)))
                return false;
        }
        return true;
    }

    static bool isBlank(char16_t unit) { return unit == u' ' || unit == u'\u3000'; }

    // The unit in front of the Latin letters that end at i, and the one after those from i on.
    char16_t lettersBack(qsizetype i) const
    {
        while (isLatinLetter(at(i)))
            --i;
        return at(i);
    }

    char16_t lettersOn(qsizetype i) const
    {
        while (isLatinLetter(at(i)))
            ++i;
        return at(i);
    }

    qsizetype readParenthesized(qsizetype i, Run &run, char16_t joint = 0) const
    {
        if (!opensGroup(i))
            return -1;
        const Run before = run;
        if (run.groups > 0)
            join(run, joint);
        const int group = run.groups;
        i = readGroup(i + 1, run);
        if (!isClosing(at(i))) {
            run = before;
            return -1;
        }
        run.parenthesized = group;
        return i + 1;
    }

    qsizetype readGroup(qsizetype i, Run &run) const
    {
        const qsizetype start = i;
        for (int value; (value = digitValue(at(i))) >= 0; ++i) {
            if (run.digitCount < Run::MaxDigits)
                run.digits[run.digitCount] = char16_t(u'0' + value);
            ++run.digitCount;
        }
        if (run.groups < Run::MaxGroups)
            run.sizes[run.groups] = quint8(qMin<qsizetype>(i - start, 255));
        ++run.groups;
        return i;
    }

    const char16_t *const m_data;
    const qsizetype m_size;
};

// Whether the run of ASCII digits from start to end is a country code written apart from a run
// of at least eleven ASCII digits, as in "0086-13812345678" or "+86 13812345678": the only
// number such a code can start is the plain one in that run.
inline bool codeBeforeRun(const char16_t *data, qsizetype start, qsizetype end, qsizetype size)
{
    const QStringView code(data + start, end - start);
    if (code != u"86" && code != u"0086")
        return false;
    qsizetype i = end + 1;
    while (i < size && isAsciiDigit(data[i]))
        ++i;
    return i - (end + 1) >= 11;
}

// The first unit from i on that may be an ASCII digit, or a full-width one when watching, eight
// units at a time: most of a line is neither.
template <bool Watch>
inline qsizetype skipToDigit(const char16_t *data, qsizetype i, qsizetype size)
{
#if defined(__SSE2__)
    // u - first < 10 without sign: (u - first) ^ 0x8000 < 10 ^ 0x8000 with it.
    const __m128i flip = _mm_set1_epi16(short(0x8000));
    const __m128i ten = _mm_set1_epi16(short(10 ^ 0x8000));
    const auto inRange = [&](__m128i units, char16_t first) {
        const __m128i offset = _mm_sub_epi16(units, _mm_set1_epi16(short(first)));
        return _mm_cmplt_epi16(_mm_xor_si128(offset, flip), ten);
    };
    for (; i + 8 <= size; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        __m128i hits = inRange(units, u'0');
        if (Watch)
            hits = _mm_or_si128(hits, inRange(units, u'\uff10'));
        if (_mm_movemask_epi8(hits) != 0)
            break;
    }
#endif
    for (; i < size; ++i) {
        if (isAsciiDigit(data[i]) || (Watch && char16_t(data[i] - u'\uff10') < 10))
            break;
    }
    return i;
}

// Eleven digits not followed by a digit can only end where a run of digits ends. Watching, it
// also notes whether what it reads may hold a number written otherwise: a full-width digit, a
// separator between digits (but after a country code that codeBeforeRun() passes), or a closing
// parenthesis in front of a digit or of a separator and a digit. Only the ends of runs of ASCII
// digits need a look for that.
template <bool Watch>
Match scanCellPhone(QStringView text, qsizetype from, bool *written)
{
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = qMax<qsizetype>(from, 0);
    while (i < size) {
        i = skipToDigit<Watch>(data, i, size);
        if (i == size)
            break;
        if (!isAsciiDigit(data[i])) {
            if (Watch && char16_t(data[i] - u'\uff10') < 10)
                *written = true;
            ++i;
            continue;
        }
        const qsizetype runStart = i;
        if (Watch && i > 0
            && (isClosing(data[i - 1])
                || (i > 1 && isGroupSeparator(data[i - 1]) && isClosing(data[i - 2])))) {
            *written = true;
        }
        while (i < size && isAsciiDigit(data[i]))
            ++i;
        if (Watch && i + 1 < size && isGroupSeparator(data[i]) && isDigit(data[i + 1])
            && !codeBeforeRun(data, runStart, i, size))
            *written = true;
        if (i - runStart >= 11) {
            const qsizetype start = i - 11;
            if (data[start] == u'1' && data[start + 1] >= u'3' && data[start + 1] <= u'9')
                return { start, 11 };
        }
    }
    return {};
}

} // namespace

namespace TextScanner {

Match findCellPhone(QStringView text, qsizetype from)
{
    return scanCellPhone<false>(text, from, nullptr);
}

Match findCellPhone(QStringView text, qsizetype from, bool *written)
{
    return scanCellPhone<true>(text, from, written);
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
    const RunReader reader(text);
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    WrittenNumber found;
    Run run;
    for (qsizetype i = qMax<qsizetype>(from, 0); i < size;) {
        const char16_t unit = data[i];
        if (!isDigit(unit) && !isOpening(unit) && !isPlus(unit)) {
            ++i;
            continue;
        }
        if (!reader.read(i, run)) {
            ++i;
            continue;
        }
        // Judged or not, the run is done with: none of its groups starts a number of its own.
        if (reader.judge(run, found.digits)) {
            found.position = run.start;
            found.length = run.end - run.start;
            return found;
        }
        i = run.end;
    }
    return {};
}

bool mayHoldWrittenCellPhone(QStringView text)
{
    bool written = false;
    for (Match match = findCellPhone(text, 0, &written); match.position >= 0 && !written;
         match = findCellPhone(text, match.position + match.length, &written)) { }
    return written;
}

bool separatesCellPhones(char16_t unit)
{
    return !isDigit(unit) && !isGroupSeparator(unit) && !isOpening(unit) && !isClosing(unit)
            && !isPlus(unit) && !isLatinLetter(unit);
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
