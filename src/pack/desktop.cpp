// SPDX-License-Identifier: Apache-2.0
// Desktop entry, AppStream metadata and MIME types.
#include "pack/desktop.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "shared/messages.h"
#include "pack/tools.h"

namespace pack {

// Judges an image by its bytes, reads file association properties, and renders a desktop entry,
// AppStream XML and shared MIME XML from one DesktopInfo. An image is tried as PNG first and then
// as SVG; what matches neither, or cannot be opened, keeps kind None. readAssociation checks types
// and extensions before handing them out, and the writers repeat no such check. The writers differ
// in escaping: entryString and execArgument serve the desktop entry, xmlText the two XML texts.
Image sniffImage(const std::string& path) {
    Image image;
    std::ifstream f(path, std::ios::binary);
    if (!f) return image;
    std::string head(4096, '\0');
    f.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file shorter than the buffer must not leave padding zeros behind, since the size tests
    // below rely on head holding real bytes.
    head.resize(static_cast<size_t>(f.gcount()));
    static const char pngSignature[] = "\x89PNG\r\n\x1a\n";
    // 24 bytes cover the signature (8), the first chunk's length (4), its type (4), and the width
    // and height (4 each), so be32 stays inside head.
    if (head.size() >= 24 && head.compare(0, 8, pngSignature, 8) == 0 && head.compare(12, 4, "IHDR") == 0) {
        // PNG numbers are big-endian. The casts go through unsigned char because a signed byte of
        // 0x80 or more would spread its sign over the higher bits. Bytes 00 00 01 00 give 256.
        auto be32 = [&](size_t at) {
            return static_cast<unsigned>(static_cast<unsigned char>(head[at])) << 24 |
                   static_cast<unsigned>(static_cast<unsigned char>(head[at + 1])) << 16 |
                   static_cast<unsigned>(static_cast<unsigned char>(head[at + 2])) << 8 |
                   static_cast<unsigned>(static_cast<unsigned char>(head[at + 3]));
        };
        image.width = be32(16);
        image.height = be32(20);
        // A zero side leaves kind at None, yet bytes and whole are still filled in below.
        if (image.width > 0 && image.height > 0) image.kind = Image::Png;
        // The last 12 bytes of a whole PNG: IEND's empty chunk and its CRC.
        static const char iend[] = "\0\0\0\0IEND\xAE\x42\x60\x82";
        char tail[12] = {};
        // Reading a file shorter than 4096 bytes sets the fail bit, and seeking would then do
        // nothing.
        f.clear();
        f.seekg(0, std::ios::end);
        image.bytes = static_cast<uint64_t>(f.tellg());
        if (image.bytes >= 12) f.seekg(-12, std::ios::end);
        // Bytes appended after IEND make the file count as not whole, just as a cut end does.
        image.whole = image.bytes >= 12 && f.read(tail, 12) && memcmp(tail, iend, 12) == 0;
        return image;
    }
    // An SVG is XML whose root element is svg: after an optional declaration,
    // comments and a doctype.
    size_t at = 0;
    // Skips a UTF-8 byte order mark, which may stand before the XML declaration.
    if (head.compare(0, 3, "\xEF\xBB\xBF") == 0) at = 3;
    for (;;) {
        while (at < head.size() && isspace(static_cast<unsigned char>(head[at]))) ++at;
        // at can reach head.size() but not pass it; compare then sees an empty string instead of
        // throwing.
        if (head.compare(at, 2, "<?") == 0 || head.compare(at, 2, "<!") == 0) {
            // A comment may itself contain '>', as in "<!-- a > b -->", so it needs the longer
            // terminator.
            const char* close = head.compare(at, 4, "<!--") == 0 ? "-->" : ">";
            size_t end = head.find(close, at);
            // A construct left open within the first 4096 bytes ends the search with kind None and
            // bytes still 0.
            if (end == std::string::npos) return image;
            at = end + strlen(close);
            continue;
        }
        break;
    }
    // The byte after the name must end it, so "<svgfoo" is not taken for an svg root.
    if (head.compare(at, 4, "<svg") == 0 && at + 4 < head.size() &&
        (isspace(static_cast<unsigned char>(head[at + 4])) || head[at + 4] == '>'))
        image.kind = Image::Svg;
    f.clear();
    f.seekg(0, std::ios::end);
    // tellg gives -1 on failure, which would turn into a huge unsigned size without the lower
    // bound.
    image.bytes = static_cast<uint64_t>(std::max<std::streamoff>(0, f.tellg()));
    return image;
}

namespace {

// Strips '\r' too, so files with CRLF line ends parse the same. A blank string returns early
// because substr would throw on npos.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Wants exactly one slash with text on both sides: "text/plain" passes, while "text/", "/plain"
// and "a/b/c" fail.
bool validMimeType(const std::string& t) {
    auto slash = t.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == t.size() || t.find('/', slash + 1) != std::string::npos)
        return false;
    for (unsigned char c : t)
        if (!(isalnum(c) || strchr("/+-._", c))) return false;
    return true;
}

}  // namespace

// A repeated mime-type or description replaces the earlier one, while repeated extension lines add
// up. Unknown keys and lines without a separator are skipped. The checks run after the whole file
// is read, so the order of keys does not matter.
Association readAssociation(const std::string& file) {
    Association a;
    if (!isFile(file)) throw Failure{format(packBadAssociationMsg, file.c_str(), "no such file")};
    std::istringstream in(readFile(file));
    for (std::string line; std::getline(in, line);) {
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == '!') continue;
        // The line is split at whichever separator comes first, so a value may contain further '='
        // or ':' characters.
        auto eq = line.find_first_of("=:");
        if (eq == std::string::npos) continue;
        std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        if (key == "mime-type") {
            a.mimeType = value;
        } else if (key == "extension") {
            std::string w;
            // The added blank ends the last word, so it is stored like the others. Empty words are
            // dropped: "txt, md" gives "txt" and "md".
            for (char c : value + " ") {
                if (c == ' ' || c == ',' || c == '\t') {
                    if (!w.empty()) a.extensions.push_back(w);
                    w.clear();
                } else {
                    w += c;
                }
            }
        } else if (key == "description") {
            a.description = value;
        }
    }
    if (a.mimeType.empty()) throw Failure{format(packBadAssociationMsg, file.c_str(), "it names no mime-type")};
    if (!validMimeType(a.mimeType))
        throw Failure{format(packBadAssociationMsg, file.c_str(), ("\"" + a.mimeType + "\" is not a MIME type (type/subtype)").c_str())};
    // Prefixes go before the check, since '*' would fail it and mimeTypes adds "*." itself. Both
    // "*.txt" and ".txt" become "txt"; a bare "." becomes empty and is refused. Reading e[0] is
    // possible because no empty word was stored.
    for (auto& e : a.extensions) {
        if (e.rfind("*.", 0) == 0) e = e.substr(2);
        else if (e[0] == '.') e = e.substr(1);
        bool ok = !e.empty();
        for (unsigned char c : e) ok = ok && (isalnum(c) || strchr("-_.+", c));
        if (!ok) throw Failure{format(packBadAssociationMsg, file.c_str(), ("\"" + e + "\" is not a file extension").c_str())};
    }
    // mimeTypes writes the description as the type's comment, which would otherwise be empty.
    if (a.description.empty()) a.description = a.mimeType;
    return a;
}

namespace {

// A desktop entry string value: backslash and line breaks escaped.
std::string entryString(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out;
}

}  // namespace

// The order of the two escapes matters, because a reader undoes the string escape first and the
// quoting second. my$app becomes "my\$app" by quoting and then "my\\$app" in the file; one
// backslash in the argument ends up as four. An empty argument becomes a pair of quotes.
std::string execArgument(const std::string& arg) {
    bool plain = !arg.empty();
    for (unsigned char c : arg) plain = plain && (isalnum(c) || strchr("/-_.+", c));
    if (plain) return entryString(arg);
    std::string quoted = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return entryString(quoted + "\"");
}

// Single quotes stay as they are, so an attribute holding this text must be delimited by double
// quotes.
std::string xmlText(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string desktopEntry(const DesktopInfo& info) {
    std::string e = "[Desktop Entry]\nType=Application\nVersion=1.4\n";
    e += "Name=" + entryString(info.name) + "\n";
    if (info.summary != info.name) e += "Comment=" + entryString(info.summary) + "\n";
    // %F stays outside execArgument: it is a field code the desktop replaces with the chosen
    // files, and it must not be quoted.
    e += "Exec=" + execArgument(info.exec) + " %F\n";
    // TryExec names a program rather than a command line, so it gets the string escape without
    // Exec's quoting.
    e += "TryExec=" + entryString(info.exec) + "\n";
    if (!info.icon.empty()) e += "Icon=" + entryString(info.icon) + "\n";
    if (!info.path.empty()) e += "Path=" + entryString(info.path) + "\n";
    e += "Terminal=false\n";
    e += "Categories=" + entryString(info.category) + ";\n";
    if (!info.associations.empty()) {
        e += "MimeType=";
        // Types accepted by readAssociation contain no semicolon or backslash, so they can be
        // joined without escaping.
        for (const auto& a : info.associations) e += a.mimeType + ";";
        e += "\n";
    }
    // X11 desktops match this with the windows' WM_CLASS, which is the launcher's name.
    e += "StartupWMClass=" + entryString(info.launcher) + "\n";
    // The launcher ends the desktop's start feedback when its first window maps.
    e += "StartupNotify=true\n";
    return e;
}

std::string metainfo(const DesktopInfo& info) {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<component type=\"desktop-application\">\n";
    x += "  <id>" + xmlText(info.id) + "</id>\n";
    x += "  <metadata_license>FSFAP</metadata_license>\n";
    x += "  <name>" + xmlText(info.name) + "</name>\n";
    x += "  <summary>" + xmlText(info.summary) + "</summary>\n";
    x += "  <description>\n    <p>" + xmlText(info.summary) + "</p>\n    <p>" +
         xmlText(info.name + " " + info.version + " by " + info.vendor +
                 " is a Java application, started by the Korvane launcher with its own splash and options.") +
         "</p>\n  </description>\n";
    x += "  <developer_name>" + xmlText(info.vendor) + "</developer_name>\n";
    x += "  <launchable type=\"desktop-id\">" + xmlText(info.desktopId) + ".desktop</launchable>\n";
    x += "  <provides>\n    <binary>" + xmlText(info.launcher) + "</binary>\n";
    // Types without extensions are listed here and in the desktop entry, although mimeTypes leaves
    // them out.
    for (const auto& a : info.associations) x += "    <mediatype>" + xmlText(a.mimeType) + "</mediatype>\n";
    x += "  </provides>\n";
    if (!info.url.empty()) x += "  <url type=\"homepage\">" + xmlText(info.url) + "</url>\n";
    x += "  <releases>\n    <release version=\"" + xmlText(info.version) + "\" date=\"" + info.date + "\"/>\n  </releases>\n";
    x += "  <content_rating type=\"oars-1.1\"/>\n";
    x += "</component>\n";
    return x;
}

std::string mimeTypes(const DesktopInfo& info) {
    std::string x;
    for (const auto& a : info.associations) {
        // Without an extension there is no glob to write, so the type is not defined here.
        if (a.extensions.empty()) continue;
        x += "  <mime-type type=\"" + xmlText(a.mimeType) + "\">\n";
        x += "    <comment>" + xmlText(a.description) + "</comment>\n";
        for (const auto& e : a.extensions) x += "    <glob pattern=\"*." + xmlText(e) + "\"/>\n";
        x += "  </mime-type>\n";
    }
    // The header is added last so that an empty body can still be told apart and returned as an
    // empty string.
    if (x.empty()) return x;
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n" +
           x + "</mime-info>\n";
}

}  // namespace pack
