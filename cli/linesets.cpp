#include "linesets.h"

#include "chain.h"
#include "commandline.h"
#include "filenames.h"
#include "input.h"
#include "inputchecks.h"
#include "interrupts.h"
#include "localtext.h"

#include "common/lineprogress.h"
#include "files/linesetfile.h"

#include <QCoreApplication>
#include <QLocale>

#include <memory>

bool loadLineSets(Job &job)
{
    for (qsizetype i = 0; i < job.steps.size(); ++i) {
        Operation &step = job.steps[i];
        if (step.kind != Operation::Exclude && step.kind != Operation::KeepOnly)
            continue;
        QList<Operation> before;
        for (qsizetype j = 0; j < i; ++j) {
            if (job.steps.at(j).kind != Operation::Dedup)
                before.append(job.steps.at(j));
        }
        LineSetFile::Options options;
        options.encoding = job.encoding;
        if (!before.isEmpty()) {
            options.transform = [before](QStringList lines) {
                for (const Operation &earlier : before)
                    lines = applyStep(earlier, lines);
                return lines;
            };
        }

        Input input;
        const QByteArray name = step.text == u"-" ? QByteArray() : FileNames::toBytes(step.text);
        if (!input.open(name)) {
            LocalText::printError(input.error());
            return false;
        }
        QByteArray firstBytes;
        if (input.isRandomAccess()) {
            firstBytes.resize(Utf16ProbeBytes);
            const qint64 got = readAt(input.handle(), firstBytes.data(), firstBytes.size(),
                                      input.device().pos());
            firstBytes.resize(qMax<qint64>(got, 0));
        }
        auto set = std::make_shared<LineSet>();
        LineProgress progress({}, {}, Interrupts::stopFlag());
        const LineSetFile::Result result
                = LineSetFile::load(input.device(), *set, progress, options);
        if (Interrupts::received())
            Interrupts::endProcess();
        switch (result.status) {
        case LineSetFile::Result::Loaded:
        case LineSetFile::Result::Stopped:
            break;
        case LineSetFile::Result::NotText:
            LocalText::printError(notTextReason(input.shownName(), result.kind));
            return false;
        // An open device is read as it is: it cannot be found not to be a regular file.
        case LineSetFile::Result::NotRegularFile:
        case LineSetFile::Result::OpenFailed:
        case LineSetFile::Result::ReadFailed:
            input.setReadError(result.reason);
            LocalText::printError(input.error());
            return false;
        }

        QStringList warnings;
        if (const QString warning = utf16Warning(input.shownName(), result.format, firstBytes);
            !warning.isEmpty())
            warnings << warning;
        if (result.invalidLines > 0)
            warnings << invalidLinesWarning(input.shownName(), result.format, result.invalidLines);
        if (result.fallbackLines > 0) {
            const QString note
                    = fallbackLinesNote(input.shownName(), result.format, result.fallbackLines);
            LocalText::printError(QCoreApplication::translate("vrxnum", "note: %1").arg(note));
        }
        for (const QString &warning : std::as_const(warnings))
            LocalText::printError(
                    job.strict ? warning
                               : QCoreApplication::translate("vrxnum", "warning: %1").arg(warning));
        // A set that lost lines to bytes it could not read would let those lines through.
        if (job.strict && !warnings.isEmpty())
            return false;
        step.lines = std::move(set);
        step.text.clear();
    }
    return true;
}
