// What only our WinINet stand-in has: process-wide settings without a Windows counterpart.
#pragma once

#include <string>

// Extra trusted CA certificates (a PEM file) for HTTPS, used besides the system's trust store.
// Default: empty, so only the system's trust store is used. Takes effect for connections opened afterwards.
void WinInetSetExtraCaFile(const std::string& pemPath);
std::string WinInetGetExtraCaFile();
