/*
 * Turns file-transfer parameters into XML message bodies and parses received bodies back into
 * plain structures. The Build functions write elements in a fixed nesting and return the finished
 * text; the Read functions take a parsed root element, look children up by name and return false
 * when a required element is missing or a number is malformed. Each Read function fills its output
 * only after the last check has passed, so a rejected message leaves the caller's data as it was.
 * Numbers go through strict digit-by-digit readers instead of library conversions, and addresses
 * are converted between dotted text and hexadecimal words. Nothing is shared between calls.
 */
#include "zqlib/biz/fileshare/ShareContentBodies.h"

#include <arpa/inet.h>

#include <cwchar>
#include <limits>

#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlNode.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

using zqsys::xml::CXmlElement;
using zqsys::xml::CXmlTextWriter;

namespace {

std::wstring Decimal(uint64_t value) { return std::to_wstring(value); }

void Attribute(CXmlTextWriter& writer, const wchar_t* name, const std::wstring& value) {
    writer.WriteAttributeString(name, value);
}

// Returns the first child element of that name, passing over nodes that are not elements. A null
// parent gives null, so lookups can be chained without checking each level.
const CXmlElement* Child(const CXmlElement* parent, const wchar_t* name) {
    if (!parent) return nullptr;
    for (auto* node = parent->FirstChild(name); node; node = node->NextSibling(name)) {
        if (const CXmlElement* element = node->ToElement()) return element;
    }
    return nullptr;
}

// A missing element, a missing attribute and an empty attribute all come back as an empty string.
// Callers that must tell absent from empty use HasAttr.
std::wstring Attr(const CXmlElement* element, const wchar_t* name) {
    const wchar_t* value = element ? element->Attribute(name) : nullptr;
    return value ? std::wstring(value) : std::wstring();
}

bool HasAttr(const CXmlElement* element, const wchar_t* name) { return element && element->Attribute(name); }

// Parses a decimal and rejects anything above limit, so the caller can narrow the result without
// losing bits. With limit 0xFFFF, "65535" is accepted and "65536" is refused; value is untouched
// on failure.
bool ReadUInt(const std::wstring& text, uint64_t limit, uint64_t& value) {
    uint64_t read = 0;
    if (!ReadUInt64(text, read) || read > limit) return false;
    value = read;
    return true;
}

// Accepts one to eight hexadecimal digits in either case, with no prefix, sign or blanks. Fewer
// digits are taken as the low part of the number, so "1F" gives 31. On failure value keeps its old
// content.
bool ReadHex32(const std::wstring& text, uint32_t& value) {
    if (text.empty() || text.size() > 8) return false;
    uint32_t read = 0;
    for (wchar_t c : text) {
        uint32_t digit;
        if (c >= L'0' && c <= L'9') {
            digit = static_cast<uint32_t>(c - L'0');
        } else if (c >= L'a' && c <= L'f') {
            digit = static_cast<uint32_t>(c - L'a' + 10);
        } else if (c >= L'A' && c <= L'F') {
            digit = static_cast<uint32_t>(c - L'A' + 10);
        } else {
            return false;
        }
        // Eight digits of four bits fill the 32 bits exactly, so the length check above is what
        // keeps this from overflowing.
        read = read * 16 + digit;
    }
    value = read;
    return true;
}

// A signed decimal (punch method may be -1).
bool ReadInt32(const std::wstring& text, int32_t& value) {
    // The sign is stripped and the rest goes through ReadUInt64, so a lone "-" fails as empty text
    // and "+5" fails on its sign.
    if (text.empty()) return false;
    size_t i = 0;
    const bool negative = text[0] == L'-';
    if (negative) i = 1;
    uint64_t magnitude = 0;
    // The negative range reaches one further than the positive one: "-2147483648" passes this
    // test, while "2147483648" passes here and is refused by the next line.
    if (!ReadUInt64(text.substr(i), magnitude) || magnitude > 0x80000000ULL) return false;
    if (!negative && magnitude > 0x7FFFFFFFULL) return false;
    // The magnitude is negated in 64 bits because 2147483648 has no positive int32_t form.
    value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
    return true;
}

// Writes the client element that ReadClientInto parses, so attribute names must stay the same in
// both. The values are already text here; ClientValuesOf or NoP2PAnswerValues prepares them.
void WriteClient(CXmlTextWriter& writer, const TClientValues& client) {
    writer.WriteStartElement(L"client");
    Attribute(writer, L"prefer-types", client.preferTypes);
    Attribute(writer, L"inner-ip", client.innerIp);
    Attribute(writer, L"outer-ip", client.outerIp);
    Attribute(writer, L"net-type", client.netType);
    Attribute(writer, L"udp-inner-port", client.udpInnerPort);
    Attribute(writer, L"udp-outer-port", client.udpOuterPort);
    Attribute(writer, L"tcp-port", client.tcpPort);
    // The punch attributes are left out entirely when not wanted, and ReadClientInto treats absent
    // ones as "keep the current value".
    if (client.withPunch) {
        Attribute(writer, L"udp-punch-method", client.punchMethod);
        Attribute(writer, L"udp-punch-id", client.punchId);
    }
    writer.WriteEndElement();
}

void WriteCaps(CXmlTextWriter& writer, const std::wstring& modes) {
    writer.WriteStartElement(L"caps");
    Attribute(writer, L"modes", modes);
    // ReadOfferAnswer multiplies a received max-size by 1024, so the number announced here has to
    // be in units of 1024 bytes, not in bytes.
    Attribute(writer, L"max-size", Decimal(kAnnouncedMaxSize));
    writer.WriteEndElement();
}

}  // namespace

// Accepts plain decimal digits only, at most 20 of them, leading zeros included. Empty text, signs
// and blanks fail, and value is written only on success.
bool ReadUInt64(const std::wstring& text, uint64_t& value) {
    if (text.empty() || text.size() > 20) return false;
    uint64_t read = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - L'0');
        // Tests for overflow before multiplying. For 18446744073709551615 the last step has read
        // 1844674407370955161 and digit 5, and the bound is exactly that number, so it passes;
        // with digit 6 the bound drops to 1844674407370955160 and the text is refused.
        if (read > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
        read = read * 10 + digit;
    }
    value = read;
    return true;
}

uint32_t IpTextToNumber(const std::wstring& text) {
    in_addr address{};
    if (::inet_pton(AF_INET, zqsys::WideToUtf8(text).c_str(), &address) != 1) return 0;
    return ntohl(address.s_addr);
}

std::wstring HexToIpText(const std::wstring& hex) {
    uint32_t number = 0;
    if (!ReadHex32(hex, number)) return {};
    return std::to_wstring(number >> 24) + L"." + std::to_wstring((number >> 16) & 0xFF) + L"." +
           std::to_wstring((number >> 8) & 0xFF) + L"." + std::to_wstring(number & 0xFF);
}

std::wstring FormatInnerIps(const std::vector<std::wstring>& addresses) {
    std::wstring text;
    for (size_t i = 0; i < addresses.size(); ++i) {
        const uint32_t number = IpTextToNumber(addresses[i]);
        if (number == 0) continue;
        wchar_t digits[16];
        // The zero padding keeps each address at a fixed eight digits, which with the terminator
        // fits easily in the buffer.
        std::swprintf(digits, 16, L"%08X", number);
        text += digits;
        if (i + 1 != addresses.size()) text += L";";
    }
    return text;
}

// Takes only the own side of the info; the peer's answer is read into the separate peer fields by
// ReadClientInto. The punch values are not filled here, so a caller that wants them sent has to
// set them and withPunch itself.
TClientValues ClientValuesOf(const TP2PClientInfo& info) {
    TClientValues values;
    wchar_t prefer[16];
    // Six digits is a minimum width, not a limit: 3 becomes "000003", and a larger word uses up to
    // eight digits, which ReadHex32 still accepts.
    std::swprintf(prefer, 16, L"%06x", info.ownPreferTypes);
    values.preferTypes = prefer;
    values.innerIp = FormatInnerIps(info.ownInnerAddresses);
    values.outerIp = info.ownOuterAddress;
    values.netType = std::to_wstring(info.ownNetType);
    values.udpInnerPort = std::to_wstring(info.ownUdpInnerPort);
    values.udpOuterPort = std::to_wstring(info.ownUdpOuterPort);
    values.tcpPort = std::to_wstring(info.ownTcpPort);
    return values;
}

// Values for an answer that offers no usable endpoint: the ports are zero and the inner address is
// the zero word. The preferred types and the outer address keep their defaults.
TClientValues NoP2PAnswerValues() {
    TClientValues values;
    values.innerIp = L"00000000;";
    values.netType = L"7";
    values.udpInnerPort = L"0";
    values.udpOuterPort = L"0";
    values.tcpPort = L"0";
    return values;
}

// The transfer id is written twice, on the root and on the file element; ReadOffer takes the one
// on the root. The url stays empty in an offer.
std::wstring BuildOfferBody(const CFileShareInfo& info, const std::wstring& modes,
                            const std::vector<std::wstring>& localAddresses) {
    std::wstring body;
    CXmlTextWriter writer(body, 0);
    writer.WriteStartElement(L"share-content");
    Attribute(writer, L"id", info.transferId);
    WriteCaps(writer, modes);
    writer.WriteStartElement(L"client");
    Attribute(writer, L"outer-ip", L"");
    std::wstring inner;
    for (const std::wstring& address : localAddresses) inner += address + L":9999;";
    Attribute(writer, L"inner-ip", inner);
    Attribute(writer, L"port", L"0");
    writer.WriteEndElement();
    writer.WriteStartElement(L"fileinfo");
    writer.WriteStartElement(L"transmit");
    Attribute(writer, L"type", L"p2p");
    Attribute(writer, L"session-id", info.sessionId);
    writer.WriteEndElement();
    writer.WriteStartElement(L"file");
    Attribute(writer, L"name", info.fileName);
    Attribute(writer, L"size", Decimal(info.size));
    Attribute(writer, L"url", L"");
    Attribute(writer, L"md5", info.fingerprint);
    Attribute(writer, L"id", info.transferId);
    if (info.directImage != 0) Attribute(writer, L"file-type", L"direct-send-image");
    writer.WriteEndElement();
    // The preview sits inside fileinfo, next to the file element, where ReadOffer looks for it; in
    // the server request it is a direct child of the root instead.
    if (!info.previewImage.empty()) {
        writer.WriteStartElement(L"preview-image");
        writer.WriteString(info.previewImage);
        writer.WriteEndElement();
    }
    writer.WriteEndElement();
    writer.WriteEndElement();
    return body;
}

std::wstring BuildOfferAnswerBody(const std::wstring& id, const std::wstring& modes) {
    std::wstring body;
    CXmlTextWriter writer(body, 0);
    writer.WriteStartElement(L"share-content");
    Attribute(writer, L"id", id);
    WriteCaps(writer, modes);
    writer.WriteStartElement(L"client");
    Attribute(writer, L"outer-ip", L"");
    Attribute(writer, L"inner-ip", L"");
    Attribute(writer, L"port", L"0");
    writer.WriteEndElement();
    writer.WriteEndElement();
    return body;
}

// The client pointer selects between two layouts. With a client, the id comes first, an empty url
// is omitted and the client element follows the file; without one, the url comes first and is
// written even when empty.
std::wstring BuildAcceptBody(const std::wstring& id, const std::wstring& url, uint64_t completeSize,
                             const TClientValues* client) {
    std::wstring body;
    CXmlTextWriter writer(body, 0);
    writer.WriteStartElement(L"share-content");
    Attribute(writer, L"action", L"accept");
    writer.WriteStartElement(L"file");
    if (client) {
        Attribute(writer, L"id", id);
        if (!url.empty()) Attribute(writer, L"url", url);
    } else {
        Attribute(writer, L"url", url);
        Attribute(writer, L"id", id);
    }
    // Zero is expressed by leaving the attribute out; ReadFileReference then reports
    // hasCompleteSize as false.
    if (completeSize != 0) Attribute(writer, L"completesize", Decimal(completeSize));
    writer.WriteEndElement();
    if (client) WriteClient(writer, *client);
    writer.WriteEndElement();
    return body;
}

std::wstring BuildAcceptAnswerBody(const TClientValues& client) {
    std::wstring body;
    CXmlTextWriter writer(body, 0);
    writer.WriteStartElement(L"share-content");
    WriteClient(writer, client);
    writer.WriteEndElement();
    return body;
}

namespace {
// Common frame for the bodies that carry an action and a single file element. Attributes are
// written in the order given. The names are held as bare pointers, so they must outlive the call,
// as string literals do.
std::wstring ActionWithFile(const wchar_t* action,
                            const std::vector<std::pair<const wchar_t*, std::wstring>>& attributes) {
    std::wstring body;
    CXmlTextWriter writer(body, 0);
    writer.WriteStartElement(L"share-content");
    Attribute(writer, L"action", action);
    writer.WriteStartElement(L"file");
    for (const auto& [name, value] : attributes) Attribute(writer, name, value);
    writer.WriteEndElement();
    writer.WriteEndElement();
    return body;
}
}  // namespace

std::wstring BuildCompleteBody(const std::wstring& id, const std::wstring& url) {
    return ActionWithFile(L"complete", {{L"id", id}, {L"url", url}});
}

// An empty reason is sent as "cancel", so the reason attribute is never blank.
std::wstring BuildCancelBody(const std::wstring& id, const std::wstring& url, const std::wstring& reason) {
    return ActionWithFile(L"cancel", {{L"id", id}, {L"url", url}, {L"reason", reason.empty() ? L"cancel" : reason}});
}

std::wstring BuildReadyBody(const std::wstring& id) { return ActionWithFile(L"ready", {{L"id", id}}); }

// Carries the count of bytes already complete only when it is not zero, as BuildAcceptBody does.
// The url attribute is sent empty.
std::wstring BuildReconnectBody(const std::wstring& id, uint64_t completeSize) {
    std::vector<std::pair<const wchar_t*, std::wstring>> attributes = {
        {L"id", id}, {L"operate", L"p2ptorelay"}, {L"url", L""}};
    if (completeSize != 0) attributes.emplace_back(L"completesize", Decimal(completeSize));
    return ActionWithFile(L"reconnect", attributes);
}

// Uses an action root with a type and a method, the two attributes ReadServerTransferRequest
// checks first. Unlike the offer, it carries the download url, and file-type is written even when
// empty.
std::wstring BuildServerTransferRequestBody(const CFileShareInfo& info, const std::wstring& transmitType,
                                            bool p2pToRelay, const std::wstring& fileType) {
    std::wstring body;
    CXmlTextWriter writer(body, 0);
    writer.WriteStartElement(L"action");
    Attribute(writer, L"type", L"share-content");
    Attribute(writer, L"method", L"request");
    writer.WriteStartElement(L"transmit");
    Attribute(writer, L"type", transmitType);
    Attribute(writer, L"session-id", info.sessionId);
    writer.WriteEndElement();
    writer.WriteStartElement(L"file");
    Attribute(writer, L"name", info.fileName);
    Attribute(writer, L"size", Decimal(info.size));
    Attribute(writer, L"url", info.downloadUrl);
    Attribute(writer, L"md5", info.fingerprint);
    Attribute(writer, L"id", info.transferId);
    if (p2pToRelay) Attribute(writer, L"p2ptorelay", L"1");
    Attribute(writer, L"file-type", fileType);
    writer.WriteEndElement();
    if (!info.previewImage.empty()) {
        writer.WriteStartElement(L"preview-image");
        writer.WriteString(info.previewImage);
        writer.WriteEndElement();
    }
    writer.WriteEndElement();
    return body;
}

// Has no method attribute, so ReadServerTransferRequest does not accept this body as a request.
std::wstring BuildServerTransferMessageBody(const CFileShareInfo& info) {
    std::wstring body;
    CXmlTextWriter writer(body, 0);
    writer.WriteStartElement(L"action");
    Attribute(writer, L"type", L"share-content");
    writer.WriteStartElement(L"file");
    Attribute(writer, L"name", info.fileName);
    Attribute(writer, L"size", Decimal(info.size));
    Attribute(writer, L"url", info.downloadUrl);
    writer.WriteEndElement();
    writer.WriteEndElement();
    return body;
}

// Requires caps but treats fileinfo as optional, with hasFileInfo telling the two cases apart.
// Once fileinfo is present, its transmit and file children and a valid size become mandatory.
bool ReadOffer(const CXmlElement* root, TOfferBody& out) {
    if (!root) return false;
    const CXmlElement* caps = Child(root, L"caps");
    if (!caps) return false;
    TOfferBody offer;
    offer.id = Attr(root, L"id");
    offer.modes = Attr(caps, L"modes");
    if (const CXmlElement* fileInfo = Child(root, L"fileinfo")) {
        const CXmlElement* transmit = Child(fileInfo, L"transmit");
        const CXmlElement* file = Child(fileInfo, L"file");
        if (!transmit || !file) return false;
        offer.hasFileInfo = true;
        offer.sessionId = Attr(transmit, L"session-id");
        offer.name = Attr(file, L"name");
        offer.md5 = Attr(file, L"md5");
        if (!ReadUInt64(Attr(file, L"size"), offer.size)) return false;
        offer.directImage = Attr(file, L"file-type") == L"direct-send-image" ? 1 : 0;
        if (const CXmlElement* preview = Child(fileInfo, L"preview-image")) preview->GetTextInto(offer.preview);
    }
    out = std::move(offer);
    return true;
}

// A missing or malformed max-size fails the whole answer; there is no default limit.
bool ReadOfferAnswer(const CXmlElement* root, TOfferAnswer& out) {
    const CXmlElement* caps = Child(root, L"caps");
    if (!caps) return false;
    uint64_t maxSize = 0;
    if (!ReadUInt64(Attr(caps, L"max-size"), maxSize)) return false;
    out.modes = Attr(caps, L"modes");
    // Converts to bytes and saturates instead of wrapping: 2048 gives 2097152, while anything
    // above 18014398509481983 gives the largest 64-bit value.
    out.maxBytes = maxSize > std::numeric_limits<uint64_t>::max() / 1024 ? std::numeric_limits<uint64_t>::max()
                                                                          : maxSize * 1024;
    return true;
}

// Reads the file element shared by the accept, complete, cancel, ready and reconnect bodies. It
// does not look at the action, so the caller has to decide that separately. Missing text
// attributes come back empty, since not every action sends them all.
bool ReadFileReference(const CXmlElement* root, TFileReference& out) {
    const CXmlElement* file = Child(root, L"file");
    if (!file) return false;
    TFileReference reference;
    reference.id = Attr(file, L"id");
    reference.url = Attr(file, L"url");
    reference.reason = Attr(file, L"reason");
    const std::wstring completeSize = Attr(file, L"completesize");
    // An absent completesize is fine, but one that is present and malformed rejects the message.
    if (!completeSize.empty()) {
        if (!ReadUInt64(completeSize, reference.completeSize)) return false;
        reference.hasCompleteSize = true;
    }
    out = std::move(reference);
    return true;
}

// Merges the peer's client element into info. Absent numeric attributes keep their current values,
// whereas the inner address list and the outer address are replaced even when the message leaves
// them out. The punch attributes are looked at only when withPunch is set.
bool ReadClientInto(const CXmlElement* root, TP2PClientInfo& info, bool withPunch) {
    const CXmlElement* client = Child(root, L"client");
    if (!client) return false;
    // Works on a copy, so a bad attribute late in the element cannot leave info half updated.
    TP2PClientInfo read = info;
    uint64_t port = 0;
    const auto readPort = [&](const wchar_t* name, uint16_t& field) {
        const std::wstring text = Attr(client, name);
        // An absent port counts as success and leaves the field alone; only text that is present
        // and not a number up to 65535 fails.
        if (text.empty()) return true;
        if (!ReadUInt(text, 0xFFFF, port)) return false;
        field = static_cast<uint16_t>(port);
        return true;
    };
    const std::wstring prefer = Attr(client, L"prefer-types");
    if (!prefer.empty() && !ReadHex32(prefer, read.peerPreferTypes)) return false;
    read.peerInnerAddresses.clear();
    std::vector<std::wstring> pieces;
    zqsys::SplitString(Attr(client, L"inner-ip"), L";", pieces);
    for (const std::wstring& piece : pieces) {
        const std::wstring address = HexToIpText(piece);
        // One malformed address rejects the whole element, not just that entry.
        if (address.empty()) return false;
        read.peerInnerAddresses.push_back(address);
    }
    read.peerOuterAddress = Attr(client, L"outer-ip");
    const std::wstring netType = Attr(client, L"net-type");
    if (!netType.empty() && !ReadInt32(netType, read.peerNetType)) return false;
    if (!readPort(L"udp-inner-port", read.peerUdpInnerPort) || !readPort(L"udp-outer-port", read.peerUdpOuterPort) ||
        !readPort(L"tcp-port", read.peerTcpPort)) {
        return false;
    }
    if (withPunch) {
        const std::wstring method = Attr(client, L"udp-punch-method");
        if (!method.empty() && !ReadInt32(method, read.punchMethod)) return false;
        const std::wstring id = Attr(client, L"udp-punch-id");
        uint64_t punch = 0;
        if (!id.empty()) {
            if (!ReadUInt(id, 0xFFFFFFFFULL, punch)) return false;
            read.punchId = static_cast<uint32_t>(punch);
        }
    }
    info = std::move(read);
    return true;
}

// The root's type and method are compared case-sensitively, while the transmit type is lowered, so
// callers can compare it with lower-case names. The transmit and file elements and a valid size
// are mandatory; the other attributes may be missing and are then empty.
bool ReadServerTransferRequest(const CXmlElement* root, TServerTransferRequest& out) {
    if (!root || Attr(root, L"type") != L"share-content" || Attr(root, L"method") != L"request") return false;
    const CXmlElement* transmit = Child(root, L"transmit");
    const CXmlElement* file = Child(root, L"file");
    if (!transmit || !file) return false;
    TServerTransferRequest request;
    request.transmitType = Attr(transmit, L"type");
    zqsys::ToLower(request.transmitType);
    request.sessionId = Attr(transmit, L"session-id");
    request.id = Attr(file, L"id");
    request.name = Attr(file, L"name");
    if (!ReadUInt64(Attr(file, L"size"), request.size)) return false;
    request.md5 = Attr(file, L"md5");
    request.url = Attr(file, L"url");
    // Assigned only when the attribute exists, so a missing file-type keeps the structure's
    // default while an empty one overwrites it.
    if (HasAttr(file, L"file-type")) request.fileType = Attr(file, L"file-type");
    if (const CXmlElement* preview = Child(root, L"preview-image")) preview->GetTextInto(request.preview);
    out = std::move(request);
    return true;
}

// Splits at both kinds of slash, because the name may come from a peer on another platform. A path
// that ends in a slash gives an empty string.
std::wstring LastPathComponent(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"/\\");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Reduces a received name to a single path component: "..\docs/report.txt" becomes "report.txt".
// Control characters are dropped, and a name that ends up unusable is replaced as a whole by
// "file", so different inputs can yield the same result.
std::wstring SafeFileName(const std::wstring& name) {
    std::wstring safe;
    for (wchar_t c : LastPathComponent(name)) {
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) continue;
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) continue;  // no UTF-8 form
        safe += c;
    }
    // Checked after the filtering, since dropping characters can produce a reserved name: a dot, a
    // control character and a dot collapse to "..". The limit counts UTF-8 bytes, not characters,
    // and a name over it is replaced, not shortened.
    if (safe.empty() || safe == L"." || safe == L".." ||
        static_cast<size_t>(zqsys::Utf8Length(safe)) > kMaxSafeNameBytes) {
        return L"file";
    }
    return safe;
}

}  // namespace zqbiz
