#include "taskgate.h"

#include <utility>

TaskGate::Token::Token(const std::shared_ptr<bool> &claimed) : m_claimed(claimed) { }

TaskGate::Token::Token(Token &&other) noexcept : m_claimed(std::exchange(other.m_claimed, {})) { }

TaskGate::Token &TaskGate::Token::operator=(Token &&other) noexcept
{
    if (this != &other) {
        release();
        m_claimed = std::exchange(other.m_claimed, {});
    }
    return *this;
}

TaskGate::Token::~Token()
{
    release();
}

TaskGate::Token::operator bool() const
{
    return !m_claimed.expired();
}

void TaskGate::Token::release()
{
    if (const std::shared_ptr<bool> claimed = std::exchange(m_claimed, {}).lock())
        *claimed = false;
}

TaskGate::TaskGate() : m_claimed(std::make_shared<bool>(false)) { }

TaskGate::Token TaskGate::claim()
{
    if (*m_claimed)
        return Token();
    *m_claimed = true;
    return Token(m_claimed);
}

bool TaskGate::isOpen() const
{
    return !*m_claimed;
}
