// A shared library without kelFunction.
extern "C" int notAnEntryPoint() { return 0; }
