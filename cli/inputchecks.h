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
