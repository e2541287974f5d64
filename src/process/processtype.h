#pragma once

#include <QMap>
#include <QString>

/** @file
 * The task codes of NumberProcess and the parameters they take. */

/** The parameters of a task, keyed "prefix", "suffix", "len", "before", "after", "filename" or
 * "names" ("en" for the English names of carriers and regions, else Chinese). */
using ParamMap = QMap<QString, QString>;

/** The codes that NumberProcess::setTask() takes. */
enum ProcessType {
    /** Keeps the cell-phone numbers found in the lines, each as its 11 digits, one a line. */
    ExtractNum = 0,
    /** Keeps the e-mail addresses found in the lines, one a line. */
    ExtractEmail = 1,
    /** Keeps the URLs found in the lines, one a line. */
    ExtractUrl = 2,
    /** Puts "prefix" in front of every line. */
    AddPrefix = 3,
    /** Cuts the first "len" characters off every line that has at least as many. */
    RemovePrefix = 4,
    /** Puts "suffix" at the end of every line. */
    AddSuffix = 5,
    /** Cuts the last "len" characters off every line that has at least as many. */
    RemoveSuffix = 6,
    /** Drops the empty lines. */
    RemoveBlankRow = 7,
    /** Replaces every "before" in the lines with "after". */
    FindReplace = 8,
    /** Writes the list to the file "filename", each line ending in CR LF; the list stays. */
    ExportFile = 9,
    /** Keeps the first of equal lines, in order. */
    RemoveDuplicates = 10,
    /** Drops every line equal to a line of the file named by "filename", read in any encoding. */
    ExcludeList = 11,
    /** Keeps the numbers of calls and SMS that the numbering plan can have assigned. */
    CheckNumbers = 12,
    /**
     * Counts the numbers by carrier and by province, named in the language of "names"; the list
     * stays as it is.
     */
    CountRegions = 13
};
