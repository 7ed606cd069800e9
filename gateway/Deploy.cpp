/*
 * Installs a service from the command line: it checks the service name and the target folder,
 * refuses when DIR/SERVICE.cgi or DIR/SERVICE.ini is already there, copies the example settings
 * file to the .ini, then links the .cgi to the ogc-cgi program beside the running executable. The
 * settings copy is made first and removed again if the link cannot be made, so a refused run
 * leaves neither file behind. Failures are reported on standard error and success on standard
 * output.
 */
#include "gateway/Deploy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Writes the whole text, retrying after EINTR and partial writes; any other failure or a zero-byte
// write ends it silently.
void Say(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

// The running program's path is read through /proc/self/exe and cut at its last slash, so
// "/usr/lib/ogc-cgi/ogc-cgi" gives "/usr/lib/ogc-cgi"; when the link cannot be read, "." is used.
std::string ProgramFolder() {
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return ".";
    const std::string program(self, static_cast<std::size_t>(length));
    return program.substr(0, program.rfind('/'));
}

// lstat does not follow links, so a dangling symlink still counts as existing and is never
// replaced.
bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// stat follows links, so a symlink to a folder is accepted as the target folder.
bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A file name, nothing that could reach another folder: the name picks the service
// (wms, wfs, wmts, tile...) and its settings file.
bool IsServiceName(const std::string& name) {
    // A leading dot rules out ".", ".." and hidden names, and with no "/" allowed the .cgi and
    // .ini stay inside DIR.
    if (name.empty() || name.front() == '.' || name.size() > 64) return false;
    for (const char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                             c == '_' || c == '.';
        if (!allowed) return false;
    }
    return true;
}

// Installed: <prefix>/lib/ogc-cgi/ogc-cgi and <prefix>/share/ogc-cgi/wms.ini.example;
// in a build folder the example lies beside the program.
std::string ExampleSettings(const std::string& programFolder) {
    const std::string beside = programFolder + "/wms.ini.example";
    if (Exists(beside)) return beside;
    const std::string installed = programFolder + "/../../share/ogc-cgi/wms.ini.example";
    char resolved[PATH_MAX];
    // When the installed path cannot be resolved it is returned as written, so the copy failure
    // names it.
    return ::realpath(installed.c_str(), resolved) ? std::string(resolved) : installed;
}

bool CopyFile(const std::string& from, const std::string& to, std::string& failure) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        failure = from + ": " + std::strerror(errno);
        return false;
    }
    // O_EXCL: a settings file that appeared meanwhile is never overwritten. 0640: it
    // may come to hold the map server's password.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
    if (out < 0) {
        failure = to + ": " + std::strerror(errno);
        ::close(in);
        return false;
    }
    bool copied = true;
    char block[8192];
    for (;;) {
        const ssize_t got = ::read(in, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        // A read of zero is the end of the source and a success; a negative read other than EINTR
        // fails the copy.
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t written = ::write(out, block + done, static_cast<std::size_t>(got - done));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                copied = false;
                break;
            }
            done += written;
        }
        if (!copied) break;
    }
    if (!copied) failure = to + ": " + std::strerror(errno);
    ::close(in);
    // A write error can surface only at close, so closing the destination is checked too; any
    // failed copy removes the partial file.
    if (::close(out) != 0 && copied) {
        failure = to + ": " + std::strerror(errno);
        copied = false;
    }
    if (!copied) ::unlink(to.c_str());
    return copied;
}

}  // namespace

int DeployService(int count, char** arguments) {
    if (count != 2) {
        Say(2, "usage: ogc-cgi deploy SERVICE DIR   (e.g. ogc-cgi deploy wms /usr/lib/cgi-bin)\n");
        return 2;
    }
    const std::string service = arguments[0];
    std::string folder = arguments[1];
    // Trailing slashes are dropped so names join with one slash; "/" alone is kept.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (!IsServiceName(service)) {
        Say(2, "deploy: \"" + service + "\" is no service name: use letters, digits, '-', '_' or '.' (e.g. wms)\n");
        return 2;
    }
    if (!IsFolder(folder)) {
        Say(2, "deploy: " + folder + " is no folder\n");
        return 1;
    }

    const std::string programFolder = ProgramFolder();
    const std::string front = programFolder + "/ogc-cgi";
    const std::string link = folder + "/" + service + ".cgi";
    const std::string settings = folder + "/" + service + ".ini";
    const std::string example = ExampleSettings(programFolder);
    // Both paths are checked before anything is made, so a refusal here changes nothing.
    for (const std::string& made : {link, settings}) {
        if (Exists(made)) {
            Say(2, "deploy: " + made + " exists already; nothing changed\n");
            return 1;
        }
    }
    std::string failure;
    if (!CopyFile(example, settings, failure)) {
        Say(2, "deploy: " + failure + "; nothing changed\n");
        return 1;
    }
    // If the link fails, the settings file just copied is removed; errno is saved first because
    // unlink may change it.
    if (::symlink(front.c_str(), link.c_str()) != 0) {
        const int error = errno;
        ::unlink(settings.c_str());
        Say(2, "deploy: " + link + ": " + std::strerror(error) + "; nothing changed\n");
        return 1;
    }
    Say(1, "made " + link + " -> " + front + "\n" + "made " + settings + " from " + example + "\n" +
               "next: set ZEP_SERVER_ADDRESS in " + settings +
               " to your Tessarant server, make the file readable\n"
               "by the web server's user (and no one else, if it holds a password), and enable the recipe for\n"
               "your web server (see /usr/share/doc/ogc-cgi/examples).\n");
    return 0;
}
