// Reading a Java runtime (its home, its release version, its program header)
// so that a runtime that cannot work is refused before it is started, and the
// places searched when the designed ones give nothing: JAVA_HOME, JDK_HOME and
// the system's runtimes folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// JAVA_VERSION of a runtime's release file.
struct JavaVersion {
    std::string text;  // as written: "17.0.9", "1.8.0_392", "25"
    int feature = 0;   // the feature release: 17, 8, 25
};

enum class RuntimePlace { vmOption, installation, path, javaHome, jdkHome, systemFolder };

struct RuntimeSearch {
    // --launcher.requiredJavaVersion and --launcher.maxJavaVersion (argument strings, borrowed).
    char* requiredJavaVersion = nullptr;
    char* maxJavaVersion = nullptr;
    // Where the candidates being looked at come from.
    RuntimePlace place = RuntimePlace::vmOption;
    // One line per place that gave nothing, in search order ("what: why").
    std::vector<std::string> refused;
    // The chosen runtime's version, once determineVM has succeeded.
    std::optional<JavaVersion> chosenVersion;
};
extern RuntimeSearch runtimeSearch;

// Feature release of a version text ("21" -> 21, "1.8.0_392" -> 8); 0 when
// the text does not start with one.
int javaFeatureOf(std::string_view text);
// JAVA_VERSION from the text of a release file; nullopt when absent or garbled.
std::optional<JavaVersion> parseReleaseText(std::string_view text);
// The same from a file: a bounded read of a regular file only.
std::optional<JavaVersion> readReleaseVersion(const std::string& releaseFile);
// The nearest folder above a program or library, links resolved, that holds a
// release file.
std::optional<std::string> findRuntimeHome(const std::string& file);
// The version of the runtime a program or library belongs to.
std::optional<JavaVersion> readRuntimeVersion(const std::string& file);

struct RuntimeCheck {
    bool accepted = false;
    std::string reason;  // why not, when refused
    bool script = false;  // a "#!" program, accepted as it is
    std::optional<JavaVersion> version;
};
// The checks a candidate passes before it is used: an ELF file of this machine
// (or, for a program, a "#!" script), within the asked version range.
RuntimeCheck checkRuntime(const std::string& path, bool library);

// --- The search, driven by determineVM ---
void beginRuntimeSearch();
void enterRuntimePlace(RuntimePlace place);
// A program found as findSymlinkCommand finds it and passing the checks; a
// refusal is noted, and so is not finding it when notFoundLabel is given.
std::optional<std::string> findAcceptedProgram(const std::string& command, const char* notFoundLabel);
// findVMLibrary for a library passing the checks; LD_LIBRARY_PATH is only
// touched (and the launcher re-executed) for an accepted one.
char* findAcceptedVMLibrary(const char* command);
// A found execution-environment file that gave nothing usable.
void noteRefusedEEFile(const std::string& eeFile, bool readable);
// JAVA_HOME, JDK_HOME, then the system's runtimes (newest first): sets javaVM.
int searchFurtherPlaces();
// Settles determineVM's result: the message of a failed search (replacing the
// designed text unless an explicit -vm was simply not found), and the -debug
// lines of a successful one.
int endRuntimeSearch(int mode, bool explicitVM, char* designedText, char** msg);
