#include "operations.h"

#include "extraction.h"
#include "linededup.h"
#include "lineedit.h"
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
        return LineDedup().keepFirst(lines);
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
