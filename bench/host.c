// SPDX-License-Identifier: Apache-2.0
/* The floor for Korvane's in-process mode: load the VM library, create the VM
 * with the jar on the class path, call Main's run(String[]) as Korvane does,
 * and end through System.exit as Korvane's cleanup does. Nothing else.
 *
 *   host LIBJVM JAR MAINCLASS [ARGS...]     (MAINCLASS with '/' separators)
 */
#include <dlfcn.h>
#include <jni.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef jint(JNICALL* CreateJavaVM)(JavaVM**, void**, void*);

static int fail(const char* what) {
    fprintf(stderr, "host: %s\n", what);
    return 1;
}

int main(int argc, char** argv) {
    if (argc < 4) return fail("usage: host LIBJVM JAR MAINCLASS [ARGS...]");
    void* lib = dlopen(argv[1], RTLD_LAZY);
    if (!lib) return fail(dlerror());
    CreateJavaVM create = (CreateJavaVM)dlsym(lib, "JNI_CreateJavaVM");
    if (!create) return fail("no JNI_CreateJavaVM");

    size_t length = strlen(argv[2]) + sizeof "-Djava.class.path=";
    char* classPath = malloc(length);
    if (!classPath) return fail("out of memory");
    snprintf(classPath, length, "-Djava.class.path=%s", argv[2]);
    JavaVMOption option = {classPath, NULL};
    JavaVMInitArgs init = {JNI_VERSION_1_2, 1, &option, JNI_TRUE};

    JavaVM* vm = NULL;
    JNIEnv* env = NULL;
    if (create(&vm, (void**)&env, &init) != JNI_OK) return fail("cannot create the VM");

    jclass mainClass = (*env)->FindClass(env, argv[3]);
    jmethodID ctor = mainClass ? (*env)->GetMethodID(env, mainClass, "<init>", "()V") : NULL;
    jobject instance = ctor ? (*env)->NewObject(env, mainClass, ctor) : NULL;
    jmethodID run = instance ? (*env)->GetMethodID(env, mainClass, "run", "([Ljava/lang/String;)I") : NULL;
    jclass stringClass = (*env)->FindClass(env, "java/lang/String");
    jobjectArray args = run ? (*env)->NewObjectArray(env, argc - 4, stringClass, NULL) : NULL;
    if (!args) {
        (*env)->ExceptionDescribe(env);
        return fail("cannot reach Main.run");
    }
    for (int i = 4; i < argc; ++i) (*env)->SetObjectArrayElement(env, args, i - 4, (*env)->NewStringUTF(env, argv[i]));
    jint code = (*env)->CallIntMethod(env, instance, run, args);

    jclass system = (*env)->FindClass(env, "java/lang/System");
    jmethodID exitMethod = (*env)->GetStaticMethodID(env, system, "exit", "(I)V");
    (*env)->CallStaticVoidMethod(env, system, exitMethod, code);
    (*vm)->DestroyJavaVM(vm);
    return (int)code;
}
