#include "operations.h"

#include "extraction.h"
#include "linededup.h"
#include "lineedit.h"
#include "common/heapbytes.h"
#include "common/lineprogress.h"
#include "common/lineset.h"
#include "numberingplan.h"
#include "textscanner.h"

#include <QSet>

namespace Operations {

std::optional<QStringList> run(const Operation &operation, const QStringList &lines,
                               LineProgress &progress)
{
    switch (operation.kind) {
    case Operation::ExtractNum:
        return Extraction::cellPhones(lines, progress);
    case Operation::ExtractEmail:
        return Extraction::emails(lines, progress);
    case Operation::ExtractUrl:
        return Extraction::urls(lines, progress);
    case Operation::AddPrefix:
        return LineEdit::addPrefix(lines, operation.text, progress);
    case Operation::AddSuffix:
        return LineEdit::addSuffix(lines, operation.text, progress);
    case Operation::RemovePrefix:
        return LineEdit::removePrefix(lines, operation.count, progress);
    case Operation::RemoveSuffix:
        return LineEdit::removeSuffix(lines, operation.count, progress);
    case Operation::RemoveBlank:
        return LineEdit::removeBlankRows(lines, progress);
    case Operation::Replace:
        return LineEdit::findReplace(lines, operation.text, operation.replacement, progress);
    case Operation::NormalizeNum:
        return Extraction::normalizeCellPhones(lines, progress);
    case Operation::Dedup:
        return LineDedup().keepFirst(lines, progress);
    case Operation::ValidNum:
        return NumberingPlan::keepValid(lines, NumberingPlan::VoiceOnly, progress);
    case Operation::ValidNumAll:
        return NumberingPlan::keepValid(lines, NumberingPlan::AnyAssigned, progress);
    case Operation::Classify:
        return NumberingPlan::classify(lines,
                                       operation.text == u"en" ? NumberingPlan::Names::English
                                                               : NumberingPlan::Names::Chinese,
                                       progress);
    case Operation::Exclude:
        return operation.lines ? operation.lines->select(lines, false, progress) : lines;
    case Operation::KeepOnly:
        return operation.lines ? operation.lines->select(lines, true, progress) : QStringList();
    }
    return std::nullopt;
}

qint64 estimatedBytes(const Operation &operation, const QStringList &lines)
{
    const qsizetype count = lines.size();
    if (count == 0)
        return 0;
    constexpr qsizetype Samples = 4096;
    QStringList sample;
    if (count <= Samples) {
        sample = lines;
    } else {
        sample.reserve(Samples);
        for (qsizetype i = 0; i < Samples; ++i)
            sample.append(lines.at(i * count / Samples));
    }
    // The set is not the sample's to match: every line kept is the most such a step keeps.
    Operation sampled = operation;
    if (sampled.kind == Operation::Exclude || sampled.kind == Operation::KeepOnly)
        sampled.lines.reset();
    LineProgress progress([](int) {}, [](int) {});
    const std::optional<QStringList> result = sampled.kind == Operation::KeepOnly
            ? std::optional<QStringList>(sample)
            : run(sampled, sample, progress);
    if (!result)
        return 0;

    QSet<const QChar *> shared;
    shared.reserve(sample.size());
    for (const QString &line : std::as_const(sample))
        shared.insert(line.constData());
    qint64 madeBytes = 0;
    for (const QString &line : *result) {
        if (!shared.contains(line.constData()))
            madeBytes += HeapBytes::ofString(line);
    }
    const qint64 entry = qint64(sizeof(QString));
    const qint64 resultLines = qint64(result->size()) * count / sample.size();
    // Room reserved for parts that kept fewer lines is never touched, and costs nothing.
    qint64 bytes = 2 * resultLines * entry + madeBytes * count / sample.size();
    // One entry of its table for each distinct line.
    if (operation.kind == Operation::Dedup)
        bytes += qint64(count) * entry;
    return bytes;
}

bool cutsAfter(const Operation &step, char16_t unit)
{
    switch (step.kind) {
    case Operation::ExtractNum:
        return TextScanner::separatesCellPhones(unit) && Extraction::scansCellPhones();
    case Operation::ExtractEmail:
        return TextScanner::separatesEmails(unit);
    case Operation::ExtractUrl:
        return TextScanner::separatesUrls(unit);
    default:
        return false;
    }
}

} // namespace Operations
