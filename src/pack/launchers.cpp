// SPDX-License-Identifier: Apache-2.0
// Second launchers and app images read back.
#include "pack/launchers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "pack/desktop.h"
#include "pack/tools.h"
#include "shared/messages.h"

namespace pack {

namespace {

// Properties, .ini and desktop files read here are small; a larger one is not what it claims to be.
constexpr uintmax_t kSmallFile = 1u << 20;

// Strips blanks, tabs and carriage returns at both ends and keeps those inside. Text made only of
// them gives "", so the second search below always finds something.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The bytes are read as unsigned, so UTF-8 bytes from 0x80 up pass; as signed chars they could
// compare below 0x20 and be refused. A tab inside a value is refused too, while one at its ends is
// already gone when the caller has trimmed it.
bool controlFree(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

// The size is checked before anything is read, so a huge file never reaches memory. Exactly 1 MiB
// (1048576 bytes) still passes. shown is the name the message gives the file.
std::string smallFile(const std::string& path, const std::string& shown) {
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kSmallFile) throw Failure{format(packAddLauncherValueMsg, shown.c_str(), ec ? ec.message().c_str() : "larger than 1 MiB")};
    return readFile(path);
}

// A final line break adds no empty line: "a\n" gives one line, "a\n\n" gives two, and empty text
// gives none, so callers must test for that before they take the first line. Dropping the carriage
// return lets files with CRLF breaks match the whole-line comparisons made later.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

}  // namespace

AddedLauncher readAddedLauncher(const std::string& value) {
    // Only the first '=' splits, so the file's path may hold more of them: "edit=conf/a=b" is the
    // name "edit" and the file "conf/a=b".
    auto eq = value.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == value.size()) throw Failure{format(packAddLauncherFormMsg, value.c_str())};
    AddedLauncher a;
    a.name = value.substr(0, eq);
    a.file = value.substr(eq + 1);
    if (!isFile(a.file)) throw Failure{format(packAddLauncherValueMsg, a.file.c_str(), "no such file")};
    const char* f = a.file.c_str();
    for (const std::string& raw : lines(smallFile(a.file, a.file))) {
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == '!') continue;
        // Whichever of '=' and ':' comes first ends the key, and later ones belong to the value:
        // "icon: a=b" gives "icon" and "a=b". Backslashes are taken as they stand, and a line is
        // not continued on the next.
        auto sep = line.find_first_of("=:");
        if (sep == std::string::npos)
            throw Failure{format(packAddLauncherValueMsg, f, ("the line \"" + line + "\" is not KEY=VALUE").c_str())};
        std::string key = trim(line.substr(0, sep)), value = trim(line.substr(sep + 1));
        if (!controlFree(value)) throw Failure{format(packAddLauncherValueMsg, f, (key + " holds control characters").c_str())};
        if (key == "main-jar") {
            a.mainJarRel = value;
        } else if (key == "main-class") {
            a.mainClass = value;
        } else if (key == "arguments") {
            // The list is replaced, not extended, so a repeated key leaves the last value. The
            // flag records that the key was there at all: "arguments=" gives one empty string with
            // the flag set, which differs from a file without the key. java-options works the same
            // way.
            a.arguments = {value};
            a.ownArguments = true;
        } else if (key == "java-options") {
            a.javaOptions = {value};
            a.ownJavaOptions = true;
        } else if (key == "icon") {
            a.icon = value;
        } else if (key == "description") {
            a.description = value;
        } else if (key == "terminal") {
            if (value != "true" && value != "false")
                throw Failure{format(packAddLauncherValueMsg, f, ("terminal is true or false, not " + value).c_str())};
            a.terminal = value == "true";
        } else {
            throw Failure{format(packAddLauncherKeyMsg, f, key.c_str())};
        }
    }
    return a;
}

// readAppImage compares these words exactly and also spells out parts of them itself, as does
// iniText for the main launcher. A change of wording has to be made in all three, or images are no
// longer recognised.
std::string iniHeader(const std::string& launcher, const std::string& version, const std::string& mainLauncher) {
    std::string h = "# " + launcher + ": written by korvane-pack " + version;
    if (!mainLauncher.empty()) h += ", a second launcher of " + mainLauncher;
    return h;
}

namespace {

// Takes the text between the first open and the next close, matched as plain text rather than
// parsed as XML; when either is absent the result is "".
std::string xmlValue(const std::string& text, const std::string& open, const std::string& close) {
    size_t at = text.find(open);
    if (at == std::string::npos) return "";
    at += open.size();
    size_t end = text.find(close, at);
    if (end == std::string::npos) return "";
    std::string raw = text.substr(at, end - at), out;
    for (size_t i = 0; i < raw.size(); ++i) {
        static const std::pair<const char*, char> entities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
        bool done = false;
        // Each entity is decoded once and its result is not looked at again, so "&amp;lt;" becomes
        // "&lt;" and not "<". An entity outside the table is copied as it stands.
        for (auto [entity, c] : entities)
            if (raw.compare(i, strlen(entity), entity) == 0) {
                out += c;
                // One less than the entity's length, because the loop's own ++i takes the last
                // step.
                i += strlen(entity) - 1;
                done = true;
                break;
            }
        if (!done) out += raw[i];
    }
    return out;
}

// A desktop entry's string value with its escapes undone.
std::string entryValue(const std::string& raw) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out += raw[i];
            continue;
        }
        char c = raw[++i];
        // A character without a meaning of its own stands for itself, which covers "\\\\" and
        // "\\;".
        out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return out;
}

// The program of an Exec value and what follows it, escapes undone.
std::string execProgram(const std::string& value, std::string* rest) {
    // Two layers are undone in order: the escapes of a desktop entry's string first, then the
    // quoting of the Exec argument. For "/opt/My App/run" in double quotes followed by %F, the
    // program is /opt/My App/run and the rest is " %F", with its leading blank.
    std::string text = entryValue(value), program;
    size_t i = 0;
    if (!text.empty() && text[0] == '"') {
        for (i = 1; i < text.size() && text[i] != '"'; ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) ++i;
            program += text[i];
        }
        // Steps over the closing quote. Without one, i ends up one past the text's size, where
        // substr would throw; the size test below turns that into an empty rest.
        ++i;
    } else {
        while (i < text.size() && text[i] != ' ') program += text[i++];
    }
    *rest = i < text.size() ? text.substr(i) : "";
    return program;
}

// A string value as a desktop entry writes it.
std::string escaped(const std::string& s) {
    // Doubles backslashes, the counterpart of entryValue, so that text already decoded can be
    // written into an entry again.
    std::string out;
    for (char c : s) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
}

}  // namespace

AppImageFacts readAppImage(const std::string& dir, const std::string& version) {
    // Only builds the Failure; each caller throws it.
    auto refuse = [&](const std::string& why) { return Failure{format(packNotAppImageMsg, dir.c_str(), version.c_str(), why.c_str())}; };
    if (!isDir(dir)) throw refuse("it is not a folder");
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that can't be opened gives an empty loop and sets ec, which is why ec is looked at
    // afterwards.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    if (ec) throw Failure{format(packUnreadableMsg, dir.c_str(), ec.message().c_str())};
    // Directory order is arbitrary; sorting makes the order of second launchers and the choice of
    // error message repeatable.
    std::sort(names.begin(), names.end());

    AppImageFacts facts;
    std::vector<std::pair<std::string, std::string>> seconds;  // launcher, its main launcher
    for (const auto& n : names) {
        if (n.size() <= 4 || n.compare(n.size() - 4, 4, ".ini") != 0) continue;
        std::string launcher = n.substr(0, n.size() - 4), ini = dir + "/" + n, program = dir + "/" + launcher;
        struct stat st;
        // lstat does not follow links, so a symbolic link beside the .ini does not count as a
        // launcher; the program must be a regular file its owner may execute.
        if (!isFile(ini) || lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & 0100)) continue;
        std::vector<std::string> text = lines(smallFile(ini, ini));
        if (text.empty()) continue;
        const std::string header = iniHeader(launcher, version), second = ", a second launcher of ";
        // The three tests below go from exact to loose: this version's main launcher, this
        // version's second launcher, then the same wording with anything else after it. For
        // version 1.2, a first line ending in "1.2.1" falls through to the last and is refused by
        // its version. An .ini matching none of them is somebody else's and is ignored.
        std::string other = "# " + launcher + ": written by korvane-pack ";
        if (text[0] == header) {
            if (!facts.launcher.empty()) throw refuse("it holds two main launchers, " + facts.launcher + " and " + launcher);
            facts.launcher = launcher;
            // An option's value is on the line after it, so the loop stops one line early to keep
            // next valid. What follows -vmargs is for the VM and is not read here. A Java version
            // below 17, or one that is not a number, counts as 17.
            for (size_t i = 1; i + 1 < text.size() && text[i] != "-vmargs"; ++i) {
                const std::string& next = text[i + 1];
                if (text[i] == "-name") facts.name = next;
                else if (text[i] == "--launcher.appId") facts.appId = next;
                else if (text[i] == "--launcher.requiredJavaVersion") facts.feature = std::max(17, atoi(next.c_str()));
                else if (text[i] == "-vm") facts.bundled = next == "jre/lib/server/libjvm.so";
            }
            facts.startupCache = std::find(text.begin(), text.end(), "--launcher.startupCache") != text.end();
        } else if (text[0].rfind(header + second, 0) == 0) {
            seconds.push_back({launcher, text[0].substr(header.size() + second.size())});
        } else if (text[0].rfind(other, 0) == 0) {
            throw refuse(n + " was written by korvane-pack " + text[0].substr(other.size()));
        }
    }
    if (facts.launcher.empty())
        throw refuse("it holds no launcher korvane-pack wrote (an executable NAME beside a NAME.ini whose first line says so)");
    if (facts.name.empty() || facts.appId.empty()) throw refuse(facts.launcher + ".ini names no -name or --launcher.appId");
    // Done after the loop because in name order a second launcher can come before its main one.
    for (const auto& [launcher, main] : seconds) {
        if (main != facts.launcher) continue;
        AddedLauncher a;
        a.name = launcher;
        // The image does not record the terminal setting itself; a missing desktop entry is what
        // tells it.
        a.terminal = !isFile(dir + "/share/applications/" + launcher + ".desktop");
        facts.added.push_back(a);
    }

    if (!isFile(dir + "/plugins/org.korvane.pravint.launcher_" + version + ".jar"))
        throw refuse("it has no plugins/org.korvane.pravint.launcher_" + version + ".jar");
    for (const char* arch : {"x86_64", "aarch64"})
        if (isFile(dir + "/plugins/org.korvane.pravint.launcher.gtk.linux." + arch + "_" + version + "/korvane_" + version + ".so"))
            facts.arch = arch;
    if (facts.arch.empty()) throw refuse("it has no companion library korvane_" + version + ".so in plugins/");
    if (facts.bundled && !isFile(dir + "/jre/lib/server/libjvm.so"))
        throw refuse(facts.launcher + ".ini runs jre/lib/server/libjvm.so, which it does not hold");

    std::string entryFile = dir + "/share/applications/" + facts.launcher + ".desktop";
    if (!isFile(entryFile)) throw refuse("it has no share/applications/" + facts.launcher + ".desktop");
    for (const std::string& line : lines(smallFile(entryFile, entryFile))) {
        // 8 and 11 are the lengths of the two prefixes. A translated "Comment[de]=" does not
        // match. Of "Categories=Office;Java;" only "Office" is kept.
        if (line.rfind("Comment=", 0) == 0) facts.description = entryValue(line.substr(8));
        else if (line.rfind("Categories=", 0) == 0) facts.category = line.substr(11, line.find(';') == std::string::npos ? std::string::npos : line.find(';') - 11);
    }
    std::string meta = dir + "/share/metainfo/" + facts.appId + ".metainfo.xml";
    // This file is optional: without it version, vendor and url stay empty. The version read here
    // is the application's, not the one passed in.
    if (isFile(meta)) {
        std::string xml = smallFile(meta, meta);
        facts.version = xmlValue(xml, "<release version=\"", "\"");
        facts.vendor = xmlValue(xml, "<developer_name>", "</developer_name>");
        facts.url = xmlValue(xml, "<url type=\"homepage\">", "</url>");
    }
    return facts;
}

std::string packagedEntry(const std::string& entry, const std::string& installDir) {
    std::vector<std::string> text = lines(entry);
    std::string oldRoot, launcher;
    // The first Exec line tells where the image was: its program's folder is the old root and its
    // file name the launcher. With no such line, or a program not given by absolute path, the
    // entry is returned unchanged.
    for (const auto& line : text) {
        if (line.rfind("Exec=", 0) != 0) continue;
        std::string rest;
        std::string program = execProgram(line.substr(5), &rest);
        if (program.empty() || program[0] != '/') return entry;
        oldRoot = dirName(program);
        launcher = baseName(program);
        break;
    }
    if (oldRoot.empty()) return entry;
    auto under = [&](const std::string& value, std::string* tail) {
        // The added "/" keeps a neighbour out: with the old root /a/notes, /a/notes-old/x is not
        // under it. The root itself counts, with an empty tail.
        if (value != oldRoot && value.rfind(oldRoot + "/", 0) != 0) return false;
        *tail = value.substr(oldRoot.size());
        return true;
    };
    std::string out;
    for (const auto& line : text) {
        // A line without '=', such as a group heading or a blank one, gets an empty value, which
        // can't lie under the old root.
        std::string tail, value = entryValue(line.substr(line.find('=') == std::string::npos ? line.size() : line.find('=') + 1));
        if (line.rfind("Exec=", 0) == 0) {
            std::string rest;
            execProgram(line.substr(5), &rest);
            // rest still starts with its blank, so field codes such as %F follow the new program
            // name as before.
            out += "Exec=" + execArgument(launcher) + escaped(rest) + "\n";
        } else if (line.rfind("TryExec=", 0) == 0 && under(value, &tail)) {
            // A bare name is looked up on PATH, so it no longer depends on the folder.
            out += "TryExec=" + baseName(value) + "\n";
        } else if (line.rfind("Icon=", 0) == 0 && under(value, &tail) && tail.rfind("/share/icons/", 0) == 0) {
            std::string icon = baseName(value);
            // The theme name is the file name without its last extension:
            // /a/notes/share/icons/hicolor/48x48/apps/notes.png becomes "notes". Without a dot,
            // the whole name is kept.
            out += "Icon=" + icon.substr(0, icon.rfind('.')) + "\n";
        } else if (line.rfind("Path=", 0) == 0 && under(value, &tail)) {
            // With installDir /opt/notes, /a/notes/app becomes /opt/notes/app, and the old root
            // itself becomes /opt/notes.
            out += "Path=" + installDir + tail + "\n";
        } else {
            out += line + "\n";
        }
    }
    return out;
}

}  // namespace pack
