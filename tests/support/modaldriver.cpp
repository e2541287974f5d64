#include "modaldriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QPointer>

ModalDriver::ModalDriver(QObject *parent) : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &ModalDriver::poll);
    m_timer.start(5);
}

ModalDriver::~ModalDriver()
{
    for (QObject *dialog : std::as_const(m_watched))
        dialog->removeEventFilter(this);
}

void ModalDriver::answer(bool accept, const QVariant &value, Step before)
{
    m_answers.enqueue({ accept, value, std::move(before) });
}

void ModalDriver::clearAnswers()
{
    m_answers.clear();
}

int ModalDriver::pendingAnswers() const
{
    return int(m_answers.size());
}

const QList<SeenDialog> &ModalDriver::seen() const
{
    return m_seen;
}

// Which dialog still waits for its answer is told by its own show and hide events, never by
// when the poll runs: a kept file dialog becomes the active modal widget again, without a new
// show, when the question it asked over itself closes.
bool ModalDriver::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Hide || event->type() == QEvent::Show)
        m_answered.remove(watched);
    return false;
}

QString ModalDriver::kindOf(const QWidget *dialog)
{
    if (qobject_cast<const QMessageBox *>(dialog))
        return QStringLiteral("message");
    if (auto *input = qobject_cast<const QInputDialog *>(dialog))
        return input->inputMode() == QInputDialog::IntInput ? QStringLiteral("int")
                                                            : QStringLiteral("text");
    if (qobject_cast<const QFileDialog *>(dialog))
        return QStringLiteral("file");
    return QString::fromLatin1(dialog->metaObject()->className());
}

void ModalDriver::forget(QObject *dialog)
{
    m_watched.remove(dialog);
    m_answered.remove(dialog);
}

void ModalDriver::poll()
{
    QWidget *dialog = QApplication::activeModalWidget();
    if (!dialog || m_answered.contains(dialog))
        return;
    m_answered.insert(dialog);
    if (!m_watched.contains(dialog)) {
        m_watched.insert(dialog);
        dialog->installEventFilter(this);
        connect(dialog, &QObject::destroyed, this, &ModalDriver::forget);
    }
    const Answer answer = m_answers.isEmpty() ? Answer() : m_answers.dequeue();
    // Handled outside this timer's own event, so that the timer can find a dialog that the
    // answer itself opens.
    QTimer::singleShot(0, dialog, [this, dialog, answer] { handle(dialog, answer); });
}

void ModalDriver::handle(QWidget *dialog, const Answer &answer)
{
    SeenDialog info;
    if (answer.before) {
        // The step may destroy the dialog, with its owner: it is still seen, as what it was.
        const QPointer<QWidget> alive(dialog);
        info.kind = kindOf(dialog);
        info.title = dialog->windowTitle();
        info.parent = dialog->parentWidget();
        answer.before(dialog);
        // A step that closed the dialog has answered it, as a user's keys do.
        if (!alive || !dialog->isVisible()) {
            m_seen.append(info);
            Q_EMIT dialogSeen(info);
            return;
        }
    }

    info.kind = kindOf(dialog);
    info.title = dialog->windowTitle();
    info.parent = dialog->parentWidget();
    if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
        info.text = box->text();
        info.icon = box->icon();
        m_seen.append(info);
        Q_EMIT dialogSeen(info);
        QAbstractButton *confirm = box->button(QMessageBox::Ok);
        if (!confirm)
            confirm = box->button(QMessageBox::Yes);
        confirm ? confirm->click() : box->accept();
    } else if (auto *input = qobject_cast<QInputDialog *>(dialog)) {
        info.text = input->labelText();
        if (input->inputMode() == QInputDialog::IntInput) {
            info.minimum = input->intMinimum();
            info.maximum = input->intMaximum();
            info.value = input->intValue();
            info.step = input->intStep();
            if (answer.value.isValid())
                input->setIntValue(answer.value.toInt());
        } else {
            info.value = input->textEchoMode();
            if (answer.value.isValid())
                input->setTextValue(answer.value.toString());
        }
        m_seen.append(info);
        Q_EMIT dialogSeen(info);
        answer.accept ? input->accept() : input->reject();
    } else if (auto *files = qobject_cast<QFileDialog *>(dialog)) {
        info.text = files->directory().absolutePath();
        info.selection = files->selectedFiles().value(0);
        info.filter = files->nameFilters().value(0);
        m_seen.append(info);
        Q_EMIT dialogSeen(info);
        // Typed as a user would: selecting depends on the folder model having loaded.
        auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (answer.accept && !name)
            qWarning("ModalDriver: the file dialog has no file name field; cancelling it");
        if (answer.accept && name) {
            name->setText(answer.value.toString());
            QMetaObject::invokeMethod(files, "accept");
        } else {
            files->reject();
        }
    } else {
        m_seen.append(info);
        Q_EMIT dialogSeen(info);
        dialog->close();
    }
}
