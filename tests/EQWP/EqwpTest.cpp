// The link handler against the client stand-in: in-process for the table of links, and as two programs.
#include <gtest/gtest.h>
#include <QuilloHost.h>
#include <atlcomcli.h>
#include <qwin32.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "EQWP/Eqwp.h"
#include "tests/support/PrivateHome.h"

// Handed to posix_spawn, so the programs under test inherit this process's environment.
extern char** environ;

namespace {

using quillo::host::CallLog;
using quillo::host::HostConfig;

// A link to this id is expected to open the user's own view and exit with 1 instead of opening a
// conversation.
constexpr wchar_t kOwnId[] = L"13800000000";

// Runs the handler in this process, with message boxes and sleeps recorded instead of shown or
// waited for.
class Eqwp : public ::testing::Test {
 protected:
  void SetUp() override {
    quillo::test::UsePrivateHome();
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    qwin32::SetMessageBoxHandler([this](HWND, const std::wstring& text, const std::wstring& caption, UINT type) {
      boxes.push_back(caption + L": " + text + (type & MB_ICONERROR ? L" (error)" : L""));
      return IDOK;
    });
    options.sleep = [this](DWORD ms) { sleeps.push_back(ms); };
  }
  void TearDown() override {
    if (cookie) CoRevokeClassObject(cookie);
    // The handler captures this fixture, so it is removed before the fixture goes away.
    qwin32::SetMessageBoxHandler(nullptr);
    CoUninitialize();
  }

  // Offers the client stand-in's application object in this process.
  void StartClient() {
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(quillo::host::CreateApplicationFactory(config, log, &factory), S_OK);
    // Multiple use lets one registration serve many runs, as the link table needs. The log and
    // config current at this moment are the ones handed over, so a test that swaps them does so
    // first.
    ASSERT_EQ(CoRegisterClassObject(CLSID_QuilloApplication, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie),
              S_OK);
  }

  int Run(const std::wstring& link) {
    const wchar_t* argv[] = {L"EQWP", link.c_str()};
    return eqwp::Run(2, argv, options);
  }

  // The calls that change what the client shows.
  std::vector<std::wstring> Requests() const {
    std::vector<std::wstring> out;
    for (const auto& line : log->Lines()) {
      // Searching backwards from position 0 can match only there, so this is a prefix test:
      // OpenConversation and OpenUserView stay, GetViews does not.
      if (line.rfind(L"Open", 0) == 0) out.push_back(line);
    }
    return out;
  }

  std::shared_ptr<HostConfig> config = std::make_shared<HostConfig>();
  std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
  eqwp::Options options;
  std::vector<DWORD> sleeps;
  std::vector<std::wstring> boxes;
  DWORD cookie = 0;
};

TEST_F(Eqwp, LinkTable) {
  config->userId = kOwnId;
  StartClient();
  const std::wstring schemeBox = L"Quillo协议: Quillo协议字符段(EQuilloPtl)没有找到 (error)";
  // A missing final slash is accepted, and a fid inside the type value is not taken:
  // type=fid=5/fid=77 opens 77. A bad fid fails silently, while a wrong scheme, even one differing
  // just in case, shows a box.
  struct Case {
    const wchar_t* link;
    int exit;
    std::vector<std::wstring> requests;
    std::vector<std::wstring> boxes;
  } cases[] = {
      {L"equilloptl://type=1/fid=13900000001/", 0, {L"OpenConversation(13900000001,,-1,0,0,fid)"}, {}},
      {L"equilloptl://type=1/fid=13900000001", 0, {L"OpenConversation(13900000001,,-1,0,0,fid)"}, {}},
      {L"equilloptl://type=fid=5/fid=77/", 0, {L"OpenConversation(77,,-1,0,0,fid)"}, {}},
      {L"equilloptl://type=1/fid=13800000000/", 1, {L"OpenUserView(13800000000,true)"}, {}},
      {L"equilloptl://type=1/fid=/", 1, {}, {}},
      {L"equilloptl://type=1/", 1, {}, {}},
      {L"equilloptl://fid=123/", 1, {}, {}},
      {L"equilloptl://type=1/fid=12a4/", 1, {}, {}},
      {L"equilloptl://type=1/fid=123 abc/", 1, {}, {}},
      {L"equilloptl://type=1/fid=-123/", 1, {}, {}},
      {L"EQUILLOPTL://type=1/fid=1/", 1, {}, {schemeBox}},
      {L"/dde", 1, {}, {schemeBox}},
  };
  // The log grows across the rows, so each row compares only what it added: the first row leaves
  // seen at 1, and the second is checked from index 1.
  size_t seen = 0;
  for (const auto& c : cases) {
    boxes.clear();
    EXPECT_EQ(Run(c.link), c.exit) << c.link;
    auto requests = Requests();
    EXPECT_EQ(std::vector<std::wstring>(requests.begin() + seen, requests.end()), c.requests) << c.link;
    seen = requests.size();
    EXPECT_EQ(boxes, c.boxes) << c.link;
  }
}

TEST(EqwpParts, UserIdAndLinkFields) {
  EXPECT_EQ(eqwp::ExtractUserId(L"<a QuilloID=\"77\"/>"), L"77");
  EXPECT_EQ(eqwp::ExtractUserId(L"<a QuilloID=77/>"), L"");
  EXPECT_EQ(eqwp::ExtractUserId(L"<a Id=\"77\"/>"), L"");
  eqwp::ParsedLink link;
  ASSERT_EQ(eqwp::ParseLink(L"equilloptl:type=2/fid=123/", &link), eqwp::LinkError::None);
  EXPECT_EQ(link.type, L"2");
  EXPECT_EQ(link.fid, L"123");
}

TEST_F(Eqwp, CommandLineInstanceAndClientFailures) {
  StartClient();
  const wchar_t* none[] = {L"EQWP"};
  EXPECT_EQ(eqwp::Run(1, none, options), 1);
  const wchar_t* two[] = {L"EQWP", L"equilloptl://type=1/fid=1/", L"extra"};
  EXPECT_EQ(eqwp::Run(3, two, options), 1);

  // Holding the named mutex stands for another running handler, which must give exit code 4. It is
  // closed afterwards so that later runs can take the name.
  HANDLE other = CreateMutexW(nullptr, TRUE, L"EQUILLO_EQWP");
  EXPECT_EQ(Run(L"equilloptl://type=1/fid=1/"), 4);
  ReleaseMutex(other);
  CloseHandle(other);
  // The client was on offer, so an empty log shows that all three runs gave up before calling it.
  EXPECT_TRUE(log->Lines().empty());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Eqwp, FailingClientCallsGiveTwo) {
  // The operations stand in the order the handler calls them; each round fails one and must still
  // end with 2.
  for (const wchar_t* op : {L"WaitReady", L"GetUserInfo", L"GetViews", L"GetService", L"OpenConversation"}) {
    config->failing = {op};
    log = std::make_shared<CallLog>();
    StartClient();
    EXPECT_EQ(Run(L"equilloptl://type=1/fid=42/"), 2) << op;
    CoRevokeClassObject(cookie);
    // Zero tells TearDown that nothing is left to revoke.
    cookie = 0;
  }
  // OpenUserView is reached only for the user's own id, so it needs a different link from the
  // loop's.
  config->failing = {L"OpenUserView"};
  StartClient();
  EXPECT_EQ(Run(L"equilloptl://type=1/fid=13800000000/"), 2);
}

TEST_F(Eqwp, WaitsForTheClientButNotForEver) {
  config->notReadyPolls = 2;
  StartClient();
  EXPECT_EQ(Run(L"equilloptl://type=1/fid=5/"), 0);
  // Two polls find the client not ready, each followed by a 2000 ms wait, and the third succeeds.
  EXPECT_EQ(sleeps, (std::vector<DWORD>{2000, 2000}));

  CoRevokeClassObject(cookie);
  config->notReadyPolls = 1000;
  StartClient();
  sleeps.clear();
  options.maxReadyPolls = 3;
  EXPECT_EQ(Run(L"equilloptl://type=1/fid=5/"), 1);
  // Three polls need two waits: the handler does not sleep after its last try.
  EXPECT_EQ(sleeps.size(), 2u);
}

TEST_F(Eqwp, NoClientShowsTheConnectionMessage) {
  EXPECT_EQ(Run(L"equilloptl://type=1/fid=5/"), 1);
  // No client was started. The text lacks the "(error)" mark, so this box must not carry the error
  // icon.
  EXPECT_EQ(boxes, (std::vector<std::wstring>{L"警告: 连接Quillo主程序失败！"}));
}

// Runs a program with the given arguments; its standard output goes to `out` when set.
pid_t Spawn(const std::vector<std::string>& args, int* out = nullptr) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  // posix_spawn finds the end of the arguments by this null pointer. The strings still belong to
  // args, which outlives the call.
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int fds[2] = {-1, -1};
  if (out) {
    EXPECT_EQ(pipe(fds), 0);
    // The child's standard output becomes the pipe's write end, and the child drops the read end
    // it has no use for.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
  }
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  if (out) {
    // The parent's copy of the write end must go, or a reader would never see end of file after
    // the child exits.
    close(fds[1]);
    *out = fds[0];
  }
  return pid;
}

int ExitCode(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  // A program ended by a signal has no exit code and gives -1, which matches none of the expected
  // codes.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(EqwpProgram, ReachesTheRunningClientInAnotherProcess) {
  const std::string home = quillo::test::UsePrivateHome();
  const std::string record = home + "/calls.txt";
  int out = -1;
  pid_t host = Spawn({QUILLO_HOST_PROGRAM, "--record", record, "--user", "13800000000"}, &out);
  char ready[16] = {};
  // Blocks until the host reports itself, so no link is sent too early. Reading one byte less than
  // the zeroed buffer keeps the text terminated.
  ASSERT_GT(read(out, ready, sizeof(ready) - 1), 0);
  EXPECT_STREQ(ready, "ready\n");

  // The second host of the same user finds the client's mutex held.
  EXPECT_EQ(ExitCode(Spawn({QUILLO_HOST_PROGRAM})), 1);

  EXPECT_EQ(ExitCode(Spawn({EQWP_PROGRAM, "equilloptl://type=1/fid=13900000001/"})), 0);
  EXPECT_EQ(ExitCode(Spawn({EQWP_PROGRAM, "equilloptl://type=1/fid=13800000000/"})), 1);
  EXPECT_EQ(ExitCode(Spawn({EQWP_PROGRAM, "equilloptl://type=1/fid=1x/"})), 1);

  kill(host, SIGTERM);
  // Waiting for the host to end comes before reading the record, so no call is still being
  // written.
  ExitCode(host);
  close(out);
  std::ifstream in(record);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The first link accounts for five calls. The user's own link accounts for four, as it goes from
  // GetViews straight to OpenUserView, and the malformed fid adds none.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "WaitReady(true)", "GetUserInfo(-1)", "GetViews()", "GetService()",
                       "OpenConversation(13900000001,,-1,0,0,fid)", "WaitReady(true)", "GetUserInfo(-1)",
                       "GetViews()", "OpenUserView(13800000000,true)"}));
}

}  // namespace
