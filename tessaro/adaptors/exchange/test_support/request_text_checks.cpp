/*
 * Wraps a request body in a SOAP envelope, writes it to a temporary folder and has an external
 * xmllint process parse it. The verdict is the exit status of that process. Its standard error
 * goes to a file in the same folder, which is read back as the complaint.
 */
#include "tessaro/adaptors/exchange/test_support/request_text_checks.h"

#include "tessaro/adaptors/exchange/web_request.h"
#include "testing/files/temporary_folder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char** environ;

std::string WrapInSoapEnvelope(const std::string& body) {
    // The body goes in unescaped, so its own markup errors reach the parser; prefixes other than
    // soap and t it must declare itself.
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                       "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:t=\"") +
           EwsTypesNamespace +
           "\"><soap:Header><t:RequestServerVersion Version=\"Exchange2007_SP1\"/></soap:Header><soap:Body>" + body +
           "</soap:Body></soap:Envelope>";
}

bool XmllintAcceptsRequest(const std::string& body, std::string* complaint) {
    tvn::testfiles::TemporaryFolder folder;
    const std::string request = folder.Write("request.xml", WrapInSoapEnvelope(body)).string();
    const std::string errors = folder.Narrow("errors.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const char* arguments[] = {"xmllint", "--noout", "--nonet", request.c_str(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "xmllint", &actions, nullptr, const_cast<char* const*>(arguments),
                                     environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        if (complaint)
            *complaint = "xmllint could not be started";
        return false;
    }
    // The wait comes before the file is read, since xmllint may write to it until it ends.
    int status = 0;
    waitpid(child, &status, 0);
    if (complaint) {
        std::ifstream file(errors);
        std::ostringstream text;
        text << file.rdbuf();
        *complaint = text.str();
    }
    // An end by a signal counts as a refusal too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
