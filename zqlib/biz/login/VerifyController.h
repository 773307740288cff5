// CVerifyController: the agent's verification-code demands. It hands out the verification ids of the agent (one
// counter for the sign-on's demands and the QLP connection's), starting at 1. Host thread only.
#pragma once

#include <cstdint>

namespace zqbiz {

class CVerifyController {
  public:
    CVerifyController() = default;
    CVerifyController(const CVerifyController&) = delete;
    CVerifyController& operator=(const CVerifyController&) = delete;
    virtual ~CVerifyController() = default;

    // The next verification id.
    int32_t NextId() { return ++m_counter; }

  private:
    int32_t m_counter = 0;
};

}  // namespace zqbiz
