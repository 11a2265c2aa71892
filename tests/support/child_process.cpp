#include "support/child_process.h"
#include "support/test_engine.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vdbtest {
namespace {

std::map<std::string, ChildMain>& Registry() {
  static std::map<std::string, ChildMain> r;
  return r;
}

std::string SelfPath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) throw std::runtime_error("cannot find the test program");
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

bool RegisterChild(const std::string& name, ChildMain fn) {
  Registry()[name] = std::move(fn);
  return true;
}

bool RunChildIfRequested(int argc, char** argv, int& rc) {
  if (argc < 2 || std::strncmp(argv[1], "--vdb-child=", 12) != 0) return false;
  std::string name = argv[1] + 12;
  std::vector<std::string> args(argv + 2, argv + argc);
  auto it = Registry().find(name);
  if (it == Registry().end()) {
    std::cerr << "unknown child " << name << "\n";
    rc = 99;
    return true;
  }
  EngineEnvironmentForChild();
  try {
    rc = it->second(args);
  } catch (const std::exception& e) {
    std::cerr << "child " << name << ": " << e.what() << "\n";
    rc = 98;
  }
  EngineEnvironmentForChildEnd();
  return true;
}

Child::Child(const std::string& name, const std::vector<std::string>& args, const std::string& errorFile) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::string self = SelfPath();
  std::vector<std::string> argvs{self, "--vdb-child=" + name};
  argvs.insert(argvs.end(), args.begin(), args.end());
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    if (!errorFile.empty()) {
      const int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (err >= 0) dup2(err, 2);
    }
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != space.rlim_max) {
      space.rlim_cur = space.rlim_max;
      setrlimit(RLIMIT_AS, &space);
    }
    std::vector<char*> cargv;
    for (auto& a : argvs) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    execv(self.c_str(), cargv.data());
    _exit(97);
  }
  close(in[0]);
  close(out[1]);
  to_ = in[1];
  from_ = out[0];
}

Child::~Child() {
  if (!waited_) Kill();
  if (to_ >= 0) close(to_);
  if (from_ >= 0) close(from_);
}

void Child::Send(const std::string& line) {
  std::string s = line + "\n";
  const char* p = s.data();
  size_t left = s.size();
  while (left > 0) {
    ssize_t n = write(to_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

std::string Child::ReadLine(int timeoutMs) {
  for (;;) {
    auto nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    pollfd p{from_, POLLIN, 0};
    int r = poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return "";
    char buf[512];
    ssize_t n = read(from_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    pending_.append(buf, static_cast<size_t>(n));
  }
}

int Child::Wait() {
  if (!waited_) {
    if (to_ >= 0) {
      close(to_);
      to_ = -1;
    }
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
  }
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  if (WIFSIGNALED(status_)) return -WTERMSIG(status_);
  return -1;
}

void Child::Kill() {
  if (waited_) return;
  kill(pid_, SIGKILL);
  Wait();
}

int RunProgram(const std::string& Path, const std::vector<std::string>& Args,
               const std::vector<std::string>& Environment, std::string& Output) {
  Output.clear();
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argvs{Path};
  argvs.insert(argvs.end(), Args.begin(), Args.end());
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    for (const std::string& variable : Environment) {
      const std::size_t equals = variable.find('=');
      if (equals != std::string::npos) setenv(variable.substr(0, equals).c_str(), variable.c_str() + equals + 1, 1);
    }
    std::vector<char*> cargv;
    for (auto& a : argvs) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    execv(Path.c_str(), cargv.data());
    _exit(97);
  }
  close(out[1]);
  char buf[4096];
  for (;;) {
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    Output.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

std::string ChildReadLine() {
  std::string line;
  if (!std::getline(std::cin, line)) return "";
  return line;
}

void ChildWriteLine(const std::string& line) {
  std::cout << line << std::endl;
}

}  // namespace vdbtest
