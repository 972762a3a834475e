// Test support: the sockets this process holds open (its descriptors in /proc/self/fd), each with
// its TCP endpoints and state when /proc/self/net/tcp or tcp6 lists it.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace nvr::live::testing {

struct ProcessSocket {
    std::string fd;
    std::string target;  // "socket:[inode]"
    bool tcp = false;
    int localPort = 0;
    int remotePort = 0;
    int state = 0;  // the kernel's TCP state: 1 established, 8 close-wait, 10 listening, ...
};

// "0100007F:8547" -> 0x8547
inline int portOf(const std::string& address) {
    const auto colon = address.rfind(':');
    return colon == std::string::npos ? 0 : std::stoi(address.substr(colon + 1), nullptr, 16);
}

inline std::vector<ProcessSocket> processSockets() {
    std::map<std::string, ProcessSocket> tcp;  // by inode
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the column titles
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            if (!fields || inode == "0") continue;
            ProcessSocket s;
            s.tcp = true;
            s.localPort = portOf(local);
            s.remotePort = portOf(remote);
            s.state = std::stoi(state, nullptr, 16);
            tcp[inode] = s;
        }
    }
    std::vector<ProcessSocket> sockets;
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (error || target.rfind("socket:[", 0) != 0) continue;
        auto it = tcp.find(target.substr(8, target.size() - 9));
        ProcessSocket s = it == tcp.end() ? ProcessSocket{} : it->second;
        s.fd = fd.path().filename().string();
        s.target = target;
        sockets.push_back(s);
    }
    return sockets;
}

// The process's sockets connected to `port` (the client's side of its connections there).
inline int connectionsTo(int port) {
    int n = 0;
    for (const ProcessSocket& s : processSockets())
        if (s.tcp && s.remotePort == port) ++n;
    return n;
}

// One line per socket, for a failure message: "fd 7 tcp :47832 -> :34119 state 8".
inline std::string describe(const std::vector<ProcessSocket>& sockets) {
    std::string out;
    for (const ProcessSocket& s : sockets) {
        out += "\n  fd " + s.fd + " ";
        out += s.tcp ? "tcp :" + std::to_string(s.localPort) +
                           " -> :" + std::to_string(s.remotePort) + " state " +
                           std::to_string(s.state)
                     : s.target;
    }
    return out;
}

}  // namespace nvr::live::testing
