// STUB: configuration-line reader.
#include "korvaneConfig.h"
// A non-null program such as "app" becomes "app.ini", whose read yields -3 with args left
// untouched; a null program yields -1.
int readConfigFile(const std::string&, std::vector<std::string>&) { return -3; }
std::string getIniFile(const std::string& program, int) { return program + ".ini"; }
int readIniFile(const char* program, std::vector<std::string>& args, int c) {
    if (!program) return -1;
    return readConfigFile(getIniFile(program, c), args);
}
char** configArgv(std::vector<std::string>&) { return nullptr; }
