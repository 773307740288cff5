// Registration helpers of the Python module: the text and byte conversions and the exception translation.
#pragma once

#include <boost/python.hpp>

#include <string>

namespace pylink {

// Registers Text/Bytes (out) and TextArg/BytesArg (in) once per process.
void RegisterConversions();
// A Python str of the bytes, UTF-8 decoded with surrogateescape.
boost::python::object ToStr(const std::string& bytes);

}  // namespace pylink
