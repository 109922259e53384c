// vornix-devsim refuses what it cannot serve faithfully: a revision with control characters
// (it would cut the frame it is answered in) and a state file that exists but is malformed.
// Each is exit 2 with one message, before any device link is made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "common/TestSupport.h"

extern char** environ;

namespace vornix::test {
namespace {

struct Run {
    int status = -1;
    std::string err;
};

// Runs the stand-in with `args`; its stderr goes to a file that is read afterwards.
Run runDevsim(const std::vector<std::string>& args, const std::filesystem::path& errFile) {
    std::vector<std::string> strings = {VORNIX_DEVSIM_PATH};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    Run run;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(errFile);
    run.err.assign(std::istreambuf_iterator<char>(in), {});
    return run;
}

TEST(DevsimOptions, ControlCharactersInTheRevisionAndMalformedStateFilesAreRefused) {
    const TempDir dir;
    const auto ports = dir.path() / "ports";
    const auto state = dir.path() / "state.json";
    std::filesystem::create_directory(dir.path() / "a-folder");
    const struct {
        std::vector<std::string> args;
        std::string stateText;  // written to state.json first, unless empty
    } cases[] = {
        {{"--revision", "1.2\x1b]0;x\x07"}, ""},
        {{"--revision", "1.2\r\nb,9.9"}, ""},
        {{"--revision", "1.2\x7f"}, ""},
        {{"--state", state.string()}, "{"},
        {{"--state", state.string()}, "[1, 2]"},
        {{"--state", state.string()}, R"({"motorSpeed": -1})"},
        {{"--state", state.string()}, R"({"motorSpeed": 70000})"},
        {{"--state", state.string()}, R"({"motorSpeed": 1.5})"},
        {{"--state", state.string()}, R"({"motorSpeed": "80"})"},
        {{"--state", state.string()}, R"({"speed": 80})"},
        {{"--state", (dir.path() / "a-folder").string()}, ""},
    };
    for (const auto& c : cases) {
        if (!c.stateText.empty()) std::ofstream(state, std::ios::trunc) << c.stateText;
        std::vector<std::string> args = {"--dir", ports.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = runDevsim(args, dir.path() / "err.txt");
        const std::string shown = c.args.back() + " " + c.stateText;
        EXPECT_EQ(run.status, 2) << shown << ": " << run.err;
        EXPECT_EQ(run.err.rfind("vornix-devsim: ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
        EXPECT_TRUE(!std::filesystem::exists(ports) || std::filesystem::is_empty(ports)) << shown;
    }
}

}  // namespace
}  // namespace vornix::test
