#pragma once

#include <QString>

// Keeps what the tests store in the user's settings away from the user's own, and from other
// tests running at the same time. Where settings are files under the home folder, the tests'
// own home folder does that and this does nothing. On Windows, where they are the registry,
// HKEY_CURRENT_USER stands for a key of this process's own while it lives, so that the product
// still writes the registry, just as it does for the user; the key is removed at the end.
class SettingsSandbox
{
public:
    SettingsSandbox();
    ~SettingsSandbox();

    SettingsSandbox(const SettingsSandbox &) = delete;
    SettingsSandbox &operator=(const SettingsSandbox &) = delete;

    // Empty when the settings are kept apart, why not otherwise.
    QString errorString() const { return m_error; }
    // Forgets what was stored since, as a new home folder would; settings in files are the
    // caller's to remove.
    void clear();

private:
    QString m_error;
#ifdef Q_OS_WIN
    QString m_key;
    void *m_root = nullptr;
#endif
};
