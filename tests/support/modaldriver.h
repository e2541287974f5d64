#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QQueue>
#include <QSet>
#include <QTimer>
#include <QVariant>

#include <functional>

class QWidget;

// What a test saw of one modal dialog.
struct SeenDialog
{
    QString kind; // "message", "text", "int", "file", or the class name of any other dialog
    QString title;
    QString text; // message text, input prompt, or the file dialog's start folder
    QString selection; // file dialog: the preselected path
    QString filter; // file dialog: the first name filter
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget *parent = nullptr;
    int minimum = 0, maximum = 0, value = 0, step = 0;
};

// Answers the modal dialogs that come up while it lives, in order, and records what each showed.
// A message box is confirmed; any other dialog without an answer is cancelled, so nothing ever
// waits on a dialog. A dialog is answered once for each time it is shown: one that its owner
// keeps and shows again is answered again, one that becomes the active modal widget again when a
// box it opened has closed is not.
class ModalDriver : public QObject
{
    Q_OBJECT

public:
    using Step = std::function<void(QWidget *dialog)>;

    explicit ModalDriver(QObject *parent = nullptr);
    ~ModalDriver() override;

    // Queues the answer to the next dialog: whether to accept it, the text, number or file path
    // to give it, and a step run on the dialog before that. A step that closes the dialog (keys
    // typed into it, say) has answered it.
    void answer(bool accept, const QVariant &value = QVariant(), Step before = {});
    void clearAnswers();
    int pendingAnswers() const;

    const QList<SeenDialog> &seen() const;

Q_SIGNALS:
    // After the dialog has been recorded, before it is answered.
    void dialogSeen(const SeenDialog &dialog);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Answer
    {
        bool accept = false;
        QVariant value;
        Step before;
    };

    void poll();
    void handle(QWidget *dialog, const Answer &answer);
    void forget(QObject *dialog);
    static QString kindOf(const QWidget *dialog);

    QTimer m_timer;
    QQueue<Answer> m_answers;
    QList<SeenDialog> m_seen;
    QSet<QObject *> m_watched; // every dialog answered so far that still exists
    QSet<QObject *> m_answered; // answered, and not hidden since
};
