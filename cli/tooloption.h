#pragma once

#include "commandline.h"

#include "process/operation.h"

#include <QStringList>
#include <QtGlobal>

// One option of the tool. The parser and --help are set up from the table below, toolOptions,
// and the manual page and the bash completion are checked against it.
struct ToolOption
{
    // What the option sets in the job.
    enum Sets {
        Step, // a step of stepKind, in the order given
        Flag, // the job's jobFlag
        Output,
        Encoding,
        Help,
        Version,
        Nothing, // --lf: what the job has without --crlf
    };
    // How its value is taken: as text in the locale's code page, as a count, or as a file name's
    // bytes (see FileNames).
    enum Value { NoValue, Text, WholeNumber, FileName };

    char shortName; // 0: none
    const char *name;
    Sets sets;
    Operation::Kind stepKind;
    bool Job::*jobFlag;
    Value value;
    // As --help writes them between < and >, and the manual page in italics; nullptr where it
    // takes none. Only --replace takes two.
    const char *valueName;
    const char *secondValueName;
    const char *description; // to be translated in the context "vrxnum"

    static constexpr ToolOption step(const char *name, Operation::Kind kind,
                                     const char *description)
    {
        return { 0, name, Step, kind, nullptr, NoValue, nullptr, nullptr, description };
    }
    static constexpr ToolOption step(const char *name, Operation::Kind kind, Value value,
                                     const char *valueName, const char *description,
                                     const char *secondValueName = nullptr)
    {
        return { 0, name, Step, kind, nullptr, value, valueName, secondValueName, description };
    }
    static constexpr ToolOption flag(char shortName, const char *name, bool Job::*flag,
                                     const char *description)
    {
        return { shortName, name,    Flag,       Operation::ExtractNum, flag, NoValue,
                 nullptr,   nullptr, description };
    }
    static constexpr ToolOption other(char shortName, const char *name, Sets sets, Value value,
                                      const char *valueName, const char *description)
    {
        return { shortName, name,    sets,       Operation::ExtractNum, nullptr, value,
                 valueName, nullptr, description };
    }

    // The option named as the parser names it: by its name or by its letter.
    static const ToolOption *named(QStringView name);
    // The option that an argument names before any value: --name, --name=VALUE or -x.
    static const ToolOption *ofArgument(QStringView argument);
    static const ToolOption *ofLetter(QChar letter);

    // Its letter, then its name, as QCommandLineOption takes them.
    QStringList names() const
    {
        QStringList names;
        if (shortName)
            names << QString(QLatin1Char(shortName));
        return names << QLatin1String(name);
    }
};

// In the order --help lists them.
inline constexpr ToolOption toolOptions[] = {
    ToolOption::step("extract-num", Operation::ExtractNum,
                     QT_TRANSLATE_NOOP("vrxnum",
                                       "Keep the mobile numbers found in the lines, one per line, "
                                       "as 11 digits, however they are written (see "
                                       "--normalize-num).")),
    ToolOption::step("extract-email", Operation::ExtractEmail,
                     QT_TRANSLATE_NOOP("vrxnum",
                                       "Keep the e-mail addresses found in the lines, one per "
                                       "line.")),
    ToolOption::step(
            "extract-url", Operation::ExtractUrl,
            QT_TRANSLATE_NOOP("vrxnum", "Keep the URLs found in the lines, one per line.")),
    ToolOption::step("add-prefix", Operation::AddPrefix, ToolOption::Text, "TEXT",
                     QT_TRANSLATE_NOOP("vrxnum", "Put TEXT in front of every line.")),
    ToolOption::step("add-suffix", Operation::AddSuffix, ToolOption::Text, "TEXT",
                     QT_TRANSLATE_NOOP("vrxnum", "Put TEXT behind every line.")),
    ToolOption::step("remove-prefix", Operation::RemovePrefix, ToolOption::WholeNumber, "N",
                     QT_TRANSLATE_NOOP("vrxnum",
                                       "Drop the first N characters of every line longer than N; "
                                       "shorter lines stay as they are, a line of exactly N "
                                       "characters becomes empty.")),
    ToolOption::step("remove-suffix", Operation::RemoveSuffix, ToolOption::WholeNumber, "N",
                     QT_TRANSLATE_NOOP("vrxnum",
                                       "Drop the last N characters of every line, as "
                                       "--remove-prefix does.")),
    ToolOption::step(
            "remove-blank", Operation::RemoveBlank,
            QT_TRANSLATE_NOOP("vrxnum", "Drop the empty lines (a line of blanks is not empty).")),
    ToolOption::step("replace", Operation::Replace, ToolOption::Text, "BEFORE",
                     QT_TRANSLATE_NOOP("vrxnum",
                                       "Replace every BEFORE by AFTER in each line, as plain text "
                                       "and case-sensitive. Takes two values."),
                     "AFTER"),
    ToolOption::step("valid-num", Operation::ValidNum,
                     QT_TRANSLATE_NOOP("vrxnum",
                                       "Keep the lines that are a mobile number of 11 digits that "
                                       "China's numbering plan gives out for calls and SMS; drop "
                                       "the others, numbers of data-only and satellite segments "
                                       "too.")),
    ToolOption::step("valid-num-all", Operation::ValidNumAll,
                     QT_TRANSLATE_NOOP("vrxnum",
                                       "Keep the lines that are a mobile number of 11 digits that "
                                       "can be assigned, data-only and satellite numbers "
                                       "included.")),
    ToolOption::step("classify", Operation::Classify,
                     QT_TRANSLATE_NOOP("vrxnum",
                                       "Append to every line a tab, the carrier, a tab, the "
                                       "province, a tab and the city of its number; empty where "
                                       "the line is no valid number or the region is not "
                                       "known.")),
    ToolOption::step("normalize-num", Operation::NormalizeNum,
                     QT_TRANSLATE_NOOP("vrxnum",
                                       "Rewrite every mobile number written with separators, "
                                       "full-width digits or a country code as its 11 digits, "
                                       "where it stands in the line; the rest of the line stays "
                                       "as it is.")),
    ToolOption::step("dedup", Operation::Dedup,
                     QT_TRANSLATE_NOOP("vrxnum",
                                       "Drop every line equal to one seen before, keeping the "
                                       "first one and the order. Holds each distinct line in "
                                       "memory.")),
    ToolOption::step("exclude", Operation::Exclude, ToolOption::FileName, "FILE",
                     QT_TRANSLATE_NOOP("vrxnum",
                                       "Drop every line equal to a line of FILE, keeping the "
                                       "order; FILE's lines go through the steps before this one "
                                       "first. May be given more than once. Holds FILE's distinct "
                                       "lines in memory.")),
    ToolOption::step("only", Operation::KeepOnly, ToolOption::FileName, "FILE",
                     QT_TRANSLATE_NOOP("vrxnum",
                                       "Keep only the lines equal to a line of FILE, as --exclude "
                                       "drops them.")),
    ToolOption::flag(0, "stats", &Job::stats,
                     QT_TRANSLATE_NOOP("vrxnum",
                                       "Print, instead of the lines, how many of them are numbers "
                                       "of each carrier and province, with those that "
                                       "--valid-num dropped.")),
    ToolOption::flag(0, "count", &Job::count,
                     QT_TRANSLATE_NOOP("vrxnum",
                                       "Print only the number of lines that would be written, as "
                                       "wc -l counts them.")),
    ToolOption::other('o', "output", ToolOption::Output, ToolOption::FileName, "FILE",
                      QT_TRANSLATE_NOOP("vrxnum",
                                        "Write to FILE instead of standard output. An existing "
                                        "FILE is replaced only by a complete new one.")),
    ToolOption::other(0, "encoding", ToolOption::Encoding, ToolOption::Text, "NAME",
                      QT_TRANSLATE_NOOP("vrxnum",
                                        "Read the input in the encoding NAME (UTF-8, GB18030, "
                                        "UTF-16LE, ...) instead of deciding from the data.")),
    ToolOption::flag(0, "crlf", &Job::crlf,
                     QT_TRANSLATE_NOOP("vrxnum",
                                       "End the lines written with CR LF instead of LF, as the "
                                       "form's export does.")),
    ToolOption::other(0, "lf", ToolOption::Nothing, ToolOption::NoValue, nullptr,
                      QT_TRANSLATE_NOOP("vrxnum",
                                        "End the lines written with LF, as they are without "
                                        "--crlf.")),
    ToolOption::flag(0, "strict", &Job::strict,
                     QT_TRANSLATE_NOOP("vrxnum",
                                       "Fail where an input held bytes that its encoding does not "
                                       "allow, or looks like UTF-16 without a byte-order mark: "
                                       "exit status 1, and FILE is left as it was.")),
    ToolOption::flag('q', "quiet", &Job::quiet,
                     QT_TRANSLATE_NOOP("vrxnum", "Show no progress on a terminal.")),
    // Not the parser's own help and version options: they would offer --help-all for options of
    // Qt's that the tool does not have.
    ToolOption::other('h', "help", ToolOption::Help, ToolOption::NoValue, nullptr,
                      QT_TRANSLATE_NOOP("vrxnum", "Show this help and exit.")),
    ToolOption::other('V', "version", ToolOption::Version, ToolOption::NoValue, nullptr,
                      QT_TRANSLATE_NOOP("vrxnum", "Show the version and exit.")),
};
