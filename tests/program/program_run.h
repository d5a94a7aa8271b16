#pragma once

// Runs the program (the build's own, or the one VIREON_PROGRAM names) as a
// child process, headless, with its output kept in files.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vireon::testing {

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The limits of these tests only catch a program that hangs: a start under the
// sanitizers on a loaded machine takes many times what it takes on an idle
// one, so every wait and every self-quit limit is stretched by this factor.
// A run that ends sooner ends the wait at once.
inline constexpr int kLoadAllowance = 6;

inline int patient(int timeoutMs) { return timeoutMs * kLoadAllowance; }

class ProgramRun {
public:
    // Starts the program with `args`; `extraEnv` entries are "NAME=value".
    ProgramRun(const std::filesystem::path& folder, std::vector<std::string> args,
               std::vector<std::string> extraEnv = {})
        : out_(folder / "stdout.txt"), err_(folder / "stderr.txt") {
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] != "--quit-after-ms") continue;
            const int limit = std::atoi(args[i + 1].c_str());
            if (limit >= 10000) args[i + 1] = std::to_string(patient(limit));
        }
        const char* program = std::getenv("VIREON_PROGRAM");
        std::vector<std::string> argv{program != nullptr ? program : VIREON_PROGRAM_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env;
        // An entry of extraEnv takes the place of the inherited one.
        const auto overridden = [&extraEnv](const std::string& entry) {
            const std::string name = entry.substr(0, entry.find('=') + 1);
            for (const std::string& e : extraEnv)
                if (e.compare(0, name.size(), name) == 0) return true;
            return false;
        };
        for (char** e = environ; *e != nullptr; ++e)
            if (!overridden(*e)) env.emplace_back(*e);
        env.emplace_back("QT_QPA_PLATFORM=offscreen");
        for (std::string& e : extraEnv) env.push_back(std::move(e));

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> cargv, cenv;
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        for (std::string& e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        if (::posix_spawn(&pid_, cargv[0], &actions, nullptr, cargv.data(), cenv.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~ProgramRun() {
        if (pid_ > 0 && !done_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void signal(int number) const { ::kill(pid_, number); }

    // Waits for the end; false when it did not end in time (then it is killed).
    bool wait(int timeoutMs = 60000) {
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(patient(timeoutMs));
        while (!done_) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                done_ = true;
                exited_ = WIFEXITED(status);
                code_ = exited_ ? WEXITSTATUS(status) : -1;
                signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
                break;
            }
            if (std::chrono::steady_clock::now() > end) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                done_ = true;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Polls `ready` until it holds or the time is up.
    static bool until(const std::function<bool()>& ready, int timeoutMs = 60000) {
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(patient(timeoutMs));
        while (!ready()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    bool exited() const { return exited_; }
    int code() const { return code_; }
    int endSignal() const { return signal_; }
    std::string out() const { return read_text(out_); }
    std::string err() const { return read_text(err_); }

private:
    std::filesystem::path out_;
    std::filesystem::path err_;
    pid_t pid_ = -1;
    bool done_ = false;
    bool exited_ = false;
    int code_ = -1;
    int signal_ = 0;
};

} // namespace vireon::testing
