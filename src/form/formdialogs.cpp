#include "formdialogs.h"

#include "formnumprocess.h"
#include "regionstatsdialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDateTime>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QLocale>
#include <QScreen>
#include <QTreeView>

#include <utility>

namespace {

QInputDialog *newInputDialog(const QString &prompt)
{
    // A window of its own, as the static input dialogs make it.
    auto *dialog = new QInputDialog(nullptr);
    dialog->setWindowTitle(FormNumProcess::tr("号码处理"));
    dialog->setLabelText(prompt);
    return dialog;
}

} // namespace

FormDialogs::FormDialogs(QWidget *form) : QObject(form) { }

QWidget *FormDialogs::form() const
{
    return static_cast<QWidget *>(parent());
}

// The code that opened a dialog is still on the stack below, and so may be Qt's own code inside
// the dialog (the file dialog asking whether to replace a file): the dialogs are closed and left
// to their openers, which delete them once their exec() has returned.
void FormDialogs::closeDialogs()
{
    for (const QPointer<QDialog> &dialog : std::as_const(m_openDialogs)) {
        if (!dialog)
            continue;
        const QList<QDialog *> inner = dialog->findChildren<QDialog *>();
        for (QDialog *child : inner)
            child->reject();
        dialog->reject();
        dialog->setParent(nullptr, dialog->windowFlags());
    }
}

int FormDialogs::execDialog(QDialog *dialog)
{
    QPointer<FormDialogs> self(this);
    m_openDialogs.append(dialog);
    const int result = dialog->exec();
    if (self)
        m_openDialogs.removeAll(dialog);
    return result;
}

void FormDialogs::showBox(QDialog *box)
{
    QPointer<QDialog> guard(box);
    execDialog(box);
    delete guard;
}

void FormDialogs::setPendingStats(RegionStats stats)
{
    m_pendingStats = std::move(stats);
}

std::optional<RegionStats> FormDialogs::takePendingStats()
{
    return std::exchange(m_pendingStats, std::nullopt);
}

void FormDialogs::showRegionStats(const RegionStats &stats)
{
    showBox(new RegionStatsDialog(stats, form()));
}

std::optional<QString> FormDialogs::askText(const QString &prompt)
{
    QPointer<QInputDialog> dialog = newInputDialog(prompt);
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setTextEchoMode(QLineEdit::Normal);
    const bool accepted = execDialog(dialog) == QDialog::Accepted && dialog;
    std::optional<QString> text;
    if (accepted)
        text = dialog->textValue();
    delete dialog;
    return text;
}

std::optional<int> FormDialogs::askCount(const QString &prompt)
{
    QPointer<QInputDialog> dialog = newInputDialog(prompt);
    dialog->setInputMode(QInputDialog::IntInput);
    dialog->setIntRange(1, 100);
    dialog->setIntValue(1);
    dialog->setIntStep(1);
    const bool accepted = execDialog(dialog) == QDialog::Accepted && dialog;
    std::optional<int> count;
    if (accepted)
        count = dialog->intValue();
    delete dialog;
    return count;
}

// A file dialog of our own rather than the static functions: a host may destroy the form, and with
// it a dialog on the stack, while the dialog runs. Each is made once and kept: a file dialog writes
// its settings file, synced to disk, whenever one is destroyed, and under load that held the
// window for a tenth of a second after every choice.
QFileDialog *FormDialogs::fileDialog(FileDialogKind kind, const QString &caption,
                                     const QString &filter)
{
    QPointer<QFileDialog> &kept = kind == OpenDialog
            ? m_openDialog
            : (kind == SaveDialog ? m_saveDialog : m_listDialog);
    if (!kept) {
        kept = new QFileDialog(form());
        // Wide and tall enough for the name, size and date columns; a size the user gives it
        // then stays, as the dialog does.
        const QSize room = form()->screen()->availableSize() * 2 / 3;
        kept->resize(kept->sizeHint().expandedTo(QSize(800, 500).boundedTo(room)));
        // Qt's own column widths cut the size and the date short whatever the dialog's width;
        // the name takes the room left.
        if (auto *view = kept->findChild<QTreeView *>(QStringLiteral("treeView"))) {
            const QFontMetrics metrics(view->font());
            const int margin = metrics.horizontalAdvance(QStringLiteral("MMM"));
            const QLocale locale = QLocale::system();
            const QString size = locale.formattedDataSize(999'900'000);
            const QString date = locale.toString(QDateTime(QDate(2026, 12, 28), QTime(23, 59)),
                                                 QLocale::ShortFormat);
            QHeaderView *header = view->header();
            header->resizeSection(1, metrics.horizontalAdvance(size) + margin);
            header->resizeSection(3, metrics.horizontalAdvance(date) + margin);
            header->setSectionResizeMode(0, QHeaderView::Stretch);
        }
    }
    kept->setWindowTitle(caption);
    kept->setNameFilter(filter);
    return kept;
}

// Deletes the dialog only when the form has gone and left it to us.
QString FormDialogs::chosenFile(QFileDialog *dialog)
{
    QPointer<FormDialogs> self(this);
    QPointer<QFileDialog> guard(dialog);
    const bool accepted = execDialog(dialog) == QDialog::Accepted && guard;
    // A name typed and taken with Enter can leave its completion's popup open: it outlives the
    // kept dialog's hiding, and would take the next click on the form for itself.
    if (guard) {
        for (QLineEdit *edit : guard->findChildren<QLineEdit *>()) {
            if (QCompleter *completer = edit->completer())
                completer->popup()->hide();
        }
    }
    const QString fileName = accepted ? guard->selectedFiles().value(0) : QString();
    if (!self)
        delete guard;
    return fileName;
}
