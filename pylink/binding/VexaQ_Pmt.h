// QPmt: a copy of one set of personal permission settings (imps_q_pmt): whose they are (fid) and fourteen
// one-byte items. A snapshot the host may keep and change; it owns no memory.
#pragma once

#include "pylink/binding/PylinkText.h"
#include "pylink/imps/imps_pmt.h"

#include <cstdint>
#include <string>

namespace pylink {

class VexaQ_Pmt {
public:
    VexaQ_Pmt() : pmt_() {}
    // A copy of the record; all zero for null.
    explicit VexaQ_Pmt(const imps_q_pmt* pmt);

    Text GetFid() const;
    // Replaces the fid; a text of 64 bytes or more does not fit the field and throws std::invalid_argument.
    void SetFid(const TextArg& fid);

    // An item as 0 to 255; setting keeps the low 8 bits.
    template <uint8_t imps_q_pmt::*Item>
    int Get() const { return pmt_.*Item; }
    template <uint8_t imps_q_pmt::*Item>
    void Set(int value) { pmt_.*Item = static_cast<uint8_t>(value); }

    const imps_q_pmt& record() const { return pmt_; }
    bool operator==(const VexaQ_Pmt& other) const;
    std::string Repr() const;

private:
    imps_q_pmt pmt_;
};

}  // namespace pylink
