#pragma once

// The POP3 server the clients meet in the field (dovecot), run by a test in the
// foreground with a configuration of its own in a temporary folder: a Maildir for the
// user "alice" (password "right password"), POP3 with STLS and POP3 over TLS on
// 127.0.0.1 and 127.0.0.2.

#include "tessaro/internet/test_ports.h"
#include "testing/files/temporary_folder.h"

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>

extern char** environ;

namespace tvn::mailtest {

// The users the server runs as: the current one, or the package's own users
// when the tests run as root (the server refuses root for its logins and for
// mail access).
struct ServerUsers {
    std::string login, internal, internalGroup, mail, mailGroup;
    uid_t mailUid;
    gid_t mailGid;
};

inline ServerUsers UsersForServer() {
    if (::geteuid() != 0) {
        const passwd* self = getpwuid(::geteuid());
        const group* own = getgrgid(::getegid());
        return {self->pw_name, self->pw_name, own->gr_name, self->pw_name,
                own->gr_name,  self->pw_uid,  own->gr_gid};
    }
    const passwd* nobody = getpwnam("nobody");
    const group* nogroup = getgrgid(nobody->pw_gid);
    return {"dovenull",       "dovecot",      "dovecot",     "nobody",
            nogroup->gr_name, nobody->pw_uid, nobody->pw_gid};
}

// The POP3 server the client meets in the field, in the foreground with a
// configuration of its own in the temporary folder: a Maildir for the user
// "alice", POP3 with STLS and POP3 over TLS on 127.0.0.1 and 127.0.0.2.
class Dovecot {
public:
    Dovecot(const std::filesystem::path& folder, const std::filesystem::path& identity) : folder_(folder) {
        std::tie(plainPort, tlsPort) = TwoFreePorts();
        const ServerUsers users = UsersForServer();
        mailUid_ = users.mailUid;
        mailGid_ = users.mailGid;
        // The mail user walks down to the mailbox from the test's own folder.
        std::filesystem::create_directories(folder);
        for (const std::filesystem::path& walked : {folder.parent_path(), folder})
            std::filesystem::permissions(walked, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                        std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                        std::filesystem::perms::others_exec);
        for (const char* below : {"run", "state", "mail/alice/Maildir/new",
                                  "mail/alice/Maildir/cur", "mail/alice/Maildir/tmp"})
            std::filesystem::create_directories(folder / below);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "mail"))
            Own(entry.path());
        Own(folder / "mail");
        tvn::testfiles::WriteWholeFile(folder / "users", "alice:{PLAIN}right password\n");
        const std::string root = folder.string();
        const std::string listen = "    address = 127.0.0.1, 127.0.0.2\n";
        tvn::testfiles::WriteWholeFile(folder / "dovecot.conf",
                       "protocols = pop3\n"
                       "listen = 127.0.0.1\n"
                       "base_dir = " +
                           root +
                           "/run\n"
                           "state_dir = " +
                           root +
                           "/state\n"
                           "log_path = " +
                           root +
                           "/dovecot.log\n"
                           "info_log_path = " +
                           root +
                           "/dovecot.log\n"
                           "default_login_user = " +
                           users.login +
                           "\n"
                           "default_internal_user = " +
                           users.internal +
                           "\n"
                           "default_internal_group = " +
                           users.internalGroup +
                           "\n"
                           "ssl = yes\n"
                           "ssl_cert = <" +
                           identity.string() +
                           "\n"
                           "ssl_key = <" +
                           identity.string() +
                           "\n"
                           "disable_plaintext_auth = no\n"
                           "auth_failure_delay = 0\n"
                           "auth_mechanisms = plain\n"
                           "mail_location = maildir:" +
                           root +
                           "/mail/%u/Maildir\n"
                           "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " +
                           root +
                           "/users\n}\n"
                           "userdb {\n  driver = static\n  args = uid=" +
                           users.mail + " gid=" + users.mailGroup + " home=" + root +
                           "/mail/%u\n}\n"
                           "service pop3-login {\n  chroot =\n"
                           "  inet_listener pop3 {\n" +
                           listen + "    port = " + std::to_string(plainPort) +
                           "\n  }\n"
                           "  inet_listener pop3s {\n" +
                           listen + "    port = " + std::to_string(tlsPort) +
                           "\n    ssl = yes\n  }\n}\n"
                           "service anvil {\n  chroot =\n}\n");
        Start();
    }

    ~Dovecot() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

    // A message in the mailbox, in the order of the calls.
    void Deliver(const std::string& message) {
        const std::filesystem::path file = folder_ / "mail/alice/Maildir/new" /
                              (std::to_string(1000 + delivered_++) + ".test.localhost");
        tvn::testfiles::WriteWholeFile(file, message);
        Own(file);
    }

    // The names of the messages still in the mailbox (new and seen ones).
    std::set<std::string> MessagesLeft() const {
        std::set<std::string> names;
        for (const char* below : {"mail/alice/Maildir/new", "mail/alice/Maildir/cur"})
            for (const auto& entry : std::filesystem::directory_iterator(folder_ / below))
                names.insert(entry.path().filename().string().substr(0, entry.path().filename().string().find(':')));
        return names;
    }

    std::string Log() const { return tvn::testfiles::ReadWholeFile(folder_ / "dovecot.log"); }

    std::uint16_t plainPort = 0;
    std::uint16_t tlsPort = 0;

private:
    void Own(const std::filesystem::path& path) const {
        if (::chown(path.c_str(), mailUid_, mailGid_) != 0)
            throw std::runtime_error("cannot hand the mailbox to its user");
    }

    void Start() {
        // A free port can be taken by another test between its choice and the server's
        // listen: the server then starts again on other ports.
        for (int start = 0; start < 5; ++start) {
            if (StartOnce())
                return;
            if (Log().find("Address already in use") == std::string::npos)
                break;
            MoveToFreshPorts();
        }
        throw std::runtime_error("dovecot did not come up: " + Log());
    }

    bool StartOnce() {
        const std::string configuration = (folder_ / "dovecot.conf").string();
        const char* arguments[] = {"dovecot", "-F", "-c", configuration.c_str(), nullptr};
        if (posix_spawnp(&pid_, "dovecot", nullptr, nullptr, const_cast<char**>(arguments),
                         environ) != 0)
            throw std::runtime_error("cannot start dovecot");
        // Bounded: the listeners come up within moments or the server failed.
        for (int attempt = 0; attempt < 500; ++attempt) {
            if (Accepts("127.0.0.1", plainPort) && Accepts("127.0.0.1", tlsPort))
                return true;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            ::poll(nullptr, 0, 20);
        }
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return false;
    }

    void MoveToFreshPorts() {
        const std::filesystem::path file = folder_ / "dovecot.conf";
        std::string text = tvn::testfiles::ReadWholeFile(file);
        const auto replace = [&text](std::uint16_t from, std::uint16_t to) {
            const std::string old = "    port = " + std::to_string(from) + "\n";
            const std::size_t at = text.find(old);
            if (at != std::string::npos)
                text.replace(at, old.size(), "    port = " + std::to_string(to) + "\n");
        };
        const auto [plain, tls] = TwoFreePorts();
        replace(plainPort, plain);
        replace(tlsPort, tls);
        plainPort = plain;
        tlsPort = tls;
        tvn::testfiles::WriteWholeFile(file, text);
        tvn::testfiles::WriteWholeFile(folder_ / "dovecot.log", "");
    }

    std::filesystem::path folder_;
    uid_t mailUid_ = 0;
    gid_t mailGid_ = 0;
    int delivered_ = 0;
    pid_t pid_ = -1;
};

} // namespace tvn::mailtest
