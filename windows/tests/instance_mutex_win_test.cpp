// The single-instance mutex between real processes: the first copy holds
// "Local\" + key for its whole run, a second process sees that it exists,
// and once the first copy is gone the next one is first again.
#include "instance_mutex_win.h"
#include "win_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <string>

namespace {

using tamsel::runner::claimInstanceMutex;
using tamsel::runner::MutexClaim;

// The program's own key; the other cases use keys of their own, since
// ctest runs cases of this program side by side.
constexpr wchar_t kProductKey[] = L"tamsel-pc.instance";
constexpr wchar_t kChildOption[] = L"--claim-instance=";
// A child that claims and exits; far more than it takes.
constexpr DWORD kChildTimeoutMs = 30000;
constexpr DWORD kChildFailed = 100;

DWORD exitCodeOf(MutexClaim claim)
{
    return static_cast<DWORD>(claim);
}

// Runs this program again as a second copy that claims the key and exits
// with the outcome.
DWORD claimInAnotherProcess(const std::wstring &key)
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" " + kChildOption + key;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return kChildFailed;
    DWORD code = kChildFailed;
    if (WaitForSingleObject(process.hProcess, kChildTimeoutMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

std::wstring keyForThisCase()
{
    const auto *info = testing::UnitTest::GetInstance()->current_test_info();
    return L"tamsel-pc.instance.test." + std::to_wstring(GetCurrentProcessId()) + L"."
           + std::wstring(info->name(), info->name() + std::strlen(info->name()));
}

TEST(InstanceMutex, ASecondProcessSeesThatTheFirstCopyRuns)
{
    HANDLE mutex = nullptr;
    ASSERT_EQ(claimInstanceMutex(kProductKey, mutex), MutexClaim::First);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(claimInAnotherProcess(kProductKey), exitCodeOf(MutexClaim::AlreadyRunning));
    // Still held: asking again changes nothing.
    EXPECT_EQ(claimInAnotherProcess(kProductKey), exitCodeOf(MutexClaim::AlreadyRunning));

    CloseHandle(mutex);
    EXPECT_EQ(claimInAnotherProcess(kProductKey), exitCodeOf(MutexClaim::First));
}

TEST(InstanceMutex, TheMutexEndsWithTheProcessThatHeldIt)
{
    const std::wstring key = keyForThisCase();
    // Each child is first: the one before it took the mutex with it when it exited.
    EXPECT_EQ(claimInAnotherProcess(key), exitCodeOf(MutexClaim::First));
    EXPECT_EQ(claimInAnotherProcess(key), exitCodeOf(MutexClaim::First));
}

TEST(InstanceMutex, LivesInTheSessionsLocalNamespace)
{
    const std::wstring key = keyForThisCase();
    const std::wstring name = L"Local\\" + key;
    HANDLE mutex = nullptr;
    ASSERT_EQ(claimInstanceMutex(key, mutex), MutexClaim::First);
    HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    EXPECT_NE(opened, nullptr);
    if (opened)
        CloseHandle(opened);
    // The first copy owns it from the start: another thread cannot take it.
    DWORD waited = WAIT_FAILED;
    HANDLE other = CreateThread(
        nullptr, 0,
        [](void *param) -> DWORD {
            HANDLE copy = OpenMutexW(SYNCHRONIZE, FALSE, static_cast<const wchar_t *>(param));
            const DWORD result = copy ? WaitForSingleObject(copy, 0) : WAIT_FAILED;
            if (result == WAIT_OBJECT_0)
                ReleaseMutex(copy);
            if (copy)
                CloseHandle(copy);
            return result;
        },
        const_cast<wchar_t *>(name.c_str()), 0, nullptr);
    ASSERT_NE(other, nullptr);
    WaitForSingleObject(other, kChildTimeoutMs);
    GetExitCodeThread(other, &waited);
    CloseHandle(other);
    EXPECT_EQ(waited, static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(mutex);
}

} // namespace

// As a child: claim the key given on the command line and report the outcome
// as the exit code, holding the mutex until the process ends.
int main(int argc, char **argv)
{
    int wideCount = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &wideCount);
    const std::wstring option = kChildOption;
    for (int i = 1; wide && i < wideCount; ++i) {
        const std::wstring argument = wide[i];
        if (argument.rfind(option, 0) == 0) {
            HANDLE mutex = nullptr;
            return static_cast<int>(claimInstanceMutex(argument.substr(option.size()), mutex));
        }
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
