// SPDX-License-Identifier: Apache-2.0
// The in-process Java virtual machine (created through the JNI Invocation API)
// and the native bridge that the launcher jar's JNIBridge class calls.
#include "lib/start/jni.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "lib/launch.h"
#include "lib/plan/args.h"
#include "shared/common.h"
#include "shared/dl.h"
#include "desktop/gtk/gtk.h"
#include "shared/messages.h"
#include "lib/start/javaSyntax.h"
#include "lib/start/natives.h"
#include "lib/start/shm.h"

namespace {

// What the launch under way asked to get System.exit's code, or null.
ExitRequestHandler exitRequestHandler() { return currentLaunch ? currentLaunch->exitRequest : nullptr; }

const char* const fallbackMainClass = "org/korvane/pravint/launcher/Main";

// The status java ends with when main throws.
constexpr int RUN_THREW_EXIT_CODE = 1;

// The VM of this process, once created (a process can hold only one).
struct InProcessVM {
    JavaVM* jvm = nullptr;
    JNIEnv* env = nullptr;
    // Looked up once; the class is a global reference so that the method ids
    // stay valid across native calls and threads.
    jclass string_class = nullptr;
    jmethodID string_getBytesMethod = nullptr;
    jmethodID string_ctor = nullptr;
};
InProcessVM inProcess;

using CreateJavaVM = jint(JNICALL*)(JavaVM**, void**, void*);

void clearException(JNIEnv* e) {
    if (e->ExceptionCheck()) {
        e->ExceptionDescribe();
        e->ExceptionClear();
    }
}

// Deletes a local reference when it goes out of scope, so that no early
// return leaks one.
struct LocalRefDeleter {
    JNIEnv* jniEnv = nullptr;
    void operator()(jobject ref) const { jniEnv->DeleteLocalRef(ref); }
};
template <typename T>
using LocalRef = std::unique_ptr<std::remove_pointer_t<T>, LocalRefDeleter>;

template <typename T>
LocalRef<T> localRef(JNIEnv* e, T ref) {
    return LocalRef<T>(ref, LocalRefDeleter{e});
}

// A malloc'd message for the launch record; a null path reads as empty.
char* formatMessage(const char* fmt, const char* arg) { return strdup(format(fmt, arg ? arg : "").c_str()); }

bool cacheStringClass(JNIEnv* e) {
    if (inProcess.string_class == nullptr) {
        auto local = localRef(e, e->FindClass("java/lang/String"));
        if (local) {
            inProcess.string_class = static_cast<jclass>(e->NewGlobalRef(local.get()));
        }
    }
    return inProcess.string_class != nullptr;
}

// The string's bytes as String.getBytes() gives them, or nothing with the
// exception (if any) still pending.
std::optional<std::string> stringBytes(JNIEnv* e, jstring str) {
    if (!cacheStringClass(e)) {
        return std::nullopt;
    }
    if (inProcess.string_getBytesMethod == nullptr) {
        inProcess.string_getBytesMethod = e->GetMethodID(inProcess.string_class, "getBytes", "()[B");
    }
    if (inProcess.string_getBytesMethod == nullptr) {
        return std::nullopt;
    }
    // getBytes encodes in the platform default charset, which is what the
    // launcher's byte strings are in (not the JNI's modified UTF-8).
    auto bytes = localRef(e, static_cast<jbyteArray>(e->CallObjectMethod(str, inProcess.string_getBytesMethod)));
    if (e->ExceptionCheck() || !bytes) {
        return std::nullopt;
    }
    jsize length = e->GetArrayLength(bytes.get());
    try {
        std::string text(static_cast<size_t>(length), '\0');
        e->GetByteArrayRegion(bytes.get(), 0, length, reinterpret_cast<jbyte*>(text.data()));
        return text;
    } catch (...) {
        return std::nullopt;
    }
}

// A Java string as the launcher's bytes, or nothing for a null string or a
// failed conversion, whose exception is printed and cleared. A U+0000 in the
// string ends the text wherever it is used as a C string.
std::optional<std::string> JNI_GetStringChars(JNIEnv* e, jstring str) {
    if (str == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> text = stringBytes(e, str);
    if (!text) {
        clearException(e);
    }
    return text;
}

// A new Java string decoded from the bytes, or null after the exception (if
// any) has been printed and cleared.
LocalRef<jstring> newJavaString(JNIEnv* e, const char* text) {
    LocalRef<jstring> result;
    size_t length = strlen(text);
    auto bytes = localRef(e, length <= INT32_MAX ? e->NewByteArray(static_cast<jsize>(length)) : nullptr);
    if (bytes) {
        e->SetByteArrayRegion(bytes.get(), 0, static_cast<jsize>(length), reinterpret_cast<const jbyte*>(text));
        if (!e->ExceptionCheck() && cacheStringClass(e)) {
            if (inProcess.string_ctor == nullptr) {
                inProcess.string_ctor = e->GetMethodID(inProcess.string_class, "<init>", "([B)V");
            }
            if (inProcess.string_ctor != nullptr) {
                // String(byte[]) decodes with the VM's platform default charset.
                result = localRef(e, static_cast<jstring>(e->NewObject(inProcess.string_class, inProcess.string_ctor, bytes.get())));
            }
        }
    }
    if (!result) {
        clearException(e);
    }
    return result;
}

// The program arguments as a String array, or null after the exception has
// been printed and cleared.
LocalRef<jobjectArray> createRunArgs(JNIEnv* e, char** args) {
    jsize count = 0;
    while (args != nullptr && args[count] != nullptr) {
        ++count;
    }
    LocalRef<jobjectArray> result;
    if (cacheStringClass(e)) {
        result = localRef(e, e->NewObjectArray(count, inProcess.string_class, nullptr));
    }
    if (!result) {
        clearException(e);
        return result;
    }
    for (jsize index = 0; index < count; ++index) {
        LocalRef<jstring> arg = newJavaString(e, args[index]);
        if (!arg) {
            result.reset();
            clearException(e);
            return result;
        }
        e->SetObjectArrayElement(result.get(), index, arg.get());
    }
    return result;
}

// What reading a jar's "Main-Class" needs of java.util.jar.
struct JarApi {
    LocalRef<jclass> jarFileClass;
    LocalRef<jclass> manifestClass;
    LocalRef<jclass> attributesClass;
    jmethodID jarFileCtor = nullptr;
    jmethodID getManifest = nullptr;
    jmethodID closeJar = nullptr;
    jmethodID getMainAttributes = nullptr;
    jmethodID getValue = nullptr;
};

// Each class only once the one before it was found.
bool findJarClasses(JNIEnv* e, JarApi& api) {
    api.jarFileClass = localRef(e, e->FindClass("java/util/jar/JarFile"));
    if (!api.jarFileClass) {
        return false;
    }
    api.manifestClass = localRef(e, e->FindClass("java/util/jar/Manifest"));
    if (!api.manifestClass) {
        return false;
    }
    api.attributesClass = localRef(e, e->FindClass("java/util/jar/Attributes"));
    return static_cast<bool>(api.attributesClass);
}

// Each method only once the one before it was found.
bool findJarMethods(JNIEnv* e, JarApi& api) {
    api.jarFileCtor = e->GetMethodID(api.jarFileClass.get(), "<init>", "(Ljava/lang/String;Z)V");
    if (api.jarFileCtor == nullptr) {
        return false;
    }
    api.getManifest = e->GetMethodID(api.jarFileClass.get(), "getManifest", "()Ljava/util/jar/Manifest;");
    if (api.getManifest == nullptr) {
        return false;
    }
    api.closeJar = e->GetMethodID(api.jarFileClass.get(), "close", "()V");
    if (api.closeJar == nullptr) {
        return false;
    }
    api.getMainAttributes =
        e->GetMethodID(api.manifestClass.get(), "getMainAttributes", "()Ljava/util/jar/Attributes;");
    if (api.getMainAttributes == nullptr) {
        return false;
    }
    api.getValue = e->GetMethodID(api.attributesClass.get(), "getValue", "(Ljava/lang/String;)Ljava/lang/String;");
    return api.getValue != nullptr;
}

// The manifest's main attribute `key` of the jar at `jarPath`, or null; an
// exception may be left pending.
LocalRef<jstring> readMainAttribute(JNIEnv* e, const JarApi& api, jstring jarPath, jstring key) {
    auto jar = localRef(e, e->NewObject(api.jarFileClass.get(), api.jarFileCtor, jarPath, JNI_FALSE));
    if (!jar) {
        return {};
    }
    auto manifest = localRef(e, e->CallObjectMethod(jar.get(), api.getManifest));
    // Closed whether or not a manifest came back, so that the jar's file
    // stays open no longer than this lookup.
    if (!e->ExceptionCheck()) {
        e->CallVoidMethod(jar.get(), api.closeJar);
    }
    if (!manifest || e->ExceptionCheck()) {
        return {};
    }
    auto attributes = localRef(e, e->CallObjectMethod(manifest.get(), api.getMainAttributes));
    if (!attributes || e->ExceptionCheck()) {
        return {};
    }
    return localRef(e, static_cast<jstring>(e->CallObjectMethod(attributes.get(), api.getValue, key)));
}

// The jar manifest's "Main-Class" with '/' separators, or nothing; Java
// errors on the way are printed and cleared.
std::optional<std::string> getMainClass(JNIEnv* e, const char* jarFile) {
    if (jarFile == nullptr) {
        return std::nullopt;
    }
    JarApi api;
    bool found = findJarClasses(e, api);
    clearException(e);
    if (!found) {
        return std::nullopt;
    }
    found = findJarMethods(e, api);
    clearException(e);
    if (!found) {
        return std::nullopt;
    }

    LocalRef<jstring> jarPath = newJavaString(e, jarFile);
    LocalRef<jstring> key = newJavaString(e, "Main-Class");
    LocalRef<jstring> value;
    if (jarPath && key) {
        value = readMainAttribute(e, api, jarPath.get(), key.get());
    }
    clearException(e);
    if (!value) {
        return std::nullopt;
    }

    std::optional<std::string> name = JNI_GetStringChars(e, value.get());
    if (name) {
        std::replace(name->begin(), name->end(), '.', '/');
    }
    return name;
}

// The manifest's main class, else the launcher's own; null when neither
// exists, with the exception still pending.
LocalRef<jclass> findMainClass(JNIEnv* e, const char* jarFile) {
    // The manifest as the launcher read it for the VM's options: opening
    // the jar again through java.util.jar after the class loader opened it
    // costs the start about a millisecond. Through the VM only where the
    // launcher cannot read the jar itself (zip64, no zlib).
    std::optional<std::string> name;
    std::optional<ManifestAttributes> manifest = jarFile ? readJarManifest(jarFile) : std::nullopt;
    if (manifest) {
        name = manifestValue(*manifest, "Main-Class");
        if (name) std::replace(name->begin(), name->end(), '.', '/');
    } else {
        name = getMainClass(e, jarFile);
    }
    if (name) {
        if (auto mainClass = localRef(e, e->FindClass(name->c_str()))) {
            return mainClass;
        }
    }
    clearException(e);
    return localRef(e, e->FindClass(fallbackMainClass));
}

// Calls run(String[]) on a new instance of the main class. launchResult
// stays -6 unless run was called; an exception is left for the caller.
void runMainClass(JNIEnv* e, jclass mainClass, char** progArgs, JavaResults* results) {
    results->launchResult = -6;
    jmethodID ctor = e->GetMethodID(mainClass, "<init>", "()V");
    if (ctor == nullptr) {
        return;
    }
    auto instance = localRef(e, e->NewObject(mainClass, ctor));
    if (!instance) {
        return;
    }
    jmethodID runMethod = e->GetMethodID(mainClass, "run", "([Ljava/lang/String;)I");
    if (runMethod == nullptr) {
        return;
    }
    LocalRef<jobjectArray> runArgs = createRunArgs(e, progArgs);
    if (!runArgs) {
        return;
    }
    results->launchResult = 0;
    results->runResult = e->CallIntMethod(instance.get(), runMethod, runArgs.get());
    // An exception out of run is a failure, as java ends when main throws:
    // its status 1, reported as a child's exit status would be. The caller
    // prints the exception.
    if (e->ExceptionCheck()) {
        results->launchResult = RUN_THREW_EXIT_CODE;
        results->runResult = 0;
    }
}

// True unless the Java system property "osgi.noShutdown" is true.
bool shouldShutdown(JNIEnv* e) {
    jboolean noShutdown = JNI_FALSE;
    auto booleanClass = localRef(e, e->FindClass("java/lang/Boolean"));
    jmethodID getBoolean =
        booleanClass ? e->GetStaticMethodID(booleanClass.get(), "getBoolean", "(Ljava/lang/String;)Z") : nullptr;
    if (getBoolean != nullptr) {
        LocalRef<jstring> property = newJavaString(e, "osgi.noShutdown");
        noShutdown = e->CallStaticBooleanMethod(booleanClass.get(), getBoolean, property.get());
    }
    clearException(e);
    return noShutdown != JNI_TRUE;
}

// System.exit(exitCode), which ends the process when it works.
void callSystemExit(JNIEnv* e, int exitCode) {
    auto systemClass = localRef(e, e->FindClass("java/lang/System"));
    jmethodID exitMethod = systemClass ? e->GetStaticMethodID(systemClass.get(), "exit", "(I)V") : nullptr;
    if (exitMethod != nullptr) {
        e->CallStaticVoidMethod(systemClass.get(), exitMethod, static_cast<jint>(exitCode));
    }
}

// The bridge object's "library" field, when the object is a bridge and the
// field is set; an exception may be left pending.
std::optional<std::string> bridgeLibraryField(JNIEnv* e, jobject obj) {
    auto bridge = localRef(e, e->FindClass(bridgeClass));
    // The object must really be a bridge instance (not the class of a
    // static call) before its instance field is read.
    if (!bridge || obj == nullptr || !e->IsInstanceOf(obj, bridge.get())) {
        return std::nullopt;
    }
    jfieldID field = e->GetFieldID(bridge.get(), "library", "Ljava/lang/String;");
    if (field == nullptr) {
        return std::nullopt;
    }
    auto value = localRef(e, static_cast<jstring>(e->GetObjectField(obj, field)));
    return JNI_GetStringChars(e, value.get());
}

// Copies the bridge object's "library" field into entry.korvaneLibrary.
void setLibraryLocation(JNIEnv* e, jobject obj) {
    if (std::optional<std::string> library = bridgeLibraryField(e, obj)) {
        // The earlier value may be the executable's own string: not freed.
        if (char* copy = strdup(library->c_str())) setKorvaneLibrary(copy);
    }
    clearException(e);
}

JavaResults* failed(JavaResults* results, int code, char* message) {
    results->launchResult = code;
    results->errorMessage = message;
    return results;
}

// The VM's options: one per VM argument, in order, the option string a copy
// of the argument. The options point into `strings`, so a record is filled
// in place and never copied.
struct VMOptions {
    std::vector<std::string> strings;
    std::vector<JavaVMOption> options;
    VMOptions() = default;
    VMOptions(const VMOptions&) = delete;
    VMOptions& operator=(const VMOptions&) = delete;
};

// The JNI invocation API's "exit" option: the VM calls its hook with the code
// of System.exit (or Runtime.halt) before it ends the process.
void JNICALL vmExitHook(jint code) {
    if (ExitRequestHandler handler = exitRequestHandler()) handler(code);
}

bool buildVMOptions(VMOptions& vmOptions, char** vmArgs, int count) {
    try {
        vmOptions.strings.reserve(static_cast<size_t>(count));
        vmOptions.options.reserve(static_cast<size_t>(count) + 1);
        for (int i = 0; i < count; ++i) {
            vmOptions.strings.push_back(toNarrow(vmArgs[i]));
        }
    } catch (...) {
        return false;
    }
    for (std::string& option : vmOptions.strings) {
        vmOptions.options.push_back(JavaVMOption{option.data(), nullptr});
    }
    // Only when the driver asks for it, so other launches keep exactly their options.
    if (exitRequestHandler())
        vmOptions.options.push_back(JavaVMOption{jniText("exit"), reinterpret_cast<void*>(&vmExitHook)});
    return true;
}

// Sets jvm and env only once creation succeeded: a refused second creation
// in the same process must not lose the VM that already runs.
bool createVM(CreateJavaVM createJavaVM, VMOptions& vmOptions) {
    JavaVMInitArgs initArgs{};
    initArgs.version = JNI_VERSION_1_2;
    initArgs.nOptions = static_cast<jint>(vmOptions.options.size());
    initArgs.options = vmOptions.options.data();
    initArgs.ignoreUnrecognized = JNI_TRUE;

    JavaVM* createdVM = nullptr;
    JNIEnv* createdEnv = nullptr;
    if (createJavaVM(&createdVM, reinterpret_cast<void**>(&createdEnv), &initArgs) != JNI_OK ||
        createdVM == nullptr || createdEnv == nullptr) {
        return false;
    }
    inProcess.jvm = createdVM;
    inProcess.env = createdEnv;
    return true;
}

// The launcher jar while the natives are bound, when it alone is the class
// path: a class it does not hold then cannot be found.
const char* soleClassPathJar = nullptr;

bool absentFromClassPath(const char* className) {
    std::optional<bool> held = jarHasEntry(soleClassPathJar, std::string(className) + ".class");
    return held && !*held;
}

// True when the VM finds application classes in the jar alone: the class
// path is exactly it, its manifest adds none, and nothing else (an agent, a
// module path, a class loader of the user's) can bring classes in.
bool jarIsTheClassPath(char** vmArgs, const char* jarFile) {
    if (!jarFile) return false;
    const std::string listed = std::string("-Djava.class.path=") + jarFile;
    bool only = false;
    for (char** arg = vmArgs; arg && *arg; ++arg) {
        std::string_view a = *arg;
        for (const char* other : {"-Xbootclasspath", "--module-path", "--upgrade-module-path", "--patch-module",
                                  "-javaagent", "-agentlib", "-agentpath", "-Djava.system.class.loader"})
            if (a.rfind(other, 0) == 0) return false;
        if (a.rfind("-Djava.class.path=", 0) == 0) only = a == listed;
    }
    if (!only) return false;
    std::optional<ManifestAttributes> manifest = readJarManifest(jarFile);
    return manifest && !manifestValue(*manifest, "Class-Path");
}

}  // namespace

// On this platform the VM always runs through JNI.
JavaResults* startJavaVM(const char* libPath, char** vmArgs, char** progArgs, const char* jarFile) {
    return startJavaJNI(libPath, vmArgs, progArgs, jarFile);
}

JavaResults* startJavaJNI(const char* libPath, char** vmArgs, char** progArgs, const char* jarFile) {
    auto* results = static_cast<JavaResults*>(calloc(1, sizeof(JavaResults)));
    if (results == nullptr) {
        return nullptr;
    }
    void* library = libPath != nullptr ? loadLibrary(libPath) : nullptr;
    if (library == nullptr) {
        return failed(results, -1, formatMessage(failedToLoadLibrary, libPath));
    }
    void* symbol = findSymbol(library, "JNI_CreateJavaVM");
    if (symbol == nullptr) {
        return failed(results, -2, formatMessage(createVMSymbolNotFound, libPath));
    }
    int count = 0;
    while (vmArgs != nullptr && vmArgs[count] != nullptr) {
        ++count;
    }
    if (count == 0) {
        return failed(results, -3, strdup(internalExpectedVMArgs));
    }
    VMOptions vmOptions;
    if (!buildVMOptions(vmOptions, vmArgs, count) || !createVM(reinterpret_cast<CreateJavaVM>(symbol), vmOptions)) {
        return failed(results, -4, strdup(failedCreateVM));
    }

    soleClassPathJar = jarIsTheClassPath(vmArgs, jarFile) ? jarFile : nullptr;
    registerNatives(inProcess.env, MissingClass::Reported, soleClassPathJar ? absentFromClassPath : nullptr);
    soleClassPathJar = nullptr;
    if (LocalRef<jclass> mainClass = findMainClass(inProcess.env, jarFile)) {
        runMainClass(inProcess.env, mainClass.get(), progArgs, results);
    } else {
        failed(results, -5, formatMessage(mainClassNotFound, jarFile));
    }
    // An exception thrown out of run is printed here.
    clearException(inProcess.env);
    return results;
}

void cleanupVM(int exitCode) {
    if (inProcess.jvm == nullptr) {
        return;
    }
    JNIEnv* current = inProcess.env;
    if (settings.secondThread) {
        current = nullptr;
        if (inProcess.jvm->AttachCurrentThread(reinterpret_cast<void**>(&current), nullptr) != JNI_OK) {
            current = nullptr;
        }
    }
    if (current == nullptr) {
        return;
    }
    if (shouldShutdown(current)) {
        callSystemExit(current, exitCode);
        clearException(current);
    }
    inProcess.jvm->DestroyJavaVM();
}

// The natives below are C entry points called by the VM: nothing thrown may
// leave them, and none leaves a Java exception pending.

extern "C" {

JNIEXPORT void JNICALL Java_org_korvane_pravint_launcher_JNIBridge__1update_1splash(JNIEnv*, jobject) {
    try {
        dispatchMessages();
    } catch (...) {
    }
}

JNIEXPORT jlong JNICALL Java_org_korvane_pravint_launcher_JNIBridge__1get_1splash_1handle(JNIEnv*, jobject) {
    try {
        return static_cast<jlong>(getSplashHandle());
    } catch (...) {
        return 0;
    }
}

JNIEXPORT void JNICALL Java_org_korvane_pravint_launcher_JNIBridge__1set_1exit_1data(JNIEnv* e, jobject,
                                                                                    jstring id, jstring s) {
    try {
        if (s == nullptr) {
            return;
        }
        if (e->ExceptionCheck()) {
            clearException(e);
            return;
        }
        std::optional<std::string> data = JNI_GetStringChars(e, s);
        if (!data) {
            return;
        }
        if (id != nullptr) {
            if (std::optional<std::string> sharedId = JNI_GetStringChars(e, id)) {
                setSharedData(sharedId->c_str(), data->c_str());
            }
            return;
        }
        if (currentLaunch) currentLaunch->exitData.reset(strdup(data->c_str()));
    } catch (...) {
    }
}

JNIEXPORT void JNICALL Java_org_korvane_pravint_launcher_JNIBridge__1set_1launcher_1info(JNIEnv* e, jobject,
                                                                                        jstring launcher,
                                                                                        jstring name) {
    try {
        // Each half on its own; the setters take over the copies.
        if (std::optional<std::string> path = JNI_GetStringChars(e, launcher)) {
            if (char* copy = strdup(path->c_str())) {
                setProgramPath(copy);
            }
        }
        if (std::optional<std::string> text = JNI_GetStringChars(e, name)) {
            if (char* copy = strdup(text->c_str())) {
                setOfficialName(copy);
            }
        }
    } catch (...) {
    }
}

JNIEXPORT void JNICALL Java_org_korvane_pravint_launcher_JNIBridge__1show_1splash(JNIEnv* e, jobject obj,
                                                                                 jstring s) {
    try {
        setLibraryLocation(e, obj);
        if (std::optional<std::string> path = JNI_GetStringChars(e, s)) {
            showSplash(path->c_str());
        }
    } catch (...) {
    }
}

JNIEXPORT void JNICALL Java_org_korvane_pravint_launcher_JNIBridge__1takedown_1splash(JNIEnv*, jobject) {
    try {
        takeDownSplash();
    } catch (...) {
    }
}

// This platform recommends no folder: always null.
JNIEXPORT jstring JNICALL Java_org_korvane_pravint_launcher_JNIBridge__1get_1os_1recommended_1folder(JNIEnv*,
                                                                                                    jobject) {
    return nullptr;
}

}  // extern "C"
