// SPDX-License-Identifier: Apache-2.0
// korvane-pack's readers and writers on small inputs: manifests, image
// sniffing, file associations, Class-Path URLs, desktop-entry quoting, XML
// escaping and the ELF reader that computes a package's dependencies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "pack/deb.h"
#include "pack/desktop.h"
#include "pack/jar.h"
#include "pack/launchers.h"
#include "pack/tools.h"
#include "testutil.h"

namespace {

using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// Each fold is CRLF plus one blank, and the reader drops just that, so "Mai" and "n" join to
// "Main" without a gap. The empty line ends the main section. A reader that went on would meet a
// second Main-Class and a Name attribute, which the checks on both keys would show.
TEST(PackManifest, JoinsContinuationLinesAndReadsOnlyTheMainSection) {
    // The jar tool folds lines at 72 bytes, also inside a value.
    std::string text =
        "Manifest-Version: 1.0\r\n"
        "Main-Class: org.example.editor.Mai\r\n"
        " n\r\n"
        "Add-Opens: java.base/java.lang java.desktop/sun.aw\r\n"
        " t\r\n"
        "\r\n"
        "Name: org/example/\r\n"
        "Main-Class: not.this.One\r\n";
    auto m = pack::parseManifest(text);
    EXPECT_EQ(m["Main-Class"], "org.example.editor.Main");
    EXPECT_EQ(m["Add-Opens"], "java.base/java.lang java.desktop/sun.awt");
    // An attribute of the second section would turn up under its own key. The test asks with
    // count() because indexing a map with a missing key would add that key.
    EXPECT_EQ(m.count("Name"), 0u);
    // Attribute names are matched without case, as java -jar matches them.
    auto lower = pack::parseManifest("Manifest-Version: 1.0\nMain-class: org.openstreetmap.josm.gui.MainApplication\n");
    EXPECT_EQ(lower["Main-Class"], "org.openstreetmap.josm.gui.MainApplication");
}

// The rows sit on both sides of the limit. "Class-Path: " is 12 bytes, so 60 more fill one line of
// 72 and 61 need a second. "Implementation-Title: " is 22 bytes and 49 more make 71, so the first
// two-byte letter takes bytes 72 and 73, and a fold counted in plain bytes would cut it in half.
TEST(PackManifest, LongHeadersAreFoldedAtSeventyTwoBytes) {
    std::string classPath = "Class-Path:";
    // Every entry brings its own leading blank, so the first one also supplies the blank after the
    // colon that the reader expects between name and value.
    for (int i = 0; i < 50; ++i) classPath += " ../app/library-number-" + std::to_string(i) + ".jar";
    struct Case {
        const char* label;
        std::string line;
    } cases[] = {
        {"short", "Main-Class: a.B"},
        {"exactly one line", "Class-Path: " + std::string(60, 'x')},
        {"one byte more", "Class-Path: " + std::string(61, 'x')},
        {"fifty jars", classPath},
        {"UTF-8 across the fold", "Implementation-Title: " + std::string(49, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9"},
    };
    for (const auto& c : cases) {
        std::string folded = pack::foldManifestLine(c.line);
        ASSERT_FALSE(folded.empty()) << c.label;
        EXPECT_EQ(folded.back(), '\n') << c.label;
        std::string joined;
        std::istringstream in(folded);
        bool first = true;
        // getline removes the line feed, so the limit of 72 counts the text and, on a continuation
        // line, its leading blank. The joined string collects the lines without that blank and has
        // to give back the header byte for byte.
        for (std::string l; std::getline(in, l); first = false) {
            EXPECT_LE(l.size(), 72u) << c.label << ": " << l;
            EXPECT_TRUE(first || l[0] == ' ') << c.label << ": " << l;
            // No line starts inside a UTF-8 sequence.
            EXPECT_NE(static_cast<unsigned char>(l[first ? 0 : 1]) & 0xC0, 0x80u) << c.label;
            joined += first ? l : l.substr(1);
        }
        EXPECT_EQ(joined, c.line) << c.label;
        // The reader undoes what the writer did.
        std::string name = c.line.substr(0, c.line.find(':'));
        // The 2 skips the colon and the blank. For "Main-Class: a.B" the name has 10 bytes, so the
        // value starts at byte 12 and is "a.B".
        EXPECT_EQ(pack::parseManifest(folded)[name], c.line.substr(name.size() + 2)) << c.label;
    }
}

// An attribute holds a list parted by blanks, and each entry becomes an option of its own, ended
// with "=ALL-UNNAMED". The two blanks in the first row must not produce an option for an empty
// entry. Attributes that carry no module settings, such as Main-Class, give an empty list.
TEST(PackManifest, ModuleAttributesBecomeVmOptions) {
    struct Case {
        pack::Manifest manifest;
        Strings options;
    } cases[] = {
        {{{"Add-Opens", "java.base/java.lang  java.desktop/sun.awt"}},
         {"--add-opens=java.base/java.lang=ALL-UNNAMED", "--add-opens=java.desktop/sun.awt=ALL-UNNAMED"}},
        {{{"Add-Exports", "java.base/sun.nio.ch"}}, {"--add-exports=java.base/sun.nio.ch=ALL-UNNAMED"}},
        {{{"Enable-Native-Access", "ALL-UNNAMED"}}, {"--enable-native-access=ALL-UNNAMED"}},
        // The java launcher knows no other value; passing it on would stop the VM.
        {{{"Enable-Native-Access", "some.module"}}, {}},
        {{{"Main-Class", "A"}}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(pack::manifestVmOptions(c.manifest), c.options);
}

// Slashes and dots stay as they are because the entry is a path. A percent sign has to be encoded
// too, or "a%b" would be read as the start of an escape, and a bare "#" would begin a URL fragment
// and cut the file name short. Bytes outside ASCII are encoded one by one, so the two bytes of an
// accented letter give "%C3%A9".
TEST(PackClassPath, EntriesAreRelativeUrls) {
    EXPECT_EQ(pack::classPathUrl("../app/editor.jar"), "../app/editor.jar");
    EXPECT_EQ(pack::classPathUrl("../app/my lib+1.jar"), "../app/my%20lib%2B1.jar");
    EXPECT_EQ(pack::classPathUrl("../app/caf\xC3\xA9.jar"), "../app/caf%C3%A9.jar");
    EXPECT_EQ(pack::classPathUrl("../app/a%b#c.jar"), "../app/a%25b%23c.jar");
}

// An argument without reserved characters stays bare. A blank is enough to need the quotes but is
// not escaped itself.
TEST(PackDesktopEntry, ExecQuotesWhatTheDesktopEntryRulesReserve) {
    EXPECT_EQ(pack::execArgument("/opt/Editor/Editor"), "/opt/Editor/Editor");
    EXPECT_EQ(pack::execArgument("Editor"), "Editor");
    EXPECT_EQ(pack::execArgument("/home/me/my apps/Editor"), "\"/home/me/my apps/Editor\"");
    // Quoted, " ` $ \ escaped, then the backslashes escaped again as a string value.
    EXPECT_EQ(pack::execArgument("/a$b\"c`d\\e"), "\"/a\\\\$b\\\\\"c\\\\`d\\\\\\\\e\"");
}

TEST(PackDesktopEntry, FilesNameTheLauncherAndEscapeTheirText) {
    pack::DesktopInfo info;
    // The id and the desktop id differ on purpose in this data: the launchable element checked
    // below has to name TomJerry.desktop, and using this id there would give another file name.
    info.id = "org.example.Tom_Jerry";
    info.desktopId = "TomJerry";
    info.name = "Tom & <Jerry>";
    // Equal name and summary is the case in which the entry leaves out its Comment line.
    info.summary = info.name;
    info.vendor = "Acme \"Ltd\"";
    info.version = "1.0";
    info.category = "Game";
    info.exec = "TomJerry";
    info.icon = "TomJerry";
    info.launcher = "TomJerry";
    info.date = "2024-01-02";
    // The first type has an extension and the second has none. Both belong in the entry's MimeType
    // list, since the program opens both, but just the first gets a definition in the MIME file.
    info.associations = {{"application/x-chase", {"chase"}, "Chase <file>"}, {"text/plain", {}, "text"}};
    std::string entry = pack::desktopEntry(info);
    EXPECT_EQ(entry.find("Comment="), std::string::npos) << "a Comment equal to Name is a validator warning";
    // The line feeds at both ends pin the whole line, so an extra type, a changed order or a lost
    // closing semicolon fails the check.
    EXPECT_NE(entry.find("\nMimeType=application/x-chase;text/plain;\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nStartupWMClass=TomJerry\n"), std::string::npos) << entry;
    std::string meta = pack::metainfo(info);
    // Text from the packager lands inside XML, where a raw "&" or "<" would break the document.
    // Quotes are escaped as well, as the vendor's name shows.
    EXPECT_NE(meta.find("<name>Tom &amp; &lt;Jerry&gt;</name>"), std::string::npos) << meta;
    EXPECT_NE(meta.find("<developer_name>Acme &quot;Ltd&quot;</developer_name>"), std::string::npos) << meta;
    EXPECT_NE(meta.find("<launchable type=\"desktop-id\">TomJerry.desktop</launchable>"), std::string::npos) << meta;
    std::string mime = pack::mimeTypes(info);
    EXPECT_NE(mime.find("<comment>Chase &lt;file&gt;</comment>"), std::string::npos) << mime;
    EXPECT_EQ(mime.find("text/plain"), std::string::npos) << "a type without extensions needs no definition";
}

// An app image's entry as a package installs it: the values naming the
// image's folder name the installation, whatever the image's path held;
// the packager's other lines stay.
TEST(PackAppImageEntry, ValuesNamingTheImageNameTheInstallation) {
    // The plain path is written bare in the Exec line, while the one with a blank and a dollar
    // sign is written quoted and escaped. The rewriting has to recognise the image's folder in
    // both forms.
    struct Case {
        const char* label;
        std::string image;  // the folder the image was made in
    } cases[] = {{"PlainPath", "/tmp/img/App"}, {"PathWithBlankAndDollar", "/home/me/my $apps/App"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Exec goes through execArgument, but TryExec, Icon and Path hold the folder as plain
        // text, so one entry carries the same path in two spellings. X-Note also starts with the
        // folder but is a key of the packager's own.
        std::string entry = "[Desktop Entry]\nType=Application\nName=My App\nComment=Edited by the packager\n"
                            "Exec=" + pack::execArgument(c.image + "/App") + " --safe %F\nTryExec=" + c.image + "/App\n"
                            "Icon=" + c.image + "/share/icons/hicolor/64x64/apps/App.png\nPath=" + c.image + "/app/data\n"
                            "X-Note=" + c.image + "/kept\nStartupWMClass=App\n";
        // Program keys shrink to the bare launcher name, and Exec keeps its " --safe %F" behind
        // it. Icon loses both folder and ".png" to become an icon name. Path keeps its tail, so
        // "/app/data" moves under "/opt/App". X-Note is left alone although its value begins with
        // the image's folder.
        EXPECT_EQ(pack::packagedEntry(entry, "/opt/App"),
                  "[Desktop Entry]\nType=Application\nName=My App\nComment=Edited by the packager\nExec=App --safe %F\n"
                  "TryExec=App\nIcon=App\nPath=/opt/App/app/data\nX-Note=" + c.image + "/kept\nStartupWMClass=App\n");
    }
    // An entry the packager pointed elsewhere is theirs.
    std::string own = "[Desktop Entry]\nExec=sh -c start-app\nIcon=/usr/share/pixmaps/app.png\n";
    // None of the values here lies in an image folder, and the result has to equal the input
    // exactly, including the order of its lines.
    EXPECT_EQ(pack::packagedEntry(own, "/opt/App"), own);
}

// A second launcher's properties: jpackage's separators and comments, the
// keys it takes, and the file named when a value or key is refused.
TEST(PackAddedLauncher, ReadsItsKeysAndRefusesOthers) {
    kt::TempDir dir;
    // The lines mix the accepted forms: "#" and "!" comments, "=" with and without blanks around
    // it, ":" as separator, and an empty line in the middle.
    kt::writeFile(dir / "tool.properties", "# the tool\n! also a comment\nmain-jar = tool.jar\nmain-class: org.example.Tool\n"
                                           "arguments=--quiet a\njava-options=-Xmx64m\nterminal=true\n\ndescription=The tool\n");
    // The slash binds tighter than the plus, so the file's path is built first and "kvtool=" is
    // put before it, giving the NAME=FILE form that the reader splits.
    pack::AddedLauncher a = pack::readAddedLauncher("kvtool=" + dir / "tool.properties");
    EXPECT_EQ(a.name, "kvtool");
    EXPECT_EQ(a.mainJarRel, "tool.jar");
    EXPECT_EQ(a.mainClass, "org.example.Tool");
    // The value stays one string with its blank inside; the reader does not split it into
    // "--quiet" and "a".
    EXPECT_EQ(a.arguments, Strings{"--quiet a"});
    EXPECT_TRUE(a.ownArguments);
    EXPECT_EQ(a.javaOptions, Strings{"-Xmx64m"});
    EXPECT_TRUE(a.terminal);
    EXPECT_EQ(a.description, "The tool");
    kt::writeFile(dir / "empty.properties", "");
    // An empty file is accepted and leaves all flags false. The own flags tell a key that was
    // given from one that was absent, which an empty list alone could not do.
    pack::AddedLauncher none = pack::readAddedLauncher("gui=" + dir / "empty.properties");
    EXPECT_FALSE(none.ownArguments || none.ownJavaOptions || none.terminal);

    // Each text breaks one rule: a boolean spelled otherwise, an unknown key, a line without a
    // separator, and a tab inside a value.
    struct Bad {
        const char* text;
        const char* said;
    } bad[] = {
        {"terminal=yes\n", "terminal is true or false, not yes"},
        {"win-console=true\n", "name win-console, which is not taken"},
        {"just a line\n", "is not KEY=VALUE"},
        {"description=a\tb\n", "holds control characters"},
    };
    for (const auto& b : bad) {
        kt::writeFile(dir / "bad.properties", b.text);
        try {
            pack::readAddedLauncher("kvtool=" + dir / "bad.properties");
            // This line is reached just when the call returned normally. An exception of another
            // type is not caught here and fails the test by itself.
            ADD_FAILURE() << b.text << " was taken";
        } catch (const pack::Failure& f) {
            EXPECT_NE(f.message.find(dir / "bad.properties"), std::string::npos) << f.message;
            EXPECT_NE(f.message.find(b.said), std::string::npos) << f.message;
        }
    }
}

TEST(PackImages, TheContentTellsTheKindNotTheName) {
    kt::TempDir dir;
    // The length has to be given because the bytes contain NULs; built from the literal alone, the
    // string would end after the 8-byte signature. The 29 bytes are the signature, a chunk length
    // and type of 4 each, width and height of 4 each, and 5 more header bytes. The width 0x30 is
    // the 48 expected below.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x30\0\0\0\x30\x08\x06\0\0\0", 29);
    // The rows cut or change the header at known places: 20 bytes end after the width and before
    // the height, and replacing 4 bytes from offset 16 makes the width zero. The SVG rows need the
    // root element to be exactly svg, so a longer name or an svg inside html does not count, while
    // a byte order mark, declaration, comment and doctype before it are skipped.
    struct Case {
        const char* label;
        std::string bytes;
        pack::Image::Kind kind;
        unsigned width;
    } cases[] = {
        {"png", png, pack::Image::Png, 48},
        {"png header only", png.substr(0, 20), pack::Image::None, 0},
        {"png of no size", std::string(png).replace(16, 4, std::string(4, '\0')), pack::Image::None, 0},
        {"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", pack::Image::Svg, 0},
        {"svg after declaration, comment and doctype",
         "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<!DOCTYPE svg>\n<svg\nwidth=\"1\"></svg>", pack::Image::Svg, 0},
        {"svg-like element", "<svgfont/>", pack::Image::None, 0},
        {"html", "<html><svg/></html>", pack::Image::None, 0},
        {"text", "not an image\n", pack::Image::None, 0},
        {"empty", "", pack::Image::None, 0},
    };
    for (const auto& c : cases) {
        // All contents go to the same name, ending in .png, so a result can come just from the
        // bytes.
        kt::writeFile(dir / "image.png", c.bytes);
        pack::Image image = pack::sniffImage(dir / "image.png");
        EXPECT_EQ(image.kind, c.kind) << c.label;
        if (c.kind == pack::Image::Png) {
            EXPECT_EQ(image.width, c.width) << c.label;
        }
    }
    // A file that cannot be found gives the same answer as one that is no image; no exception is
    // thrown.
    EXPECT_EQ(pack::sniffImage(dir / "missing.png").kind, pack::Image::None);

    // A PNG is whole when it ends with its IEND chunk; one cut after its
    // header is not (reading it would cost a start gigabytes).
    const std::string iend("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    // The three rows stay recognisable as PNG, since their header is intact, and differ in the
    // flag for wholeness. The damaged row has a closing chunk of the right length, 12 bytes, with
    // the last one changed, so comparing the chunk's type alone would not be enough.
    struct Whole {
        const char* label;
        std::string bytes;
        bool whole;
    } wholes[] = {
        {"with IEND", png + std::string(20, 'x') + iend, true},
        {"cut after the header", png, false},
        {"IEND damaged", png + iend.substr(0, 11) + "?", false},
    };
    for (const auto& c : wholes) {
        kt::writeFile(dir / "image.png", c.bytes);
        pack::Image image = pack::sniffImage(dir / "image.png");
        EXPECT_EQ(image.kind, pack::Image::Png) << c.label;
        EXPECT_EQ(image.whole, c.whole) << c.label;
        // The size reported is that of the whole file, not of the part that had to be read to
        // recognise it.
        EXPECT_EQ(image.bytes, c.bytes.size()) << c.label;
    }
}

TEST(PackAssociations, ReadsJpackagePropertiesAndNamesTheFileOnError) {
    kt::TempDir dir;
    // Extensions may be parted by commas or blanks and may be written as "*.kvd", ".kvx" or "kvz".
    // All three come out bare and in the order of the file.
    kt::writeFile(dir / "good.properties",
                  "# a comment\nmime-type = application/x-kvdoc\nextension=*.kvd, .kvx kvz\ndescription=KV document\n");
    auto a = pack::readAssociation(dir / "good.properties");
    EXPECT_EQ(a.mimeType, "application/x-kvdoc");
    EXPECT_EQ(a.extensions, (Strings{"kvd", "kvx", "kvz"}));
    EXPECT_EQ(a.description, "KV document");

    // A MIME type needs exactly one slash here: "kvdoc" has none and "a/b/c" has two. An extension
    // may not hold a slash.
    struct Case {
        const char* content;
        const char* reason;
    } cases[] = {
        {"extension=kvd\n", "no mime-type"},
        {"mime-type=kvdoc\n", "not a MIME type"},
        {"mime-type=a/b/c\n", "not a MIME type"},
        {"mime-type=application/x-kvdoc\nextension=k/d\n", "not a file extension"},
    };
    for (const auto& c : cases) {
        kt::writeFile(dir / "bad.properties", c.content);
        try {
            pack::readAssociation(dir / "bad.properties");
            ADD_FAILURE() << c.content << " was taken";
        } catch (const pack::Failure& f) {
            EXPECT_NE(f.message.find(dir / "bad.properties"), std::string::npos) << f.message;
            EXPECT_NE(f.message.find(c.reason), std::string::npos) << f.message;
        }
    }
    // In contrast to image sniffing, a file that is absent is an error here.
    EXPECT_THROW(pack::readAssociation(dir / "missing.properties"), pack::Failure);
}

TEST(PackElf, ReadsTheLaunchersNeedsAndSurvivesDamage) {
    // The running test program serves as the sample, a real dynamically linked ELF file that needs
    // libc.
    pack::ElfNeeds exe = pack::elfNeeds(kt::exePath());
    ASSERT_TRUE(exe.elf);
    EXPECT_NE(std::find(exe.needed.begin(), exe.needed.end(), "libc.so.6"), exe.needed.end());
    // Searching backwards from position 0 can match at the very start alone, so this asks whether
    // the version begins with "2." whatever number follows.
    EXPECT_EQ(exe.glibc.rfind("2.", 0), 0u) << exe.glibc;

    kt::TempDir dir;
    std::string bytes = kt::readFile(kt::exePath());
    // The cuts fall at places where a reader could run past the end: an empty file, 16
    // identification bytes without the rest of the header, a 64-byte ELF header without the tables
    // it points to, and half the file.
    for (size_t cut : {size_t{0}, size_t{16}, size_t{64}, bytes.size() / 2}) {
        kt::writeFile(dir / "cut", bytes.substr(0, cut));
        pack::ElfNeeds e = pack::elfNeeds(dir / "cut");
        // A damaged file may be refused or read as ELF without needs. What fails is a file
        // accepted as ELF together with a list of needs.
        EXPECT_TRUE(e.needed.empty() || !e.elf) << cut;
    }
    kt::writeFile(dir / "text", "#!/bin/sh\n");
    EXPECT_FALSE(pack::elfNeeds(dir / "text").elf);
}

TEST(PackFiles, InputLinksAreKeptFollowedOrRefused) {
    kt::TempDir dir;
    kt::writeFile(dir / "in/lib/a.jar", "a");
    // The jar is made executable on purpose; the copy is expected with 0644, while run.sh keeps
    // its 0755.
    kt::writeFile(dir / "in/josm-1.0.jar", "j", 0755);
    kt::writeFile(dir / "in/run.sh", "#!/bin/sh\n", 0755);
    kt::writeFile(dir / "in/private.txt", "p", 0600);
    kt::writeFile(dir / "elsewhere/b.jar", "b");
    // This target is absolute and outside the input. The next link is relative and stays inside,
    // and the last one points back to the input folder itself, so a scan that followed it would
    // not come to an end.
    ASSERT_EQ(symlink((dir / "elsewhere/b.jar").c_str(), (dir / "in/b.jar").c_str()), 0);
    ASSERT_EQ(symlink("josm-1.0.jar", (dir / "in/josm.jar").c_str()), 0);
    ASSERT_EQ(symlink((dir / "in").c_str(), (dir / "in/lib/loop").c_str()), 0);
    pack::copyInput(pack::scanInput(dir / "in"), dir / "out");
    struct Case {
        const char* rel;
        const char* content;
        const char* link;  // what a kept link says, "" for a file
        unsigned mode;
    } cases[] = {
        {"b.jar", "b", "", 0644},                // outside: followed
        {"josm.jar", "j", "josm-1.0.jar", 0},    // inside: kept as one file
        {"josm-1.0.jar", "j", "", 0644},         // a jar is not a program
        {"run.sh", "#!/bin/sh\n", "", 0755},
        {"private.txt", "p", "", 0600},          // never widened
        {"lib/a.jar", "a", "", 0644},
        {"lib/loop", nullptr, "..", 0},           // a loop stays a link
    };
    for (const auto& c : cases) {
        std::string path = dir / ("out/" + std::string(c.rel));
        std::error_code ec;
        // An empty link text marks a regular file. The kept loop was made with an absolute target
        // but has to read ".." in the copy, so that it points into the copied tree and not back to
        // the input.
        if (*c.link) {
            EXPECT_TRUE(fs::is_symlink(path)) << c.rel;
            EXPECT_EQ(fs::read_symlink(path, ec).string(), c.link) << c.rel;
        } else {
            EXPECT_FALSE(fs::is_symlink(path)) << c.rel;
            // status() follows links, so the mode is compared just for entries already shown to be
            // files.
            EXPECT_EQ(static_cast<unsigned>(fs::status(path).permissions()), c.mode) << c.rel;
        }
        // The loop has no content to compare, since its path leads to a folder.
        if (c.content) {
            EXPECT_EQ(kt::readFile(path), c.content) << c.rel;
        }
    }

    // Links that leave the input to anything but a jar, and links to nothing.
    struct Bad {
        const char* label;
        std::string target;
        const char* says;
    } bad[] = {
        {"parent folder", "..", "leads out of it"},
        {"file outside", dir / "elsewhere/notes.txt", "not a jar"},
        {"nowhere", dir / "missing.jar", "leads nowhere"},
    };
    // The file has to exist before the scan, or its row would fail with "leads nowhere" in place
    // of "not a jar".
    kt::writeFile(dir / "elsewhere/notes.txt", "n");
    for (const auto& c : bad) {
        // Each case gets an input folder of its own, holding one good jar and the one bad link, so
        // no earlier link can cause the refusal. The target ".." is resolved from that folder and
        // means its parent.
        kt::TempDir in;
        kt::writeFile(in / "main.jar", "m");
        ASSERT_EQ(symlink(c.target.c_str(), (in / "link").c_str()), 0);
        try {
            pack::scanInput(in.path());
            ADD_FAILURE() << c.label << " was taken";
        } catch (const pack::Failure& f) {
            // The message names the link inside the input, which the user can find and change, and
            // then says what is wrong with its target.
            EXPECT_NE(f.message.find(in / "link"), std::string::npos) << c.label << ": " << f.message;
            EXPECT_NE(f.message.find(c.says), std::string::npos) << c.label << ": " << f.message;
        }
    }
}

TEST(PackElf, VersionsCompareNumberByNumber) {
    // Compared as text "2.34" would come before "2.4", because "3" sorts before "4"; as numbers 34
    // is greater than 4. A missing part counts as zero, which makes "2.3" equal to "2.3.0".
    EXPECT_GT(pack::compareVersions("2.34", "2.4"), 0);
    EXPECT_LT(pack::compareVersions("2.17", "2.34"), 0);
    EXPECT_EQ(pack::compareVersions("2.3", "2.3.0"), 0);
}

}  // namespace
