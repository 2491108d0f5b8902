// Desktop reports sent to a loopback receiver: fields, statuses, telemetry switch, crashes of child processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "app/dispatch/command_table.hpp"
#include "app/conf/telemetry_switch.hpp"
#include "app/diag/ca_bundle.hpp"
#include "app/diag/device_digest.hpp"
#include "app/diag/diagnostics_session.hpp"
#include "app/diag/panic_hook.hpp"
#include "app/diag/report_http.hpp"
#include "app/diag/report_worker.hpp"
#include "loopback_server.hpp"
#include "test_support.hpp"

using namespace critterpal::app;
namespace fs = std::filesystem;
using critterpal::test::write_file;
using nlohmann::json;

namespace {

struct Received {
  std::string method;
  std::string path;
  std::string headers;  // lower-cased header block
  std::string body;
};

// A one-thread HTTP/1.1 receiver on 127.0.0.1 that answers every request with a fixed status.
class Receiver {
 public:
  explicit Receiver(int status = 200, std::string extra_headers = "", bool answer = true)
      : status_(status), extra_(std::move(extra_headers)), answer_(answer) {}
  ~Receiver() {
    server_.stop();
    for (int fd : held_) ::close(fd);
  }
  std::string base() const { return "http://" + server_.origin(); }
  std::vector<Received> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Waits until `count` requests arrived (or the wait bound passed) and returns them.
  std::vector<Received> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, critterpal::test::kWaitBound, [&] { return requests_.size() >= count; });
    return requests_;
  }

 private:
  void serve(int fd) {
    std::string data;
    char buffer[65536];
    std::size_t header_end = std::string::npos, wanted = 0;
    for (;;) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      data.append(buffer, static_cast<std::size_t>(n));
      if (header_end == std::string::npos && (header_end = data.find("\r\n\r\n")) != std::string::npos) {
        std::string lower = data.substr(0, header_end);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto at = lower.find("content-length:");
        wanted = at == std::string::npos ? 0 : std::stoul(lower.substr(at + 15));
      }
      if (header_end != std::string::npos && data.size() >= header_end + 4 + wanted) break;
    }
    if (header_end == std::string::npos) {
      ::close(fd);
      return;
    }
    Received r;
    std::istringstream line(data.substr(0, data.find("\r\n")));
    line >> r.method >> r.path;
    r.headers = data.substr(0, header_end);
    for (char& c : r.headers) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    r.body = data.substr(header_end + 4, wanted);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(r));
    }
    arrived_.notify_all();
    if (!answer_) {
      held_.push_back(fd);
      return;
    }
    std::string reply = "HTTP/1.1 " + std::to_string(status_) + " X\r\nContent-Length: 2\r\nConnection: close\r\n" +
                        extra_ + "\r\nok";
    (void)::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::close(fd);
  }

  int status_;
  std::string extra_;
  bool answer_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Received> requests_;
  std::vector<int> held_;
  // Last, so it starts once everything it calls is ready.
  critterpal::test::LoopbackServer server_{[this](int fd) { serve(fd); },
                                          critterpal::test::LoopbackServer::Connections::OneAtATime};
};

ReportRequest beacon(std::uint64_t timeout_secs = REPORT_TIMEOUT_SECS) {
  ReportRequest request;
  request.kind = "beacon";
  request.timeout_secs = timeout_secs;
  return request;
}

class ReportFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::path(::testing::TempDir()) / "diag-report-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    sources_ = {.config_dir = root_ / "CritterPal", .machine_id_file = root_ / "machine-id"};
    write_file(sources_.machine_id_file, "0123456789abcdef0123456789abcdef\n");
    init_report_http();
  }
  void TearDown() override {
    ::unsetenv(kApiBaseVariable);
    fs::remove_all(root_);
  }
  void point_at(const Receiver& receiver) { ::setenv(kApiBaseVariable, receiver.base().c_str(), 1); }

  fs::path root_;
  ReportSources sources_;
};

TEST_F(ReportFolder, PostsEveryFieldInByteOrderWithAKeyedDeviceDigest) {
  Receiver receiver;
  point_at(receiver);
  ReportRequest request = beacon();
  request.metadata = {{"softwareRender", false}};
  EXPECT_TRUE(send_desktop_report(sources_, request));
  auto got = receiver.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].path, "/sprite/desktop-report");
  EXPECT_NE(got[0].headers.find("content-type: application/json"), std::string::npos);
  EXPECT_EQ(got[0].headers.find("proxy"), std::string::npos);
  const std::string digest = device_id_digest("0123456789abcdef0123456789abcdef");
  EXPECT_EQ(digest.size(), 64u);
  EXPECT_NE(digest, device_id_digest("0123456789abcdef0123456789abcdef", "AnotherProduct"));
  const std::string expected_head = R"({"appVersion":"0.3.4","deviceId":")" + digest +
                                    R"(","gpu":"","kind":"beacon","logTail":null,"message":null,)"
                                    R"("metadata":{"softwareRender":false},"os":"Linux","platform":"linux","ramMb":)";
  EXPECT_EQ(got[0].body.substr(0, expected_head.size()), expected_head);
  json body = json::parse(got[0].body);
  EXPECT_GT(body["ramMb"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(body["uncleanExit"], false);
  EXPECT_EQ(body["webviewVersion"], "");
  EXPECT_EQ(got[0].body.find("0123456789abcdef0123456789abcdef"), std::string::npos) << "raw machine id sent";
}

TEST_F(ReportFolder, OnlyATwoHundredIsADelivery) {
  struct Case {
    int status;
    std::string headers;
    bool delivered;
  };
  const std::vector<Case> cases = {
      {200, "", true}, {204, "", true}, {302, "", false}, {404, "", false}, {500, "", false},
  };
  for (const auto& c : cases) {
    Receiver receiver(c.status, c.headers);
    point_at(receiver);
    EXPECT_EQ(send_desktop_report(sources_, beacon()), c.delivered) << c.status;
    EXPECT_EQ(receiver.requests().size(), 1u) << c.status;
  }
}

TEST_F(ReportFolder, FollowsARedirectToTheServiceButNeverLoopsForever) {
  Receiver target(200);
  Receiver redirect(307, "Location: " + target.base() + "/moved\r\n");
  point_at(redirect);
  EXPECT_TRUE(send_desktop_report(sources_, beacon()));
  auto got = target.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, "/moved");

  Receiver loop(307, "Location: /sprite/desktop-report\r\n");
  point_at(loop);
  EXPECT_FALSE(send_desktop_report(sources_, beacon()));
  EXPECT_EQ(loop.requests().size(), 11u) << "the first request and ten redirects";
}

TEST(CaBundle, DebiansRootCertificatesAreBuiltIn) {
  const std::string_view bundle = embedded_ca_bundle();
  EXPECT_GT(bundle.size(), 100000u);
  EXPECT_TRUE(bundle.starts_with("-----BEGIN CERTIFICATE-----")) << bundle.substr(0, 40);
  EXPECT_EQ(bundle.data()[bundle.size()], '\0');
}

TEST_F(ReportFolder, APlainHttpPeerBehindAnHttpsBaseIsNoDelivery) {
  Receiver plain;
  ::setenv(kApiBaseVariable, ("https://127.0.0.1:" + plain.base().substr(plain.base().rfind(':') + 1)).c_str(), 1);
  EXPECT_FALSE(send_desktop_report(sources_, beacon(2)));
}

TEST_F(ReportFolder, BaseFromTheEnvironmentIsUsedVerbatim) {
  Receiver receiver;
  ::setenv(kApiBaseVariable, (receiver.base() + "/").c_str(), 1);
  EXPECT_TRUE(send_desktop_report(sources_, beacon()));
  ASSERT_EQ(receiver.requests().size(), 1u);
  EXPECT_EQ(receiver.requests()[0].path, "//sprite/desktop-report");
  ::setenv(kApiBaseVariable, "", 1);
  EXPECT_EQ(report_url(), "/sprite/desktop-report");
  EXPECT_FALSE(send_desktop_report(sources_, beacon()));
  ::unsetenv(kApiBaseVariable);
  EXPECT_EQ(report_url(), std::string(default_api_base()) + "/sprite/desktop-report");
  EXPECT_TRUE(default_api_base().starts_with("https://"));
}

TEST_F(ReportFolder, TelemetrySwitchStopsOnlyAJsonFalse) {
  struct Case {
    std::string settings;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {R"({"app":{"allowTelemetry":false}})", false},
      {"\xEF\xBB\xBF\xEF\xBB\xBF" R"({"app":{"allowTelemetry":false}})", false},
      {R"({"app":{"allowTelemetry":true}})", true},
      {R"({"app":{"allowTelemetry":"false"}})", true},
      {R"({"app":{"allowTelemetry":0}})", true},
      {R"({"app":{"allowTelemetry":null}})", true},
      {R"({"app":{}})", true},
      {R"({"app":false})", true},
      {R"([false])", true},
      {R"({"app":{"allowTelemetry":)", true},
  };
  for (const auto& c : cases) EXPECT_EQ(telemetry_allowed_in(c.settings), c.allowed) << c.settings;

  // Off: no request, and the device identifier is not even looked for.
  Receiver receiver;
  point_at(receiver);
  sources_.machine_id_file = root_ / "missing-machine-id";
  write_file(sources_.config_dir / "settings.json", cases[1].settings);
  EXPECT_FALSE(send_desktop_report(sources_, beacon()));
  EXPECT_TRUE(receiver.requests().empty());
  EXPECT_FALSE(fs::exists(sources_.config_dir / kDeviceIdFile));
  fs::remove(sources_.config_dir / "settings.json");
  EXPECT_TRUE(send_desktop_report(sources_, beacon()));
  EXPECT_TRUE(fs::exists(sources_.config_dir / kDeviceIdFile)) << "the generated identifier is stored";
}

TEST_F(ReportFolder, AReceiverThatNeverAnswersCostsTheTimeOutOnly) {
  Receiver silent(200, "", /*answer=*/false);
  point_at(silent);
  EXPECT_FALSE(send_desktop_report(sources_, beacon(1)));
  EXPECT_EQ(silent.requests().size(), 1u);
}

TEST_F(ReportFolder, TheLogTailIsScrubbedOfSecrets) {
  Receiver receiver;
  point_at(receiver);
  write_file(sources_.config_dir / "CritterPal.log",
             "[info] request Authorization: Bearer abc123.def-456\n"
             "[info] token eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig-part_x done\n"
             "[info] {\"access_token\":\"t0ps3cret\",\"userCode\":\"WXYZ-1234\"} password=hunter2&x=1\n"
             "[info] exit code: 3\n");
  EXPECT_TRUE(send_desktop_report(sources_, panic_report("panicked at a.cpp:1:2")));
  auto got = receiver.requests();
  ASSERT_EQ(got.size(), 1u);
  json body = json::parse(got[0].body);
  const std::string tail = body["logTail"];
  for (const char* secret : {"abc123", "eyJhbGci", "t0ps3cret", "WXYZ-1234", "hunter2"})
    EXPECT_EQ(tail.find(secret), std::string::npos) << secret << " in " << tail;
  EXPECT_NE(tail.find("Bearer [redacted]"), std::string::npos) << tail;
  EXPECT_NE(tail.find("\"access_token\":\"[redacted]\""), std::string::npos) << tail;
  EXPECT_NE(tail.find("password=[redacted]&x=1"), std::string::npos) << tail;
  EXPECT_NE(tail.find("exit code: 3"), std::string::npos) << "ordinary words stay";
  EXPECT_EQ(body["kind"], "panic");
  EXPECT_EQ(body["metadata"], json::object());
  EXPECT_EQ(body["uncleanExit"], false);
}

TEST(ReportWorker, OneThreadABoundedQueueAndACountOfWhatWasDropped) {
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  std::atomic<int> done{0};
  {
    ReportWorker worker(2);
    ASSERT_TRUE(worker.submit([&](const std::atomic<bool>& stopping) {
      {
        std::lock_guard lock(mutex);
        started = true;
      }
      changed.notify_all();
      critterpal::test::poll_until([&] { return stopping.load(); }, "the worker to stop its running job");
    }));
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(changed.wait_for(lock, critterpal::test::kWaitBound, [&] { return started; })) << "the job never started";
    }
    auto count = [&](const std::atomic<bool>&) { ++done; };
    EXPECT_TRUE(worker.submit(count));
    EXPECT_TRUE(worker.submit(count));
    EXPECT_FALSE(worker.submit(count));
    EXPECT_FALSE(worker.submit(count));
    EXPECT_EQ(worker.pending(), 2u);
    EXPECT_EQ(worker.dropped(), 2u);
  }  // stopping aborts the running job and drops the queue
  EXPECT_EQ(done.load(), 0);
}

TEST_F(ReportFolder, ReportFrontendErrorRepliesNullAndSendsAJsError) {
  Receiver receiver;
  point_at(receiver);
  DiagnosticsSession session(sources_);
  CommandDispatcher commands([](std::function<void()> task) { task(); });
  register_diag_commands(commands, session);
  std::vector<json> replies;
  auto reply = [&](critterpal::shell::CommandReply r) { replies.push_back(r ? *r : json("error: " + r.error())); };
  critterpal::shell::CommandCaller caller{};
  ASSERT_TRUE(commands.dispatch_command("report_frontend_error", {{"message", "boom"}, {"source", nullptr}}, caller, reply));
  ASSERT_TRUE(commands.dispatch_command("report_frontend_error", {{"message", "bang"}, {"source", "/setting x.js:3"}}, caller,
                                reply));
  EXPECT_EQ(replies, (std::vector<json>{nullptr, nullptr}));
  auto got = receiver.wait_for(2);
  ASSERT_EQ(got.size(), 2u);
  json first = json::parse(got[0].body), second = json::parse(got[1].body);
  EXPECT_EQ(first["kind"], "js_error");
  EXPECT_EQ(first["message"], "boom");
  EXPECT_EQ(first["metadata"], (json{{"source", nullptr}}));
  EXPECT_EQ(first["logTail"], nullptr);
  EXPECT_EQ(second["metadata"], (json{{"source", "/setting x.js:3"}}));
}

// A session end while start-up still waits for its report ends the run cleanly, as it does once the loop runs.
TEST_F(ReportFolder, ASessionEndDuringTheStartUpReportRemovesTheMarkerAndExitsWithZero) {
  if (critterpal::test::kForkBesideThreadsMayHang) GTEST_SKIP() << "forks beside the receiver's thread";
  Receiver silent(200, "", /*answer=*/false);
  point_at(silent);
  const fs::path marker = sources_.config_dir / kSessionMarker;
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    auto start_then_end = [&] {
      std::thread([&] {
        // A marker that never comes ends the child with a code the expectation below does not take.
        if (!critterpal::test::poll_until([&] { return fs::exists(marker); }, "the session marker")) std::_Exit(4);
        ::kill(::getpid(), signal);
      }).detach();
      (void)start_diagnostics(sources_.config_dir, false, sources_.machine_id_file);
      std::_Exit(3);
    };
    EXPECT_EXIT(start_then_end(), ::testing::ExitedWithCode(0), "") << sigabbrev_np(signal);
    EXPECT_FALSE(fs::exists(marker)) << sigabbrev_np(signal);
  }
}

// A child process crashes; its crash record is reported by the next start, with the scrubbed log tail.
class CrashingChild : public ReportFolder, public ::testing::WithParamInterface<int> {};

TEST_P(CrashingChild, LeavesARecordThatTheNextStartReports) {
  if (critterpal::test::kForkBesideThreadsMayHang) GTEST_SKIP() << "forks beside the receiver's thread";
  Receiver receiver;
  point_at(receiver);
  write_file(sources_.config_dir / "CritterPal.log", "[info] app started\n[info] Bearer s3cr3t-token\n");
  const int signal = GetParam();
  auto crash = [&] {
    install_panic_hook(sources_);
    if (signal == 0) std::thread([] { throw std::runtime_error("worker gave up"); }).join();
    ::raise(signal);
  };
  EXPECT_EXIT(crash(), ::testing::ExitedWithCode(kPanicExitCode), "");
  const std::string expected_message = signal == 0 ? "panicked at <unknown>:0:0:\nworker gave up"
                                                   : std::string("panicked at <unknown>:0:0:\nfatal signal ") +
                                                         std::to_string(signal) + " (SIG" + sigabbrev_np(signal) + ")";
  std::ifstream in(sources_.config_dir / kCrashRecordFile);
  json record = json::parse(in, nullptr, false);
  ASSERT_TRUE(record.is_object());
  EXPECT_EQ(record["kind"], "panic");
  EXPECT_EQ(record["message"], expected_message);
  ASSERT_TRUE(record["ts"].is_string());

  // An exception also sent a live report before the process ended; a signal handler sends nothing.
  std::size_t live = signal == 0 ? 1 : 0;
  if (live) {
    auto got = receiver.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    json body = json::parse(got[0].body);
    EXPECT_EQ(body["kind"], "panic");
    EXPECT_EQ(body["uncleanExit"], false);
    EXPECT_EQ(body["message"], expected_message);
  }
  EXPECT_EQ(receiver.requests().size(), live);

  write_file(sources_.config_dir / kSessionMarker, "1");
  auto session = start_diagnostics(sources_.config_dir, true, sources_.machine_id_file);
  auto got = receiver.wait_for(live + 1);
  ASSERT_EQ(got.size(), live + 1);
  json body = json::parse(got.back().body);
  EXPECT_EQ(body["kind"], "panic");
  EXPECT_EQ(body["message"], expected_message);
  EXPECT_EQ(body["uncleanExit"], true);
  EXPECT_EQ(body["metadata"], (json{{"prevCrashTs", record["ts"]}, {"softwareRender", true}}));
  const std::string tail = body["logTail"];
  EXPECT_NE(tail.find("app started"), std::string::npos);
  EXPECT_EQ(tail.find("s3cr3t"), std::string::npos);
  EXPECT_FALSE(fs::exists(sources_.config_dir / kCrashRecordFile));
  EXPECT_TRUE(fs::exists(sources_.config_dir / kSessionMarker));
}

INSTANTIATE_TEST_SUITE_P(ExceptionAndSignals, CrashingChild, ::testing::Values(0, SIGSEGV, SIGABRT, SIGFPE),
                         [](const auto& info) {
                           return info.param == 0 ? std::string("UncaughtException") : sigabbrev_np(info.param);
                         });

}  // namespace
