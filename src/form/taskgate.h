#pragma once

#include <memory>

// Lets one task at a time run: claim() hands out a token while no other is held, and the gate
// opens again when that token ends, on every path, including one that forgets. A token that
// outlives its gate (the form destroyed while a dialog ran) ends harmlessly.
class TaskGate
{
public:
    class Token
    {
    public:
        Token() = default;
        Token(Token &&other) noexcept;
        Token &operator=(Token &&other) noexcept;
        Token(const Token &) = delete;
        Token &operator=(const Token &) = delete;
        ~Token();

        // Whether this token holds the gate.
        explicit operator bool() const;
        void release();

    private:
        friend class TaskGate;
        explicit Token(const std::shared_ptr<bool> &claimed);

        std::weak_ptr<bool> m_claimed;
    };

    TaskGate();

    // A token that holds the gate, or an empty one while another token holds it.
    Token claim();
    bool isOpen() const;

private:
    std::shared_ptr<bool> m_claimed;
};
