#pragma once

#include "process/operations.h"

#include <QList>
#include <QString>
#include <QStringList>

// One step of the chain: an operation of the form, dropping lines seen before, or rewriting
// written mobile numbers as their 11 digits.
struct Step
{
    enum Kind { Operation, Dedup, NormalizeNum };

    Kind kind = Operation;
    int processType = -1;
    ParamMap params;
};

struct Job
{
    QList<Step> steps;
    QByteArray input; // the file name's bytes; empty for standard input
    QByteArray output; // the file name's bytes; empty for standard output
    QByteArray encoding; // empty: decided from the data
    bool count = false;
    bool lf = false;
    bool quiet = false;
};

struct ParsedCommandLine
{
    enum Status { Run, Help, Version, UsageError };

    Status status = UsageError;
    Job job;
    QString error; // for UsageError
};

// Bytes of a stream that decide its encoding before the first line is written.
constexpr qint64 StreamDecisionBytes = 16 * 1024 * 1024;

// The arguments as FileNames::fromArgument() gives them.
ParsedCommandLine parseCommandLine(const QStringList &arguments);
QString helpText();
