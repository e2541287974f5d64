#include "numberingplan.h"

#include "numberingplandata.h"

#include "common/lineprogress.h"
#include "common/parallelchunks.h"

#include <algorithm>
#include <vector>

namespace NumberingPlan {

namespace {

    constexpr int SegmentCount = 7000;
    constexpr int FirstPrefix = 1300000;
    constexpr int PrefixCount = 700000;

    // The generator's digits: printable ASCII without '"', '?' and '\'; the first 45 continue a
    // number, the other 46 end it.
    int digitValue(char c)
    {
        return c - 0x21 - (c > '"') - (c > '?') - (c > '\\');
    }

    int decodeNumber(const char *&at)
    {
        int number = 0;
        for (int digit = digitValue(*at++); digit < 45; digit = digitValue(*at++))
            number = number * 45 + digit;
        return number * 46 + digitValue(at[-1]) - 45;
    }

    // The kind and carrier of each 5-digit prefix, small enough to stay in the cache, and the
    // region of each 7-digit prefix, which is looked up only for numbers that can be assigned.
    class Table
    {
    public:
        Table() : m_regions(PrefixCount)
        {
            m_segments.reserve(SegmentCount);
            for (int i = 0; i < NumberingPlanData::SegmentRunsCount; ++i) {
                const NumberingPlanData::Run &run = NumberingPlanData::SegmentRuns[i];
                m_segments.insert(m_segments.end(), run.count, std::uint8_t(run.value));
            }
            Q_ASSERT(m_segments.size() == SegmentCount);
            qsizetype at = 0;
            for (const char *text = NumberingPlanData::RegionRuns; *text && at < PrefixCount;) {
                const int count = decodeNumber(text);
                const auto region = std::uint16_t(decodeNumber(text));
                const qsizetype end = std::min<qsizetype>(at + count, PrefixCount);
                std::fill(m_regions.begin() + at, m_regions.begin() + end, region);
                at = end;
            }
            Q_ASSERT(at == PrefixCount);
        }

        // The kind less Unassigned in the high four bits, the carrier in the low four.
        std::uint8_t segment(int prefix) const
        {
            return m_segments[size_t(prefix / 100 - SegmentOffset)];
        }
        std::uint16_t region(int prefix) const { return m_regions[size_t(prefix - FirstPrefix)]; }
        void prefetch(int prefix) const
        {
            __builtin_prefetch(&m_regions[size_t(prefix - FirstPrefix)]);
        }

    private:
        static constexpr int SegmentOffset = FirstPrefix / 100;
        std::vector<std::uint8_t> m_segments;
        std::vector<std::uint16_t> m_regions;
    };

    const Table &table()
    {
        static const Table built;
        return built;
    }

    QString name(const NumberingPlanData::Name &name, Names names)
    {
        return QString::fromUtf8(names == Names::Chinese ? name.zh : name.en);
    }

    bool isDigit(QChar c)
    {
        return c >= u'0' && c <= u'9';
    }

    // The appended fields of every carrier and region, built once.
    class Fields
    {
    public:
        explicit Fields(Names names)
        {
            m_fields.reserve(NumberingPlanData::CarrierCount * NumberingPlanData::RegionCount);
            for (int carrier = 0; carrier < NumberingPlanData::CarrierCount; ++carrier) {
                for (int region = 0; region < NumberingPlanData::RegionCount; ++region) {
                    m_fields.append(
                            u'\t' + carrierName(carrier, names) + u'\t'
                            + provinceName(NumberingPlanData::Regions[region].province, names)
                            + u'\t' + cityName(region, names));
                }
            }
        }

        const QString &of(const Number &number) const { return at(fieldsIndex(number)); }
        const QString &at(int index) const { return m_fields.at(index); }

    private:
        // Not a std::vector, whose instantiation for QString the shared library would export.
        QStringList m_fields;
    };

    const Fields &fields(Names names)
    {
        static const Fields chinese(Names::Chinese);
        static const Fields english(Names::English);
        return names == Names::Chinese ? chinese : english;
    }

    // The first 7 digits of a number of 11 ASCII digits from 1[3-9] on, or -1.
    int prefixOf(QStringView number)
    {
        if (number.size() != 11 || number[0] != u'1' || number[1] < u'3' || !isDigit(number[1]))
            return -1;
        int prefix = 0;
        for (qsizetype i = 0; i < 7; ++i)
            prefix = prefix * 10 + (number[i].unicode() - u'0');
        for (qsizetype i = 2; i < 11; ++i) {
            if (!isDigit(number[i]))
                return -1;
        }
        return prefix;
    }

    // Lines of a list are looked up one after the other, their regions at random places of a
    // table larger than the cache: asked for this far ahead, they come in while the lines
    // before are done.
    constexpr qsizetype PrefetchDistance = 16;

    void prefetch(const QStringList &lines, qsizetype at)
    {
        if (at >= lines.size())
            return;
        const int prefix = prefixOf(lines.at(at));
        if (prefix >= 0)
            table().prefetch(prefix);
    }

    // The pass of LineEdit: chunks on the free cores, handed over in order. each(line, part, tally)
    // appends what becomes of a line.
    template <typename Each>
    std::optional<QStringList> pass(const QStringList &lines, LineProgress &progress, Tally *tally,
                                    bool regions, Each each)
    {
        if (progress.stopRequested())
            return std::nullopt;
        const qsizetype count = lines.size();
        progress.start(int(count));
        const qsizetype chunks = ParallelChunks::chunkCount(count);
        std::vector<QStringList> parts(static_cast<size_t>(chunks));
        std::vector<Tally> tallies(tally ? size_t(chunks) : 0);
        const auto work = [&](qsizetype k) {
            QStringList &part = parts[size_t(k)];
            const qsizetype end = ParallelChunks::chunkEnd(k, count);
            part.reserve(end - ParallelChunks::chunkBegin(k));
            Tally *chunkTally = tally ? &tallies[size_t(k)] : nullptr;
            for (qsizetype i = ParallelChunks::chunkBegin(k); i < end; ++i) {
                if (regions)
                    prefetch(lines, i + PrefetchDistance);
                each(lines.at(i), part, chunkTally);
            }
        };
        const auto handOver = [&](qsizetype k) {
            if (tally)
                tally->merge(tallies[size_t(k)]);
            const qsizetype end = ParallelChunks::chunkEnd(k, count);
            for (qsizetype i = ParallelChunks::chunkBegin(k); i < end; ++i) {
                if (!progress.lineDone(int(i)))
                    return false;
            }
            return true;
        };
        if (!ParallelChunks::run(chunks, work, handOver))
            return std::nullopt;
        if (parts.size() == 1)
            return std::move(parts.front());
        return ParallelChunks::joined(parts);
    }

} // namespace

Number lookup(QStringView number)
{
    Number result;
    const int prefix = prefixOf(number);
    if (prefix < 0)
        return result;
    const Table &plan = table();
    const std::uint8_t segment = plan.segment(prefix);
    result.m_kind = Kind(Unassigned + (segment >> 4));
    if (result.m_kind == Unassigned)
        return result;
    result.m_carrier = segment & 0xF;
    result.m_region = plan.region(prefix);
    result.m_province = std::uint8_t(NumberingPlanData::Regions[result.m_region].province);
    return result;
}

Kind kindOf(QStringView number)
{
    const int prefix = prefixOf(number);
    return prefix < 0 ? NotANumber : Kind(Unassigned + (table().segment(prefix) >> 4));
}

int fieldsIndex(const Number &number)
{
    const int carrier = number.isValid() ? number.carrier() : 0;
    return carrier * NumberingPlanData::RegionCount + number.region();
}

std::vector<int> fieldsIndexes(const QStringList &lines)
{
    std::vector<int> indexes(size_t(lines.size()));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        prefetch(lines, i + PrefetchDistance);
        indexes[size_t(i)] = fieldsIndex(lookup(lines.at(i)));
    }
    return indexes;
}

int fieldsCount()
{
    return NumberingPlanData::CarrierCount * NumberingPlanData::RegionCount;
}

QString fieldsText(int index, Names names)
{
    return index >= 0 && index < fieldsCount() ? fields(names).at(index) : QString();
}

int carrierCount()
{
    return NumberingPlanData::CarrierCount;
}

int provinceCount()
{
    return NumberingPlanData::ProvinceCount;
}

QString carrierName(int carrier, Names names)
{
    if (carrier <= 0 || carrier >= NumberingPlanData::CarrierCount)
        return {};
    return name(NumberingPlanData::Carriers[carrier], names);
}

QString provinceName(int province, Names names)
{
    if (province <= 0 || province >= NumberingPlanData::ProvinceCount)
        return {};
    return name(NumberingPlanData::Provinces[province], names);
}

QString cityName(int region, Names names)
{
    if (region <= 0 || region >= NumberingPlanData::RegionCount)
        return {};
    return name(NumberingPlanData::Regions[region].city, names);
}

QString kindName(Kind kind, Names names)
{
    const bool zh = names == Names::Chinese;
    switch (kind) {
    case NotANumber:
        return zh ? QStringLiteral("非号码") : QStringLiteral("no number");
    case Unassigned:
        return zh ? QStringLiteral("未分配号段") : QStringLiteral("unassigned");
    case Voice:
        return zh ? QStringLiteral("语音") : QStringLiteral("voice");
    case DataOnly:
        return zh ? QStringLiteral("数据卡") : QStringLiteral("data-only");
    case Satellite:
        return zh ? QStringLiteral("卫星") : QStringLiteral("satellite");
    }
    return {};
}

QString dataVersion()
{
    return QString::fromUtf8(NumberingPlanData::Version);
}

QString dataDate()
{
    return QString::fromUtf8(NumberingPlanData::Date);
}

void Tally::add(const QStringList &lines, bool dropped)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        prefetch(lines, i + PrefetchDistance);
        const QStringView text(lines.at(i));
        add(lookup(text.size() > 11 && text[11] == u'\t' ? text.left(11) : text), dropped);
    }
}

void Tally::merge(const Tally &other)
{
    for (int dropped = 0; dropped < 2; ++dropped) {
        for (size_t i = 0; i < m_byKind[dropped].size(); ++i)
            m_byKind[dropped][i] += other.m_byKind[dropped][i];
        for (size_t i = 0; i < m_byCarrier[dropped].size(); ++i)
            m_byCarrier[dropped][i] += other.m_byCarrier[dropped][i];
        for (size_t i = 0; i < m_byProvince[dropped].size(); ++i)
            m_byProvince[dropped][i] += other.m_byProvince[dropped][i];
    }
}

qint64 Tally::byCarrier(int carrier, bool dropped) const
{
    return carrier >= 0 && carrier < MaxCarriers ? m_byCarrier[dropped][size_t(carrier)] : 0;
}

qint64 Tally::byProvince(int province, bool dropped) const
{
    return province >= 0 && province < MaxProvinces ? m_byProvince[dropped][size_t(province)] : 0;
}

qint64 Tally::total(bool dropped) const
{
    qint64 sum = 0;
    for (qint64 count : m_byKind[dropped])
        sum += count;
    return sum;
}

std::optional<Tally> count(const QStringList &lines, LineProgress &progress)
{
    if (progress.stopRequested())
        return std::nullopt;
    const qsizetype lineCount = lines.size();
    progress.start(int(lineCount));
    Tally tally;
    // In steps of the hundred lines at which progress is reported.
    constexpr qsizetype Step = 100'000;
    for (qsizetype begin = 0; begin < lineCount; begin += Step) {
        if (!progress.lineDone(int(begin)))
            return std::nullopt;
        tally.add(lines.mid(begin, Step));
    }
    if (lineCount > 0 && (lineCount - 1) % Step != 0 && !progress.lineDone(int(lineCount - 1)))
        return std::nullopt;
    return tally;
}

std::optional<QStringList> keepValid(const QStringList &lines, unsigned kinds,
                                     LineProgress &progress, Tally *dropped)
{
    return pass(lines, progress, dropped, false,
                [kinds](const QString &line, QStringList &part, Tally *tally) {
                    if (kinds & (1u << kindOf(line)))
                        part.append(line);
                    else if (tally)
                        tally->add(lookup(line), true);
                });
}

std::optional<QStringList> classify(const QStringList &lines, Names names, LineProgress &progress)
{
    const Fields &appended = fields(names);
    return pass(lines, progress, nullptr, true,
                [&appended](const QString &line, QStringList &part, Tally *) {
                    const QString &field = appended.of(lookup(line));
                    QString text(line.size() + field.size(), Qt::Uninitialized);
                    std::copy_n(line.constData(), line.size(), text.data());
                    std::copy_n(field.constData(), field.size(), text.data() + line.size());
                    part.append(std::move(text));
                });
}

} // namespace NumberingPlan
