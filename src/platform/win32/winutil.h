#pragma once
// Helpers of the Windows platform files: UTF-8 <-> UTF-16 for the wide API
// and the system's text of a Win32 error code. Includes no system header.

#include <string>

std::wstring Widen(const std::string& text);
std::string Narrow(const wchar_t* text, size_t length);
std::string Narrow(const std::wstring& text);
// The system's text of a GetLastError() or WSAGetLastError() code.
std::string Win32ErrorText(unsigned long code);
