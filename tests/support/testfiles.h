#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Replaces the file's contents; false when the file cannot be opened or not all is written.
bool writeFile(const QString &path, const QByteArray &bytes);

// The whole file, or nothing when it cannot be read.
QByteArray readFile(const QString &path);

// The same for a path given as the bytes it is, which a QString could not carry unchanged
// (bytes that are no UTF-8).
bool writeNativeFile(const QByteArray &path, const QByteArray &bytes);
QByteArray readNativeFile(const QByteArray &path);

// Every name in the folder but "." and "..", hidden and system ones too, sorted by name.
QStringList entries(const QString &folder);

// 'count' lines, each the pattern with its number from 'first' for %1, zero-padded to 'width'.
QStringList numberedLines(int count, const QString &pattern = QStringLiteral("1380000%1"),
                          int width = 4, int first = 0);

// The lines in UTF-8, each one ended by lineEnd.
QByteArray utf8Lines(const QStringList &lines, const char *lineEnd = "\r\n");

// The text in GB18030. Without ICU, Qt for Windows knows no GB18030, and Wine has no code page
// 54936: there the bytes are made in code page 936, GBK, which GB18030 extends, so the text must
// hold only characters the two map alike.
QByteArray gb18030(const QString &text);
