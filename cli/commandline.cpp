#include "commandline.h"
#include "filenames.h"
#include "localtext.h"
#include "tooloption.h"

#include "files/linereader.h"
#include "process/numberingplan.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <limits>

namespace {

// Each --dedup keeps every distinct line it sees: thousands of steps would take all memory.
constexpr qsizetype MaxSteps = 64;

void addOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QCoreApplication::translate(
            "vrxnum", "Cleans lists of phone numbers and other text lines."));
    for (const ToolOption &option : toolOptions) {
        // The parser writes a value's name between < and >: two become <BEFORE> <AFTER>.
        QString valueName = QString::fromLatin1(option.valueName);
        if (option.secondValueName)
            valueName += QStringLiteral("> <") + QString::fromLatin1(option.secondValueName);
        parser.addOption({ option.names(),
                           QCoreApplication::translate("vrxnum", option.description), valueName });
    }
    parser.addPositionalArgument(
            QStringLiteral("INPUT"),
            QCoreApplication::translate("vrxnum",
                                        "The files to read, one after the other; - or "
                                        "none for standard input."),
            QStringLiteral("[INPUT...]"));
}

bool isWholeNumber(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

ParsedCommandLine usageError(const QString &error)
{
    ParsedCommandLine parsed;
    parsed.error = error;
    return parsed;
}

// Columns on a terminal: Chinese characters take two.
int columns(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF)
                    || (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF)
                    || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60)
                    || (u >= 0xFFE0 && u <= 0xFFE6)
            ? 2
            : 1;
}

// The text in lines of at most 79 columns, broken at blanks, or between wide characters, which
// need none.
QString wrapped(const QString &text)
{
    QString result;
    qsizetype lineStart = 0;
    qsizetype lastBreak = -1; // where the line may end; a blank there is dropped
    int width = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u' ')
            lastBreak = i;
        else if (columns(c) == 2 && i > lineStart && !QStringView(u"，。；：、）！？”").contains(c))
            lastBreak = i;
        width += columns(c);
        if (width > 79 && lastBreak > lineStart) {
            result += text.mid(lineStart, lastBreak - lineStart) + u'\n';
            lineStart = text.at(lastBreak) == u' ' ? lastBreak + 1 : lastBreak;
            width = 0;
            for (qsizetype j = lineStart; j <= i; ++j)
                width += columns(text.at(j));
            lastBreak = -1;
        }
    }
    result += text.mid(lineStart) + u'\n';
    return result;
}

// The arguments as QCommandLineParser is to have them, the second values of the options that
// take two apart, by the option's name; the message of a usage error, or empty.
//
// What the parser cannot do is done here, by the table: it takes one value per option, so the
// second value of --replace is taken out before it could pass for an INPUT. And it would read
// -o=FILE as FILE, not =FILE, and report only the letter x of -qx: short options given
// together are split here, so that the parser sees each on its own.
QString splitArguments(const QStringList &arguments, QStringList &forParser,
                       QHash<QString, QStringList> &secondValues)
{
    forParser = QStringList { arguments.value(0) };
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == u"--") {
            forParser.append(arguments.mid(i));
            break;
        }
        const ToolOption *option = nullptr;
        bool joined = false; // the value is in the argument itself
        if (argument.size() > 2 && argument.startsWith(u'-') && !argument.startsWith(u"--")) {
            qsizetype at = 1;
            while (at < argument.size() && !(option && option->valueName)) {
                const QChar letter = argument.at(at++);
                option = ToolOption::ofLetter(letter);
                if (!option)
                    return QCoreApplication::translate("vrxnum", "Unknown option '%1'.")
                            .arg(FileNames::toText(argument));
                forParser.append(QStringLiteral("-") + letter);
            }
            if (!option->valueName)
                continue;
            joined = at < argument.size();
            if (joined)
                forParser.append(argument.mid(at));
        } else {
            forParser.append(argument);
            option = ToolOption::ofArgument(argument);
            if (!option || !option->valueName)
                continue;
            joined = argument.startsWith(u"--") && argument.contains(u'=');
        }
        if (!joined) {
            if (i + 1 >= arguments.size())
                break; // the parser reports the missing value
            forParser.append(arguments.at(++i));
        }
        if (option->secondValueName) {
            if (i + 1 >= arguments.size())
                return QCoreApplication::translate("vrxnum",
                                                   "Missing value AFTER of '--replace': it takes "
                                                   "two values, BEFORE and AFTER.");
            secondValues[QLatin1String(option->name)].append(arguments.at(++i));
        }
    }
    return {};
}

// The steps in the order given; the message of a usage error, or empty.
QString addSteps(const QCommandLineParser &parser, const QHash<QString, QStringList> &secondValues,
                 Job &job)
{
    const QStringList names = parser.optionNames();
    const qsizetype stepCount = std::count_if(names.begin(), names.end(), [](const QString &name) {
        const ToolOption *option = ToolOption::named(name);
        return option && option->sets == ToolOption::Step;
    });
    if (stepCount > MaxSteps)
        return QCoreApplication::translate("vrxnum", "At most %1 steps may be given, not %2.")
                .arg(MaxSteps)
                .arg(stepCount);

    QHash<QString, int> occurrence;
    for (const QString &name : names) {
        const ToolOption *option = ToolOption::named(name);
        if (!option || option->sets != ToolOption::Step)
            continue;
        if (option->stepKind == Operation::Dedup) {
            // Right after another, a --dedup finds no line twice.
            if (job.steps.isEmpty() || job.steps.constLast().kind != Operation::Dedup)
                job.steps.append(Operation { Operation::Dedup });
            continue;
        }
        Operation step { option->stepKind };
        // The names in the language of the tool's texts.
        if (option->stepKind == Operation::Classify && QLocale().language() != QLocale::Chinese)
            step.text = QStringLiteral("en");
        if (option->valueName) {
            const int index = occurrence[name]++;
            const QString value = parser.values(name).value(index);
            switch (option->value) {
            case ToolOption::FileName:
                // The file name as its argument came, for FileNames::toBytes().
                step.text = value;
                break;
            case ToolOption::WholeNumber: {
                const QString number = FileNames::toText(value);
                if (!isWholeNumber(number))
                    return QCoreApplication::translate("vrxnum",
                                                       "Invalid number '%1' for '--%2': a whole "
                                                       "number from 0 up is expected.")
                            .arg(number, name);
                // Beyond any line's length, a count removes as much as the largest one.
                bool fits = false;
                step.count = number.toLongLong(&fits);
                if (!fits)
                    step.count = std::numeric_limits<qint64>::max();
                break;
            }
            case ToolOption::Text:
            case ToolOption::NoValue:
                step.text = FileNames::toText(value);
                break;
            }
            if (option->secondValueName)
                step.replacement = FileNames::toText(secondValues.value(name).value(index));
        }
        job.steps.append(step);
    }
    return {};
}

// What the options other than the steps set; the message of a usage error, or empty.
QString setOptions(const QCommandLineParser &parser, Job &job)
{
    for (const ToolOption &option : toolOptions) {
        const QString name = QLatin1String(option.name);
        switch (option.sets) {
        case ToolOption::Flag:
            job.*option.jobFlag = parser.isSet(name);
            break;
        case ToolOption::Output:
            if (!parser.isSet(name))
                break;
            job.output = FileNames::toBytes(parser.value(name));
            if (job.output.isEmpty())
                return QCoreApplication::translate("vrxnum", "The output file name is empty.");
            if (job.output == "-")
                job.output.clear();
            break;
        case ToolOption::Encoding:
            if (!parser.isSet(name))
                break;
            job.encoding = parser.value(name).toLatin1();
            if (!LineReader::canRead(job.encoding))
                return QCoreApplication::translate("vrxnum", "Unknown encoding '%1'.")
                        .arg(FileNames::toText(parser.value(name)));
            break;
        case ToolOption::Step:
        case ToolOption::Help:
        case ToolOption::Version:
        case ToolOption::Nothing:
            break;
        }
    }
    if (job.count && job.stats)
        return QCoreApplication::translate("vrxnum",
                                           "--count and --stats cannot be given together.");
    return {};
}

} // namespace

ParsedCommandLine parseCommandLine(const QStringList &arguments)
{
    QStringList forParser;
    QHash<QString, QStringList> secondValues;
    if (const QString error = splitArguments(arguments, forParser, secondValues); !error.isEmpty())
        return usageError(error);

    QCommandLineParser parser;
    addOptions(parser);
    if (!parser.parse(forParser)) {
        // Only an option's name came from the command line; the parser's own text is in the
        // language of Qt's translation, and already text.
        const QStringList unknown = parser.unknownOptionNames();
        if (unknown.isEmpty())
            return usageError(parser.errorText());
        return usageError(QCoreApplication::translate("vrxnum", "Unknown option '%1'.")
                                  .arg(FileNames::toText(unknown.first())));
    }

    ParsedCommandLine parsed;
    for (const ToolOption &option : toolOptions) {
        if ((option.sets == ToolOption::Help || option.sets == ToolOption::Version)
            && parser.isSet(QLatin1String(option.name))) {
            parsed.status = option.sets == ToolOption::Help ? ParsedCommandLine::Help
                                                            : ParsedCommandLine::Version;
            return parsed;
        }
    }

    Job &job = parsed.job;
    if (const QString error = addSteps(parser, secondValues, job); !error.isEmpty())
        return usageError(error);
    for (const QString &input : parser.positionalArguments())
        job.inputs.append(input == u"-" ? QByteArray() : FileNames::toBytes(input));
    if (job.inputs.isEmpty())
        job.inputs.append(QByteArray());
    int standardInputReads = job.inputs.contains(QByteArray()) ? 1 : 0;
    for (const Operation &step : std::as_const(job.steps)) {
        if ((step.kind == Operation::Exclude || step.kind == Operation::KeepOnly)
            && step.text == u"-")
            ++standardInputReads;
    }
    if (standardInputReads > 1)
        return usageError(QCoreApplication::translate(
                "vrxnum",
                "Standard input can be read only once: as one INPUT, or as the FILE of one "
                "--exclude or --only."));
    if (const QString error = setOptions(parser, job); !error.isEmpty())
        return usageError(error);
    parsed.status = ParsedCommandLine::Run;
    return parsed;
}

QString helpText()
{
    QCommandLineParser parser;
    addOptions(parser);
    QString text = parser.helpText();
    // The parser names the program by its path and knows nothing of the steps.
    text.replace(0, text.indexOf(u'\n'),
                 QCoreApplication::translate("vrxnum",
                                             "Usage: vrxnum [STEP...] [OPTION...] [INPUT...]"));
    const QStringList notes = {
        QCoreApplication::translate(
                "vrxnum",
                "Reads each INPUT in turn, or standard input when INPUT is absent or -, as "
                "if their lines were one list, and writes the result lines to standard "
                "output or to FILE; -- ends the options. An INPUT that cannot be read is "
                "reported and the others are read, with exit status 1; FILE is then left "
                "as it was. Steps (--extract-*, --add-*, "
                "--remove-*, --replace, --normalize-num, --dedup) run in the order given, "
                "each on the "
                "result of the one before; without any step the lines are copied."),
        QCoreApplication::translate(
                "vrxnum",
                "Each INPUT is read as the form imports it: a byte-order mark decides its "
                "encoding; otherwise lines that are valid UTF-8 are read as UTF-8 and the "
                "others as GB18030, unless most lines that are not ASCII are no UTF-8, in "
                "which case the whole input is GB18030. Input without LF but with CR has "
                "CR line ends. From a pipe, the first %1 MiB decide, or the lines that came "
                "before the input first paused.")
                .arg(StreamDecisionBytes / (1024 * 1024)),
        QCoreApplication::translate(
                "vrxnum",
                "Whenever the input pauses, as a terminal or a followed log does, the "
                "results of its complete lines so far are written at once; --count prints "
                "only at the end."),
        QCoreApplication::translate(
                "vrxnum",
                "The lines are written in the local code page (%1 here) with LF line "
                "ends, or CR LF with --crlf; --count prints the number and LF.")
                .arg(LocalText::encodingName().isEmpty()
                             ? QStringLiteral("UTF-8")
                             : QString::fromLatin1(LocalText::encodingName())),
        QCoreApplication::translate(
                "vrxnum",
                "--normalize-num reads a mobile number in ASCII or full-width digits, in "
                "groups joined by single blanks, ideographic spaces, hyphens or full stops, "
                "the first group maybe in parentheses, maybe after +86, 0086, 86 or (+86). "
                "The run of groups is judged whole: all its digits after the country code "
                "must be the 11 of one, 1[3-9] and nine more, in groups of 3-4-4, 3-8, 4-4-3 "
                "or 11 with one kind of separator, and no digit, further group or code such "
                "as A1 may be joined to it. Dates, times, heights, IP addresses, card and ID "
                "numbers stay as they are. So '+86-138-1234-5678', '(138)1234.5678' and '%1' "
                "all become 13812345678; --extract-num finds them as they are written, too.")
                .arg(QStringLiteral(
                        "\uFF11\uFF13\uFF18\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16\uFF17\uFF18")),
        QCoreApplication::translate(
                "vrxnum",
                "--valid-num, --valid-num-all, --classify and --stats look each line up in "
                "China's numbering plan (%1): the segments that can be assigned, of calls and "
                "SMS, data-only or satellite, the carrier each segment was given to, and the "
                "province and city of the first 7 digits. The carrier is the one the segment "
                "was given to, not necessarily today's: a number may have moved to another "
                "carrier. A line must be the 11 digits alone, as --extract-num writes them. "
                "The names are Chinese where the tool's texts are, English otherwise.")
                .arg(NumberingPlan::dataVersion()),
        QCoreApplication::translate(
                "vrxnum",
                "--dedup keeps every distinct line in memory, about 12 bytes for a phone "
                "number and about 12 plus its length for another short line; everything "
                "else works on a few MiB at a time, whatever the size of the input. A single "
                "line is held whole, though: a line of N bytes takes up to about 4 x N, or "
                "about N where the first step extracts numbers, e-mail addresses or URLs."),
        QCoreApplication::translate(
                "vrxnum",
                "--exclude FILE and --only FILE read FILE as an INPUT is read, in its own "
                "encoding or that of --encoding, and hold its distinct lines in memory, "
                "about 12 bytes for a phone number. FILE's lines go through the steps given "
                "before the option first, as the lines compared with them did: after "
                "--normalize-num, the numbers of both compare as normalised. A FILE that "
                "cannot be read whole, or is not text, ends the tool with exit status 1 "
                "before any line is written."),
        QCoreApplication::translate(
                "vrxnum",
                "Exit status: 0 on success, 1 when reading or writing failed (or a "
                "warning came with --strict), 2 on a usage error."),
    };
    for (const QString &note : notes)
        text += u'\n' + wrapped(note);
    return text;
}
