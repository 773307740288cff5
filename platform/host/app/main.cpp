// quillo_host: the stand-in for the client executable. It holds the single-instance mutex, shows its main
// window (toolkit-free unless a UI backend is attached), offers the application object to the user's other
// processes and records every call it is asked. Options:
//   --record FILE     append each call to FILE (UTF-8, one line per call)
//   --user ID         the signed-in user's id
//   --not-ready N     WaitReady answers false N times first
//   --fail NAME       the named operation fails (repeatable)
//   --ui              show its windows through the Qt backend (offscreen when QT_QPA_PLATFORM says so)
//   --data DIR        add-in data folders are DIR/<identity> (default: the user's data folder's "quillo-host")
//   --sso-file FILE   the single-sign-on text: the first line of FILE, which only the user may read (mode 0600);
//                     never an argument, never printed
//   --ca FILE         PEM certificates trusted for HTTPS besides the system's
//   --addin ID        loads the add-in of this CLSID or ProgID (repeatable); its identity is its
//                     version-independent ProgID, and it may ask to be unloaded ("AddinUnloadSelf")
// It prints "ready" once the application object can be reached and runs until its window is closed.
// As a container (--control; always with the Qt backend), it hosts a control instead (ControlHost.h):
//   --control ID          the control's ProgID or {CLSID}
//   --skin-path DIR       the answer to the control's GetSkinPath event
//   --login ID            signs ID in; the password is the first line of --password-file (mode 0600) or of
//                         standard input, never an argument
//   --events FILE         appends each event of the control as a line
//   --script FILE|-       runs the steps of SCRIPT.md; --shots DIR takes the pictures of "shot"
//   --time-limit SECONDS  ends the run with exit code 4 past it (120)
#include <AddinHost.h>
#include <QuilloHost.h>
#include <atlcomcli.h>
#include <qwininet.h>
#include <qwin32ui.h>
#include <windows.h>

#include <QApplication>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ControlHost.h"
#include "HostText.h"

using quillo::host::MainWindowProc;

int main(int argc, char** argv) {
  // One malloc arena for every thread. With one per thread, the network threads' arenas kept several megabytes
  // free after the contact list was parsed, which no other thread could reuse; the client's allocations are few
  // and small enough for the per-thread caches to keep them off the arena's lock. Set before any thread starts.
  mallopt(M_ARENA_MAX, 1);
  auto config = std::make_shared<quillo::host::HostConfig>();
  auto log = std::make_shared<quillo::host::CallLog>();
  quillo::host::ControlHostOptions container;
  std::vector<std::wstring> addins;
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
      config->userId = quillo::host::Wide(argv[i + 1]);
    } else if (!std::strcmp(argv[i], "--not-ready")) {
      config->notReadyPolls = std::atoi(argv[i + 1]);
    } else if (!std::strcmp(argv[i], "--fail")) {
      config->failing.insert(quillo::host::Wide(argv[i + 1]));
    } else if (!std::strcmp(argv[i], "--data")) {
      config->dataRoot = quillo::host::Wide(argv[i + 1]);
    } else if (!std::strcmp(argv[i], "--sso-file")) {
      if (!quillo::host::ReadSecret(argv[i + 1], &config->ssoText)) {
        std::fprintf(stderr, "quillo_host: no single-sign-on text in %s\n", argv[i + 1]);
        return 2;
      }
    } else if (!std::strcmp(argv[i], "--ca")) {
      WinInetSetExtraCaFile(argv[i + 1]);
    } else if (!std::strcmp(argv[i], "--addin")) {
      addins.push_back(quillo::host::Wide(argv[i + 1]));
    } else if (!std::strcmp(argv[i], "--control")) {
      container.control = quillo::host::Wide(argv[i + 1]);
    } else if (!std::strcmp(argv[i], "--skin-path")) {
      container.skinPath = quillo::host::Wide(argv[i + 1]);
    } else if (!std::strcmp(argv[i], "--login")) {
      container.loginId = quillo::host::Wide(argv[i + 1]);
    } else if (!std::strcmp(argv[i], "--password-file")) {
      container.passwordFile = argv[i + 1];
    } else if (!std::strcmp(argv[i], "--events")) {
      container.eventsFile = argv[i + 1];
    } else if (!std::strcmp(argv[i], "--script")) {
      container.script = argv[i + 1];
    } else if (!std::strcmp(argv[i], "--shots")) {
      container.shots = argv[i + 1];
    } else if (!std::strcmp(argv[i], "--time-limit")) {
      container.timeLimitSeconds = std::atoi(argv[i + 1]);
      if (container.timeLimitSeconds <= 0) {
        std::fprintf(stderr, "quillo_host: --time-limit takes seconds\n");
        return 2;
      }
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
  if (!container.control.empty()) {
    QApplication application(argc, argv);
    qwin32::AttachUiBackend();
    const int code = quillo::host::RunControlHost(container);
    qwin32::DetachUiBackend();
    ReleaseMutex(instance);
    CloseHandle(instance);
    return code;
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
  auto addinHost = std::make_unique<quillo::host::AddinHost>(config, log);
  for (const std::wstring& addin : addins) {
    const HRESULT hr = addinHost->Add(addin);
    if (FAILED(hr)) {
      std::fprintf(stderr, "quillo_host: add-in %s not loaded (0x%08X)\n", quillo::host::Utf8(addin).c_str(),
                   static_cast<unsigned>(hr));
    }
  }
  std::printf("ready\n");
  std::fflush(stdout);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  addinHost.reset();
  if (ui) qwin32::DetachUiBackend();
  CoRevokeClassObject(cookie);
  ReleaseMutex(instance);
  CloseHandle(instance);
  return 0;
}
