/*
 * Runs the server executable as a child process and finds out the port it listens on. Start spawns
 * it with its output appended to the log file, then polls that file for the line naming the port.
 * Kill and Stop send a signal and leave it to Reap to collect the child and clear m_pid and
 * m_port. Running only looks at m_pid, so a child that died by itself counts as running until it
 * is reaped.
 */
#include "tests/support/appserver_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace lvx::test {
namespace {

using Clock = std::chrono::steady_clock;

// A sanitizer build runs many times slower: its servers get longer to start.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr auto kStartTimeout = std::chrono::seconds(60);
#else
constexpr auto kStartTimeout = std::chrono::seconds(15);
#endif

std::filesystem::path NewLogFile() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "lvx-appserver-XXXXXX.log").string();
    // The 4 is the length of ".log", which follows the XXXXXX that mkstemps replaces in place;
    // afterwards `pattern` is the real file name.
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0) {
        throw std::runtime_error("cannot create a log file for lvx-appserver");
    }
    ::close(fd);
    return pattern;
}

}  // namespace

std::string AppServerExecutable() {
    // Linux's link to the running program, so the result does not depend on the working directory.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "lvx-appserver")
        .string();
}

AppServerProcess::AppServerProcess(std::string executable, std::string dbUrl,
                                   std::vector<std::string> options)
    : m_executable(std::move(executable)),
      m_dbUrl(std::move(dbUrl)),
      m_options(std::move(options)),
      m_log(NewLogFile()) {}

AppServerProcess::~AppServerProcess() {
    Stop();
    // The error_code overload does not throw on a failed removal, which matters in a destructor.
    std::error_code ignored;
    std::filesystem::remove(m_log, ignored);
}

void AppServerProcess::Start() {
    if (Running()) {
        throw std::logic_error("lvx-appserver is running already");
    }
    // Port 0 lets the system choose a free port, so the log is the only place to learn the number.
    std::vector<std::string> args = {m_executable, "serve",    "--db",
                                     m_dbUrl,      "--listen", "127.0.0.1:0"};
    args.insert(args.end(), m_options.begin(), m_options.end());
    std::vector<char*> argv;
    // argv points into the strings of `args`, which must therefore stay unchanged until the spawn.
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    // The log still holds the port lines of earlier starts; reading from this offset keeps an old
    // port from being matched.
    const std::streamoff before = static_cast<std::streamoff>(std::filesystem::file_size(m_log));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_log.c_str(),
                                     O_WRONLY | O_APPEND | O_CREAT, 0600);
    // Comes after stdout has been opened on the log, so that stderr joins it there.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int spawned =
        ::posix_spawn(&m_pid, m_executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself. m_pid is reset so that Running does not report
    // a child that never started.
    if (spawned != 0) {
        m_pid = 0;
        throw std::runtime_error("cannot start " + m_executable);
    }

    const std::regex listening(R"(listening on 127\.0\.0\.1:(\d+))");
    const Clock::time_point deadline = Clock::now() + kStartTimeout;
    while (Clock::now() < deadline) {
        std::ifstream in(m_log);
        in.seekg(before);
        std::stringstream text;
        text << in.rdbuf();
        std::smatch match;
        const std::string output = text.str();
        if (std::regex_search(output, match, listening)) {
            m_port = std::stoi(match[1]);
            return;
        }
        // Reap has cleared m_pid by then, so Start may be called again after this exception.
        if (Reap(false) >= 0) {
            throw std::runtime_error("lvx-appserver exited at its start:\n" + output);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A silent server is ended here, or it would outlive the failed start.
    Kill();
    throw std::runtime_error("lvx-appserver did not start listening:\n" + Log());
}

void AppServerProcess::Kill() {
    if (Running()) {
        ::kill(m_pid, SIGKILL);
        // Waits for the end, so the process is gone when Kill returns.
        Reap(true);
    }
}

bool AppServerProcess::Stop() {
    if (!Running()) {
        return false;
    }
    ::kill(m_pid, SIGTERM);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        const int status = Reap(false);
        if (status >= 0) {
            // Death by SIGTERM itself gives 128 + 15 = 143 and so counts as false.
            return status == 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Kill();
    return false;
}

// The exit code once the process has ended (128 + signal when killed), else -1.
int AppServerProcess::Reap(bool wait) {
    int status = 0;
    const pid_t done = ::waitpid(m_pid, &status, wait ? 0 : WNOHANG);
    // With WNOHANG, waitpid gives 0 while the child still runs; m_pid and m_port then stay as they
    // are.
    if (done != m_pid) {
        return -1;
    }
    // The system may reuse the number once the child is collected, so it must not be signalled
    // again.
    m_pid = 0;
    m_port = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string AppServerProcess::Log() const {
    std::ifstream in(m_log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace lvx::test
