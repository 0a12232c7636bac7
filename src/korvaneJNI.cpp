// STUB: in-process VM and native bridge.
#include "korvaneJNI.h"
JavaResults* startJavaVM(const char* l, char** v, char** p, const char* j) { return startJavaJNI(l, v, p, j); }
JavaResults* startJavaJNI(const char*, char**, char**, const char*) { return nullptr; }
void cleanupVM(int) {}
void registerNatives(JNIEnv*) {}
char* JNI_GetStringChars(JNIEnv*, jstring) { return nullptr; }
void JNI_ReleaseStringChars(JNIEnv*, jstring, char*) {}
