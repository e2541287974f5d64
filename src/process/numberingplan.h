#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class LineProgress;

// China's mobile numbering plan, offline: which 11-digit numbers can be assigned, of what kind,
// the carrier their segment was given to (not necessarily today's, as numbers move between
// carriers) and the province and city of their 7-digit prefix. Built from libphonenumber's data
// with a list of our own on top (scripts/numbering-plan.py); a lookup is one read of a table
// indexed by the first 7 digits. Thread-safe; the table is built on first use.
namespace NumberingPlan {

enum Kind : std::uint8_t {
    NotANumber, // not 11 ASCII digits from 1[3-9] on
    Unassigned, // in no segment that the plan gives out
    Voice, // calls and SMS
    DataOnly,
    Satellite,
};
constexpr int KindCount = Satellite + 1;

// Which kinds a filter keeps.
enum KindMask : unsigned {
    VoiceOnly = 1u << Voice,
    AnyAssigned = 1u << Voice | 1u << DataOnly | 1u << Satellite,
};

enum class Names { Chinese, English };

// Up to these many carriers and provinces, index 0 for none.
constexpr int MaxCarriers = 16;
constexpr int MaxProvinces = 64;

class Number
{
public:
    Number() = default;

    Kind kind() const { return m_kind; }
    bool isValid() const { return m_kind >= Voice; }
    // Indexes into carrierName(), provinceName(), cityName(); 0 where the plan names none.
    int carrier() const { return m_carrier; }
    int province() const { return m_province; }
    int region() const { return m_region; }

private:
    friend Number lookup(QStringView number);
    Kind m_kind = NotANumber;
    std::uint8_t m_carrier = 0;
    std::uint8_t m_province = 0;
    std::uint16_t m_region = 0;
};

// The number as 11 ASCII digits, as Extraction::cellPhones() gives them; anything else, a
// country code or a separator included, is NotANumber.
Number lookup(QStringView number);
// The same, for the kind alone: faster, as it leaves the regions alone.
Kind kindOf(QStringView number);

int carrierCount();
int provinceCount();
// Empty for index 0 and beyond the count.
QString carrierName(int carrier, Names names = Names::Chinese);
QString provinceName(int province, Names names = Names::Chinese);
// A region's city; a municipality is its own province and city.
QString cityName(int region, Names names = Names::Chinese);
// The kind as the tool's English and the form's Chinese call it.
QString kindName(Kind kind, Names names = Names::Chinese);

// The sources and the date of the data.
QString dataVersion();
QString dataDate();

// Counts of numbers by kind, carrier and province, and of the lines a filter dropped apart.
class Tally
{
public:
    void add(const Number &number, bool dropped = false)
    {
        m_byKind[dropped][number.kind()]++;
        m_byCarrier[dropped][number.carrier()]++;
        m_byProvince[dropped][number.province()]++;
    }
    // A line counts by its text up to a tab, as classify() writes it.
    void add(const QStringList &lines, bool dropped = false);
    void merge(const Tally &other);

    qint64 byKind(Kind kind, bool dropped = false) const { return m_byKind[dropped][kind]; }
    // Index 0: lines that are no valid number, or valid with no province known.
    qint64 byCarrier(int carrier, bool dropped = false) const;
    qint64 byProvince(int province, bool dropped = false) const;
    qint64 total(bool dropped = false) const;

private:
    std::array<std::array<qint64, KindCount>, 2> m_byKind {};
    std::array<std::array<qint64, MaxCarriers>, 2> m_byCarrier {};
    std::array<std::array<qint64, MaxProvinces>, 2> m_byProvince {};
};

// The lines counted as Tally::add() counts them, in steps reported to progress; nothing when the
// pass was asked to stop.
std::optional<Tally> count(const QStringList &lines, LineProgress &progress);

// The lines that are numbers of a kind in the mask, in order; with a tally, the others are
// counted there as dropped. Nothing when the pass was asked to stop.
std::optional<QStringList> keepValid(const QStringList &lines, unsigned kinds,
                                     LineProgress &progress, Tally *dropped = nullptr);

// What classify() appends for a number, by an index from 0 to fieldsCount(), for a caller that
// keeps them in another form, such as encoded.
int fieldsIndex(const Number &number);
int fieldsCount();
// The indexes of all lines, faster than one by one.
std::vector<int> fieldsIndexes(const QStringList &lines);
QString fieldsText(int index, Names names);

// Each line with a tab, its carrier, a tab, its province, a tab and its city appended; the
// fields are empty where the line is no valid number or the plan knows no region.
std::optional<QStringList> classify(const QStringList &lines, Names names, LineProgress &progress);

} // namespace NumberingPlan
