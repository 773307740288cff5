// The share-content negotiation bodies: writers for every body two clients exchange in a chat dialog (offer and
// its answer, accept and its answer, complete, cancel, ready, reconnect, the server transfer request and message)
// and readers for the ones this client receives. Readers refuse a body that lacks an element the writers always
// write, or whose numbers do not read, and leave their output unusable (false). Also the address helpers of the
// client element, the capability-list test and the reduction of a peer's file name to a safe base name.
// Stateless; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zqlib/biz/fileshare/FileShareTypes.h"

namespace zqsys::xml {
class CXmlElement;
}

namespace zqbiz {

// The max-size this client announces (in KiB).
inline constexpr uint64_t kAnnouncedMaxSize = 0x3FFFFF;
// The fixed answer to an accept for a transfer this side does not have (or moves over the server).
inline constexpr const wchar_t* kDefaultClientBody = L"<share-content><client prefer-types=\"200001\" /></share-content>";

// The values of a client element as written.
struct TClientValues {
    std::wstring preferTypes = L"200001";
    std::wstring innerIp;
    std::wstring outerIp;
    std::wstring netType;
    std::wstring udpInnerPort;
    std::wstring udpOuterPort;
    std::wstring tcpPort;
    bool withPunch = false;  // the accept answer's udp-punch-method and udp-punch-id follow
    std::wstring punchMethod;
    std::wstring punchId;
};

// The client values of an info's own fields.
TClientValues ClientValuesOf(const TP2PClientInfo& info);
// The accept answer's values without P2P information.
TClientValues NoP2PAnswerValues();

// Host-order number of a dotted IPv4 text (first octet most significant); 0 when it is not an address.
uint32_t IpTextToNumber(const std::wstring& text);
// The dotted text of a hexadecimal number (the inverse of IpTextToNumber written as hex); empty when unreadable.
std::wstring HexToIpText(const std::wstring& hex);
// Eight upper-case hex digits per usable address, ";" after each but the last.
std::wstring FormatInnerIps(const std::vector<std::wstring>& addresses);

std::wstring BuildOfferBody(const CFileShareInfo& info, const std::wstring& modes,
                            const std::vector<std::wstring>& localAddresses);
std::wstring BuildOfferAnswerBody(const std::wstring& id, const std::wstring& modes);
// client null: the accept for a picture sent into the chat (url, id, completesize; no client element).
std::wstring BuildAcceptBody(const std::wstring& id, const std::wstring& url, uint64_t completeSize,
                             const TClientValues* client);
std::wstring BuildAcceptAnswerBody(const TClientValues& client);
std::wstring BuildCompleteBody(const std::wstring& id, const std::wstring& url);
std::wstring BuildCancelBody(const std::wstring& id, const std::wstring& url, const std::wstring& reason);
std::wstring BuildReadyBody(const std::wstring& id);
std::wstring BuildReconnectBody(const std::wstring& id, uint64_t completeSize);
// transmitType "block" or "relay"; fileType "direct-send-image" or "unknown".
std::wstring BuildServerTransferRequestBody(const CFileShareInfo& info, const std::wstring& transmitType,
                                            bool p2pToRelay, const std::wstring& fileType);
std::wstring BuildServerTransferMessageBody(const CFileShareInfo& info);

struct TOfferBody {
    std::wstring id;
    std::wstring modes;
    bool hasFileInfo = false;
    std::wstring sessionId;
    std::wstring name;
    std::wstring md5;
    uint64_t size = 0;
    int32_t directImage = 0;
    std::wstring preview;
};
// The offer's root (share-content): false without caps, or with a fileinfo lacking transmit or file, or an
// unreadable size.
bool ReadOffer(const zqsys::xml::CXmlElement* root, TOfferBody& out);

struct TOfferAnswer {
    std::wstring modes;
    uint64_t maxBytes = 0;  // max-size x 1024, saturated
};
// The answer's root: false without caps or with an unreadable max-size.
bool ReadOfferAnswer(const zqsys::xml::CXmlElement* root, TOfferAnswer& out);

struct TFileReference {
    std::wstring id;
    std::wstring url;
    bool hasCompleteSize = false;
    uint64_t completeSize = 0;
    std::wstring reason;
};
// The file element of an accept, complete, reconnect or cancel: false without it or with an unreadable
// completesize.
bool ReadFileReference(const zqsys::xml::CXmlElement* root, TFileReference& out);

// The client element's values into the peer fields of info (accept: no punch values; answer: with them when
// present). False without a client element or with unreadable numbers; info is then unchanged.
bool ReadClientInto(const zqsys::xml::CXmlElement* root, TP2PClientInfo& info, bool withPunch);

struct TServerTransferRequest {
    std::wstring transmitType;  // lower case
    std::wstring sessionId;
    std::wstring id;
    std::wstring name;
    uint64_t size = 0;
    std::wstring md5;
    std::wstring url;
    std::wstring fileType = L"unknown";
    std::wstring preview;
};
// The action root of a server transfer request: false unless type "share-content", method "request", with
// transmit and file and a readable size.
bool ReadServerTransferRequest(const zqsys::xml::CXmlElement* root, TServerTransferRequest& out);

// A decimal number of at most 64 bits, digits only; false otherwise.
bool ReadUInt64(const std::wstring& text, uint64_t& value);

// A peer's file name reduced to a name that stays in the target folder: the part after the last "/" or "\",
// control characters dropped; "file" when that leaves "", "." or "..", or more than kMaxSafeNameBytes of UTF-8.
inline constexpr size_t kMaxSafeNameBytes = 245;  // "(9999)" + name + ".tmp" still fits a 255-byte name
std::wstring SafeFileName(const std::wstring& name);
// The part of a local path after its last "/" or "\" (the whole path without one).
std::wstring LastPathComponent(const std::wstring& path);

}  // namespace zqbiz
