#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

struct CapturedMessage
{
    QtMsgType type;
    QString text;
};

// Records the Qt messages of every thread for as long as it lives. With a filter it takes only
// the messages the filter accepts and hands the others on to the handler before it, so they
// still reach the test's output. The filter runs under a lock and must not log.
class MessageCapture
{
public:
    using Filter = std::function<bool(QtMsgType type, const QString &text)>;

    explicit MessageCapture(Filter filter = {});
    ~MessageCapture();
    Q_DISABLE_COPY_MOVE(MessageCapture)

    QList<CapturedMessage> messages() const;
    QStringList texts() const;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text);

    Filter m_filter;
    QtMessageHandler m_previous = nullptr;
    MessageCapture *m_outer = nullptr;
    QList<CapturedMessage> m_messages;
};
