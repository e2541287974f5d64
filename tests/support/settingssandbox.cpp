#include "settingssandbox.h"

#ifdef Q_OS_WIN
#include <QCoreApplication>
#include <QUuid>

#include <qt_windows.h>

namespace {

const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

} // namespace

SettingsSandbox::SettingsSandbox()
    : m_key(QStringLiteral("Software\\VRXNumTests\\%1-%2")
                    .arg(QCoreApplication::applicationPid())
                    .arg(QUuid::createUuid().toString(QUuid::WithoutBraces)))
{
    HKEY root = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, wide(m_key), 0, nullptr, 0,
                                     KEY_ALL_ACCESS, nullptr, &root, nullptr);
    if (status == ERROR_SUCCESS) {
        m_root = root;
        status = RegOverridePredefKey(HKEY_CURRENT_USER, root);
    }
    if (status != ERROR_SUCCESS)
        m_error = QStringLiteral("The registry cannot be kept apart: ") + qt_error_string(status);
}

void SettingsSandbox::clear()
{
    if (m_root)
        RegDeleteTreeW(static_cast<HKEY>(m_root), nullptr);
}

SettingsSandbox::~SettingsSandbox()
{
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    if (m_root)
        RegCloseKey(static_cast<HKEY>(m_root));
    RegDeleteTreeW(HKEY_CURRENT_USER, wide(m_key));
    // The parent goes with the last sandbox; RegDeleteKeyW leaves a key that has subkeys.
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VRXNumTests");
}
#else
SettingsSandbox::SettingsSandbox() = default;
SettingsSandbox::~SettingsSandbox() = default;
void SettingsSandbox::clear() { }
#endif
