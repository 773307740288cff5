// quillo_host: the stand-in for the client executable. It holds the single-instance mutex, shows its main
// window (toolkit-free unless a UI backend is attached), offers the application object to the user's other
// processes and records every call it is asked. Options:
//   --record FILE     append each call to FILE (UTF-8, one line per call)
//   --user ID         the signed-in user's id
//   --not-ready N     WaitReady answers false N times first
//   --fail NAME       the named operation fails (repeatable)
//   --ui              show its windows through the Qt backend (offscreen when QT_QPA_PLATFORM says so)
// It prints "ready" once the application object can be reached and runs until its window is closed.
#include <QuilloHost.h>
#include <atlcomcli.h>
#include <qwin32ui.h>
#include <windows.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

std::wstring Wide(const char* text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(n > 0 ? n : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  out.resize(out.size() - 1);
  return out;
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto config = std::make_shared<quillo::host::HostConfig>();
  auto log = std::make_shared<quillo::host::CallLog>();
  bool ui = false;
  for (int i = 1; i < argc; i += 2) {
    if (!std::strcmp(argv[i], "--ui")) {
      ui = true;
      --i;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "quillo_host: %s needs a value\n", argv[i]);
      return 2;
    }
    if (!std::strcmp(argv[i], "--record")) {
      log->MirrorTo(argv[i + 1]);
    } else if (!std::strcmp(argv[i], "--user")) {
      config->userId = Wide(argv[i + 1]);
    } else if (!std::strcmp(argv[i], "--not-ready")) {
      config->notReadyPolls = std::atoi(argv[i + 1]);
    } else if (!std::strcmp(argv[i], "--fail")) {
      config->failing.insert(Wide(argv[i + 1]));
    } else {
      std::fprintf(stderr, "quillo_host: unknown option %s\n", argv[i]);
      return 2;
    }
  }

  SetLastError(ERROR_SUCCESS);
  HANDLE instance = CreateMutexW(nullptr, TRUE, quillo::host::kClientMutexName);
  if (!instance || GetLastError() == ERROR_ALREADY_EXISTS) {
    std::fprintf(stderr, "quillo_host: already running\n");
    return 1;
  }
  CoInitialize(nullptr);
  // With --ui the main thread is the UI thread: its windows appear and its message waits run Qt's events.
  std::unique_ptr<QApplication> application;
  if (ui) {
    application = std::make_unique<QApplication>(argc, argv);
    qwin32::AttachUiBackend();
  }

  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.lpszClassName = L"QuilloMainWindow";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, windowClass.lpszClassName, quillo::host::kMainWindowTitle, WS_OVERLAPPEDWINDOW,
                                0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
  if (!window) {
    std::fprintf(stderr, "quillo_host: cannot create the main window\n");
    return 1;
  }

  CComPtr<IClassFactory> factory;
  DWORD cookie = 0;
  if (FAILED(quillo::host::CreateApplicationFactory(config, log, &factory)) ||
      FAILED(CoRegisterClassObject(CLSID_QuilloApplication, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                   &cookie))) {
    std::fprintf(stderr, "quillo_host: cannot offer the application object\n");
    return 1;
  }
  if (ui) ShowWindow(window, SW_SHOW);
  std::printf("ready\n");
  std::fflush(stdout);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (ui) qwin32::DetachUiBackend();
  CoRevokeClassObject(cookie);
  ReleaseMutex(instance);
  CloseHandle(instance);
  return 0;
}
