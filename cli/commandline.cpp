#include "commandline.h"
#include "filenames.h"
#include "localtext.h"

#include "files/linereader.h"
#include "process/numberingplan.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <limits>

namespace {

struct StepOption
{
    const char *name;
    Operation::Kind kind;
    const char *valueName; // nullptr: the option takes no value
    const char *description; // to be translated in the context "vrxnum"
};

// In the order --help lists them.
const StepOption stepOptions[] = {
    { "extract-num", Operation::ExtractNum, nullptr,
      QT_TRANSLATE_NOOP("vrxnum",
                        "Keep the mobile numbers found in the lines, one per line, as 11 digits, "
                        "however they are written (see --normalize-num).") },
    { "extract-email", Operation::ExtractEmail, nullptr,
      QT_TRANSLATE_NOOP("vrxnum", "Keep the e-mail addresses found in the lines, one per line.") },
    { "extract-url", Operation::ExtractUrl, nullptr,
      QT_TRANSLATE_NOOP("vrxnum", "Keep the URLs found in the lines, one per line.") },
    { "add-prefix", Operation::AddPrefix, "TEXT",
      QT_TRANSLATE_NOOP("vrxnum", "Put TEXT in front of every line.") },
    { "add-suffix", Operation::AddSuffix, "TEXT",
      QT_TRANSLATE_NOOP("vrxnum", "Put TEXT behind every line.") },
    { "remove-prefix", Operation::RemovePrefix, "N",
      QT_TRANSLATE_NOOP("vrxnum",
                        "Drop the first N characters of every line longer than N; shorter lines "
                        "stay as they are, a line of exactly N characters becomes empty.") },
    { "remove-suffix", Operation::RemoveSuffix, "N",
      QT_TRANSLATE_NOOP("vrxnum",
                        "Drop the last N characters of every line, as --remove-prefix does.") },
    { "remove-blank", Operation::RemoveBlank, nullptr,
      QT_TRANSLATE_NOOP("vrxnum", "Drop the empty lines (a line of blanks is not empty).") },
    { "replace", Operation::Replace, "BEFORE> <AFTER",
      QT_TRANSLATE_NOOP("vrxnum",
                        "Replace every BEFORE by AFTER in each line, as plain text and "
                        "case-sensitive. Takes two values.") },
    { "valid-num", Operation::ValidNum, nullptr,
      QT_TRANSLATE_NOOP("vrxnum",
                        "Keep the lines that are a mobile number of 11 digits that China's "
                        "numbering plan gives out for calls and SMS; drop the others, numbers of "
                        "data-only and satellite segments too.") },
    { "valid-num-all", Operation::ValidNumAll, nullptr,
      QT_TRANSLATE_NOOP("vrxnum",
                        "Keep the lines that are a mobile number of 11 digits that can be "
                        "assigned, data-only and satellite numbers included.") },
    { "classify", Operation::Classify, nullptr,
      QT_TRANSLATE_NOOP("vrxnum",
                        "Append to every line a tab, the carrier, a tab, the province, a tab and "
                        "the city of its number; empty where the line is no valid number or the "
                        "region is not known.") },
};

constexpr char DedupOption[] = "dedup";
// Each --dedup keeps every distinct line it sees: thousands of steps would take all memory.
constexpr qsizetype MaxSteps = 64;
constexpr char NormalizeNumOption[] = "normalize-num";
constexpr char ExcludeOption[] = "exclude";
constexpr char OnlyOption[] = "only";

const QStringList valueOptions = {
    QStringLiteral("--add-prefix"),
    QStringLiteral("--add-suffix"),
    QStringLiteral("--remove-prefix"),
    QStringLiteral("--remove-suffix"),
    QStringLiteral("--encoding"),
    QStringLiteral("--exclude"),
    QStringLiteral("--only"),
    QStringLiteral("--output"),
    QStringLiteral("-o"),
};

const StepOption *stepOption(const QString &name)
{
    for (const StepOption &option : stepOptions) {
        if (name == QLatin1String(option.name))
            return &option;
    }
    return nullptr;
}

void addOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QCoreApplication::translate(
            "vrxnum", "Cleans lists of phone numbers and other text lines."));
    for (const StepOption &option : stepOptions) {
        const QString name = QLatin1String(option.name);
        const QString description = QCoreApplication::translate("vrxnum", option.description);
        if (option.valueName)
            parser.addOption({ name, description, QString::fromUtf8(option.valueName) });
        else
            parser.addOption({ name, description });
    }
    parser.addOption({ QLatin1String(NormalizeNumOption),
                       QCoreApplication::translate(
                               "vrxnum",
                               "Rewrite every mobile number written with separators, full-width "
                               "digits or a country code as its 11 digits, where it stands in the "
                               "line; the rest of the line stays as it is.") });
    parser.addOption(
            { QLatin1String(DedupOption),
              QCoreApplication::translate("vrxnum",
                                          "Drop every line equal to one seen before, keeping the "
                                          "first one and the order. Holds each distinct line in "
                                          "memory.") });
    parser.addOption({ QLatin1String(ExcludeOption),
                       QCoreApplication::translate(
                               "vrxnum",
                               "Drop every line equal to a line of FILE, keeping the order; "
                               "FILE's lines go through the steps before this one first. May "
                               "be given more than once. Holds FILE's distinct lines in "
                               "memory."),
                       QStringLiteral("FILE") });
    parser.addOption({ QLatin1String(OnlyOption),
                       QCoreApplication::translate(
                               "vrxnum",
                               "Keep only the lines equal to a line of FILE, as --exclude "
                               "drops them."),
                       QStringLiteral("FILE") });
    parser.addOption({ QStringLiteral("stats"),
                       QCoreApplication::translate(
                               "vrxnum",
                               "Print, instead of the lines, how many of them are numbers of each "
                               "carrier and province, with those that --valid-num dropped.") });
    parser.addOption({ QStringLiteral("count"),
                       QCoreApplication::translate(
                               "vrxnum",
                               "Print only the number of lines that would be written, as "
                               "wc -l counts them.") });
    parser.addOption({ { QStringLiteral("o"), QStringLiteral("output") },
                       QCoreApplication::translate(
                               "vrxnum",
                               "Write to FILE instead of standard output. An existing FILE "
                               "is replaced only by a complete new one."),
                       QStringLiteral("FILE") });
    parser.addOption(
            { QStringLiteral("encoding"),
              QCoreApplication::translate("vrxnum",
                                          "Read the input in the encoding NAME (UTF-8, GB18030, "
                                          "UTF-16LE, ...) instead of deciding from the data."),
              QStringLiteral("NAME") });
    parser.addOption(
            { QStringLiteral("crlf"),
              QCoreApplication::translate("vrxnum",
                                          "End the lines written with CR LF instead of LF, as the "
                                          "form's export does.") });
    parser.addOption(
            { QStringLiteral("lf"),
              QCoreApplication::translate("vrxnum",
                                          "End the lines written with LF, as they are without "
                                          "--crlf.") });
    parser.addOption({ QStringLiteral("strict"),
                       QCoreApplication::translate(
                               "vrxnum",
                               "Fail where an input held bytes that its encoding does not "
                               "allow, or looks like UTF-16 without a byte-order mark: "
                               "exit status 1, and FILE is left as it was.") });
    parser.addOption({ { QStringLiteral("q"), QStringLiteral("quiet") },
                       QCoreApplication::translate("vrxnum", "Show no progress on a terminal.") });
    // Not the parser's own help and version options: they would offer --help-all for options of
    // Qt's that the tool does not have.
    parser.addOption({ { QStringLiteral("h"), QStringLiteral("help") },
                       QCoreApplication::translate("vrxnum", "Show this help and exit.") });
    parser.addOption({ { QStringLiteral("V"), QStringLiteral("version") },
                       QCoreApplication::translate("vrxnum", "Show the version and exit.") });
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
        else if (columns(c) == 2 && i > lineStart
                 && !QStringView(u"，。；：、）！？”").contains(c))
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

} // namespace

ParsedCommandLine parseCommandLine(const QStringList &arguments)
{
    // The parser takes one value per option: the second value of each --replace is taken out
    // here, before it could pass for the input file. Short options given together (-qo FILE)
    // are split here too, since the parser would take them for one long option.
    QStringList forParser { arguments.value(0) };
    QStringList replaceAfter;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == u"--") {
            forParser.append(arguments.mid(i));
            break;
        }
        if (argument.size() > 2 && argument.startsWith(u'-') && !argument.startsWith(u"--")) {
            for (qsizetype at = 1; at < argument.size(); ++at) {
                const QChar letter = argument.at(at);
                if (letter == u'o') {
                    forParser.append(QStringLiteral("-o"));
                    if (at + 1 < argument.size())
                        forParser.append(argument.mid(at + 1));
                    else if (i + 1 < arguments.size())
                        forParser.append(arguments.at(++i));
                    break;
                }
                if (!QStringView(u"qhV").contains(letter))
                    return usageError(QCoreApplication::translate("vrxnum", "Unknown option '%1'.")
                                              .arg(FileNames::toText(argument)));
                forParser.append(QStringLiteral("-") + letter);
            }
            continue;
        }
        forParser.append(argument);
        if (valueOptions.contains(argument)) {
            if (i + 1 < arguments.size())
                forParser.append(arguments.at(++i));
            continue;
        }
        const bool joined = argument.startsWith(u"--replace=");
        if (argument != u"--replace" && !joined)
            continue;
        if (!joined) {
            if (i + 1 >= arguments.size())
                break; // the parser reports the missing value
            forParser.append(arguments.at(++i));
        }
        if (i + 1 >= arguments.size())
            return usageError(
                    QCoreApplication::translate("vrxnum",
                                                "Missing value AFTER of '--replace': it takes two "
                                                "values, BEFORE and AFTER."));
        replaceAfter.append(arguments.at(++i));
    }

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
    if (parser.isSet(QStringLiteral("help"))) {
        parsed.status = ParsedCommandLine::Help;
        return parsed;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        parsed.status = ParsedCommandLine::Version;
        return parsed;
    }

    const QStringList names = parser.optionNames();
    const qsizetype stepCount = std::count_if(names.begin(), names.end(), [](const QString &name) {
        return name == QLatin1String(DedupOption) || name == QLatin1String(NormalizeNumOption)
                || name == QLatin1String(ExcludeOption) || name == QLatin1String(OnlyOption)
                || stepOption(name);
    });
    if (stepCount > MaxSteps)
        return usageError(
                QCoreApplication::translate("vrxnum", "At most %1 steps may be given, not %2.")
                        .arg(MaxSteps)
                        .arg(stepCount));

    Job &job = parsed.job;
    QHash<QString, int> occurrence;
    for (const QString &name : names) {
        if (name == QLatin1String(DedupOption)) {
            // Right after another, a --dedup finds no line twice.
            if (job.steps.isEmpty() || job.steps.constLast().kind != Operation::Dedup)
                job.steps.append(Operation { Operation::Dedup });
            continue;
        }
        if (name == QLatin1String(NormalizeNumOption)) {
            job.steps.append(Operation { Operation::NormalizeNum });
            continue;
        }
        if (name == QLatin1String(ExcludeOption) || name == QLatin1String(OnlyOption)) {
            // The file name as its argument came, for FileNames::toBytes().
            Operation step { name == QLatin1String(ExcludeOption) ? Operation::Exclude
                                                                  : Operation::KeepOnly };
            step.text = parser.values(name).value(occurrence[name]++);
            job.steps.append(step);
            continue;
        }
        const StepOption *option = stepOption(name);
        if (!option)
            continue;
        Operation step { option->kind };
        // The names in the language of the tool's texts.
        if (option->kind == Operation::Classify && QLocale().language() != QLocale::Chinese)
            step.text = QStringLiteral("en");
        if (option->valueName) {
            const int index = occurrence[name]++;
            const QString value = FileNames::toText(parser.values(name).value(index));
            if (option->kind == Operation::RemovePrefix
                || option->kind == Operation::RemoveSuffix) {
                if (!isWholeNumber(value))
                    return usageError(QCoreApplication::translate(
                                              "vrxnum",
                                              "Invalid number '%1' for '--%2': a whole number "
                                              "from 0 up is expected.")
                                              .arg(value, name));
                // Beyond any line's length, a count removes as much as the largest one.
                bool fits = false;
                step.count = value.toLongLong(&fits);
                if (!fits)
                    step.count = std::numeric_limits<qint64>::max();
            } else {
                step.text = value;
            }
            if (option->kind == Operation::Replace)
                step.replacement = FileNames::toText(replaceAfter.value(index));
        }
        job.steps.append(step);
    }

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
    if (parser.isSet(QStringLiteral("output"))) {
        job.output = FileNames::toBytes(parser.value(QStringLiteral("output")));
        if (job.output.isEmpty())
            return usageError(
                    QCoreApplication::translate("vrxnum", "The output file name is empty."));
        if (job.output == "-")
            job.output.clear();
    }
    if (parser.isSet(QStringLiteral("encoding"))) {
        job.encoding = parser.value(QStringLiteral("encoding")).toLatin1();
        if (!LineReader::canRead(job.encoding))
            return usageError(
                    QCoreApplication::translate("vrxnum", "Unknown encoding '%1'.")
                            .arg(FileNames::toText(parser.value(QStringLiteral("encoding")))));
    }
    job.count = parser.isSet(QStringLiteral("count"));
    job.stats = parser.isSet(QStringLiteral("stats"));
    if (job.count && job.stats)
        return usageError(QCoreApplication::translate(
                "vrxnum", "--count and --stats cannot be given together."));
    job.crlf = parser.isSet(QStringLiteral("crlf"));
    job.quiet = parser.isSet(QStringLiteral("quiet"));
    job.strict = parser.isSet(QStringLiteral("strict"));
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
                "--dedup keeps every distinct line in memory, about 30 bytes for a short "
                "line; everything else works on a few MiB at a time, whatever the size of "
                "the input. A single line is held whole, though: a line of N bytes takes up "
                "to about 4 x N, or about N where the first step extracts numbers, e-mail "
                "addresses or URLs."),
        QCoreApplication::translate(
                "vrxnum",
                "--exclude FILE and --only FILE read FILE as an INPUT is read, in its own "
                "encoding or that of --encoding, and hold its distinct lines in memory, "
                "about 30 bytes for a phone number. FILE's lines go through the steps given "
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
