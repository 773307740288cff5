// One request to the scripted peer and its answer: everything the peer sent before that answer has been handled,
// so a completion that would come twice has come by then. The peer must answer a plain S without event.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/AgentHarness.h"

namespace quillo::test {

inline void RoundTrip(AgentHarness& agent) {
    bool done = false;
    agent.Sap().SendRequest(agent.Sap().CreateRequest(L"S"), [&](const auto&) { done = true; });
    ASSERT_TRUE(agent.Pump([&] { return done; }));
}

}  // namespace quillo::test
