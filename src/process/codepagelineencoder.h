#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#ifdef Q_OS_WIN
#include <cstring>

#include <windows.h>

// The text in the code page at out, which has room for 4 bytes a character; -1 when a character
// has no representation in it. No best fit: a character missing in the code page is not written
// as a look-alike.
int toCodePage(UINT codePage, QStringView text, char *out);

// The Windows code page of a codec's name, or 0: Qt for Windows is built without ICU, and knows
// neither GB18030 nor GBK.
UINT codePageNamed(const QByteArray &name);

// The local code page and those Qt lacks, through the system, so that the bytes are those of
// the codec of the same name on Linux and a character the code page lacks is seen.
class CodePageLineEncoder
{
public:
    CodePageLineEncoder(UINT codePage, QByteArrayView lineEnd)
        : m_codePage(codePage), m_lineEnd(lineEnd)
    {
    }

    qsizetype maxSize(qsizetype length) const { return 4 * length + m_lineEnd.size(); }

    bool append(char *&out, QStringView line) const
    {
        const int size = toCodePage(m_codePage, line, out);
        if (size < 0)
            return false;
        std::memcpy(out + size, m_lineEnd.data(), m_lineEnd.size());
        out += size + m_lineEnd.size();
        return true;
    }

private:
    UINT m_codePage;
    QByteArrayView m_lineEnd;
};
#endif
