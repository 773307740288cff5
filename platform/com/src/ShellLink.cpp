// The shell link class: a shortcut saved as a Desktop Entry file.
#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "Remote.h"
#include "objbase.h"
#include "qcom.h"
#include "shobjidl.h"

namespace {

// A value of type string: backslash, newline, tab and carriage return are escaped.
std::string EscapeValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// One argument of an Exec line: quoted when it holds a reserved character, with ", `, $ and \ escaped inside
// the quotes; a "%" is doubled so that it is never taken for a field code.
std::string ExecArgument(const std::string& arg) {
  static const std::string kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string body;
  bool quote = arg.empty();
  for (char c : arg) {
    if (kReserved.find(c) != std::string::npos) quote = true;
    if (c == '"' || c == '`' || c == '$' || c == '\\') body += '\\';
    body += c;
    if (c == '%') body += '%';
  }
  return quote ? "\"" + body + "\"" : body;
}

class CShellLink : public quillo::com::ComObject<IShellLinkW, IPersistFile> {
 public:
  HRESULT STDMETHODCALLTYPE SetDescription(LPCWSTR pszName) override { return Set(&description_, pszName); }
  HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCWSTR pszDir) override { return Set(&directory_, pszDir); }
  HRESULT STDMETHODCALLTYPE SetPath(LPCWSTR pszFile) override { return Set(&path_, pszFile); }

  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override {
    if (!pClassID) return E_POINTER;
    *pClassID = CLSID_ShellLink;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Save(LPCOLESTR pszFileName, BOOL) override {
    if (!pszFileName || !*pszFileName) return E_INVALIDARG;
    const std::string file = quillo::com::remote::ToUtf8(pszFileName);
    std::string name = description_;
    if (name.empty()) {
      const size_t slash = file.find_last_of('/');
      name = file.substr(slash == std::string::npos ? 0 : slash + 1);
      if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    }
    std::string text = "[Desktop Entry]\nType=Application\nName=" + EscapeValue(name) +
                       "\nExec=" + EscapeValue(ExecArgument(path_)) + "\n";
    if (!directory_.empty()) text += "Path=" + EscapeValue(directory_) + "\n";
    // A complete file replaces the old one, so a failed write never leaves half an entry behind.
    const std::string part = file + ".part";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return HRESULT_FROM_WIN32(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(part.c_str(), file.c_str()) != 0) {
      ::unlink(part.c_str());
      return E_FAIL;
    }
    return S_OK;
  }

 private:
  static HRESULT Set(std::string* field, LPCWSTR text) {
    if (!text) return E_INVALIDARG;
    *field = quillo::com::remote::ToUtf8(text);
    return S_OK;
  }

  std::string description_;
  std::string directory_;
  std::string path_;
};

}  // namespace

namespace quillo::com {

void RegisterShellLinkClass() {
  RegisterBuiltinClass(CLSID_ShellLink, [](REFIID riid, void** ppv) {
    auto link = MakeObject<CShellLink>();
    return link->QueryInterface(riid, ppv);
  });
}

}  // namespace quillo::com
