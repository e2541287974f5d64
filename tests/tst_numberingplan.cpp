#include "common/lineprogress.h"
#include "process/numberingplan.h"
#include "process/operations.h"

#include <QDateTime>
#include <QMap>
#include <QRandomGenerator>
#include <QTest>

#ifdef VRXNUM_HAVE_LIBPHONENUMBER
#include <phonenumbers/geocoding/phonenumber_offline_geocoder.h>
#include <phonenumbers/phonenumberutil.h>
#include <unicode/locid.h>
#endif

using namespace NumberingPlan;

Q_DECLARE_METATYPE(NumberingPlan::Kind)

namespace {

// The ranges of our own list where libphonenumber 8.12.57 says no, as 5-digit prefixes.
QString ownRange(int prefix5)
{
    if (prefix5 / 100 == 149)
        return QStringLiteral("149 (data-only)");
    if (prefix5 / 10 == 1749)
        return QStringLiteral("1749 (satellite)");
    if (prefix5 >= 17406 && prefix5 <= 17412)
        return QStringLiteral("17406-17412 (satellite)");
    return {};
}

QString number(int prefix, int digits)
{
    return QString::number(prefix) + QString(11 - digits, u'0');
}

} // namespace

class tst_NumberingPlan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void segments_data();
    void segments();
    void disputedRanges_data();
    void disputedRanges();
    void regions_data();
    void regions();
    void notNumbers_data();
    void notNumbers();
    void namesOutOfRange();
    void keepValidAndTally();
    void classifyAppendsFields();
    void dataVersion();
    void agreesWithLibphonenumber();
};

void tst_NumberingPlan::segments_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("carrier");

    const QString mobile = QStringLiteral("中国移动");
    const QString unicom = QStringLiteral("中国联通");
    const QString telecom = QStringLiteral("中国电信");
    QTest::newRow("130") << QStringLiteral("13012345678") << Voice << unicom;
    QTest::newRow("133") << QStringLiteral("13312345678") << Voice << telecom;
    QTest::newRow("1340") << QStringLiteral("13400000000") << Voice << mobile;
    QTest::newRow("1348, last") << QStringLiteral("13489999999") << Voice << mobile;
    QTest::newRow("139, last number") << QStringLiteral("13999999999") << Voice << mobile;
    for (int segment :
         { 140, 141, 142, 143, 144, 146, 148, 154, 160, 161, 163, 164, 168, 169, 179, 194 }) {
        QTest::addRow("%d unassigned, first", segment)
                << number(segment, 3) << Unassigned << QString();
        QTest::addRow("%d unassigned, last", segment)
                << QString::number(segment) + QStringLiteral("99999999") << Unassigned << QString();
    }
    QTest::newRow("145") << QStringLiteral("14512345678") << Voice << unicom;
    QTest::newRow("147") << QStringLiteral("14712345678") << Voice << mobile;
    QTest::newRow("150, carrier by 2 digits") << QStringLiteral("15012345678") << Voice << mobile;
    QTest::newRow("153") << QStringLiteral("15312345678") << Voice << telecom;
    QTest::newRow("155") << QStringLiteral("15512345678") << Voice << unicom;
    QTest::newRow("162, virtual operators") << QStringLiteral("16212345678") << Voice << telecom;
    QTest::newRow("165, virtual operators") << QStringLiteral("16512345678") << Voice << mobile;
    QTest::newRow("166") << QStringLiteral("16612345678") << Voice << unicom;
    QTest::newRow("1700") << QStringLiteral("17001234567") << Voice << telecom;
    QTest::newRow("1703") << QStringLiteral("17031234567") << Voice << mobile;
    QTest::newRow("1704") << QStringLiteral("17041234567") << Voice << unicom;
    QTest::newRow("178") << QStringLiteral("17812345678") << Voice << mobile;
    QTest::newRow("189") << QStringLiteral("18912345678") << Voice << telecom;
    QTest::newRow("192") << QStringLiteral("19212345678") << Voice << QStringLiteral("中国广电");
    QTest::newRow("193") << QStringLiteral("19312345678") << Voice << telecom;
    QTest::newRow("195") << QStringLiteral("19512345678") << Voice << mobile;
    QTest::newRow("199") << QStringLiteral("19999999999") << Voice << telecom;
}

void tst_NumberingPlan::segments()
{
    QFETCH(QString, number);
    QFETCH(Kind, kind);
    QFETCH(QString, carrier);

    const Number found = lookup(number);
    QCOMPARE(found.kind(), kind);
    QCOMPARE(found.isValid(), kind >= Voice);
    QCOMPARE(carrierName(found.carrier()), carrier);
}

void tst_NumberingPlan::disputedRanges_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("carrier");

    const QString telecom = QStringLiteral("中国电信");
    const QString emergency = QStringLiteral("工业和信息化部应急通信保障中心");
    const QString maritime = QStringLiteral("中国交通通信信息中心");
    QTest::newRow("149, first") << QStringLiteral("14900000000") << DataOnly << telecom;
    QTest::newRow("149, last") << QStringLiteral("14999999999") << DataOnly << telecom;
    QTest::newRow("1349, satellite")
            << QStringLiteral("13490000000") << Satellite << QStringLiteral("中国卫通");
    QTest::newRow("17400, first") << QStringLiteral("17400000000") << Satellite << telecom;
    QTest::newRow("17405, last") << QStringLiteral("17405999999") << Satellite << telecom;
    QTest::newRow("17406, first") << QStringLiteral("17406000000") << Satellite << emergency;
    QTest::newRow("17409") << QStringLiteral("17409123456") << Satellite << emergency;
    QTest::newRow("17410") << QStringLiteral("17410123456") << Satellite << emergency;
    QTest::newRow("17412, last") << QStringLiteral("17412999999") << Satellite << emergency;
    QTest::newRow("17413 after it") << QStringLiteral("17413000000") << Unassigned << QString();
    QTest::newRow("1748 before 1749") << QStringLiteral("17489999999") << Unassigned << QString();
    QTest::newRow("1749, first") << QStringLiteral("17490000000") << Satellite << maritime;
    QTest::newRow("1749, last") << QStringLiteral("17499999999") << Satellite << maritime;
    QTest::newRow("175 after it") << QStringLiteral("17500000000") << Voice
                                  << QStringLiteral("中国联通");
}

void tst_NumberingPlan::disputedRanges()
{
    segments();
}

void tst_NumberingPlan::regions_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("province");
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("provinceEn");
    QTest::addColumn<QString>("cityEn");

    QTest::newRow("municipality") << QStringLiteral("13800138000") << QStringLiteral("北京市")
                                  << QStringLiteral("北京市") << QStringLiteral("Beijing")
                                  << QStringLiteral("Beijing");
    QTest::newRow("7-digit prefix")
            << QStringLiteral("13400001234") << QStringLiteral("江苏省") << QStringLiteral("无锡市")
            << QStringLiteral("Jiangsu") << QStringLiteral("Wuxi");
    QTest::newRow("longer prefix inside a shorter one")
            << QStringLiteral("13490451234") << QStringLiteral("福建省") << QStringLiteral("泉州市")
            << QStringLiteral("Fujian") << QStringLiteral("Quanzhou");
    QTest::newRow("the shorter one around it")
            << QStringLiteral("13490001234") << QStringLiteral("北京市") << QStringLiteral("北京市")
            << QStringLiteral("Beijing") << QStringLiteral("Beijing");
    QTest::newRow("5-digit prefix, last")
            << QStringLiteral("13122999999") << QStringLiteral("上海市") << QStringLiteral("上海市")
            << QStringLiteral("Shanghai") << QStringLiteral("Shanghai");
    QTest::newRow("municipality written without 市")
            << QStringLiteral("17726012345") << QStringLiteral("天津市") << QStringLiteral("天津市")
            << QStringLiteral("Tianjin") << QStringLiteral("Tianjin");
    QTest::newRow("autonomous region")
            << QStringLiteral("13000691234") << QStringLiteral("广西") << QStringLiteral("南宁市")
            << QStringLiteral("Guangxi") << QStringLiteral("Nanning");
    QTest::newRow("Inner Mongolia")
            << QStringLiteral("13000951234") << QStringLiteral("内蒙古") << QStringLiteral("包头市")
            << QStringLiteral("Inner Mongolia") << QStringLiteral("Baotou");
    QTest::newRow("Tibet") << QStringLiteral("13228901234") << QStringLiteral("西藏")
                           << QStringLiteral("拉萨市") << QStringLiteral("Tibet")
                           << QStringLiteral("Lhasa");
    QTest::newRow("18x") << QStringLiteral("18718411234") << QStringLiteral("广东省")
                         << QStringLiteral("广州市") << QStringLiteral("Guangdong")
                         << QStringLiteral("Guangzhou");
    QTest::newRow("valid, no region known")
            << QStringLiteral("19912345678") << QString() << QString() << QString() << QString();
    QTest::newRow("unassigned, no region")
            << QStringLiteral("14012345678") << QString() << QString() << QString() << QString();
}

void tst_NumberingPlan::regions()
{
    QFETCH(QString, number);
    QFETCH(QString, province);
    QFETCH(QString, city);
    QFETCH(QString, provinceEn);
    QFETCH(QString, cityEn);

    const Number found = lookup(number);
    QCOMPARE(provinceName(found.province()), province);
    QCOMPARE(cityName(found.region()), city);
    QCOMPARE(provinceName(found.province(), Names::English), provinceEn);
    QCOMPARE(cityName(found.region(), Names::English), cityEn);
}

void tst_NumberingPlan::notNumbers_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QString();
    QTest::newRow("10 digits") << QStringLiteral("1381234567");
    QTest::newRow("12 digits") << QStringLiteral("138123456789");
    QTest::newRow("country code") << QStringLiteral("8613812345678");
    QTest::newRow("plus") << QStringLiteral("+8613812345678");
    QTest::newRow("12x") << QStringLiteral("12345678901");
    QTest::newRow("11x") << QStringLiteral("11012345678");
    QTest::newRow("0 first") << QStringLiteral("01381234567");
    QTest::newRow("letter at the end") << QStringLiteral("1381234567a");
    QTest::newRow("letter in the prefix") << QStringLiteral("138a2345678");
    QTest::newRow("blank") << QStringLiteral("138 2345678");
    QTest::newRow("digit after 9 in the second place") << QStringLiteral("1:812345678");
    QTest::newRow("full-width digits")
            << QStringLiteral("\uFF11\uFF13\uFF18\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16\uFF17\uFF18");
}

void tst_NumberingPlan::notNumbers()
{
    QFETCH(QString, text);

    const Number found = lookup(text);
    QCOMPARE(found.kind(), NotANumber);
    QVERIFY(!found.isValid());
    QCOMPARE(found.carrier(), 0);
    QCOMPARE(found.region(), 0);
}

void tst_NumberingPlan::namesOutOfRange()
{
    QVERIFY(carrierCount() > 4);
    QVERIFY(provinceCount() > 31);
    for (int index : { -1, 0 }) {
        QVERIFY(carrierName(index).isEmpty());
        QVERIFY(provinceName(index).isEmpty());
        QVERIFY(cityName(index).isEmpty());
    }
    QVERIFY(carrierName(carrierCount()).isEmpty());
    QVERIFY(provinceName(provinceCount()).isEmpty());
    QVERIFY(cityName(100000).isEmpty());
    for (int carrier = 1; carrier < carrierCount(); ++carrier) {
        QVERIFY(!carrierName(carrier).isEmpty());
        QVERIFY(!carrierName(carrier, Names::English).isEmpty());
    }
}

// The filter keeps order and the lines as they are; its tally counts what it dropped by kind,
// carrier and province.
void tst_NumberingPlan::keepValidAndTally()
{
    const QStringList lines = {
        QStringLiteral("13800138000"), QStringLiteral("14012345678"), QStringLiteral("14912345678"),
        QStringLiteral("text"),        QStringLiteral("17490000000"), QStringLiteral("13800138000"),
        QStringLiteral("19912345678"),
    };
    LineProgress progress;
    Tally dropped;
    QCOMPARE(keepValid(lines, VoiceOnly, progress, &dropped),
             QStringList({ lines[0], lines[5], lines[6] }));
    QCOMPARE(dropped.total(true), 4);
    QCOMPARE(dropped.total(false), 0);
    QCOMPARE(dropped.byKind(NotANumber, true), 1);
    QCOMPARE(dropped.byKind(Unassigned, true), 1);
    QCOMPARE(dropped.byKind(DataOnly, true), 1);
    QCOMPARE(dropped.byKind(Satellite, true), 1);
    QCOMPARE(dropped.byCarrier(0, true), 2);
    QCOMPARE(dropped.byCarrier(lookup(lines[2]).carrier(), true), 1);
    QCOMPARE(keepValid(lines, AnyAssigned, progress),
             QStringList({ lines[0], lines[2], lines[4], lines[5], lines[6] }));

    Tally kept;
    kept.add(*classify(QStringList { lines[0], lines[5], lines[6] }, Names::Chinese, progress));
    Tally merged = dropped;
    merged.merge(kept);
    const int beijing = lookup(lines[0]).province();
    QCOMPARE(merged.byProvince(beijing), 2);
    QCOMPARE(merged.byProvince(0), 1);
    QCOMPARE(merged.byCarrier(lookup(lines[0]).carrier()), 2);
    QCOMPARE(merged.total(), 3);
    QCOMPARE(merged.total(true), 4);
    QCOMPARE(merged.byProvince(-1), 0);
    QCOMPARE(merged.byCarrier(MaxCarriers), 0);

    // Through the operations, on more lines than one chunk holds.
    QStringList many;
    for (int i = 0; i < 7000; ++i)
        many << lines;
    const QStringList valid = *Operations::run(Operation { Operation::ValidNum }, many, progress);
    QCOMPARE(valid.size(), 7000 * 3);
    QCOMPARE(valid.mid(3 * 6543, 3), QStringList({ lines[0], lines[5], lines[6] }));
    QCOMPARE(Operations::run(Operation { Operation::ValidNumAll }, many, progress)->size(),
             7000 * 5);
}

void tst_NumberingPlan::classifyAppendsFields()
{
    const QStringList lines = {
        QStringLiteral("13800138000"), QStringLiteral("14012345678"), QStringLiteral("x"),
        QStringLiteral("19912345678"), QStringLiteral("13400001234"),
    };
    LineProgress progress;
    QCOMPARE(*Operations::run(Operation { Operation::Classify }, lines, progress),
             QStringList({
                     QStringLiteral("13800138000\t中国移动\t北京市\t北京市"),
                     QStringLiteral("14012345678\t\t\t"),
                     QStringLiteral("x\t\t\t"),
                     QStringLiteral("19912345678\t中国电信\t\t"),
                     QStringLiteral("13400001234\t中国移动\t江苏省\t无锡市"),
             }));
    const QStringList english = *Operations::run(
            Operation { Operation::Classify, QStringLiteral("en") }, lines, progress);
    QCOMPARE(english.value(4), QStringLiteral("13400001234\tChina Mobile\tJiangsu\tWuxi"));
}

void tst_NumberingPlan::dataVersion()
{
    QVERIFY2(NumberingPlan::dataVersion().contains(QStringLiteral("libphonenumber 8.")),
             qPrintable(NumberingPlan::dataVersion()));
    QVERIFY(QDate::fromString(dataDate(), Qt::ISODate).isValid());
}

// libphonenumber agrees on every segment but the ranges of our own list, and its geocoder on the
// province and city of a random sample.
void tst_NumberingPlan::agreesWithLibphonenumber()
{
#ifndef VRXNUM_HAVE_LIBPHONENUMBER
    QSKIP("libphonenumber was not found at build time (Debian: libphonenumber-dev)");
#else
    using i18n::phonenumbers::PhoneNumber;
    using i18n::phonenumbers::PhoneNumberOfflineGeocoder;
    using i18n::phonenumbers::PhoneNumberUtil;
    const PhoneNumberUtil &util = *PhoneNumberUtil::GetInstance();
    const auto parsed = [](const QString &digits) {
        PhoneNumber phone;
        phone.set_country_code(86);
        phone.set_national_number(digits.toULongLong());
        return phone;
    };

    bool seeded = false;
    quint32 seed = qEnvironmentVariableIntValue("VRXNUM_ORACLE_SEED", &seeded);
    if (!seeded)
        seed = quint32(QDateTime::currentMSecsSinceEpoch());
    qInfo("seed %u (VRXNUM_ORACLE_SEED repeats it)", seed);
    QRandomGenerator random(seed);

    // Every 5-digit prefix, at a random number in it: validity is decided there.
    QMap<QString, int> disagreements;
    for (int prefix = 13000; prefix <= 19999; ++prefix) {
        const QString digits = QString::number(prefix)
                + QStringLiteral("%1").arg(random.bounded(1000000), 6, 10, QLatin1Char('0'));
        const bool theirs = util.IsValidNumber(parsed(digits));
        if (lookup(digits).isValid() != theirs) {
            const QString range = ownRange(prefix);
            QVERIFY2(!range.isEmpty(), qPrintable(digits));
            QVERIFY2(!theirs, qPrintable(digits));
            disagreements[range]++;
        }
    }
    QCOMPARE(disagreements.keys(),
             QStringList({ QStringLiteral("149 (data-only)"),
                           QStringLiteral("17406-17412 (satellite)"),
                           QStringLiteral("1749 (satellite)") }));

    PhoneNumberOfflineGeocoder geocoder;
    const icu::Locale chinese("zh");
    QMap<QString, int> sampleDisagreements;
    int agreed = 0;
    int valid = 0;
    int withRegion = 0;
    constexpr int Sample = 100000;
    for (int i = 0; i < Sample; ++i) {
        const QString digits = QString::number(13 + random.bounded(7))
                + QStringLiteral("%1").arg(random.bounded(1000000000), 9, 10, QLatin1Char('0'));
        const PhoneNumber phone = parsed(digits);
        const Number ours = lookup(digits);
        const bool theirs = util.IsValidNumber(phone);
        if (ours.isValid() != theirs) {
            const QString range = ownRange(digits.left(5).toInt());
            QVERIFY2(!range.isEmpty(), qPrintable(digits));
            sampleDisagreements[range]++;
            continue;
        }
        ++agreed;
        if (!theirs)
            continue;
        ++valid;
        const QString description = QString::fromStdString(
                geocoder.GetDescriptionForValidNumber(phone, chinese, "CN"));
        QString expected = provinceName(ours.province());
        if (cityName(ours.region()) != expected)
            expected += cityName(ours.region());
        withRegion += !expected.isEmpty();
        // Nothing or its country's name where it knows no region; one prefix of Tianjin lacks
        // the 市.
        QVERIFY2(description == expected || description + u'市' == expected
                         || (expected.isEmpty()
                             && (description.isEmpty() || description == QStringLiteral("中国"))),
                 qPrintable(digits + u' ' + description + QStringLiteral(" / ") + expected));
    }
    qInfo("%d of %d agree on validity, %d valid, %d with a province known", agreed, Sample, valid,
          withRegion);
    for (auto range = sampleDisagreements.cbegin(); range != sampleDisagreements.cend(); ++range)
        qInfo("valid only in our own list: %d in %s", range.value(), qPrintable(range.key()));
    QVERIFY(agreed >= Sample * 97 / 100);
    QVERIFY(withRegion > valid / 2);
#endif
}

QTEST_GUILESS_MAIN(tst_NumberingPlan)
#include "tst_numberingplan.moc"
