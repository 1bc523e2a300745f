#include "platform.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <windows.h>
#include <shellapi.h>
#include <dwmapi.h>

#include <cstdio>
#include <cwchar>
#include <iostream>

namespace tamsel::runner {

namespace {

constexpr DWORD kDwmUseImmersiveDarkMode = 20;
constexpr wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kLightThemeValue[] = L"AppsUseLightTheme";
constexpr wchar_t kColorSetChange[] = L"ImmersiveColorSet";

void applyTitleBarTheme(HWND hwnd)
{
    DWORD light = 0;
    DWORD size = sizeof light;
    if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue, RRF_RT_REG_DWORD, nullptr, &light, &size)
        != ERROR_SUCCESS)
        return; // keep the system default
    const BOOL dark = light == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(hwnd, kDwmUseImmersiveDarkMode, &dark, sizeof dark);
}

// Re-applies the title bar when the colour scheme or the app mode changes.
class ThemeWatcher : public QAbstractNativeEventFilter {
public:
    explicit ThemeWatcher(QWidget *window) : _window(window) {}

    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
    {
        const MSG *msg = static_cast<const MSG *>(message);
        if (!_window || msg->hwnd != reinterpret_cast<HWND>(_window->winId()))
            return false;
        const bool schemeChanged = msg->message == WM_DWMCOLORIZATIONCOLORCHANGED;
        const bool modeChanged = msg->message == WM_SETTINGCHANGE && msg->lParam
            && wcscmp(reinterpret_cast<const wchar_t *>(msg->lParam), kColorSetChange) == 0;
        if (schemeChanged || modeChanged)
            applyTitleBarTheme(msg->hwnd);
        return false;
    }

private:
    QPointer<QWidget> _window;
};

void reopenStandardStreams()
{
    FILE *unused = nullptr;
    freopen_s(&unused, "CONOUT$", "w", stdout);
    freopen_s(&unused, "CONOUT$", "w", stderr);
    std::ios::sync_with_stdio();
}

} // namespace

void prepareProcess()
{
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        reopenStandardStreams();
    } else if (IsDebuggerPresent() && AllocConsole()) {
        reopenStandardStreams();
    }
}

QStringList commandLineArguments(int, char **)
{
    // The narrow argv loses what the system code page cannot hold; the wide
    // command line has every argument as the user typed it.
    QStringList arguments;
    int count = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments << QString::fromWCharArray(wide[i]);
    LocalFree(wide);
    return arguments;
}

void followSystemTitleBarTheme(QWidget *window)
{
    applyTitleBarTheme(reinterpret_cast<HWND>(window->winId()));
    // Lives as long as the application; the filter only holds a guarded pointer.
    QCoreApplication::instance()->installNativeEventFilter(new ThemeWatcher(window));
}

} // namespace tamsel::runner
