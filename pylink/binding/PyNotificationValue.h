// The Python value of one notification of the agent library (OnNotification's second argument).
#pragma once

#include "pylink/binding/PylinkHandle.h"

#include <boost/python.hpp>

namespace pylink {

// Builds the value of a handled kind into *value and returns true; false (nothing built) for the kinds that
// reach no handler. The record is read during the library's call only; reference objects get the link's handles.
bool NotificationValue(const AgentLinkPtr& link, int kind, void* data, boost::python::object* value);

}  // namespace pylink
