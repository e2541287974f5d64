#pragma once

#include <QStringDecoder>

#include <optional>

#ifdef Q_OS_WIN
#include "common/gbdecoder.h"
#endif

namespace LineReader {

// Each line is decoded on its own. A line may start with a U+FEFF that belongs to it; only the
// real byte-order mark is dropped, by us.
constexpr QStringConverter::Flags LineFlags
        = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

#ifdef Q_OS_WIN
// Qt for Windows knows no GB18030 or GBK without ICU: Windows decodes those.
class TextDecoder
{
public:
    TextDecoder(const char *name, QStringConverter::Flags flags)
    {
        if (const std::optional<GbDecoder::Table> table = GbDecoder::tableForName(name))
            m_gb.emplace(*table);
        else
            m_qt.emplace(name, flags);
    }
    TextDecoder(QStringConverter::Encoding encoding, QStringConverter::Flags flags)
    {
        m_qt.emplace(encoding, flags);
    }

    bool isValid() const { return m_gb || m_qt->isValid(); }
    const char *name() const { return m_gb ? m_gb->name() : m_qt->name(); }
    bool hasError() const { return m_gb ? m_gb->hasError() : m_qt->hasError(); }
    qsizetype requiredSpace(qsizetype bytes) const
    {
        return m_gb ? m_gb->requiredSpace(bytes) : m_qt->requiredSpace(bytes);
    }
    QChar *appendToBuffer(QChar *out, QByteArrayView bytes)
    {
        return m_gb ? m_gb->appendToBuffer(out, bytes) : m_qt->appendToBuffer(out, bytes);
    }
    QString decode(QByteArrayView bytes)
    {
        return m_gb ? m_gb->decode(bytes) : QString(m_qt->decode(bytes));
    }

private:
    std::optional<GbDecoder> m_gb;
    std::optional<QStringDecoder> m_qt;
};
#else
using TextDecoder = QStringDecoder;
#endif

// Made in place: a decoder of the system's conversion library that was moved no longer
// reports its errors.
void makeFallbackDecoder(std::optional<TextDecoder> &decoder);

} // namespace LineReader
