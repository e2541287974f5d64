#pragma once

#include <QByteArrayView>
#include <QChar>
#include <QString>

#include <optional>

// Decodes GB18030 and GBK where Qt has no ICU to, as ICU does, so that a text reads the same on
// every system: Windows converts the two-byte characters (its code page 936, GBK, but for those
// GB18030 maps otherwise), the four-byte ones follow from a table, and the bytes that are no
// character become U+FFFD just where ICU puts one. Stateless, as the line reader's decoders
// are: a sequence that the end of the input cuts short is dropped and counts as an error.
class GbDecoder
{
public:
    enum Table {
        Gb18030,
        // Windows' code page 936, which ICU calls GBK: GB18030's two-byte characters but for a
        // few, and 0x80 and 0xFF of its own.
        Gbk,
    };

    // The table that a name of GB18030, GBK or GB2312 stands for, case aside.
    static std::optional<Table> tableForName(QByteArrayView name);

    explicit GbDecoder(Table table) : m_table(table) { }

    const char *name() const { return m_table == Gb18030 ? "GB18030" : "GBK"; }
    // Never more units than bytes: four bytes at most give a surrogate pair.
    static qsizetype requiredSpace(qsizetype bytes) { return bytes; }
    QChar *appendToBuffer(QChar *out, QByteArrayView bytes);
    QString decode(QByteArrayView bytes);
    bool hasError() const { return m_error; }
    void resetState() { m_error = false; }

private:
    QChar *convertRun(QChar *out, QByteArrayView bytes) const;

    Table m_table;
    bool m_error = false;
};
