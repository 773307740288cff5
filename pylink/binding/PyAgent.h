// Registers the Python class Agent and the enumeration CarrierSearchType.
#pragma once

namespace pylink {

void RegisterAgent();

}  // namespace pylink
