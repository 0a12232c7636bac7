// The in-process Java virtual machine (created through the JNI Invocation API)
// and the native bridge that the launcher jar's JNIBridge class calls.
#include "korvaneJNI.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "korvane.h"
#include "korvaneCommon.h"
#include "korvaneGtk.h"
#include "korvaneShm.h"

namespace {

// Loads a JVM shared library into the launcher's own process, starts it, calls the Java main
// class's run method and later shuts the VM down. startJavaJNI builds the option array, creates
// the VM, keeps its pointers in jvm and env, binds the native table and picks the main class from
// the jar's manifest or a fixed fallback. cleanupVM works from the same two pointers, so it does
// nothing until a creation has succeeded. The exported natives run the other way, from Java into
// the splash, shared-memory and exit-data code. Strings cross in both directions as byte arrays,
// through one cached String class.
const char* const failedToLoadLibrary = "Failed to load the JNI shared library \"%s\".\n";
const char* const createVMSymbolNotFound =
    "The JVM shared library \"%s\"\ndoes not contain the JNI_CreateJavaVM symbol.\n";
const char* const internalExpectedVMArgs = "Internal Error, the JVM argument list is empty.\n";
const char* const failedCreateVM = "Failed to create the Java Virtual Machine.\n";
const char* const mainClassNotFound = "Failed to find a Main Class in \"%s\".\n";

const char* const bridgeClass = "org/korvane/pravint/launcher/JNIBridge";
// Tried when the jar yields no main class name or names a class that FindClass cannot load.
const char* const fallbackMainClass = "org/korvane/pravint/launcher/Main";

// Set together with env, after JNI_CreateJavaVM has reported success; a null value tells cleanupVM
// that there is nothing to shut down.
JavaVM* jvm = nullptr;
// Belongs to the thread that created the VM, because a JNIEnv is valid on its own thread only.
JNIEnv* env = nullptr;

// Looked up once; the class is a global reference so that the method ids
// stay valid across native calls and threads.
jclass string_class = nullptr;
// Looked up on first use; a failed lookup leaves it null, so the next call tries again.
jmethodID string_getBytesMethod = nullptr;
jmethodID string_ctor = nullptr;

using CreateJavaVM = jint(JNICALL*)(JavaVM**, void**, void*);

// The JNI header's table row takes non-const strings.
char* jniText(const char* text) { return const_cast<char*>(text); }

// Each row holds the Java method name, its JNI signature and the C function. In a signature V is
// void, J is long and Ljava/lang/String; is a String, so "()J" takes nothing and returns a jlong.
// The cast to void* hides the function's type from the compiler, so a changed parameter list has
// to be changed here and in the Java declaration too.
JNINativeMethod natives[] = {
    {jniText("_update_splash"), jniText("()V"),
     reinterpret_cast<void*>(&Java_org_korvane_pravint_launcher_JNIBridge__1update_1splash)},
    {jniText("_get_splash_handle"), jniText("()J"),
     reinterpret_cast<void*>(&Java_org_korvane_pravint_launcher_JNIBridge__1get_1splash_1handle)},
    {jniText("_set_exit_data"), jniText("(Ljava/lang/String;Ljava/lang/String;)V"),
     reinterpret_cast<void*>(&Java_org_korvane_pravint_launcher_JNIBridge__1set_1exit_1data)},
    {jniText("_set_launcher_info"), jniText("(Ljava/lang/String;Ljava/lang/String;)V"),
     reinterpret_cast<void*>(&Java_org_korvane_pravint_launcher_JNIBridge__1set_1launcher_1info)},
    {jniText("_show_splash"), jniText("(Ljava/lang/String;)V"),
     reinterpret_cast<void*>(&Java_org_korvane_pravint_launcher_JNIBridge__1show_1splash)},
    {jniText("_takedown_splash"), jniText("()V"),
     reinterpret_cast<void*>(&Java_org_korvane_pravint_launcher_JNIBridge__1takedown_1splash)},
    {jniText("_get_os_recommended_folder"), jniText("()Ljava/lang/String;"),
     reinterpret_cast<void*>(&Java_org_korvane_pravint_launcher_JNIBridge__1get_1os_1recommended_1folder)},
};

// JNI permits only a few calls while an exception is pending, so it is printed and dropped here
// before work goes on. With none pending this does nothing, which lets callers use it
// unconditionally.
void clearException(JNIEnv* e) {
    if (e->ExceptionCheck()) {
        e->ExceptionDescribe();
        e->ExceptionClear();
    }
}

// Accepts null so that cleanup code can run whichever step failed. Releasing early matters in
// startJavaJNI: it is not called from Java, so no returning native frame frees its local
// references.
void deleteLocal(JNIEnv* e, jobject ref) {
    if (ref != nullptr) {
        e->DeleteLocalRef(ref);
    }
}

// A malloc'd copy of the format with its one "%s" replaced.
char* formatMessage(const char* format, const char* arg) {
    const char* at = strstr(format, "%s");
    if (at == nullptr) {
        // Copied even without a "%s", so that the result can be passed to free in either case.
        return strdup(format);
    }
    const char* insert = arg != nullptr ? arg : "";
    // For the format "no %s!" and the argument "x", head is 3, middle 1 and tail 1; with the zero
    // byte that makes 6 bytes for "no x!".
    size_t head = static_cast<size_t>(at - format);
    size_t middle = strlen(insert);
    size_t tail = strlen(at + 2);
    char* result = static_cast<char*>(malloc(head + middle + tail + 1));
    if (result != nullptr) {
        memcpy(result, format, head);
        memcpy(result + head, insert, middle);
        // The extra byte copies the format's own terminating zero.
        memcpy(result + head + middle, at + 2, tail + 1);
    }
    return result;
}

// Turns the local reference from FindClass into a global one on the first success. A failure
// returns false and can leave an exception pending, which the callers clear on their own failure
// path.
bool cacheStringClass(JNIEnv* e) {
    if (string_class == nullptr) {
        jclass local = e->FindClass("java/lang/String");
        if (local != nullptr) {
            string_class = static_cast<jclass>(e->NewGlobalRef(local));
            e->DeleteLocalRef(local);
        }
    }
    return string_class != nullptr;
}

// Hands the raw bytes to the String(byte[]) constructor, because NewStringUTF would expect
// modified UTF-8. The text must not be null, as strlen reads it at once. A failure returns null
// with the exception cleared; a result is a local reference that the caller deletes.
jstring newJavaString(JNIEnv* e, const char* text) {
    jstring result = nullptr;
    size_t length = strlen(text);
    // Java array lengths are signed 32-bit values, so a longer text is refused before the cast
    // could change its length.
    jbyteArray bytes = length <= INT32_MAX ? e->NewByteArray(static_cast<jsize>(length)) : nullptr;
    if (bytes != nullptr) {
        e->SetByteArrayRegion(bytes, 0, static_cast<jsize>(length), reinterpret_cast<const jbyte*>(text));
        if (!e->ExceptionCheck() && cacheStringClass(e)) {
            if (string_ctor == nullptr) {
                string_ctor = e->GetMethodID(string_class, "<init>", "([B)V");
            }
            if (string_ctor != nullptr) {
                // String(byte[]) decodes with the VM's platform default charset.
                result = static_cast<jstring>(e->NewObject(string_class, string_ctor, bytes));
            }
        }
        // DeleteLocalRef is one of the calls allowed while an exception is pending, so the array
        // can go before the failure is cleared.
        e->DeleteLocalRef(bytes);
    }
    if (result == nullptr) {
        clearException(e);
    }
    return result;
}

// Builds the String array for run from a null-terminated list. A null list counts as 0 and gives
// an empty array, so a null result means failure and not "no arguments".
jobjectArray createRunArgs(JNIEnv* e, char** args) {
    jsize count = 0;
    while (args != nullptr && args[count] != nullptr) {
        ++count;
    }
    jobjectArray result = nullptr;
    if (cacheStringClass(e)) {
        result = e->NewObjectArray(count, string_class, nullptr);
    }
    if (result != nullptr) {
        for (jsize index = 0; index < count; ++index) {
            jstring arg = newJavaString(e, args[index]);
            if (arg == nullptr) {
                // One argument that cannot be converted discards the whole array; a null left in
                // its place would give the program a different command line.
                e->DeleteLocalRef(result);
                clearException(e);
                return nullptr;
            }
            e->SetObjectArrayElement(result, index, arg);
            // The array keeps the string alive, and releasing the local reference here stops such
            // references from growing with the argument count.
            e->DeleteLocalRef(arg);
        }
    }
    if (result == nullptr) {
        clearException(e);
    }
    return result;
}

// Opens the jar with the VM's own JarFile class and reads Main-Class from its manifest. The
// malloc'd result is in the form FindClass takes: "org.example.Main" becomes "org/example/Main".
// An unreadable jar, a missing manifest and a missing attribute all give null, upon which
// startJavaJNI turns to the fallback class.
char* getMainClass(JNIEnv* e, const char* jarFile) {
    if (jarFile == nullptr) {
        return nullptr;
    }
    jclass jarFileClass = e->FindClass("java/util/jar/JarFile");
    // Each lookup waits for the one before it, so none is made with an exception pending, and a
    // non-null attributesClass proves that all three classes were found.
    jclass manifestClass = jarFileClass != nullptr ? e->FindClass("java/util/jar/Manifest") : nullptr;
    jclass attributesClass = manifestClass != nullptr ? e->FindClass("java/util/jar/Attributes") : nullptr;
    clearException(e);
    jmethodID jarFileCtor = nullptr;
    jmethodID getManifest = nullptr;
    jmethodID closeJar = nullptr;
    jmethodID getMainAttributes = nullptr;
    jmethodID getValue = nullptr;
    if (attributesClass != nullptr) {
        // The same chaining as for the classes: getValue is looked up last, so testing it alone
        // covers all five method ids.
        jarFileCtor = e->GetMethodID(jarFileClass, "<init>", "(Ljava/lang/String;Z)V");
        if (jarFileCtor != nullptr)
            getManifest = e->GetMethodID(jarFileClass, "getManifest", "()Ljava/util/jar/Manifest;");
        if (getManifest != nullptr) closeJar = e->GetMethodID(jarFileClass, "close", "()V");
        if (closeJar != nullptr)
            getMainAttributes =
                e->GetMethodID(manifestClass, "getMainAttributes", "()Ljava/util/jar/Attributes;");
        if (getMainAttributes != nullptr)
            getValue = e->GetMethodID(attributesClass, "getValue", "(Ljava/lang/String;)Ljava/lang/String;");
        clearException(e);
    }

    jstring value = nullptr;
    if (getValue != nullptr) {
        jstring jarPath = newJavaString(e, jarFile);
        jstring mainClassName = newJavaString(e, "Main-Class");
        if (jarPath != nullptr && mainClassName != nullptr) {
            // The false argument switches off JarFile's signature verification; only the manifest
            // is read here.
            jobject jar = e->NewObject(jarFileClass, jarFileCtor, jarPath, JNI_FALSE);
            if (jar != nullptr) {
                jobject manifest = e->CallObjectMethod(jar, getManifest);
                // Closed whether or not a manifest came back, so that the
                // jar's file stays open no longer than this lookup.
                if (!e->ExceptionCheck()) {
                    e->CallVoidMethod(jar, closeJar);
                }
                // Checked a second time because close can throw too. The Manifest object is
                // already in memory, so it stays readable after the jar is closed.
                if (manifest != nullptr && !e->ExceptionCheck()) {
                    jobject attributes = e->CallObjectMethod(manifest, getMainAttributes);
                    if (attributes != nullptr && !e->ExceptionCheck()) {
                        value = static_cast<jstring>(e->CallObjectMethod(attributes, getValue, mainClassName));
                    }
                    deleteLocal(e, attributes);
                }
                deleteLocal(e, manifest);
                e->DeleteLocalRef(jar);
            }
        }
        deleteLocal(e, jarPath);
        deleteLocal(e, mainClassName);
        clearException(e);
    }
    deleteLocal(e, jarFileClass);
    deleteLocal(e, manifestClass);
    deleteLocal(e, attributesClass);
    if (value == nullptr) {
        return nullptr;
    }

    char* chars = JNI_GetStringChars(e, value);
    e->DeleteLocalRef(value);
    if (chars == nullptr) {
        return nullptr;
    }
    char* result = strdup(chars);
    // The reference to value is already deleted, so null is passed; the release function ignores
    // its string argument and frees the buffer.
    JNI_ReleaseStringChars(e, nullptr, chars);
    // The null test covers a failed strdup, in which case null is returned.
    for (char* c = result; c != nullptr && *c != '\0'; ++c) {
        if (*c == '.') {
            *c = '/';
        }
    }
    return result;
}

// True unless the Java system property "osgi.noShutdown" is true.
bool shouldShutdown(JNIEnv* e) {
    // Stays false when a lookup below fails, so System.exit is the way out unless the property was
    // really read as true.
    jboolean noShutdown = JNI_FALSE;
    jclass booleanClass = e->FindClass("java/lang/Boolean");
    if (booleanClass != nullptr) {
        jmethodID getBoolean = e->GetStaticMethodID(booleanClass, "getBoolean", "(Ljava/lang/String;)Z");
        if (getBoolean != nullptr) {
            jstring property = newJavaString(e, "osgi.noShutdown");
            // Boolean.getBoolean reads the system property of that name, and answers false for a
            // null name, as when the string could not be made.
            noShutdown = e->CallStaticBooleanMethod(booleanClass, getBoolean, property);
            deleteLocal(e, property);
        }
        e->DeleteLocalRef(booleanClass);
    }
    clearException(e);
    return noShutdown != JNI_TRUE;
}

// Copies the bridge object's "library" field into korvaneLibrary.
void setLibraryLocation(JNIEnv* e, jobject obj) {
    jclass bridge = e->FindClass(bridgeClass);
    // The object must really be a bridge instance (not the class of a
    // static call) before its instance field is read.
    if (bridge != nullptr && obj != nullptr && e->IsInstanceOf(obj, bridge)) {
        jfieldID field = e->GetFieldID(bridge, "library", "Ljava/lang/String;");
        if (field != nullptr) {
            jstring value = static_cast<jstring>(e->GetObjectField(obj, field));
            if (value != nullptr) {
                char* chars = JNI_GetStringChars(e, value);
                if (chars != nullptr) {
                    // The earlier value may be the executable's own string.
                    char* copy = strdup(chars);
                    // When the copy fails, the earlier path stays in place.
                    if (copy != nullptr) {
                        korvaneLibrary = copy;
                    }
                    JNI_ReleaseStringChars(e, value, chars);
                }
                e->DeleteLocalRef(value);
            }
        }
    }
    deleteLocal(e, bridge);
    clearException(e);
}

// The JNI invocation API's "exit" option: the VM calls its hook with the code
// of System.exit (or Runtime.halt) before it ends the process.
void JNICALL vmExitHook(jint code) { handleExitRequest(code); }

// Only with --launcher.exitHook, so other launches keep exactly their options.
// Room for it is reserved with the others.
void addExitHook(std::vector<JavaVMOption>& options) {
    if (!exitHook.enabled) {
        return;
    }
    // This option carries its value in extraInfo, where the VM expects the hook's address; the
    // text is just the name.
    options.push_back(JavaVMOption{jniText("exit"), reinterpret_cast<void*>(&vmExitHook)});
}

}  // namespace

JavaResults* startJavaVM(const char* libPath, char** vmArgs, char** progArgs, const char* jarFile) {
    return startJavaJNI(libPath, vmArgs, progArgs, jarFile);
}

// Blocks until the Java run method returns. launchResult is -1 when the library does not load, -2
// without the creation symbol, -3 without VM arguments, -4 when the VM is not created, -5 without
// a main class, -6 when run could not be reached, and 0 once it is called; runResult counts only
// with 0. The caller owns the record and its message. Null is returned only when the record itself
// cannot be allocated.
JavaResults* startJavaJNI(const char* libPath, char** vmArgs, char** progArgs, const char* jarFile) {
    auto* results = static_cast<JavaResults*>(calloc(1, sizeof(JavaResults)));
    if (results == nullptr) {
        return nullptr;
    }
    void* library = libPath != nullptr ? loadLibrary(libPath) : nullptr;
    if (library == nullptr) {
        results->launchResult = -1;
        results->errorMessage = formatMessage(failedToLoadLibrary, libPath);
        return results;
    }
    void* symbol = findSymbol(library, "JNI_CreateJavaVM");
    if (symbol == nullptr) {
        results->launchResult = -2;
        results->errorMessage = formatMessage(createVMSymbolNotFound, libPath);
        return results;
    }
    auto createJavaVM = reinterpret_cast<CreateJavaVM>(symbol);

    int count = 0;
    while (vmArgs != nullptr && vmArgs[count] != nullptr) {
        ++count;
    }
    if (count == 0) {
        results->launchResult = -3;
        results->errorMessage = strdup(internalExpectedVMArgs);
        return results;
    }

    // Owns the option texts that the JavaVMOption entries point into, so it has to live until
    // createJavaVM has returned.
    std::vector<std::string> optionStrings;
    std::vector<JavaVMOption> options;
    try {
        optionStrings.reserve(static_cast<size_t>(count));
        // One entry more than the arguments, for the exit hook: 5 arguments reserve 6 places. The
        // push_back calls after the try block then need no allocation and cannot throw.
        options.reserve(static_cast<size_t>(count) + 1);
        for (int i = 0; i < count; ++i) {
            optionStrings.push_back(toNarrow(vmArgs[i]));
        }
    } catch (...) {
        results->launchResult = -4;
        results->errorMessage = strdup(failedCreateVM);
        return results;
    }
    // Pointers are taken only after the last string is stored, because a short string may keep its
    // characters inside the object and moving it would leave the pointer dangling.
    for (std::string& option : optionStrings) {
        options.push_back(JavaVMOption{option.data(), nullptr});
    }
    addExitHook(options);

    JavaVMInitArgs initArgs{};
    initArgs.version = JNI_VERSION_1_2;
    initArgs.nOptions = static_cast<jint>(options.size());
    initArgs.options = options.data();
    // Lets the VM pass over -X options it does not know, where it would otherwise refuse to start.
    initArgs.ignoreUnrecognized = JNI_TRUE;

    // Kept aside until creation succeeds: a refused second creation in the
    // same process must not lose the VM that already runs.
    JavaVM* createdVM = nullptr;
    JNIEnv* createdEnv = nullptr;
    if (createJavaVM(&createdVM, reinterpret_cast<void**>(&createdEnv), &initArgs) != JNI_OK ||
        createdVM == nullptr || createdEnv == nullptr) {
        results->launchResult = -4;
        results->errorMessage = strdup(failedCreateVM);
        return results;
    }
    jvm = createdVM;
    env = createdEnv;

    // Comes before the main class is looked up and run, since Java code may call the bridge from
    // then on.
    registerNatives(env);

    jclass mainClass = nullptr;
    char* mainClassName = getMainClass(env, jarFile);
    if (mainClassName != nullptr) {
        mainClass = env->FindClass(mainClassName);
        free(mainClassName);
    }
    if (mainClass == nullptr) {
        // A failed FindClass leaves an exception pending, which has to go before the fallback
        // lookup.
        clearException(env);
        mainClass = env->FindClass(fallbackMainClass);
    }

    if (mainClass == nullptr) {
        results->launchResult = -5;
        results->errorMessage = formatMessage(mainClassNotFound, jarFile);
    } else {
        // Set ahead of the chain below, so that a failure at any of its steps leaves -6 standing.
        results->launchResult = -6;
        jmethodID ctor = env->GetMethodID(mainClass, "<init>", "()V");
        jobject instance = ctor != nullptr ? env->NewObject(mainClass, ctor) : nullptr;
        jmethodID runMethod =
            instance != nullptr ? env->GetMethodID(mainClass, "run", "([Ljava/lang/String;)I") : nullptr;
        jobjectArray runArgs = runMethod != nullptr ? createRunArgs(env, progArgs) : nullptr;
        if (runArgs != nullptr) {
            // Records that run was reached; the program's own outcome goes into runResult.
            results->launchResult = 0;
            results->runResult = env->CallIntMethod(instance, runMethod, runArgs);
            env->DeleteLocalRef(runArgs);
        }
        deleteLocal(env, instance);
        env->DeleteLocalRef(mainClass);
    }
    clearException(env);
    return results;
}

// Normally ends the process: System.exit runs the Java shutdown hooks and exits with exitCode.
// DestroyJavaVM is reached when osgi.noShutdown is true or exit could not be called, and it waits
// for the remaining non-daemon threads.
void cleanupVM(int exitCode) {
    if (jvm == nullptr) {
        return;
    }
    JNIEnv* current = env;
    // The stored env cannot serve another thread. Attaching gives the calling thread its own, or
    // returns the existing one if it is already attached.
    if (secondThread) {
        current = nullptr;
        if (jvm->AttachCurrentThread(reinterpret_cast<void**>(&current), nullptr) != JNI_OK) {
            current = nullptr;
        }
    }
    // Nothing can be called without an environment for this thread, so the VM is left as it is.
    if (current == nullptr) {
        return;
    }
    if (shouldShutdown(current)) {
        jclass systemClass = current->FindClass("java/lang/System");
        if (systemClass != nullptr) {
            jmethodID exitMethod = current->GetStaticMethodID(systemClass, "exit", "(I)V");
            if (exitMethod != nullptr) {
                current->CallStaticVoidMethod(systemClass, exitMethod, static_cast<jint>(exitCode));
            }
            current->DeleteLocalRef(systemClass);
        }
        clearException(current);
    }
    jvm->DestroyJavaVM();
}

// Binds the table explicitly, so the VM need not search loaded libraries for the exported names.
// If the bridge class is not found, the exception is cleared and the launch goes on.
void registerNatives(JNIEnv* e) {
    jclass bridge = e->FindClass(bridgeClass);
    if (bridge != nullptr) {
        // The row count comes from the array itself, so a row added to the table is registered
        // without a change here.
        e->RegisterNatives(bridge, natives, static_cast<jint>(sizeof natives / sizeof natives[0]));
        e->DeleteLocalRef(bridge);
    }
    clearException(e);
}

// Returns a malloc'd, zero-terminated copy that the caller hands to JNI_ReleaseStringChars. A null
// string or a failure gives null with no exception left by this call; an empty string gives a
// buffer holding just the zero byte.
char* JNI_GetStringChars(JNIEnv* e, jstring str) {
    if (str == nullptr) {
        return nullptr;
    }
    char* result = nullptr;
    if (cacheStringClass(e) && string_getBytesMethod == nullptr) {
        string_getBytesMethod = e->GetMethodID(string_class, "getBytes", "()[B");
    }
    if (string_getBytesMethod != nullptr) {
        // getBytes encodes in the platform default charset, which is what the
        // launcher's byte strings are in (not the JNI's modified UTF-8).
        auto bytes = static_cast<jbyteArray>(e->CallObjectMethod(str, string_getBytesMethod));
        if (!e->ExceptionCheck() && bytes != nullptr) {
            jsize length = e->GetArrayLength(bytes);
            // Java arrays carry no terminator, so one byte is added: "abc" has length 3, takes 4
            // bytes and gets its zero at index 3.
            result = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
            if (result != nullptr) {
                e->GetByteArrayRegion(bytes, 0, length, reinterpret_cast<jbyte*>(result));
                result[length] = '\0';
            }
        }
        deleteLocal(e, bytes);
    }
    if (result == nullptr) {
        clearException(e);
    }
    return result;
}

void JNI_ReleaseStringChars(JNIEnv*, jstring, char* data) { free(data); }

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

// The id selects the destination. With one, the text goes into the shared memory segment it names,
// for a launcher in another process; with a null id it replaces exitData in this process. A null
// text leaves both unchanged.
JNIEXPORT void JNICALL Java_org_korvane_pravint_launcher_JNIBridge__1set_1exit_1data(JNIEnv* e, jobject,
                                                                                    jstring id, jstring s) {
    if (s == nullptr) {
        return;
    }
    if (e->ExceptionCheck()) {
        clearException(e);
        return;
    }
    char* data = JNI_GetStringChars(e, s);
    if (data == nullptr) {
        return;
    }
    if (id != nullptr) {
        char* sharedId = JNI_GetStringChars(e, id);
        if (sharedId != nullptr) {
            setSharedData(sharedId, data);
            JNI_ReleaseStringChars(e, id, sharedId);
        }
    } else {
        char* copy = strdup(data);
        if (copy != nullptr) {
            // The old text is freed only once the new copy exists, so a failed strdup keeps it.
            // exitData must therefore be null or malloc'd.
            free(exitData);
            exitData = copy;
        }
    }
    JNI_ReleaseStringChars(e, s, data);
}

// Either argument may be null, which leaves that setting alone. Each setter receives its own copy,
// not freed here, because the converted buffer is released straight afterwards.
JNIEXPORT void JNICALL Java_org_korvane_pravint_launcher_JNIBridge__1set_1launcher_1info(JNIEnv* e, jobject,
                                                                                        jstring launcher,
                                                                                        jstring name) {
    try {
        if (launcher != nullptr) {
            char* path = JNI_GetStringChars(e, launcher);
            if (path != nullptr) {
                char* copy = strdup(path);
                if (copy != nullptr) {
                    setProgramPath(copy);
                }
                JNI_ReleaseStringChars(e, launcher, path);
            }
        }
        if (name != nullptr) {
            char* text = JNI_GetStringChars(e, name);
            if (text != nullptr) {
                char* copy = strdup(text);
                if (copy != nullptr) {
                    setOfficialName(copy);
                }
                JNI_ReleaseStringChars(e, name, text);
            }
        }
    } catch (...) {
    }
}

JNIEXPORT void JNICALL Java_org_korvane_pravint_launcher_JNIBridge__1show_1splash(JNIEnv* e, jobject obj,
                                                                                 jstring s) {
    try {
        // Runs before showSplash so that korvaneLibrary is already updated when the splash code
        // starts, and also when no splash path is given.
        setLibraryLocation(e, obj);
        if (s == nullptr) {
            return;
        }
        char* path = JNI_GetStringChars(e, s);
        if (path != nullptr) {
            showSplash(path);
            JNI_ReleaseStringChars(e, s, path);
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

JNIEXPORT jstring JNICALL Java_org_korvane_pravint_launcher_JNIBridge__1get_1os_1recommended_1folder(JNIEnv*,
                                                                                                    jobject) {
    // Java receives a null String and no exception.
    return nullptr;
}

}  // extern "C"
