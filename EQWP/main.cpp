// The link handler program: the system starts it with the link as its only argument.
#include <windows.h>

#include <string>
#include <vector>

#include "EQWP/Eqwp.h"

int main(int argc, char** argv) {
  std::vector<std::wstring> wide;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    int n = MultiByteToWideChar(CP_UTF8, 0, arg.data(), static_cast<int>(arg.size()), nullptr, 0);
    std::wstring w(n > 0 ? n : 0, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, arg.data(), static_cast<int>(arg.size()), w.data(), n);
    wide.push_back(w);
  }
  std::vector<const wchar_t*> pointers;
  for (const auto& w : wide) pointers.push_back(w.c_str());
  return eqwp::Run(argc, pointers.data());
}
