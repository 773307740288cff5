// A scripted host for the agent library: it plays the navigation server and the stream server without sockets.
// It creates an agent, records everything the agent sends and reports, feeds received bytes in any chunk split
// and drives timer ticks and a fake clock.
#pragma once

#include "pylink/imps/imps_agent.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pylink_test {

// A copy of a message record the host received through cb_s2c_message.
struct ReceivedMessage {
    int type;
    uint32_t flag;
    std::string sender;
    std::string text;
    std::string link;
    std::string style;
};

// A datagram the agent sent to an explicit address.
struct Datagram {
    std::string host;
    int port;
    std::string bytes;
};

// A cluster-list callback (list 1 or 2) or a cluster callback (list 0): kind, cluster id ("-" for none) and
// what the data pointer names (member id, reason text, message text).
struct ClusterReport {
    int list;
    int kind;
    std::string cluster;
    std::string data;
    bool operator==(const ClusterReport&) const = default;
};

struct DispatchReport {
    int kind;
    int result;
    std::string ip;
    uint16_t port;
};

class ScriptedHost {
public:
    ScriptedHost();
    ~ScriptedHost();
    ScriptedHost(const ScriptedHost&) = delete;
    ScriptedHost& operator=(const ScriptedHost&) = delete;

    imps_agent* agent() const { return agent_; }

    // Feeds the bytes in chunks of the given sizes (the rest as a last chunk).
    void Feed(const std::string& bytes, const std::vector<size_t>& chunks = {});
    // Feeds the bytes in chunks of at most `size` bytes.
    void FeedEvery(const std::string& bytes, size_t size);
    void Tick(int count = 1);

    // Signs in over TCP as me@krvn (fid 555, PE address 555@ean.krvn): the stream is open and authenticated.
    void SignIn();
    // Records the audio of arriving voice messages (cb_audio_message).
    void RecordAudio();

    // Everything sent so far as one text, and clears it.
    std::string TakeSent();
    bool DebugContains(const std::string& text) const;

    std::vector<std::string> sent;
    int send_result = -1;  // -1: accept every byte
    std::vector<std::string> debug;
    std::vector<std::pair<int, std::string>> notifications;
    std::vector<ReceivedMessage> messages;
    std::vector<Datagram> datagrams;
    // Audio handed out while a voice message arrives: packet number and byte count.
    std::vector<std::pair<int, int>> audio;
    std::vector<DispatchReport> dispatches;
    std::vector<std::string> errors;
    std::vector<std::vector<int>> status_changes;
    std::vector<ClusterReport> cluster_reports;
    int jparse_done = 0;

    // The fake clock read by the library's timers.
    static uint32_t now;

private:
    imps_agent* agent_ = nullptr;
};

// A private folder that the library's relative file names resolve into; removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string Read(const std::string& name) const;
    void Write(const std::string& name, const std::string& bytes) const;
    bool Exists(const std::string& name) const;

private:
    std::string path_;
};

// Builds an HTTP answer with the given body and extra header lines.
std::string HttpAnswer(const std::string& body, const std::string& extra_headers = "",
                       const std::string& status = "200 OK");

// The text of a notification of the service features; false for a type it does not know.
bool DecodeFeatureNotification(int type, void* data, std::string* out);

// The machine identity sources of the tests: a fixed disk text.
void UseFixedMachineText(const char* text);

}  // namespace pylink_test
