#include "localtext.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <langinfo.h>

namespace LocalText {

QByteArray encodingName()
{
    static const QByteArray name = []() -> QByteArray {
        const QByteArray codeset(nl_langinfo(CODESET));
        const QByteArray lower = codeset.toLower();
        if (lower.isEmpty() || lower == "utf-8" || lower == "utf8" || lower == "ansi_x3.4-1968"
            || lower == "ascii" || lower == "us-ascii")
            return {};
        // Only a code page Qt can convert; else UTF-8, as Qt does.
        return QStringEncoder(codeset.constData()).isValid() ? codeset : QByteArray();
    }();
    return name;
}

QString decode(QByteArrayView bytes)
{
    if (encodingName().isEmpty())
        return QString::fromUtf8(bytes);
    QStringDecoder decoder(encodingName().constData());
    return decoder.decode(bytes);
}

QByteArray encode(QStringView text)
{
    if (encodingName().isEmpty())
        return text.toUtf8();
    QStringEncoder encoder(encodingName().constData());
    return encoder.encode(text);
}

bool print(std::FILE *stream, QStringView text)
{
    const QByteArray bytes = encode(text);
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size());
}

void printError(const QString &message)
{
    print(stderr, QStringLiteral("vrxnum: %1\n").arg(message));
}

} // namespace LocalText
