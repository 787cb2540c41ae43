// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "record/WindowsService.h"

#include "core/RunLog.h"
#include "platform/StopRequests.h"
#include "platform/WindowsErrorText.h"
#include "record/EventLog.h"
#include "record/Recorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <windows.h>

#include <aclapi.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

// Lets the recorder run under the Windows service manager, and installs and removes its services.
// run() keeps the recorder on the calling thread and gives the dispatcher a thread of its own;
// serviceMain() and control() run on the manager's side and meet the recorder through four events
// and the status that report() guards with a mutex. A service goes from start pending to running
// to stop pending to stopped, and a failed recorder leaves the process without the last step.
// install() and remove() derive the same names, so that a service can be found again by its
// settings file.
const std::chrono::milliseconds WindowsService::kStartHint =
    RunLog::kStartWait + std::chrono::milliseconds(5000);
const std::chrono::milliseconds WindowsService::kStopHint =
    RunLog::kCloseWait + std::chrono::milliseconds(5000);

namespace {

// Begins the name of each recorder service. nameFor(), stateFolder(), remove() and removeAll() all
// rely on it, so changing it would orphan the services installed before.
const QString kPrefix = QStringLiteral("tc8018-record");
// The settings file whose service is named tc8018-record alone.
const QString kPlainName = QStringLiteral("record");
constexpr DWORD kRestartDelayMs = 10000;
// After a day without a failure the manager counts from the first recovery action again.
constexpr DWORD kFailureCountReset = 24 * 3600; // seconds

// Guards the handle, the status and the name, since report() is called from the service's main,
// the control handler and the recorder's thread.
std::mutex g_mutex;
SERVICE_STATUS_HANDLE g_handle = nullptr;
SERVICE_STATUS g_status{};
// Set on the service's thread and read on the recorder's, hence atomic. It is not cleared again
// before the process ends.
std::atomic<bool> g_serving{false};
QString g_name;
// Both codes are written by run() before it sets g_ended and read by the last report after waiting
// for that event, which keeps the two threads in order.
DWORD g_exitCode = NO_ERROR;
DWORD g_specificExitCode = 0;
// Set by the service's main when it runs, by the dispatcher when the program was not
// started by the manager, when the recorder runs or stops, and when it ended.
HANDLE g_started = nullptr;
HANDLE g_notStarted = nullptr;
HANDLE g_settled = nullptr;
HANDLE g_ended = nullptr;

// The pointer is into the string's own buffer: it holds as long as the string lives unchanged, and
// for a temporary only to the end of the full expression.
LPCWSTR wide(const QString &text)
{
    return reinterpret_cast<LPCWSTR>(text.utf16());
}

// The default argument is evaluated where the function is called, so call it before another system
// call can replace the error.
QString systemError(DWORD error = ::GetLastError())
{
    return windowsErrorText(error);
}

// Tells the manager a new state. The lock is held over the call to the manager, so states from
// different threads arrive in the order they were recorded.
void report(DWORD state, std::chrono::milliseconds hint = {})
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Without a handle the program is not a registered service, and there is nobody to tell.
    if (!g_handle)
        return;
    const DWORD was = g_status.dwCurrentState;
    // A stop that began is not undone by the start finishing, and a state is told once.
    if ((was == SERVICE_STOP_PENDING && state == SERVICE_RUNNING)
        || (was == state && state == SERVICE_RUNNING))
        return;
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_status.dwCurrentState = state;
    // A stop is accepted only while running. That is why serviceMain() reports running after the
    // start's hint even when the recorder is still trying.
    g_status.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PRESHUTDOWN : 0;
    g_status.dwWin32ExitCode = state == SERVICE_STOPPED ? g_exitCode : NO_ERROR;
    g_status.dwServiceSpecificExitCode = state == SERVICE_STOPPED ? g_specificExitCode : 0;
    const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    // The manager reads a growing checkpoint as progress. On its stop request control() reports
    // stop pending with 1 and the recorder's own stopping message repeats it with 2; a state that
    // is not pending has 0.
    g_status.dwCheckPoint = pending ? (was == state ? g_status.dwCheckPoint + 1 : 1) : 0;
    g_status.dwWaitHint = pending ? DWORD(hint.count()) : 0;
    // A refused report goes to the event log and no further: the run matters more than the
    // manager's view of it.
    if (!::SetServiceStatus(g_handle, &g_status)) {
        const QString line = QStringLiteral("<4>Cannot tell the service manager the state of "
                                            "the service %1: %2. The recorder goes on.\n")
                                 .arg(g_name, systemError());
        EventLog::report(line.toUtf8());
    }
}

// Called by the dispatcher when the manager sends a control. It must return soon, so it only notes
// the stop and passes it on; the recorder does the closing on its own thread.
DWORD WINAPI control(DWORD code, DWORD, LPVOID, LPVOID)
{
    switch (code) {
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_PRESHUTDOWN:
    case SERVICE_CONTROL_SHUTDOWN:
        // Told before the request is made, so the manager already knows the time allowed when the
        // recorder begins to close its files. The event set next releases serviceMain() from its
        // start wait.
        report(SERVICE_STOP_PENDING, WindowsService::kStopHint);
        ::SetEvent(g_settled);
        // The text says who asked for the stop, so that the two cases can be told apart later.
        StopRequests::request(code == SERVICE_CONTROL_STOP ? QStringLiteral("the service's stop")
                                                           : QStringLiteral("the shutdown"));
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// The service's entry point, on a thread the dispatcher makes. It only reports states and waits:
// the recorder itself runs in run(), which the events release.
void WINAPI serviceMain(DWORD argc, LPWSTR *argv)
{
    // The first argument is the name the service was started under; the dispatcher's table leaves
    // it blank.
    const QString name = argc > 0 ? QString::fromWCharArray(argv[0]) : kPrefix;
    SERVICE_STATUS_HANDLE handle =
        ::RegisterServiceCtrlHandlerExW(argc > 0 ? argv[0] : L"", control, nullptr);
    {
        // The handle must be in place before the first report, which would otherwise return
        // without telling anything.
        std::lock_guard<std::mutex> lock(g_mutex);
        g_name = name;
        g_handle = handle;
    }
    if (!handle) { // nothing to tell the manager with: the program runs as from a console
        ::SetEvent(g_notStarted);
        return;
    }
    // Reported before g_started is set, so the recorder cannot say it is running ahead of the
    // start pending state.
    report(SERVICE_START_PENDING, WindowsService::kStartHint);
    // Also set before the event: record() begins after it and must find isServing() true from its
    // first message.
    g_serving = true;
    ::SetEvent(g_started);
    // Running after the start's hint at the latest: a recorder that tries its start again
    // every few seconds can be stopped meanwhile.
    HANDLE waits[] = {g_settled, g_ended};
    if (::WaitForMultipleObjects(2, waits, FALSE, DWORD(WindowsService::kStartHint.count()))
        == WAIT_TIMEOUT)
        report(SERVICE_RUNNING);
    ::WaitForSingleObject(g_ended, INFINITE);
    // Reached once run() has stored the exit codes. A failed recorder ends the process before
    // g_ended is set, so no stopped state is sent for it.
    report(SERVICE_STOPPED);
}

// Whether the service manager started this process: its parent is the manager's
// services.exe. The dispatcher alone would tell, but where the manager did not start the
// program some systems (Wine) take ten seconds to say so.
bool startedByManager()
{
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return true; // the dispatcher tells
    struct Process {
        DWORD id;
        DWORD parent;
        QString program;
    };
    // The whole list is copied first, because a parent may stand before or after its child in the
    // snapshot.
    std::vector<Process> processes;
    PROCESSENTRY32W entry{};
    // The size has to be filled in, or Process32FirstW fails.
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry))
        processes.push_back({entry.th32ProcessID, entry.th32ParentProcessID,
                             QString::fromWCharArray(entry.szExeFile)});
    ::CloseHandle(snapshot);
    const DWORD self = ::GetCurrentProcessId();
    // Finds this process for its parent's number, then the parent for its program name. Only the
    // file name is compared, whatever its case.
    for (const Process &process : processes)
        if (process.id == self)
            for (const Process &parent : processes)
                if (parent.id == process.parent)
                    return QFileInfo(parent.program)
                               .fileName()
                               .compare(QLatin1String("services.exe"), Qt::CaseInsensitive)
                           == 0;
    // The parent has ended or is not listed, so the program is treated as started from a console.
    return false;
}

// Both paths are quoted so that spaces do not split them: C:/my logs/a.conf becomes --settings
// "C:\my logs\a.conf".
QString serviceCommand(const QString &program, const QString &settingsFile)
{
    return QStringLiteral("\"%1\" --settings \"%2\"")
        .arg(QDir::toNativeSeparators(program), QDir::toNativeSeparators(settingsFile));
}

QString needsAdministrator(const QString &what)
{
    return QStringLiteral("%1 needs an administrator: the service manager refused the "
                          "access. Open a command prompt with \"Run as administrator\" and run "
                          "the same command again.")
        .arg(what);
}

// The manager's handle for what open asks, or null with the message why not.
SC_HANDLE openManager(DWORD access, const QString &what, QString *message)
{
    SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, access);
    if (!manager) {
        // Read at once and handed on, since building the message could change the last error.
        const DWORD error = ::GetLastError();
        *message = error == ERROR_ACCESS_DENIED
                       ? needsAdministrator(what)
                       : QStringLiteral("%1 failed: cannot open the service manager: %2.")
                             .arg(what, systemError(error));
    }
    // The caller owns the handle and closes it.
    return manager;
}

// Gives the account the right to read and write in the folder and everything in it,
// creating the folder first.
bool grant(const QString &folder, PSID account, QString *error)
{
    // Also succeeds when the folder is already there.
    if (!QDir().mkpath(folder)) {
        *error =
            QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    // Kept in a variable because wide() points into it in the calls below.
    const QString path = QDir::toNativeSeparators(folder);
    // Points into the descriptor, so it is released with it and must not be freed by itself.
    PACL old = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD status = ::GetNamedSecurityInfoW(wide(path), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                           nullptr, nullptr, &old, nullptr, &descriptor);
    PACL updated = nullptr;
    if (status == ERROR_SUCCESS) {
        EXPLICIT_ACCESS_W access{};
        // Enough to create, change and delete files, but not to change the folder's permissions or
        // its owner.
        access.grfAccessPermissions =
            FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;
        // Adds to the rights the list already gives; the other accounts' entries stay as they
        // were.
        access.grfAccessMode = GRANT_ACCESS;
        // Files and folders below inherit the entry, including those made later.
        access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
        access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        access.Trustee.TrusteeType = TRUSTEE_IS_USER;
        // With the SID form this field carries the identifier's pointer, not a text.
        access.Trustee.ptstrName = static_cast<LPWSTR>(account);
        status = ::SetEntriesInAclW(1, &access, old, &updated);
    }
    if (status == ERROR_SUCCESS)
        status =
            ::SetNamedSecurityInfoW(const_cast<LPWSTR>(wide(path)), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION, nullptr, nullptr, updated, nullptr);
    // Both blocks come from the system's local heap and are freed on failure as well as on
    // success.
    if (updated)
        ::LocalFree(updated);
    if (descriptor)
        ::LocalFree(descriptor);
    if (status != ERROR_SUCCESS) {
        *error =
            QStringLiteral("cannot let the service write in %1: %2").arg(path, systemError(status));
        return false;
    }
    return true;
}

// The security identifier of an account name; empty when the system does not know it.
std::vector<BYTE> accountSid(const QString &account)
{
    // The first lookup has no buffers and is there for the sizes it reports; a size still at 0
    // means the name is unknown. The domain is not used, but the second lookup needs room for it.
    DWORD sidSize = 0, domainSize = 0;
    SID_NAME_USE use;
    ::LookupAccountNameW(nullptr, wide(account), nullptr, &sidSize, nullptr, &domainSize, &use);
    if (sidSize == 0)
        return {};
    std::vector<BYTE> sid(sidSize);
    std::vector<wchar_t> domain(domainSize + 1);
    if (!::LookupAccountNameW(nullptr, wide(account), sid.data(), &sidSize, domain.data(),
                              &domainSize, &use))
        return {};
    return sid;
}

std::vector<BYTE> localServiceSid()
{
    // Starts with the largest size an identifier can have and is cut to the real one afterwards.
    DWORD size = SECURITY_MAX_SID_SIZE;
    std::vector<BYTE> sid(size);
    if (!::CreateWellKnownSid(WinLocalServiceSid, nullptr, sid.data(), &size))
        return {};
    sid.resize(size);
    return sid;
}

// The recovery and shutdown settings of a recorder's service: restarted after a crash, a
// kill or a failure (exit 1, which ends the process without telling the manager it
// stopped), not after wrong settings or held files (exit 2 and 3, told as stopped with
// that code: the manager runs the recovery actions on such a stop only when told to); at
// shutdown given the stop's time to write the Stop line. A system that does not know one
// of the last two (Wine) goes without it, named in unknown.
bool configure(SC_HANDLE service, const QString &settingsFile, QStringList *unknown, QString *error)
{
    // Must outlive the loop below, as the description structure points into it.
    QString description =
        QStringLiteral("Logs the module's eight channels without a window, with the settings %1.")
            .arg(QDir::toNativeSeparators(settingsFile));
    SERVICE_DESCRIPTIONW text{const_cast<LPWSTR>(wide(description))};
    // Restarts after 10 s, 10 s and then 60 s; further failures repeat the last action until the
    // count is reset.
    SC_ACTION actions[] = {{SC_ACTION_RESTART, kRestartDelayMs},
                           {SC_ACTION_RESTART, kRestartDelayMs},
                           {SC_ACTION_RESTART, 6 * kRestartDelayMs}};
    SERVICE_FAILURE_ACTIONSW failure{};
    failure.dwResetPeriod = kFailureCountReset;
    failure.cActions = DWORD(std::size(actions));
    failure.lpsaActions = actions;
    SERVICE_PRESHUTDOWN_INFO shutdown{DWORD(WindowsService::kStopHint.count())};
    // Puts the service's own identifier into its process token, so that rights given to that
    // identifier apply to it.
    SERVICE_SID_INFO sid{SERVICE_SID_TYPE_UNRESTRICTED};
    // Each row is one call: the level, its structure, the words for a message, and whether a
    // system may lack it.
    struct {
        DWORD level;
        void *value;
        const char *what;
        bool optional;
    } const settings[] = {
        {SERVICE_CONFIG_DESCRIPTION, &text, "description", false},
        {SERVICE_CONFIG_FAILURE_ACTIONS, &failure, "recovery actions", false},
        {SERVICE_CONFIG_PRESHUTDOWN_INFO, &shutdown, "time at shutdown", true},
        {SERVICE_CONFIG_SERVICE_SID_INFO, &sid, "service identifier", true},
    };
    for (const auto &setting : settings)
        if (!::ChangeServiceConfig2W(service, setting.level, setting.value)) {
            const DWORD code = ::GetLastError();
            // Only an unknown level is passed over, and only for an optional setting. Any other
            // error, such as a refused access, ends the installation even there.
            if (setting.optional && code == ERROR_INVALID_LEVEL) {
                *unknown << QLatin1String(setting.what);
                continue;
            }
            *error = QStringLiteral("cannot set the service's %1: %2")
                         .arg(QLatin1String(setting.what), systemError(code));
            // The settings made before this one stay in the service.
            return false;
        }
    return true;
}

// Looks at the state every 200 ms. False means either that the time ran out or that the state
// could not be read; the state is checked before the deadline, so there is at least one look.
bool waitForState(SC_HANDLE service, DWORD state, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    SERVICE_STATUS status{};
    while (::QueryServiceStatus(service, &status)) {
        if (status.dwCurrentState == state)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        ::Sleep(200);
    }
    return false;
}

} // namespace

// Calls record() once, on the calling thread, whichever way the program was started. As a service
// it first waits for the service's main, and afterwards turns the exit status into what the
// manager is told.
int WindowsService::run(const std::function<int()> &record)
{
    // The events are manual-reset: once set they stay set, so a wait that begins late still sees
    // them. They are made before the dispatcher starts, because the service's main and the control
    // handler use them.
    g_started = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_notStarted = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_settled = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!startedByManager() || !g_started || !g_notStarted || !g_settled || !g_ended)
        return record();
    // The dispatcher keeps its thread until the service has stopped; the recorder's event
    // loop stays on this one.
    std::thread dispatcher([] {
        // A process with a single service may leave the name blank here; the real one arrives as
        // the service's first argument.
        SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(L""), serviceMain}, {nullptr, nullptr}};
        // Blocks while the service lives, and fails when the manager did not start the process.
        if (!::StartServiceCtrlDispatcherW(table))
            ::SetEvent(g_notStarted);
    });
    HANDLE waits[] = {g_started, g_notStarted};
    // The first event is g_started; any other result means there is no service to serve, and the
    // recorder runs as from a console.
    if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
        dispatcher.join();
        return record();
    }

    // Files the settings leave out go to the service's own folder.
    if (qEnvironmentVariableIsEmpty("STATE_DIRECTORY"))
        ::SetEnvironmentVariableW(L"STATE_DIRECTORY",
                                  wide(QDir::toNativeSeparators(stateFolder(g_name))));
    QString error;
    if (!EventLog::open(g_name, &error))
        std::fprintf(stderr, "<4>%s; the notices go to standard error only.\n", qPrintable(error));
    const int status = record();
    if (status == Recorder::kFailed) {
        // Ends without telling the manager it stopped: the manager takes that as a failure
        // and restarts the service as its recovery settings say.
        EventLog::report(QStringLiteral("<3>The recorder failed (exit %1); the service manager "
                                        "restarts it as the service's recovery settings say.\n")
                             .arg(status)
                             .toUtf8());
        EventLog::close();
        ::ExitProcess(UINT(status));
    }
    // Wrong settings and held files end here. Held files, for example, reach the manager as the
    // service-specific code 3, with the general code saying where to look.
    if (status != Recorder::kStopped) {
        g_exitCode = ERROR_SERVICE_SPECIFIC_ERROR;
        g_specificExitCode = DWORD(status);
    }
    ::SetEvent(g_ended);
    // Waits until the stopped state is reported; returning earlier could end the process before
    // the manager hears of it. The event log is closed after that, since a failed report is
    // written to it.
    dispatcher.join();
    EventLog::close();
    return status;
}

bool WindowsService::isServing()
{
    return g_serving;
}

// Reports running and ends serviceMain()'s start wait, so that it does not report it again at the
// timeout. If a stop has begun, the report is dropped and the event is still set.
void WindowsService::running()
{
    report(SERVICE_RUNNING);
    if (g_settled)
        ::SetEvent(g_settled);
}

// After a stop asked for by the manager this repeats the state with a higher checkpoint; when the
// recorder stops for another reason it is the first word of it.
void WindowsService::stopPending()
{
    report(SERVICE_STOP_PENDING, kStopHint);
    if (g_settled)
        ::SetEvent(g_settled);
}

QString WindowsService::nameFor(const QString &settingsFile)
{
    // Everything up to the last dot counts, so furnace.2.conf gives tc8018-record-furnace.2.
    // Record.conf gives the plain name too, as case is ignored.
    const QString base = QFileInfo(settingsFile).completeBaseName();
    return base.compare(kPlainName, Qt::CaseInsensitive) == 0 ? kPrefix : kPrefix + '-' + base;
}

QString WindowsService::stateFolder(const QString &name)
{
    // Undoes nameFor(): from tc8018-record-furnace-2 the prefix leaves "-furnace-2" and so the
    // folder furnace-2, while tc8018-record leaves nothing and gets the folder record.
    QString own = name.mid(kPrefix.size());
    own = own.startsWith(QLatin1Char('-')) ? own.mid(1) : kPlainName;
    // The system's folder, not the ProgramData variable, which a service may not have.
    QString programData = QStringLiteral("C:/ProgramData");
    // The system allocates this text, and it is released whether or not the call succeeds;
    // releasing null does nothing.
    PWSTR folder = nullptr;
    if (::SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &folder) == S_OK)
        programData = QDir::fromNativeSeparators(QString::fromWCharArray(folder));
    ::CoTaskMemFree(folder);
    return programData + QStringLiteral("/tc8018/") + own;
}

// Creates the service or updates the one of the same name, then sets its recovery, event source,
// account and folder rights. The steps after creation are chained through done: the first failure
// skips the rest and leaves its cause in error.
int WindowsService::install(const QString &settingsFile, const QStringList &folders,
                            QString *message)
{
    const QString name = nameFor(settingsFile);
    const QString what = QStringLiteral("Installing the service %1").arg(name);
    SC_HANDLE manager = openManager(SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE, what, message);
    if (!manager)
        return Recorder::kFailed;
    const QString program = QCoreApplication::applicationFilePath();
    // The path is made absolute because the manager starts services in a folder of its own.
    const QString command = serviceCommand(program, QFileInfo(settingsFile).absoluteFilePath());
    const QString display = QStringLiteral("tc8018 recorder (%1)").arg(name);
    const QString virtualAccount = QStringLiteral("NT SERVICE\\") + name;
    bool updated = false;
    SC_HANDLE service =
        ::CreateServiceW(manager, wide(name), wide(display), SERVICE_ALL_ACCESS,
                         SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                         wide(command), nullptr, nullptr, nullptr, wide(virtualAccount), nullptr);
    if (!service && ::GetLastError() == ERROR_SERVICE_EXISTS) {
        // Installed before, by an older version or for these settings: the same service
        // with this program, its account kept.
        service = ::OpenServiceW(manager, wide(name), SERVICE_ALL_ACCESS);
        // Only the command line and the display name are replaced; the unchanged markers and nulls
        // leave the type, the start mode and the account alone.
        updated = service
                  && ::ChangeServiceConfigW(service, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                            SERVICE_NO_CHANGE, wide(command), nullptr, nullptr,
                                            nullptr, nullptr, nullptr, wide(display));
        if (service && !updated) {
            ::CloseServiceHandle(service);
            // Null leads an update that failed into the same error path as a creation that failed.
            service = nullptr;
        }
    }
    if (!service) {
        const DWORD error = ::GetLastError();
        *message = error == ERROR_ACCESS_DENIED
                       ? needsAdministrator(what)
                       : QStringLiteral("%1 failed: %2.").arg(what, systemError(error));
        ::CloseServiceHandle(manager);
        return Recorder::kFailed;
    }
    QString error;
    QStringList unknown;
    bool done = configure(service, settingsFile, &unknown, &error)
                && EventLog::registerSource(name, program, &error);
    // The virtual account of the service where the system has them, else LocalService.
    QString account = virtualAccount;
    // Empty where the system does not know the virtual account; the service is then switched to
    // LocalService, and the folders are opened to that account instead.
    std::vector<BYTE> sid = accountSid(account);
    if (done && sid.empty()) {
        account = QStringLiteral("NT AUTHORITY\\LocalService");
        sid = localServiceSid();
        done = !sid.empty()
               && ::ChangeServiceConfigW(service, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                         SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr,
                                         wide(account), L"", nullptr);
        if (!done)
            error = QStringLiteral("cannot run the service as %1: %2").arg(account, systemError());
    }
    // The service's own folder comes first, and a folder given again in other letter case is not
    // listed twice. The comparison is of the texts, not of the folders behind them.
    QStringList writable{stateFolder(name)};
    for (const QString &folder : folders)
        if (!writable.contains(folder, Qt::CaseInsensitive))
            writable << folder;
    for (const QString &folder : writable)
        done = done && grant(folder, sid.data(), &error);
    ::CloseServiceHandle(service);
    ::CloseServiceHandle(manager);
    // The service exists by now and is not taken back, which is why the message tells how to
    // remove it.
    if (!done) {
        *message = QStringLiteral("%1 failed: %2. Remove it with tc8018-record --remove-service "
                                  "%3, mend the cause, and install it again.")
                       .arg(what, error, name);
        return Recorder::kFailed;
    }
    QStringList shown;
    for (const QString &folder : writable)
        shown << QDir::toNativeSeparators(folder);
    *message = QStringLiteral("%1 the service %2 for the settings %3, running as %4, which may "
                              "write in %5. It starts at boot; start it now with \"net start "
                              "%2\", and remove it with tc8018-record --remove-service %2.")
                   .arg(updated ? QStringLiteral("Updated") : QStringLiteral("Installed"), name,
                        QDir::toNativeSeparators(QFileInfo(settingsFile).absoluteFilePath()),
                        account, shown.join(QStringLiteral(", ")));
    // Settings the system does not know are no failure, but the operator is told what the service
    // lacks.
    if (!unknown.isEmpty())
        *message += QStringLiteral(" This system does not know the service's %1, which it goes "
                                   "without.")
                        .arg(unknown.join(QStringLiteral(" and ")));
    return Recorder::kStopped;
}

// Takes a full service name or just the settings' name: furnace-2 becomes tc8018-record-furnace-2,
// and record becomes tc8018-record.
int WindowsService::remove(const QString &given, QString *message)
{
    const QString name =
        given.startsWith(kPrefix, Qt::CaseInsensitive)
            ? given
            : (given.compare(kPlainName, Qt::CaseInsensitive) == 0 ? kPrefix
                                                                   : kPrefix + '-' + given);
    const QString what = QStringLiteral("Removing the service %1").arg(name);
    SC_HANDLE manager = openManager(SC_MANAGER_CONNECT, what, message);
    if (!manager)
        return Recorder::kFailed;
    SC_HANDLE service =
        ::OpenServiceW(manager, wide(name), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE);
    if (!service) {
        const DWORD error = ::GetLastError();
        *message = error == ERROR_ACCESS_DENIED ? needsAdministrator(what)
                   : error == ERROR_SERVICE_DOES_NOT_EXIST
                       ? QStringLiteral("%1 failed: there is no such service. \"sc query type= "
                                        "service state= all\" lists the services.")
                             .arg(what)
                       : QStringLiteral("%1 failed: %2.").arg(what, systemError(error));
        ::CloseServiceHandle(manager);
        return Recorder::kFailed;
    }
    SERVICE_STATUS status{};
    QString problem;
    // The stop request fails for a service that is not running, and the wait is then skipped.
    // Otherwise the recorder gets its full stop time to close the files; running over it is
    // mentioned but does not prevent the removal.
    if (::ControlService(service, SERVICE_CONTROL_STOP, &status)
        && !waitForState(service, SERVICE_STOPPED, kStopHint))
        problem = QStringLiteral("it did not stop within %1 s; it is removed when it ends")
                      .arg(kStopHint.count() / 1000);
    // Deletion only marks the service, which goes when it has stopped and its handles are closed.
    // One already marked counts as deleted.
    const bool deleted =
        ::DeleteService(service) || ::GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE;
    // The error is read before the handles are closed, as closing them may replace it.
    if (!deleted)
        problem = systemError();
    ::CloseServiceHandle(service);
    ::CloseServiceHandle(manager);
    // The event source goes only with a deleted service. If that fails, the removal still succeeds
    // and the message carries the cause.
    QString error;
    if (deleted && !EventLog::unregisterSource(name, &error))
        problem = error;
    if (!deleted) {
        *message = QStringLiteral("%1 failed: %2.").arg(what, problem);
        return Recorder::kFailed;
    }
    *message = QStringLiteral("Removed the service %1%2; its settings and its files stay where "
                              "they are.")
                   .arg(name, problem.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(problem));
    return Recorder::kStopped;
}

// Lists the services, keeps the recorder's and passes each to remove(), which opens the manager
// for itself. Finding none is a success with its own message.
int WindowsService::removeAll(QString *message)
{
    const QString what = QStringLiteral("Removing the recorder's services");
    SC_HANDLE manager =
        openManager(SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE, what, message);
    if (!manager)
        return Recorder::kFailed;
    // With needed at 0 the first call gets an empty buffer and reports how many bytes the list
    // takes.
    DWORD needed = 0, count = 0, resume = 0;
    std::vector<BYTE> buffer;
    BOOL listed = FALSE;
    do {
        buffer.resize(buffer.size() + needed);
        listed = ::EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32,
                                         SERVICE_STATE_ALL, buffer.data(), DWORD(buffer.size()),
                                         &needed, &count, &resume, nullptr);
    } while (!listed && ::GetLastError() == ERROR_MORE_DATA && needed > 0);
    ::CloseServiceHandle(manager);
    if (!listed) {
        *message =
            QStringLiteral("%1 failed: cannot list the services: %2.").arg(what, systemError());
        return Recorder::kFailed;
    }
    QStringList names;
    // The names in the entries point into buffer, so it must stay unchanged until they are copied
    // into strings.
    const auto *entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW *>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
        const QString name = QString::fromWCharArray(entries[i].lpServiceName);
        // The dash is part of the match, so that a service named tc8018-recorder would not be
        // taken for one of these.
        if (name.compare(kPrefix, Qt::CaseInsensitive) == 0
            || name.startsWith(kPrefix + '-', Qt::CaseInsensitive))
            names << name;
    }
    QStringList told;
    // One failure sets the result but does not end the loop, so the other services are still
    // removed and each outcome gets its own line.
    int result = Recorder::kStopped;
    for (const QString &name : names) {
        QString one;
        if (remove(name, &one) != Recorder::kStopped)
            result = Recorder::kFailed;
        told << one;
    }
    *message = told.isEmpty() ? QStringLiteral("There is no recorder's service to remove.")
                              : told.join(QLatin1Char('\n'));
    return result;
}
