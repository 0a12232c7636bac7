// STUB: splash, D-Bus open-file forwarding, child-process launch, platform constants.
#include "korvaneGtk.h"
#include "korvaneOS.h"
const char* defaultVM = "java";
const char* vmLibrary = "libjvm.so";
const char* shippedVMDir = "jre/bin/";
const char* argVM_JAVA[] = {nullptr};
GtkWidget* shellHandle = nullptr;
GtkWidget* splashHandle = nullptr;
char** openFilePath = nullptr;
int openFileTimeout = 60;
int filesPassedToZYT = 0;
int showSplash(const char*) { return -1; }
int64_t getSplashHandle() { return 0; }
void takeDownSplash() {}
void dispatchMessages() {}
float scaleFactor() { return 1.0f; }
float scaleFactorFor(double) { return 1.0f; }
int reuseWorkbench(char**, int) { return 0; }
std::string gdbusBusName(const char*) { return {}; }
JavaResults* launchJavaVM(char**) { return nullptr; }
