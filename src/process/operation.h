#pragma once

#include "processtype.h"

#include <QString>

#include <memory>
#include <optional>

class LineSet;

// One step of work on a list, with its arguments typed: what the form's worker, the
// command-line tool and the tests hand to Operations::run().
struct Operation
{
    enum Kind {
        ExtractNum,
        ExtractEmail,
        ExtractUrl,
        AddPrefix,
        AddSuffix,
        RemovePrefix,
        RemoveSuffix,
        RemoveBlank,
        Replace,
        NormalizeNum,
        Dedup,
        // Drop the lines that are in the set of lines, or keep only those.
        Exclude,
        KeepOnly,
        ValidNum, // numbers that can be assigned, for calls and SMS
        ValidNumAll, // the same with data-only and satellite numbers
        Classify, // the carrier, province and city appended; text "en" for English names
    };

    Kind kind = ExtractNum;
    QString text; // the prefix, the suffix, the text to replace, or the names' language
    QString replacement;
    qint64 count = 0; // the characters to remove; 0 or less removes none
    // For Exclude and KeepOnly: the set, filled before the step runs; none is an empty set.
    std::shared_ptr<const LineSet> lines;

    // The worker's task as an operation on its list, or nothing for a code that is none (the
    // export). The only place where a ParamMap is read: a missing key is an empty text, and a
    // "len" that does not convert to an int is 0.
    static std::optional<Operation> fromTask(int processType, const ParamMap &params);

    friend bool operator==(const Operation &a, const Operation &b)
    {
        return a.kind == b.kind && a.text == b.text && a.replacement == b.replacement
                && a.count == b.count && a.lines == b.lines;
    }
};
