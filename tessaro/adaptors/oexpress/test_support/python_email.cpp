/*
 * Starts a Python child process, drains its standard output through a pipe and returns the text.
 * ViewWithPython only puts the script's path ahead of the file paths; RunPython does the process
 * work and ignores the child's exit status.
 */
#include "tessaro/adaptors/oexpress/test_support/python_email.h"

#include "testing/files/source_path.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tvn::oetest {

std::string RunPython(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{"/usr/bin/python3"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    // posix_spawn finds the end of the vector by this null pointer. The other pointers lead into
    // words, which must not change before the spawn.
    argv.push_back(nullptr);
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    std::string out;
    char buffer[65536];
    // The read returns 0 only when no write end is open, hence the parent closed its own copy
    // beforehand.
    for (ssize_t read; spawned == 0 && (read = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(read));
    ::close(pipeEnds[0]);
    // Reaped after draining, since a child blocked on a full pipe would not exit.
    if (spawned == 0)
        ::waitpid(child, nullptr, 0);
    return out;
}

std::string ViewWithPython(const std::vector<std::filesystem::path>& files) {
    std::vector<std::string> arguments{
        tvn::testfiles::SourcePath("tessaro/adaptors/oexpress/testdata/oe_view.py").string()};
    for (const auto& file : files)
        arguments.push_back(file.string());
    return RunPython(arguments);
}

} // namespace tvn::oetest
