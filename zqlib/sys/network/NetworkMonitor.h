// The network-change monitor: watches the machine's address list and, on each change, announces on a
// process-wide signal whether a usable network adapter is present. It runs one thread of its own, which waits on
// the system's change notification (netlink) and never polls. ZqInit starts it and ZqClean stops it; the QLP
// access manager connects to the signal. The signal is emitted on the monitor thread: handlers hand their work
// to their own thread.
#pragma once

#include <boost/signals2/signal.hpp>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zqsys {
namespace network {

// One network interface as the adapter test sees it.
struct TInterfaceState {
    std::string name;
    bool up = false;             // administratively up and running
    bool loopback = false;
    bool virtualDevice = false;  // no hardware behind it (bridges, veth, tun/tap, VM networks)
    bool tunnel = false;         // IP tunnels
};

// The machine's interfaces (getifaddrs and /sys/class/net).
std::vector<TInterfaceState> ReadInterfaces();
// True when an interface is up and is neither loopback, virtual nor a tunnel.
bool HasUsableAdapter(const std::vector<TInterfaceState>& interfaces);
// The IPv4 addresses of the interfaces that are up, loopback excluded, in interface order, dotted.
std::vector<std::string> GetLocalIPv4Addresses();

// Where address-list changes come from: a descriptor that becomes readable when something happened.
class INetworkChangeSource {
public:
    virtual ~INetworkChangeSource() = default;
    // Opens the notification; false ends the monitor thread.
    virtual bool Open() = 0;
    virtual int Descriptor() const = 0;
    // Reads what arrived; true when it includes a change of the address list.
    virtual bool ReadChange() = 0;
    virtual void Close() = 0;
};

// The netlink route socket (IPv4 and IPv6 address changes).
std::unique_ptr<INetworkChangeSource> MakeNetlinkSource();

class CNetworkMonitorImpl {
public:
    virtual ~CNetworkMonitorImpl() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;
};

// The monitor over a change source and an availability test (both replaceable in tests).
class CNetworkMonitorLinux : public CNetworkMonitorImpl {
public:
    using SourceFactory = std::function<std::unique_ptr<INetworkChangeSource>()>;
    using Availability = std::function<bool()>;

    CNetworkMonitorLinux(SourceFactory source = MakeNetlinkSource,
                         Availability available = [] { return HasUsableAdapter(ReadInterfaces()); });
    ~CNetworkMonitorLinux() override;

    // Starts the monitor thread unless it runs already.
    void Start() override;
    // Stops the thread and waits for it. The monitor can be started again.
    void Stop() override;
    bool IsRunning() const;

private:
    void ThreadProc(int stopFd);

    SourceFactory m_sourceFactory;
    Availability m_available;
    mutable std::mutex m_mutex;
    std::thread m_thread;
    int m_stopFd = -1;
};

class CNetworkMonitor {
public:
    // The process-wide monitor, created on first use and kept for the life of the process.
    static CNetworkMonitor* GetInstance();
    // Emitted with true or false on the monitor thread after each change of the address list.
    static boost::signals2::signal<void(bool)>& NetworkChanged();

    void Start() { m_impl->Start(); }
    void Stop() { m_impl->Stop(); }

private:
    CNetworkMonitor();
    std::shared_ptr<CNetworkMonitorImpl> m_impl;
};

}  // namespace network
}  // namespace zqsys
