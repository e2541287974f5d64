#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

// The shipped translations, each brought up to date with its sources on a copy: every text the
// sources have is translated, none is left over from a text that has gone. The form's texts are
// Chinese with an English translation, the command-line tool's English with a Chinese one.
class tst_Translations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyTextTranslated_data();
    void everyTextTranslated();
};

namespace {

struct Message
{
    QString source;
    QString translation;
    QString type;
};

QList<Message> messages(const QString &tsFile)
{
    QFile file(tsFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<Message> result;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement
            && xml.name() == QLatin1String("message")) {
            Message message;
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("source")) {
                    message.source = xml.readElementText();
                } else if (xml.name() == QLatin1String("translation")) {
                    message.type = xml.attributes().value(QLatin1String("type")).toString();
                    message.translation = xml.readElementText();
                } else {
                    xml.skipCurrentElement();
                }
            }
            result.append(message);
        }
    }
    return xml.hasError() ? QList<Message>() : result;
}

QSet<QString> placeholders(const QString &text)
{
    static const QRegularExpression marker(QStringLiteral("%\\d"));
    QSet<QString> found;
    for (const QRegularExpressionMatch &match : marker.globalMatch(text))
        found.insert(match.captured());
    return found;
}

} // namespace

void tst_Translations::everyTextTranslated_data()
{
    QTest::addColumn<QString>("tsFile");
    QTest::addColumn<QString>("lupdateArguments");
    QTest::addColumn<bool>("intoChinese");

    QTest::newRow("form, into English")
            << QStringLiteral(VRXNUM_TS_FILE) << QStringLiteral(VRXNUM_LUPDATE_ARGS) << false;
    QTest::newRow("command line, into Chinese") << QStringLiteral(VRXNUM_CLI_TS_FILE)
                                                << QStringLiteral(VRXNUM_CLI_LUPDATE_ARGS) << true;
}

void tst_Translations::everyTextTranslated()
{
    QFETCH(QString, tsFile);
    QFETCH(QString, lupdateArguments);
    QFETCH(bool, intoChinese);
#ifdef VRXNUM_LUPDATE_FOR_BUILD_MACHINE
    QSKIP("A cross-built test cannot start lupdate, a program of the build machine; the "
          "build machine's own test checks the same sources");
#endif

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString copy = dir.filePath(QStringLiteral("current.ts"));
    QVERIFY(QFile::copy(tsFile, copy));

    QProcess lupdate;
    QStringList arguments = lupdateArguments.split(QLatin1Char('|'));
    lupdate.start(QStringLiteral(VRXNUM_LUPDATE), arguments << QStringLiteral("-ts") << copy);
    QVERIFY(lupdate.waitForFinished(60000));
    QVERIFY2(lupdate.exitCode() == 0, lupdate.readAllStandardError().constData());

    const QList<Message> found = messages(copy);
    QVERIFY(!found.isEmpty());
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    for (const Message &message : found) {
        const QByteArray where = message.source.toUtf8();
        QVERIFY2(message.type.isEmpty(), (message.type + QStringLiteral(": ")).toUtf8() + where);
        QVERIFY2(!message.translation.isEmpty(), where);
        QVERIFY2(message.translation != message.source, where);
        QVERIFY2(message.translation.contains(han) == intoChinese, where);
        QVERIFY2(placeholders(message.translation) == placeholders(message.source), where);
    }
}

QTEST_MAIN(tst_Translations)
#include "tst_translations.moc"
