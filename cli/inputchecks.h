#pragma once

#include "files/filekind.h"
#include "files/linereader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Bytes of the start of an input looked at for UTF-16 without a byte-order mark.
constexpr qsizetype Utf16ProbeBytes = 64 * 1024;

// Why an input is refused before it is read: it is surely no text (a spreadsheet, a document,
// a picture), unless an encoding was named for it. Empty where it may be text.
QString notTextReason(const QString &shownName, FileKind::Kind kind);
QString notTextReason(const QString &shownName, QByteArrayView head,
                      const QByteArray &forcedEncoding);

// "UTF-16LE" or "UTF-16BE" where every other byte of the start is a NUL and the others are not
// all NUL: text in UTF-16 without a mark that would be read as bytes.
const char *utf16ByteOrder(QByteArrayView start);

// The encoding as messages name it: "UTF-8 or GB18030" where each line is read in either.
QString encodingName(const LineReader::Format &format);

// What is said of an input once read: UTF-16 read as bytes, lines with bytes its encoding does
// not allow, and (a note, no warning) lines read as Chinese that would also read as UTF-8.
QString utf16Warning(const QString &shownName, const LineReader::Format &format,
                     QByteArrayView firstBytes);
QString invalidLinesWarning(const QString &shownName, const LineReader::Format &format,
                            qint64 lineCount);
QString fallbackLinesNote(const QString &shownName, const LineReader::Format &format,
                          qint64 lineCount);
