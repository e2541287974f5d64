#include "inputchecks.h"

#include <QCoreApplication>
#include <QLocale>

QString notTextReason(const QString &shownName, FileKind::Kind kind)
{
    const char *what = QT_TRANSLATE_NOOP("vrxnum", "binary data");
    switch (kind) {
    case FileKind::Text:
        return {};
    case FileKind::Zip:
        what = QT_TRANSLATE_NOOP("vrxnum", "a ZIP file (as .xlsx and .docx files are)");
        break;
    case FileKind::OfficeLegacy:
        what = QT_TRANSLATE_NOOP("vrxnum", "an Office 97-2003 document (.xls, .doc)");
        break;
    case FileKind::Pdf:
        what = QT_TRANSLATE_NOOP("vrxnum", "a PDF document");
        break;
    case FileKind::Image:
        what = QT_TRANSLATE_NOOP("vrxnum", "a picture");
        break;
    case FileKind::Archive:
        what = QT_TRANSLATE_NOOP("vrxnum", "a compressed archive");
        break;
    case FileKind::Executable:
        what = QT_TRANSLATE_NOOP("vrxnum", "a program");
        break;
    case FileKind::Binary:
        break;
    }
    return QCoreApplication::translate("vrxnum",
                                       "%1 is not a text file: it looks like %2. Save it as text "
                                       "(.txt) or CSV in the program it comes from.")
            .arg(shownName, QCoreApplication::translate("vrxnum", what));
}

QString notTextReason(const QString &shownName, QByteArrayView head,
                      const QByteArray &forcedEncoding)
{
    if (!forcedEncoding.isEmpty())
        return {};
    return notTextReason(shownName, FileKind::of(head));
}

const char *utf16ByteOrder(QByteArrayView start)
{
    const qsizetype size = start.size() & ~qsizetype(1);
    if (size < 4)
        return nullptr;
    bool evenNul = true;
    bool oddNul = true;
    bool evenText = false;
    bool oddText = false;
    for (qsizetype i = 0; i < size; i += 2) {
        evenNul = evenNul && start.at(i) == 0;
        oddNul = oddNul && start.at(i + 1) == 0;
        evenText = evenText || start.at(i) != 0;
        oddText = oddText || start.at(i + 1) != 0;
    }
    if (oddNul && evenText)
        return "UTF-16LE";
    if (evenNul && oddText)
        return "UTF-16BE";
    return nullptr;
}

QString encodingName(const LineReader::Format &format)
{
    const QString name = QString::fromLatin1(format.encoding);
    switch (format.decoding) {
    case LineReader::Format::Utf8OrFallback:
        return QCoreApplication::translate("vrxnum", "UTF-8 or %1").arg(name);
    case LineReader::Format::Fallback:
    case LineReader::Format::Named:
        break;
    }
    return name;
}

QString utf16Warning(const QString &shownName, const LineReader::Format &format,
                     QByteArrayView firstBytes)
{
    if (format.decoding == LineReader::Format::Named)
        return QString();
    const char *order = utf16ByteOrder(firstBytes);
    if (!order)
        return QString();
    return QCoreApplication::translate("vrxnum",
                                       "%1 looks like UTF-16 without a byte-order mark (a NUL in "
                                       "every other byte); read it with --encoding %2")
            .arg(shownName, QLatin1String(order));
}

QString invalidLinesWarning(const QString &shownName, const LineReader::Format &format,
                            qint64 lineCount)
{
    return QCoreApplication::translate("vrxnum",
                                       "%1: %2 lines held bytes that are not valid in %3; they "
                                       "were replaced by U+FFFD. Name the encoding of the input "
                                       "with --encoding.")
            .arg(shownName, QLocale(QLocale::English).toString(lineCount), encodingName(format));
}

QString fallbackLinesNote(const QString &shownName, const LineReader::Format &format,
                          qint64 lineCount)
{
    return QCoreApplication::translate(
                   "vrxnum",
                   "%1: %2 lines that would also read as UTF-8 were read as %3, which makes "
                   "Chinese of them, as the input's lines that are not UTF-8 are.")
            .arg(shownName, QLocale(QLocale::English).toString(lineCount),
                 QString::fromLatin1(format.encoding));
}
