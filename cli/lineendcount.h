#pragma once

#include "files/linereader.h"

#include <QByteArrayView>

// Counts the lines of a text as the reader would split them, from their line ends alone: LF,
// or CR where the text holds no LF.
class LineEndCount
{
public:
    explicit LineEndCount(const LineReader::Format &preface);

    // Whole units only, but for the very end of the text.
    void add(QByteArrayView bytes);

    // Adds the count of the text that follows.
    void append(const LineEndCount &next);

    qint64 lines() const;

private:
    const int m_unitSize;
    const bool m_bigEndian;
    qint64 m_lineFeeds = 0;
    qint64 m_carriageReturns = 0;
    char16_t m_last = 0;
    bool m_empty = true;
};
