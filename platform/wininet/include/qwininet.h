// What only our WinINet stand-in has: process-wide settings without a Windows counterpart.
#pragma once

#include <wininet.h>

#include <chrono>
#include <functional>
#include <string>

// Extra trusted CA certificates (a PEM file) for HTTPS, used besides the system's trust store.
// Default: empty, so only the system's trust store is used. Takes effect for connections opened afterwards.
void WinInetSetExtraCaFile(const std::string& pemPath);
std::string WinInetGetExtraCaFile();

// Overall deadline of one request's exchange, milliseconds from now: every blocking call on the request (sending,
// waiting for the headers, reading) fails with ERROR_INTERNET_TIMEOUT once it has passed, however slowly the
// server keeps sending. Default: none (only the connect and receive time-outs apply). Set after HttpOpenRequestW.
BOOL WinInetSetRequestDeadline(HINTERNET request, DWORD milliseconds);

// The clock that request deadlines are measured on, for tests that move time themselves (empty: the steady clock).
// Waiting requests look at it at least every 50 ms.
void WinInetSetDeadlineClock(std::function<std::chrono::steady_clock::time_point()> now);
