/*
 * Keeps its own copy of a permission record and compares copies byte by byte, including any bytes
 * after the end of the fid.
 */
#include "pylink/binding/VexaQ_Pmt.h"

#include <cstring>
#include <stdexcept>

namespace pylink {

VexaQ_Pmt::VexaQ_Pmt(const imps_q_pmt* pmt) : pmt_() {
    if (pmt != nullptr) {
        pmt_ = *pmt;
    }
}

Text VexaQ_Pmt::GetFid() const { return std::string(pmt_.jid, strnlen(pmt_.jid, sizeof pmt_.jid)); }

void VexaQ_Pmt::SetFid(const TextArg& fid) {
    if (fid.bytes.size() >= sizeof pmt_.jid) {
        throw std::invalid_argument("a fid holds at most 63 bytes");
    }
    // Clearing first matters: writing "xy" over "abcd" would otherwise read back as "xycd". It
    // also supplies the closing zero.
    std::memset(pmt_.jid, 0, sizeof pmt_.jid);
    std::memcpy(pmt_.jid, fid.bytes.data(), fid.bytes.size());
}

bool VexaQ_Pmt::operator==(const VexaQ_Pmt& other) const {
    return std::memcmp(&pmt_, &other.pmt_, sizeof pmt_) == 0;
}

std::string VexaQ_Pmt::Repr() const {
    std::string items;
    for (int i = 0; i < IMPS_PMT_ITEM_COUNT; ++i) {
        // The item accessor takes a non-const pointer; the value is only read here.
        items += (i == 0 ? "" : ",") + std::to_string(*imps_q_pmt_item(const_cast<imps_q_pmt*>(&pmt_), i));
    }
    return "<pylink.QPmt " + GetFid().bytes + " " + items + ">";
}

}  // namespace pylink
