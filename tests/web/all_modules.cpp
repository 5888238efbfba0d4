// Nothing runs: the program exists to link every module's code for the web (CMakeLists.txt).
int main() { return 0; }
