#include "commandline.h"
#include "filenames.h"

#include "files/linereader.h"

#include <QCommandLineParser>

namespace {

struct StepOption
{
    const char *name;
    int processType;
    const char *paramKey; // nullptr: the option takes no value
    const char *valueName;
    const char *description;
};

// In the order --help lists them.
const StepOption stepOptions[] = {
    { "extract-num", ExtractNum, nullptr, nullptr,
      "Keep the mobile numbers found in the lines, one per line." },
    { "extract-email", ExtractEmail, nullptr, nullptr,
      "Keep the e-mail addresses found in the lines, one per line." },
    { "extract-url", ExtractUrl, nullptr, nullptr,
      "Keep the URLs found in the lines, one per line." },
    { "add-prefix", AddPrefix, "prefix", "TEXT", "Put TEXT in front of every line." },
    { "add-suffix", AddSuffix, "suffix", "TEXT", "Put TEXT behind every line." },
    { "remove-prefix", RemovePrefix, "len", "N",
      "Drop the first N characters of every line longer than N; shorter lines stay as they are, "
      "a line of exactly N characters becomes empty." },
    { "remove-suffix", RemoveSuffix, "len", "N",
      "Drop the last N characters of every line, as --remove-prefix does." },
    { "remove-blank", RemoveBlankRow, nullptr, nullptr,
      "Drop the empty lines (a line of blanks is not empty)." },
    { "replace", FindReplace, "before", "BEFORE> <AFTER",
      "Replace every BEFORE by AFTER in each line, as plain text and case-sensitive. Takes two "
      "values." },
};

constexpr char DedupOption[] = "dedup";
constexpr char NormalizeNumOption[] = "normalize-num";

const QStringList valueOptions = {
    QStringLiteral("--add-prefix"),
    QStringLiteral("--add-suffix"),
    QStringLiteral("--remove-prefix"),
    QStringLiteral("--remove-suffix"),
    QStringLiteral("--encoding"),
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
    parser.setApplicationDescription(
            QStringLiteral("Cleans lists of phone numbers and other text lines."));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const StepOption &option : stepOptions) {
        const QString name = QLatin1String(option.name);
        const QString description = QString::fromUtf8(option.description);
        if (option.valueName)
            parser.addOption({ name, description, QString::fromUtf8(option.valueName) });
        else
            parser.addOption({ name, description });
    }
    parser.addOption(
            { QLatin1String(NormalizeNumOption),
              QStringLiteral("Rewrite every mobile number written with separators, full-width "
                             "digits or a country code as its 11 digits, where it stands in the "
                             "line; the rest of the line stays as it is.") });
    parser.addOption({ QLatin1String(DedupOption),
                       QStringLiteral("Drop every line equal to one seen before, keeping the "
                                      "first one and the order. Holds each distinct line in "
                                      "memory.") });
    parser.addOption(
            { QStringLiteral("count"), QStringLiteral("Print only the number of result lines.") });
    parser.addOption({ { QStringLiteral("o"), QStringLiteral("output") },
                       QStringLiteral("Write to FILE instead of standard output. An existing FILE "
                                      "is replaced only by a complete new one."),
                       QStringLiteral("FILE") });
    parser.addOption({ QStringLiteral("encoding"),
                       QStringLiteral("Read the input in the encoding NAME (UTF-8, GB18030, "
                                      "UTF-16LE, ...) instead of deciding from the data."),
                       QStringLiteral("NAME") });
    parser.addOption({ QStringLiteral("lf"),
                       QStringLiteral("End the lines written with LF instead of CR LF.") });
    parser.addOption({ { QStringLiteral("q"), QStringLiteral("quiet") },
                       QStringLiteral("Show no progress on a terminal.") });
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("INPUT"),
                                 QStringLiteral("The file to read; - or none for standard input."),
                                 QStringLiteral("[INPUT]"));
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

} // namespace

ParsedCommandLine parseCommandLine(const QStringList &arguments)
{
    // The parser takes one value per option: the second value of each --replace is taken out
    // here, before it could pass for the input file.
    QStringList forParser;
    QStringList replaceAfter;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        forParser.append(argument);
        if (i == 0)
            continue;
        if (argument == u"--") {
            forParser.append(arguments.mid(i + 1));
            break;
        }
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
            return usageError(QStringLiteral("Missing value AFTER of '--replace': it takes two "
                                             "values, BEFORE and AFTER."));
        replaceAfter.append(arguments.at(++i));
    }

    QCommandLineParser parser;
    addOptions(parser);
    if (!parser.parse(forParser))
        return usageError(FileNames::toText(parser.errorText()));

    ParsedCommandLine parsed;
    if (parser.isSet(QStringLiteral("help"))) {
        parsed.status = ParsedCommandLine::Help;
        return parsed;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        parsed.status = ParsedCommandLine::Version;
        return parsed;
    }

    Job &job = parsed.job;
    QHash<QString, int> occurrence;
    for (const QString &name : parser.optionNames()) {
        if (name == QLatin1String(DedupOption)) {
            job.steps.append({ Step::Dedup, -1, {} });
            continue;
        }
        if (name == QLatin1String(NormalizeNumOption)) {
            job.steps.append({ Step::NormalizeNum, -1, {} });
            continue;
        }
        const StepOption *option = stepOption(name);
        if (!option)
            continue;
        Step step { Step::Operation, option->processType, {} };
        if (option->paramKey) {
            const int index = occurrence[name]++;
            const QString value = FileNames::toText(parser.values(name).value(index));
            if (option->processType == RemovePrefix || option->processType == RemoveSuffix) {
                if (!isWholeNumber(value))
                    return usageError(QStringLiteral("Invalid number '%1' for '--%2': a whole "
                                                     "number from 0 up is expected.")
                                              .arg(value, name));
            }
            step.params.insert(QLatin1String(option->paramKey), value);
            if (option->processType == FindReplace)
                step.params.insert(QStringLiteral("after"),
                                   FileNames::toText(replaceAfter.value(index)));
        }
        job.steps.append(step);
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return usageError(QStringLiteral("Only one INPUT may be given, not %1 and %2.")
                                  .arg(FileNames::quoted(FileNames::toBytes(positional.at(0))),
                                       FileNames::quoted(FileNames::toBytes(positional.at(1)))));
    if (!positional.isEmpty() && positional.first() != u"-")
        job.input = FileNames::toBytes(positional.first());
    if (parser.isSet(QStringLiteral("output"))) {
        job.output = FileNames::toBytes(parser.value(QStringLiteral("output")));
        if (job.output.isEmpty())
            return usageError(QStringLiteral("The output file name is empty."));
    }
    if (parser.isSet(QStringLiteral("encoding"))) {
        job.encoding = parser.value(QStringLiteral("encoding")).toLatin1();
        if (!LineReader::canRead(job.encoding))
            return usageError(QStringLiteral("Unknown encoding '%1'.")
                                      .arg(FileNames::toText(
                                              parser.value(QStringLiteral("encoding")))));
    }
    job.count = parser.isSet(QStringLiteral("count"));
    job.lf = parser.isSet(QStringLiteral("lf"));
    job.quiet = parser.isSet(QStringLiteral("quiet"));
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
                 QStringLiteral("Usage: vrxnum [STEP...] [OPTION...] [INPUT]"));
    const QStringList notes = {
        QStringLiteral("Reads INPUT, or standard input when INPUT is absent or -, and writes the "
                       "result lines to standard output or to FILE. Steps (--extract-*, --add-*, "
                       "--remove-*, --replace, --normalize-num, --dedup) run in the order given, "
                       "each on the "
                       "result of the one before; without any step the lines are copied."),
        QStringLiteral("The input is read as the form imports it: a byte-order mark decides its "
                       "encoding; otherwise lines that are valid UTF-8 are read as UTF-8 and the "
                       "others as GB18030, unless most lines that are not ASCII are no UTF-8, in "
                       "which case the whole input is GB18030. Input without LF but with CR has "
                       "CR line ends. From a pipe, the first %1 MiB decide.")
                .arg(StreamDecisionBytes / (1024 * 1024)),
        QStringLiteral("The lines are written in the local code page (UTF-8 here) with CR LF line "
                       "ends, or LF with --lf; --count prints the number and LF."),
        QStringLiteral("--normalize-num reads a mobile number in ASCII or full-width digits, in "
                       "groups joined by single blanks, ideographic spaces, hyphens or full stops, "
                       "the first group maybe in parentheses, maybe after +86, 0086, 86 or (+86). "
                       "Whole groups must add up to 11 digits, 1[3-9] and nine more, with no digit "
                       "touching them; dates, times, IP addresses and card numbers stay as they "
                       "are. So '+86-138-1234-5678', '(138)1234.5678' and "
                       "'\uFF11\uFF13\uFF18\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16\uFF17\uFF18' all "
                       "become 13812345678: '--normalize-num --extract-num --dedup' keeps each "
                       "number once, however it was written."),
        QStringLiteral("--dedup keeps every distinct line in memory, about 100 bytes for a short "
                       "line; everything else works on a few MiB at a time, whatever the size of "
                       "the input."),
        QStringLiteral("Exit status: 0 on success, 1 when reading or writing failed, 2 on a usage "
                       "error."),
    };
    for (const QString &note : notes) {
        text += u'\n';
        QString line;
        for (const QString &word : note.split(u' ')) {
            if (!line.isEmpty() && line.size() + 1 + word.size() > 79) {
                text += line + u'\n';
                line.clear();
            }
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        text += line + u'\n';
    }
    return text;
}
