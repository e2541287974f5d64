#include "operations.h"

#include "extraction.h"
#include "linededup.h"
#include "lineedit.h"
#include "common/lineset.h"
#include "numberingplan.h"
#include "textscanner.h"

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
