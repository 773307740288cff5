// What only our Windows stand-in has: the folders it keeps its state in, the machine description behind the
// registry's hardware keys, GetSystemMetrics and GetAdaptersInfo, the hooks a UI backend attaches to, and the
// debug-output sink. Product code does not need this header; the UI backend and tests do.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "windef.h"

namespace qwin32 {

// ---- folders
// The user's private runtime folder of the stand-in (0700): named objects and the window directory live here.
// $XDG_RUNTIME_DIR/quillo when that is set, else /tmp/quillo-<uid>.
std::string RuntimeFolder();
// The folder of the registry files: $XDG_CONFIG_HOME/quillo/registry (default ~/.config/quillo/registry).
std::string RegistryFolder();

// The process that owns a named mutex (or, when nobody owns it, one that holds a handle to it); 0 when there is
// none or the handle is not a mutex. Windows has no such call; the restarter needs it to stop exactly the process
// that holds the client's mutex.
DWORD MutexHolderProcessId(HANDLE mutex);

// ---- the machine
struct ProcessorInfo {
    DWORD mhz = 0;
    std::string vendor;  // vendor id, for example "GenuineIntel"
    std::string name;    // model name
};

struct AdapterAddress {
    std::string address;  // dotted IPv4
    std::string mask;
};

struct NetworkAdapter {
    std::string name;         // interface name, for example "eth0"
    std::string description;  // what the system says about it
    std::vector<BYTE> hardwareAddress;
    DWORD index = 0;
    UINT type = 0;  // MIB_IF_TYPE_* of iphlpapi.h
    std::vector<AdapterAddress> addresses;
    std::string gateway;
    bool dhcp = false;
};

struct ScreenInfo {
    int width = 0;
    int height = 0;
    int monitors = 0;
};

// The description of the machine that the registry's HKLM\HARDWARE keys, GetAdaptersInfo, GetSystemMetrics and
// GetSystemDefaultLCID answer from. The default one reads /proc, /sys, the interfaces and the locale.
class IMachine {
public:
    virtual ~IMachine() = default;
    virtual std::vector<ProcessorInfo> Processors() = 0;
    virtual std::vector<NetworkAdapter> Adapters() = 0;
    virtual ScreenInfo Screens() = 0;
    virtual LCID DefaultLocale() = 0;
};

std::shared_ptr<IMachine> DefaultMachine();
// Replaces the machine description (null restores the default). For tests.
void SetMachine(std::shared_ptr<IMachine> machine);
std::shared_ptr<IMachine> Machine();

// ---- UI backend
// A UI backend shows windows and turns input into messages. It is told about windows and asked for message boxes
// and metrics; Wake is called from any thread when a message arrives for a thread's queue, so that a backend
// whose event loop is waiting can return to GetMessage.
class IUiBackend {
public:
    virtual ~IUiBackend() = default;
    virtual void WindowCreated(HWND window) = 0;
    virtual void WindowDestroyed(HWND window) = 0;
    // Text, style, visibility, rectangle, parent or owner changed.
    virtual void WindowChanged(HWND window) = 0;
    virtual int MessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) = 0;
    // Answers false to let the stand-in answer the metric itself.
    virtual bool SystemMetric(int index, int* value) = 0;
    virtual void Wake(DWORD threadId) = 0;
};

// Attaches (or, with null, detaches) the UI backend. It must outlive its attachment.
void SetUiBackend(IUiBackend* backend);
IUiBackend* UiBackend();

// Without a backend, MessageBox writes to standard error and answers the default button. Tests may route message
// boxes here instead (null restores the default).
using MessageBoxHandler = std::function<int(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type)>;
void SetMessageBoxHandler(MessageBoxHandler handler);

// OutputDebugString goes here when set (null drops it, as with no debugger attached).
void SetDebugOutput(std::function<void(const std::string& text)> sink);

}  // namespace qwin32
