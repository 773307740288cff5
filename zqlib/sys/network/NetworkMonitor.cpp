/*
 * Waits for changes of the machine's IP addresses on one thread and emits the result of an adapter
 * test on a process-wide signal. The thread blocks in poll on two descriptors, the change source
 * and an eventfd that Stop writes to, so it can be ended without a timeout. A change only triggers
 * the test, which by default reads the interface list afresh instead of interpreting the
 * notification. Start and Stop take the same mutex, which guards the thread object and the
 * eventfd.
 */
#include "zqlib/sys/network/NetworkMonitor.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <sys/stat.h>

namespace zqsys {
namespace network {
namespace {

bool PathExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

int ReadInterfaceType(const std::string& name) {
    std::ifstream in("/sys/class/net/" + name + "/type");
    // Stays 0 when the file cannot be read, which IsTunnelType does not count as a tunnel.
    int type = 0;
    in >> type;
    return type;
}

bool IsTunnelType(int type) {
    switch (type) {
        case ARPHRD_TUNNEL:
        case ARPHRD_TUNNEL6:
        case ARPHRD_SIT:
        case ARPHRD_IPGRE:
        case ARPHRD_NONE:  // tun devices
            return true;
        default:
            return false;
    }
}

class NetlinkSource : public INetworkChangeSource {
public:
    ~NetlinkSource() override { Close(); }

    bool Open() override {
        // Non-blocking because ReadChange calls recv until nothing is left; a blocking socket
        // would hold the monitor thread there, where it cannot notice the stop descriptor.
        m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (m_fd < 0) {
            return false;
        }
        sockaddr_nl addr{};
        addr.nl_family = AF_NETLINK;
        // Only address messages are subscribed, so a link change that alters no address sends
        // nothing here.
        addr.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            Close();
            return false;
        }
        return true;
    }

    int Descriptor() const override { return m_fd; }

    bool ReadChange() override {
        bool changed = false;
        alignas(nlmsghdr) char buffer[8192];
        // Drains the socket so that a burst is reported once: three address messages already
        // waiting give a single true.
        while (true) {
            ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
            if (n <= 0) {
                // ENOBUFS means notifications were lost: the list may have changed.
                return changed || (n < 0 && errno == ENOBUFS);
            }
            int len = static_cast<int>(n);
            // One datagram can carry several messages. NLMSG_NEXT lowers len as it advances, and
            // NLMSG_OK ends the walk when the remainder holds no whole message.
            for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
                if (h->nlmsg_type == RTM_NEWADDR || h->nlmsg_type == RTM_DELADDR) {
                    changed = true;
                }
            }
        }
    }

    void Close() override {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd = -1;
};

}  // namespace

std::vector<TInterfaceState> ReadInterfaces() {
    std::vector<TInterfaceState> result;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return result;
    }
    std::map<std::string, size_t> seen;
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        // getifaddrs returns an entry per address, so an interface with an IPv4 and an IPv6
        // address appears repeatedly. The first entry is kept; the flags and the paths read below
        // belong to the interface, not to the address.
        if (a->ifa_name == nullptr || seen.count(a->ifa_name) != 0) {
            continue;
        }
        TInterfaceState state;
        state.name = a->ifa_name;
        // Both flags are needed: a port without a cable can be administratively up and still not
        // running.
        state.up = (a->ifa_flags & IFF_UP) != 0 && (a->ifa_flags & IFF_RUNNING) != 0;
        state.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
        state.virtualDevice = PathExists("/sys/devices/virtual/net/" + state.name);
        state.tunnel = (a->ifa_flags & IFF_POINTOPOINT) != 0 || IsTunnelType(ReadInterfaceType(state.name));
        seen[state.name] = result.size();
        result.push_back(state);
    }
    ::freeifaddrs(list);
    return result;
}

// An empty list gives false, and so does a failed read, because ReadInterfaces then returns an
// empty list.
bool HasUsableAdapter(const std::vector<TInterfaceState>& interfaces) {
    for (const auto& i : interfaces) {
        if (i.up && !i.loopback && !i.virtualDevice && !i.tunnel) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> GetLocalIPv4Addresses() {
    std::vector<std::string> result;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return result;
    }
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        // ifa_addr is null for an interface without an address, so that test must come before the
        // family is read. IFF_RUNNING is not required here, unlike in ReadInterfaces, and an
        // interface with two IPv4 addresses contributes both.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK) != 0 ||
            (a->ifa_flags & IFF_UP) == 0) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)) != nullptr) {
            result.emplace_back(text);
        }
    }
    ::freeifaddrs(list);
    return result;
}

std::unique_ptr<INetworkChangeSource> MakeNetlinkSource() {
    return std::make_unique<NetlinkSource>();
}

CNetworkMonitorLinux::CNetworkMonitorLinux(SourceFactory source, Availability available)
    : m_sourceFactory(std::move(source)), m_available(std::move(available)) {}

CNetworkMonitorLinux::~CNetworkMonitorLinux() {
    Stop();
}

void CNetworkMonitorLinux::Start() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A thread that ended by itself, for example because the source did not open, is still
    // joinable; Start then does nothing until Stop has joined it.
    if (m_thread.joinable()) {
        return;
    }
    // Each start gets a new eventfd, since the old one stays readable after a stop and would end
    // the new thread at once.
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (m_stopFd < 0) {
        return;
    }
    // The descriptor is passed by value, so the thread never reads m_stopFd, which the mutex
    // guards.
    m_thread = std::thread([this, fd = m_stopFd] { ThreadProc(fd); });
}

// Must not be called from a NetworkChanged handler: handlers run on the monitor thread, which
// would then wait for itself.
void CNetworkMonitorLinux::Stop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_thread.joinable()) {
        return;
    }
    uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(m_stopFd, &one, sizeof(one));
    // The join comes before the close, so the descriptor is not closed, and its number not reused,
    // while the thread still polls it.
    m_thread.join();
    ::close(m_stopFd);
    m_stopFd = -1;
}

bool CNetworkMonitorLinux::IsRunning() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_thread.joinable();
}

void CNetworkMonitorLinux::ThreadProc(int stopFd) {
    std::unique_ptr<INetworkChangeSource> source = m_sourceFactory ? m_sourceFactory() : nullptr;
    if (!source || !source->Open()) {
        // Without a notification there is nothing to watch; the owner's Stop still joins this thread.
        return;
    }
    while (true) {
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {source->Descriptor(), POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        // The stop descriptor is tested before the change is read, so when both are ready the
        // thread ends without another emission.
        if (r < 0 || (fds[0].revents & POLLIN) != 0 || (fds[1].revents & (POLLERR | POLLNVAL)) != 0) {
            break;
        }
        if ((fds[1].revents & POLLIN) != 0 && source->ReadChange()) {
            bool available = m_available ? m_available() : false;
            CNetworkMonitor::NetworkChanged()(available);
        }
    }
    source->Close();
}

CNetworkMonitor::CNetworkMonitor() : m_impl(std::make_shared<CNetworkMonitorLinux>()) {}

CNetworkMonitor* CNetworkMonitor::GetInstance() {
    // Created once, thread-safe; never destroyed, so a late Stop from an exit path still finds it.
    static CNetworkMonitor* instance = new CNetworkMonitor();
    return instance;
}

// The signal does not depend on the monitor instance, so handlers can connect before the monitor
// is created or started.
boost::signals2::signal<void(bool)>& CNetworkMonitor::NetworkChanged() {
    static boost::signals2::signal<void(bool)> signal;
    return signal;
}

}  // namespace network
}  // namespace zqsys
