// SPDX-License-Identifier: Apache-2.0
// korvane-pack repo: a signed apt and dnf repository in one folder, made
// with the distributions' own tools.
//
//   DIR/deb/pool/main/<package>/*.deb     every version ever added
//   DIR/deb/dists/stable/                 Release, InRelease, Release.gpg,
//                                         main/binary-{amd64,arm64}/Packages{,.gz,.xz}, by-hash
//   DIR/rpm/packages/*.rpm                every version, each signed
//   DIR/rpm/repodata/                     createrepo_c's, repomd.xml.asc
//   DIR/key.asc, DIR/<name>.sources, DIR/<name>.repo
//
// A package file once published never changes: the same version with other
// content is refused, so a client halfway through an update never meets a
// checksum that moved. Times come from the packages, and signatures are only
// made again when what they sign changed, so a second run gives the same bytes.
#include "pack/repo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <sstream>

#include "pack/tools.h"
#include "shared/messages.h"

namespace pack {

namespace {

bool plainText(const std::string& s, const char* alsoRefused) {
    for (unsigned char c : s)
        if (c <= 0x20 || c == 0x7f || strchr(alsoRefused, c)) return false;
    return true;
}

std::string trimmedUrl(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

}  // namespace

void checkUpdateSource(const std::string& url, const std::string& keyFile) {
    bool scheme = url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
    std::string host = url.substr(url.find("//") + 2);
    // Written into apt's and dnf's files as it is: nothing there may end a value.
    if (!scheme || host.empty() || host[0] == '/' || url.size() > 2000 || !plainText(url, "\"'\\`#;<>{}|^"))
        throw Failure{format(packBadUpdateRepoMsg, url.c_str())};
    struct stat st;
    if (stat(keyFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw Failure{format(packUnreadableMsg, keyFile.c_str(), "no such file")};
    if (st.st_size > 1 << 20) throw Failure{format(packBadUpdateKeyMsg, keyFile.c_str())};
    std::string key = readFile(keyFile);
    unsigned char first = key.empty() ? 0 : static_cast<unsigned char>(key[0]);
    // OpenPGP packet tags 5 (secret key) in the old and the new format.
    bool binarySecret = (first & 0xfc) == 0x94 || first == 0xc5;
    if (binarySecret || key.find("PRIVATE KEY BLOCK") != std::string::npos)
        throw Failure{format(packSecretKeyMsg, keyFile.c_str())};
    size_t begin = key.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos || key.compare(begin, 36, "-----BEGIN PGP PUBLIC KEY BLOCK-----") != 0 ||
        key.find("-----END PGP PUBLIC KEY BLOCK-----") == std::string::npos)
        throw Failure{format(packBadUpdateKeyMsg, keyFile.c_str())};
}

std::string aptSources(const std::string& url, const std::string& keyring) {
    return std::string("Types: deb\nURIs: ") + trimmedUrl(url) + "/deb\nSuites: " + kRepoSuite +
           "\nComponents: " + kRepoComponent + "\nSigned-By: " + keyring + "\n";
}

std::string dnfRepo(const std::string& id, const std::string& name, const std::string& url, const std::string& gpgKey) {
    // Both the packages and the metadata are signed, and both are checked.
    return "[" + id + "]\nname=" + name + "\nbaseurl=" + trimmedUrl(url) +
           "/rpm\nenabled=1\ngpgcheck=1\nrepo_gpgcheck=1\ngpgkey=" + gpgKey + "\n";
}

void addUpdateSource(const std::string& root, const std::string& package, const std::string& name, const std::string& url,
                     const std::string& keyFile, bool rpm) {
    std::string key = readFile(keyFile);
    if (rpm) {
        std::string keyPath = "/etc/pki/rpm-gpg/RPM-GPG-KEY-" + package;
        std::string repoPath = "/etc/yum.repos.d/" + package + ".repo";
        makeDirs(root + "/etc/pki/rpm-gpg");
        makeDirs(root + "/etc/yum.repos.d");
        writeFile(root + keyPath, key);
        writeFile(root + repoPath, dnfRepo(package, name + " updates", url, "file://" + keyPath));
        return;
    }
    // The key only for this source (Signed-By), not trusted for any other.
    std::string keyring = "/usr/share/keyrings/" + package + "-archive-keyring.asc";
    std::string sources = "/etc/apt/sources.list.d/" + package + ".sources";
    makeDirs(root + "/usr/share/keyrings");
    makeDirs(root + "/etc/apt/sources.list.d");
    writeFile(root + keyring, key);
    writeFile(root + sources, aptSources(url, keyring));
}

namespace {

struct RepoOptions {
    std::string dest, signKey, url, name;
    std::vector<std::string> packages;
    bool help = false;
};

RepoOptions parseRepoOptions(int argc, char** argv) {
    RepoOptions o;
    const std::map<std::string, std::string RepoOptions::*> values = {
        {"--dest", &RepoOptions::dest}, {"--sign-key", &RepoOptions::signKey},
        {"--url", &RepoOptions::url},   {"--name", &RepoOptions::name}};
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (onlyFiles || arg.empty() || arg[0] != '-') {
            o.packages.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyFiles = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            continue;
        }
        std::string value;
        bool inlineValue = arg.find('=') != std::string::npos;
        if (inlineValue) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
        }
        auto row = values.find(arg);
        if (row == values.end()) throw Failure{format(packUnknownOptionMsg, argv[i])};
        if (!inlineValue) {
            if (++i >= argc) throw Failure{format(packMissingValueMsg, arg.c_str())};
            value = argv[i];
        }
        o.*(row->second) = value;
    }
    return o;
}

// A key id, fingerprint or address: given to gpg and rpmsign as one word.
bool validKeyId(const std::string& id) {
    if (id.empty() || id[0] == '-' || id.size() > 256) return false;
    for (unsigned char c : id)
        if (!(isalnum(c) || c == '@' || c == '.' || c == '_' || c == '+' || c == '-')) return false;
    return true;
}

std::string need(const char* tool, const char* package) {
    auto path = findOnPath(tool);
    if (!path) throw Failure{format(packRepoNoToolMsg, tool, package)};
    return *path;
}

// Runs argv with its standard output into file; the error output is the failure's text.
void runToFile(const std::vector<std::string>& argv, const std::string& file, const std::string& cwd) {
    int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) throw Failure{format(packWriteMsg, file.c_str(), strerror(errno))};
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        close(out);
        throw Failure{format(packWriteMsg, file.c_str(), strerror(errno))};
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out, 1);
        dup2(fds[1], 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        execv(args[0], args.data());
        _exit(127);
    }
    close(out);
    close(fds[1]);
    std::string err;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
        if (n > 0) err.append(buf, static_cast<size_t>(n));
        else if (errno != EINTR) break;
    }
    close(fds[0]);
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw Failure{format(packToolFailedMsg, baseName(argv[0]).c_str(), err.c_str())};
}

// Field: value lines, as dpkg-deb -f and our rpm query print them.
std::map<std::string, std::string> fields(const std::string& text) {
    std::map<std::string, std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        auto colon = line.find(": ");
        if (colon != std::string::npos) out[line.substr(0, colon)] = line.substr(colon + 2);
        at = end + 1;
    }
    return out;
}

// A name part of a file name: what the package's own fields may hold.
bool fileWord(const std::string& s) {
    if (s.empty() || s[0] == '.' || s.size() > 200) return false;
    for (unsigned char c : s)
        if (!(isalnum(c) || c == '.' || c == '_' || c == '+' || c == '~' || c == '-' || c == ':')) return false;
    return true;
}

int64_t mtimeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : 0;
}

void setMtime(const std::string& path, int64_t t) {
    struct timespec times[2] = {{static_cast<time_t>(t), 0}, {static_cast<time_t>(t), 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

int64_t newestIn(const std::string& dir) {
    int64_t newest = 0;
    if (!isDir(dir)) return 0;
    for (const auto& rel : listTree(dir))
        if (rel.back() != '/') newest = std::max(newest, mtimeOf(dir + "/" + rel));
    return newest;
}

struct Publish {
    std::string gpg, key, dest;
};

void sign(const Publish& p, const std::vector<std::string>& how, const std::string& out, const std::string& in) {
    std::vector<std::string> argv{p.gpg, "--batch", "--yes", "--quiet", "--local-user", p.key, "--digest-algo", "SHA512"};
    argv.insert(argv.end(), how.begin(), how.end());
    argv.insert(argv.end(), {"--output", out, in});
    runChecked(argv);
}

// Copies a package in under its canonical name, or finds it there already.
// same(existing) says whether the one there is this package.
bool addFile(const std::string& from, const std::string& to, const std::function<bool(const std::string&)>& same,
             const std::function<void(const std::string&)>& prepare) {
    if (exists(to)) {
        if (same(to)) return false;
        throw Failure{format(packRepoChangedMsg, from.c_str(), to.c_str())};
    }
    makeDirs(dirName(to));
    std::string part = dirName(to) + "/." + baseName(to) + ".part";
    struct Part {
        std::string path;
        ~Part() { unlink(path.c_str()); }
    } held{part};
    copyFile(from, part);
    if (prepare) prepare(part);
    setMtime(part, mtimeOf(from));
    if (rename(part.c_str(), to.c_str()) != 0) throw Failure{format(packWriteMsg, to.c_str(), strerror(errno))};
    return true;
}

std::string releaseDate(int64_t epoch) {
    time_t t = static_cast<time_t>(epoch);
    struct tm utc;
    gmtime_r(&t, &utc);
    return format("%s, %02d %s %04d %02d:%02d:%02d UTC", englishDays[utc.tm_wday], utc.tm_mday, englishMonths[utc.tm_mon],
                  utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

}  // namespace

int64_t releaseDateOf(const std::string& release) {
    std::istringstream in(release);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Date: ", 0) != 0) continue;
        struct tm utc = {};
        const char* end = strptime(line.c_str() + 6, "%a, %d %b %Y %H:%M:%S UTC", &utc);
        if (!end || *end != '\0') return -1;
        return static_cast<int64_t>(timegm(&utc));
    }
    return -1;
}

namespace {

void writeIfChanged(const std::string& path, const std::string& text) {
    if (isFile(path) && readFile(path) == text) return;
    writeFile(path, text);
}

void buildApt(const Publish& p, const std::string& work) {
    std::string deb = p.dest + "/deb";
    std::string dists = deb + "/dists/" + kRepoSuite;
    for (const char* arch : {"amd64", "arm64"}) makeDirs(dists + "/" + kRepoComponent + "/binary-" + arch);
    std::string config = work + "/apt-ftparchive.conf";
    // Relative to deb/, but for the package cache: it lives in this run's
    // own folder, whose name must not end the quoted value.
    if (work.find_first_of("\"\n") != std::string::npos)
        throw Failure{format(packWriteMsg, config.c_str(), "the folder's name holds a quote or a line break")};
    // By default the cache is /packages-<arch>.db, shared by every run on the machine, and a stale
    // entry there lists another build's control fields under a pool name.
    writeFile(config, std::string("Dir { ArchiveDir \".\"; CacheDir \"") + work + "\"; };\n"
                                  "Default { Packages::Compress \". gzip xz\"; Contents::Compress \"\"; };\n"
                                  "TreeDefault { Contents \" \"; };\n"
                                  "Tree \"dists/" + kRepoSuite + "\" { Sections \"" + kRepoComponent +
                                  "\"; Architectures \"amd64 arm64\"; Directory \"pool/$(SECTION)\"; };\n");
    std::string ftparchive = need("apt-ftparchive", "apt-utils");
    runChecked({ftparchive, "-q", "generate", config}, deb);
    // apt-ftparchive would list the Release of the last run in the new one:
    // the last run's files wait aside, and come back unless replaced.
    struct Aside {
        std::vector<std::pair<std::string, std::string>> moved;  // where it was, where it waits
        ~Aside() {
            for (const auto& [from, to] : moved) rename(to.c_str(), from.c_str());
        }
    } aside;
    for (const char* f : {"Release", "InRelease", "Release.gpg"}) {
        std::string from = dists + "/" + f, to = work + "/old-" + f;
        if (isFile(from) && rename(from.c_str(), to.c_str()) == 0) aside.moved.emplace_back(from, to);
    }
    std::string release = work + "/Release";
    auto makeRelease = [&](int64_t date) {
        runToFile({ftparchive, "-o", "APT::FTPArchive::DoByHash=true",
                   "-o", "APT::FTPArchive::Release::Origin=korvane-pack",
                   "-o", std::string("APT::FTPArchive::Release::Suite=") + kRepoSuite,
                   "-o", std::string("APT::FTPArchive::Release::Codename=") + kRepoSuite,
                   "-o", "APT::FTPArchive::Release::Architectures=amd64 arm64",
                   "-o", std::string("APT::FTPArchive::Release::Components=") + kRepoComponent,
                   "-o", "APT::FTPArchive::Release::Date=" + releaseDate(date),
                   "release", "dists/" + std::string(kRepoSuite)},
                  release, deb);
        return readFile(release);
    };
    std::string previous = aside.moved.size() == 3 ? readFile(aside.moved[0].second) : std::string();
    std::string text = makeRelease(newestIn(deb + "/pool"));
    if (!previous.empty() && previous == text) return;
    // apt keeps the Release it has when the new one is not newer, and
    // packages built with SOURCE_DATE_EPOCH all carry the same time: a
    // changed repository is dated after the one it replaces.
    int64_t before = releaseDateOf(previous);
    if (before >= 0 && releaseDateOf(text) <= before) text = makeRelease(before + 1);
    for (const auto& [from, to] : aside.moved) unlink(to.c_str());
    aside.moved.clear();
    writeFile(dists + "/Release", text);
    sign(p, {"--clearsign"}, dists + "/InRelease", dists + "/Release");
    sign(p, {"--armor", "--detach-sign"}, dists + "/Release.gpg", dists + "/Release");
}

void buildDnf(const Publish& p, const std::string& work) {
    std::string rpm = p.dest + "/rpm";
    std::string repodata = rpm + "/repodata";
    // createrepo_c replaces repodata/ whole: a signature still right is kept aside.
    std::string oldMeta, oldSignature;
    if (isFile(repodata + "/repomd.xml") && isFile(repodata + "/repomd.xml.asc")) {
        oldMeta = readFile(repodata + "/repomd.xml");
        oldSignature = readFile(repodata + "/repomd.xml.asc");
    }
    std::string revision = std::to_string(newestIn(rpm + "/packages"));
    runChecked({need("createrepo_c", "createrepo-c"), "--quiet", "--no-database", "--revision", revision,
                "--set-timestamp-to-revision", "--workers", "1", rpm});
    if (!oldMeta.empty() && readFile(repodata + "/repomd.xml") == oldMeta) {
        writeFile(repodata + "/repomd.xml.asc", oldSignature);
        return;
    }
    (void)work;
    sign(p, {"--armor", "--detach-sign"}, repodata + "/repomd.xml.asc", repodata + "/repomd.xml");
}

enum class Kind { Deb, Rpm, Other };

Kind kindOf(const std::string& file) {
    std::string head;
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buf[21];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) head.assign(buf, static_cast<size_t>(n));
        close(fd);
    }
    if (head.size() >= 21 && head.compare(0, 8, "!<arch>\n") == 0 && head.compare(8, 13, "debian-binary") == 0)
        return Kind::Deb;
    if (head.size() >= 4 && head.compare(0, 4, "\xed\xab\xee\xdb") == 0) return Kind::Rpm;
    return Kind::Other;
}

std::string repoRun(const RepoOptions& o) {
    if (o.dest.empty()) throw Failure{format(packRequiredMsg, "--dest")};
    if (o.signKey.empty()) throw Failure{format(packRequiredMsg, "--sign-key")};
    if (!validKeyId(o.signKey)) throw Failure{format(packRepoBadKeyIdMsg, o.signKey.c_str())};
    if (!o.url.empty() && !plainText(o.url, "\"'\\`#;<>{}|^")) throw Failure{format(packBadUpdateRepoMsg, o.url.c_str())};
    if (!o.url.empty() && o.url.rfind("https://", 0) != 0 && o.url.rfind("http://", 0) != 0)
        throw Failure{format(packBadUpdateRepoMsg, o.url.c_str())};
    Publish p;
    p.gpg = need("gpg", "gnupg");
    p.key = o.signKey;
    // The caller's keyring (GNUPGHOME as gpg reads it) must hold the secret key.
    if (runTool({p.gpg, "--batch", "--list-secret-keys", "--with-colons", "--", o.signKey}).status != 0)
        throw Failure{format(packRepoNoSecretKeyMsg, o.signKey.c_str())};

    // Every file is looked at before anything is written.
    struct Item {
        std::string file, target, package;
        Kind kind;
        std::string header;  // an RPM's header digest: the same with or without a signature
    };
    std::vector<Item> items;
    std::string rpmTool;
    p.dest = absolute(o.dest);
    for (const auto& f : o.packages) {
        if (!isFile(f)) throw Failure{format(packUnreadableMsg, f.c_str(), "no such file")};
        Kind kind = kindOf(f);
        if (kind == Kind::Deb) {
            auto info = fields(runChecked({need("dpkg-deb", "dpkg"), "-f", f, "Package", "Version", "Architecture"}));
            std::string pkg = info["Package"], version = info["Version"], arch = info["Architecture"];
            if (!fileWord(pkg) || !fileWord(version) || (arch != "amd64" && arch != "arm64" && arch != "all"))
                throw Failure{format(packRepoNotPackageMsg, f.c_str())};
            // dpkg's own file name; an epoch's ':' is kept out of URLs as pools do.
            std::string name = pkg + "_" + version.substr(version.find(':') + 1) + "_" + arch + ".deb";
            items.push_back({f, p.dest + "/deb/pool/main/" + pkg + "/" + name, pkg, kind, ""});
        } else if (kind == Kind::Rpm) {
            if (rpmTool.empty()) rpmTool = need("rpm", "rpm");
            auto info = fields(runChecked({rpmTool, "-qp", "--nosignature", "--nodigest", "--qf",
                                           "Name: %{NAME}\nVersion: %{VERSION}\nRelease: %{RELEASE}\nArch: %{ARCH}\n"
                                           "Header: %{SHA256HEADER}\n",
                                           f}));
            std::string name = info["Name"] + "-" + info["Version"] + "-" + info["Release"] + "." + info["Arch"] + ".rpm";
            if (!fileWord(info["Name"]) || !fileWord(info["Version"]) || !fileWord(info["Release"]) ||
                (info["Arch"] != "x86_64" && info["Arch"] != "aarch64" && info["Arch"] != "noarch"))
                throw Failure{format(packRepoNotPackageMsg, f.c_str())};
            items.push_back({f, p.dest + "/rpm/packages/" + name, info["Name"], kind, info["Header"]});
        } else {
            throw Failure{format(packRepoNotPackageMsg, f.c_str())};
        }
    }

    makeDirs(p.dest);
    std::string rpmsign;
    for (const auto& it : items) {
        if (it.kind == Kind::Deb) {
            std::string content = readFile(it.file);
            addFile(it.file, it.target, [&](const std::string& there) { return readFile(there) == content; }, nullptr);
        } else {
            if (rpmsign.empty()) rpmsign = need("rpmsign", "rpm");
            auto header = [&](const std::string& file) {
                return fields(runChecked({rpmTool, "-qp", "--nosignature", "--nodigest", "--qf",
                                          "Header: %{SHA256HEADER}\n", file}))["Header"];
            };
            addFile(it.file, it.target, [&](const std::string& there) { return header(there) == it.header; },
                    [&](const std::string& part) {
                        runChecked({rpmsign, "--addsign", "--define", "_gpg_name " + o.signKey, "--define",
                                    "__gpg " + p.gpg, part});
                    });
        }
    }

    Staging staging(p.dest);
    if (isDir(p.dest + "/deb/pool")) buildApt(p, staging.path());
    if (isDir(p.dest + "/rpm/packages")) buildDnf(p, staging.path());

    writeIfChanged(p.dest + "/key.asc", runChecked({p.gpg, "--batch", "--armor", "--export", "--", o.signKey}));
    if (!o.url.empty()) {
        std::string name = o.name;
        // The first package's name; a repository of several applications is better named.
        if (name.empty() && !items.empty()) name = items.front().package;
        if (name.empty() || !fileWord(name)) throw Failure{format(packRepoBadNameMsg, name.c_str())};
        writeIfChanged(p.dest + "/" + name + ".sources", aptSources(o.url, "/etc/apt/keyrings/" + name + ".asc"));
        writeIfChanged(p.dest + "/" + name + ".repo", dnfRepo(name, name, o.url, trimmedUrl(o.url) + "/key.asc"));
    }
    return p.dest;
}

}  // namespace

int repoMain(int argc, char** argv) {
    std::string dest;
    try {
        RepoOptions o = parseRepoOptions(argc, argv);
        dest = o.dest;
        if (o.help) {
            printf("%s", packRepoUsageMsg);
            return 0;
        }
        std::string made = repoRun(o);
        printf(packMadeMsg, made.c_str());
        return 0;
    } catch (const Failure& f) {
        fprintf(stderr, "%s\n", f.message.c_str());
        return 1;
    } catch (const Interrupted&) {
        fprintf(stderr, packRepoInterruptedMsg, dest.c_str());
        fputc('\n', stderr);
        return 128 + stoppedBy();
    }
}

}  // namespace pack
