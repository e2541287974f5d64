#include "messagecapture.h"

#include <QMutex>

#include <cstdio>

namespace {

QMutex captureMutex;
MessageCapture *innermost = nullptr;

} // namespace

MessageCapture::MessageCapture(Filter filter) : m_filter(std::move(filter))
{
    const QMutexLocker locker(&captureMutex);
    m_previous = qInstallMessageHandler(&MessageCapture::handle);
    m_outer = innermost;
    innermost = this;
}

MessageCapture::~MessageCapture()
{
    const QMutexLocker locker(&captureMutex);
    qInstallMessageHandler(m_previous);
    innermost = m_outer;
}

QList<CapturedMessage> MessageCapture::messages() const
{
    const QMutexLocker locker(&captureMutex);
    return m_messages;
}

QStringList MessageCapture::texts() const
{
    QStringList result;
    for (const CapturedMessage &message : messages())
        result.append(message.text);
    return result;
}

void MessageCapture::handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    QtMessageHandler next = nullptr;
    {
        const QMutexLocker locker(&captureMutex);
        for (MessageCapture *capture = innermost; capture; capture = capture->m_outer) {
            if (!capture->m_filter || capture->m_filter(type, text)) {
                capture->m_messages.append({ type, text });
                return;
            }
            // The outermost capture's predecessor is the handler from before any capture.
            next = capture->m_previous;
        }
    }
    if (next)
        next(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(text));
}
