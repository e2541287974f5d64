#include "testfiles.h"

#include <QDir>
#include <QFile>

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                  | QDir::NoDotAndDotDot);
}

QStringList numberedLines(int count, const QString &pattern, int width, int first)
{
    QStringList lines;
    lines.reserve(count);
    for (int i = first; i < first + count; ++i)
        lines.append(pattern.arg(i, width, 10, QLatin1Char('0')));
    return lines;
}

QByteArray utf8Lines(const QStringList &lines, const char *lineEnd)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toUtf8() + lineEnd;
    return bytes;
}
