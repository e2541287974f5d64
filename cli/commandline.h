#pragma once

#include "process/operation.h"

#include <QList>
#include <QString>
#include <QStringList>

struct Job
{
    QList<Operation> steps;
    // Read one after the other: each a file name's bytes, or empty for standard input.
    QList<QByteArray> inputs;
    QByteArray output; // the file name's bytes; empty for standard output
    QByteArray encoding; // empty: decided from the data
    bool count = false;
    bool stats = false; // a table of the numbers by carrier and province instead of the lines
    bool crlf = false;
    bool quiet = false;
    bool strict = false;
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
