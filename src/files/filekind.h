#pragma once

#include <QByteArrayView>

// What a file is by its first bytes, so that a spreadsheet, a document or a picture is named as
// such instead of being read as lines of garbage. Only what is surely not text is told apart:
// a byte-order mark, or NUL bytes where UTF-16 or UTF-32 would have them, make text.
namespace FileKind {

enum Kind {
    Text,
    // ZIP containers: .xlsx, .docx and other Office files, .zip itself.
    Zip,
    // OLE2 compound files: .xls, .doc and the other Office 97-2003 files.
    OfficeLegacy,
    Pdf,
    Image,
    // gzip, 7-Zip, RAR.
    Archive,
    Executable,
    // NUL bytes that no Unicode encoding of text would have there.
    Binary,
};

// How much of the start of a file of() looks at for NUL bytes.
constexpr qsizetype HeadSize = 64 * 1024;

Kind of(QByteArrayView head);

} // namespace FileKind
