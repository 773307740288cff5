// Registers the Python class Agent and the enumeration CarrierSearchType.
#pragma once

#include <boost/python/object.hpp>

namespace pylink {

void RegisterAgent();

// The method families of Agent, each added to the class object.
void RegisterAgentSelf(boost::python::object& cls);
void RegisterAgentContacts(boost::python::object& cls);
void RegisterAgentMessages(boost::python::object& cls);
void RegisterAgentClusters(boost::python::object& cls);
void RegisterAgentBooks(boost::python::object& cls);
void RegisterAgentSessions(boost::python::object& cls);
void RegisterAgentConfig(boost::python::object& cls);

}  // namespace pylink
