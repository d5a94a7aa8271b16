// The Control API of the real program, driven by a python3 client that uses
// only the standard library, and the OSC door by a plain datagram; then the
// README's examples of both, as written.
#include "tests/core/temp_folder.h"
#include "tests/program/program_run.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace vireon::testing {
namespace {

namespace fs = std::filesystem;
// Written to the settings, handed to both clients and finally searched for in the log.
constexpr const char* kToken = "00112233445566778899aabbccddeeff";

// A loopback port that was free a moment ago.
int free_port(int type) {
    const int handle = ::socket(AF_INET, type, 0);
    // The zeroed address leaves the port at 0, which makes the system choose one; getsockname then
    // reads it back. The type decides between TCP and UDP, whose ports are separate.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t size = sizeof(address);
    ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(handle);
    return ntohs(address.sin_port);
}

// Returns standard output only, so callers add 2>&1 to see errors too. status is the wait status
// from pclose, 0 only for a clean exit, or -1 when the pipe could not be opened.
std::string run_command(const std::string& command, int& status) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[512];
    while (pipe != nullptr && std::fgets(buffer, sizeof(buffer), pipe) != nullptr) output += buffer;
    status = pipe != nullptr ? ::pclose(pipe) : -1;
    return output;
}

TEST(ApiEndToEnd, PythonClientRendersASongThroughTheRunningProgram) {
    core::testing::TempFolder folder;
    const fs::path data = folder.path() / "data";
    fs::create_directories(data);
    const int port = free_port(SOCK_STREAM);
    const int oscPort = free_port(SOCK_DGRAM);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the program starts and reads it.
    std::ofstream(data / "settings.json")
        << R"({"format_version": 1, "values": {"audio.engine": "quiet", "api.enabled": true, )"
        << R"("api.osc.enabled": true, )"
        << R"("api.port": )" << port << R"(, "api.osc.port": )" << oscPort << R"(, "api.token": ")"
        << kToken << R"("}})"
        << "\n";

    ProgramRun program(folder.path(), {"--data-dir", data.string(), "--quit-after-ms", "240000"});
    ASSERT_TRUE(program.started());
    int status = 0;
    const std::string output = run_command("python3 " SOURCE_DIR "/tests/program/api_client.py " +
                                               std::to_string(port) + " " + kToken + " 2>&1",
                                           status);
    ASSERT_EQ(status, 0) << output << program.err();
    // The client prints the path of the rendered file on its first line.
    const fs::path wav = output.substr(0, output.find('\n'));
    ASSERT_TRUE(fs::exists(wav)) << output;
    EXPECT_EQ(wav.parent_path(), data / "exports");
    std::ifstream file(wav, std::ios::binary);
    char head[12] = {};
    file.read(head, sizeof(head));
    // A WAV file has "RIFF" in bytes 0 to 3 and "WAVE" in bytes 8 to 11; the four between hold a
    // size and are not checked.
    EXPECT_EQ(std::string(head, 4), "RIFF");
    EXPECT_EQ(std::string(head + 8, 4), "WAVE");
    // 44 bytes is the usual header of a plain PCM file, so anything above it means there is
    // content after the header.
    EXPECT_GT(fs::file_size(wav), 44u);

    // Every example of the README's section, in the same run.
    const std::string readme = run_command(
        "python3 " SOURCE_DIR "/tests/program/readme_examples.py " SOURCE_DIR "/README.md " +
            std::to_string(port) + " " + std::to_string(oscPort) + " " + kToken + " 2>&1",
        status);
    EXPECT_EQ(status, 0) << readme << program.err();

    // The signal must lead to an orderly exit with code 0. The log is read only after that, since
    // its closing line is written on the way out.
    program.signal(SIGTERM);
    ASSERT_TRUE(program.wait(60000));
    EXPECT_EQ(program.code(), 0) << program.err();
    const std::string log = read_text(data / "logs" / "vireon.log");
    EXPECT_NE(log.find("the Control API is listening on 127.0.0.1:" + std::to_string(port)),
              std::string::npos);
    EXPECT_NE(
        log.find("the OSC door is listening on 127.0.0.1:" + std::to_string(oscPort) + " (UDP)"),
        std::string::npos);
    EXPECT_NE(log.find("the Control API is closed"), std::string::npos);
    // The token must not appear in the log.
    EXPECT_EQ(log.find(kToken), std::string::npos);
}

} // namespace
} // namespace vireon::testing
